#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** One interface found by discovery. Filled once from its RetDevice reply and
    never changed afterwards.
*/
struct DeviceEntry
{
    int inputIndex = -1; // input on which its reply arrived
    int outputIndex = -1; // output through which the answered request went
    uint16_t productId = 0;
    uint32_t serialNumber = 0;
    uint8_t mode = 0; // DeviceNaming::modeBootLoader or modeApplication
    juce::String displayName;
};

/** How a discovered interface is named in the device list. */
namespace DeviceNaming
{
/** DeviceEntry's mode values. */
inline constexpr uint8_t modeBootLoader = 0;
inline constexpr uint8_t modeApplication = 1;

/** The family's product name for a product ID, or an empty string. */
juce::String productName (int productId);

/** "Harlune SN: 12345678 [Boot]", "Product ID: 0020 SN: 0000ABCD". */
juce::String displayName (int productId, uint32_t serialNumber, uint8_t mode);
} // namespace DeviceNaming
