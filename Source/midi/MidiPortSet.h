#pragma once

#include "MidiBackend.h"

#include <optional>

/** One MIDI port known to the tool, input or output, open while it holds a port object. */
struct MidiDeviceListEntry : public juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<MidiDeviceListEntry>;

    explicit MidiDeviceListEntry (const MidiPortInfo& deviceInfo)
        : info (deviceInfo)
    {
    }

    /** Closes the output first, then the input. */
    ~MidiDeviceListEntry() override
    {
        outputDevice.reset();
        inputDevice.reset();
    }

    MidiPortInfo info;
    int lastTransactionId = 0; // outputs: transaction ID of the last GetDevice sent here
    std::unique_ptr<MidiInputPort> inputDevice;
    std::unique_ptr<MidiOutputPort> outputDevice;
};

/** An output that did not take a message: its name and the system's reason. */
struct SendFailure
{
    juce::String portName, problem;
};

/** The lists of MIDI inputs and outputs, rebuilt only by openAllPorts, and the
    operations that open, close, send and look ports up. The engine's thread only.
*/
class MidiPortSet
{
public:
    MidiPortSet (MidiBackend& backend, MidiPortCallback& callback);

    /** Rebuilds the chosen list from the platform and opens every port in it. */
    void openAllPorts (bool isInput);

    /** Rebuilds the chosen list from the platform, every port closed. */
    void listAllPorts (bool isInput);

    /** Whether the platform lists a port with this identifier now: one that
        did not open is busy (another program holds it) or gone (unplugged).
    */
    bool isListedNow (bool isInput, const juce::String& identifier) const;

    /** The index of the port with this identifier in the chosen list, or -1. */
    int findPort (bool isInput, const juce::String& identifier) const;
    void closeAllPorts (bool isInput);
    void openPort (bool isInput, int index);
    void closePort (bool isInput, int index);
    void openDevicePorts (int inputIndex, int outputIndex);
    void closeDevicePorts (int inputIndex, int outputIndex);

    /** Sends through one output, if open; the failure when it did not take the message. */
    std::optional<SendFailure> sendToPort (int outputIndex, const juce::MidiMessage& message);

    /** Sends through every open output; the first that did not take it, if any. */
    std::optional<SendFailure> sendToDevice (const juce::MidiMessage& message);

    int findInputPort (const MidiInputPort* source) const;
    int findOutputPortForTransaction (int transactionId) const;

    /** Drops both lists, inputs first; the last reference closes each port. */
    void clear();

    bool isOpen (bool isInput, int index) const;

    int getNumPorts (bool isInput) const { return listFor (isInput).size(); }

    /** The port at an index of the chosen list; the index must be in range. */
    const MidiDeviceListEntry& getPort (bool isInput, int index) const { return *listFor (isInput)[index]; }

    /** Remembers the GetDevice just sent through an output, to pair replies with it. */
    void setLastTransactionId (int outputIndex, int transactionId);

private:
    juce::ReferenceCountedArray<MidiDeviceListEntry>& listFor (bool isInput) { return isInput ? inputPorts : outputPorts; }
    const juce::ReferenceCountedArray<MidiDeviceListEntry>& listFor (bool isInput) const
    {
        return isInput ? inputPorts : outputPorts;
    }

    MidiBackend& backend;
    MidiPortCallback& callback;
    juce::ReferenceCountedArray<MidiDeviceListEntry> inputPorts;
    juce::ReferenceCountedArray<MidiDeviceListEntry> outputPorts;
};
