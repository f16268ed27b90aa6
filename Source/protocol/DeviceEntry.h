#pragma once

#include "CommandFrame.h"

#include <cstdint>
#include <optional>
#include <vector>

/** An interface whatever port it answers on: a product ID and a serial
    number together name one (two products may share a serial number).
*/
struct DeviceId
{
    uint16_t productId = 0;
    uint32_t serialNumber = 0;

    bool operator== (const DeviceId& other) const noexcept
    {
        return productId == other.productId && serialNumber == other.serialNumber;
    }
    bool operator!= (const DeviceId& other) const noexcept { return ! operator== (other); }
};

/** One interface found by discovery, filled from its RetDevice replies while
    the search lasts (DeviceList) and never changed afterwards.
*/
struct DeviceEntry
{
    int inputIndex = -1; // input on which its listed reply arrived
    int outputIndex = -1; // output through which the request it answered went
    uint16_t productId = 0;
    uint32_t serialNumber = 0;
    InterfaceMode mode = InterfaceMode::application;
    juce::String displayName;
    juce::String inputName, outputName; // the ports' names, as the platform gives them
    juce::String inputIdentifier, outputIdentifier; // and their identifiers, to find them again

    /** A port pair by its identifiers. */
    struct PortPair
    {
        juce::String inputIdentifier, outputIdentifier;
        bool operator== (const PortPair& other) const noexcept
        {
            return inputIdentifier == other.inputIdentifier && outputIdentifier == other.outputIdentifier;
        }
    };

    /** Every pair it answered on, its own first: an interface in a chain also
        hears what is sent to the others behind the same port.
    */
    std::vector<PortPair> answeredOn;

    /** Whether the two share a port of any pair they answered on. */
    bool sharesPortWith (const DeviceEntry& other) const noexcept;

    DeviceId id() const noexcept { return { productId, serialNumber }; }
};

/** The interfaces grouped by the MIDI ports they share (of any pair each
    answered on), as indices into devices, in their order: interfaces behind
    one port (a chain) share a group; every other interface has one of its own. Within a group, one at
    a time: a port cannot be opened twice everywhere, and two updates
    through one port would interleave their frames.
*/
std::vector<std::vector<size_t>> groupBySharedPorts (const std::vector<DeviceEntry>& devices);

/** How a discovered interface is named in the device list. */
namespace DeviceNaming
{
/** The family's product name for a product ID, or an empty string. */
juce::String productName (int productId);

/** The product's name, or "Product ID 0x0020" for a product outside the family. */
juce::String productText (int productId);

/** The product ID of a product's name, in any case; nothing for a name not in the family. */
std::optional<int> productIdOf (const juce::String& name);

/** A product ID as the command line writes it: "0x0006". */
juce::String productIdText (int productId);

/** A serial number as Fennick writes it: eight hexadecimal digits, "0000ABCD". */
juce::String serialText (uint32_t serialNumber);

/** "serial number 0000ABCD", "serial numbers 00000001 and 00000002", "serial numbers 1, 2 and 3". */
juce::String serialNumbersText (const std::vector<uint32_t>& serialNumbers);

/** "Harlune SN: 12345678 [Boot]", "Product ID: 0020 SN: 0000ABCD". */
juce::String displayName (int productId, uint32_t serialNumber, InterfaceMode mode);
} // namespace DeviceNaming
