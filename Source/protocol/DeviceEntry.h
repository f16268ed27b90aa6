#pragma once

#include "CommandFrame.h"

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
    InterfaceMode mode = InterfaceMode::application;
    juce::String displayName;
    juce::String inputName, outputName; // the ports' names, as the platform gives them
    juce::String inputIdentifier, outputIdentifier; // and their identifiers, to find them again
};

/** How a discovered interface is named in the device list. */
namespace DeviceNaming
{
/** The family's product name for a product ID, or an empty string. */
juce::String productName (int productId);

/** "Harlune SN: 12345678 [Boot]", "Product ID: 0020 SN: 0000ABCD". */
juce::String displayName (int productId, uint32_t serialNumber, InterfaceMode mode);
} // namespace DeviceNaming
