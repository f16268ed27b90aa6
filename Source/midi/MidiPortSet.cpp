/*
 * Keeps one list of inputs and one of outputs, and picks between them by the isInput flag. Listing
 * fills a list with closed entries from the backend; opening puts a port object on an entry and
 * closing takes it off, so entries keep their index until the next listing or clear. Sending, and
 * the lookups by source or transaction, pass over entries that hold no port object.
 */
#include "MidiPortSet.h"

#include <algorithm>

MidiPortSet::MidiPortSet (MidiBackend& b, MidiPortCallback& c)
    : backend (b),
      callback (c)
{
}

void MidiPortSet::openAllPorts (bool isInput)
{
    listAllPorts (isInput);

    for (int i = 0; i < listFor (isInput).size(); ++i)
        openPort (isInput, i);
}

int MidiPortSet::findPort (bool isInput, const juce::String& identifier) const
{
    const auto& list = listFor (isInput);

    for (int i = 0; i < list.size(); ++i)
        if (list[i]->info.identifier == identifier)
            return i;

    return -1;
}

bool MidiPortSet::isListedNow (bool isInput, const juce::String& identifier) const
{
    // Asks the backend afresh, since the stored list may be older than the last plugging in or
    // out.
    const auto devices = isInput ? backend.getAvailableInputs() : backend.getAvailableOutputs();
    return std::any_of (devices.begin(), devices.end(), [&] (const MidiPortInfo& d) { return d.identifier == identifier; });
}

void MidiPortSet::listAllPorts (bool isInput)
{
    const auto devices = isInput ? backend.getAvailableInputs() : backend.getAvailableOutputs();
    auto& list = listFor (isInput);

    // Closing before removal shuts the port even if another reference keeps its entry alive. Going
    // down from the end, a removal shifts no entry still to be visited: of three, 2, 1 and 0 go in
    // turn.
    for (int i = list.size(); --i >= 0;)
    {
        closePort (isInput, i);
        list.remove (i);
    }

    for (const auto& device : devices)
        list.add (new MidiDeviceListEntry (device));
}

void MidiPortSet::closeAllPorts (bool isInput)
{
    for (int i = 0; i < listFor (isInput).size(); ++i)
        closePort (isInput, i);
}

void MidiPortSet::openPort (bool isInput, int index)
{
    // An index out of range, such as findPort's -1, reads as null here and the call does nothing.
    auto* entry = listFor (isInput)[index].get();

    if (entry == nullptr)
        return;

    // A port already open is left as it is. When the backend returns null the entry stays closed,
    // and a later call tries again.
    if (isInput && entry->inputDevice == nullptr)
        entry->inputDevice = backend.openInput (entry->info.identifier, callback);
    else if (! isInput && entry->outputDevice == nullptr)
        entry->outputDevice = backend.openOutput (entry->info.identifier);
}

void MidiPortSet::closePort (bool isInput, int index)
{
    auto* entry = listFor (isInput)[index].get();

    if (entry == nullptr)
        return;

    if (isInput && entry->inputDevice != nullptr)
    {
        entry->inputDevice->stop();
        entry->inputDevice.reset();
    }
    else if (! isInput)
    {
        entry->outputDevice.reset();
    }
}

void MidiPortSet::openDevicePorts (int inputIndex, int outputIndex)
{
    openPort (true, inputIndex);
    openPort (false, outputIndex);
}

void MidiPortSet::closeDevicePorts (int inputIndex, int outputIndex)
{
    closePort (true, inputIndex);
    closePort (false, outputIndex);
}

namespace
{
std::optional<SendFailure> sendThrough (const MidiDeviceListEntry& entry, const juce::MidiMessage& message)
{
    // A closed output gives the same empty result as a message sent, so the caller cannot tell the
    // two apart.
    if (entry.outputDevice == nullptr)
        return std::nullopt;

    const auto result = entry.outputDevice->sendMessageNow (message);

    if (result.wasOk())
        return std::nullopt;

    return SendFailure { entry.info.name, result.getErrorMessage() };
}
} // namespace

std::optional<SendFailure> MidiPortSet::sendToPort (int outputIndex, const juce::MidiMessage& message)
{
    if (auto* entry = outputPorts[outputIndex].get())
        return sendThrough (*entry, message);

    return std::nullopt;
}

std::optional<SendFailure> MidiPortSet::sendToDevice (const juce::MidiMessage& message)
{
    std::optional<SendFailure> first;

    // The send stands before the test, so a failure does not stop the later outputs: if 1 and 2 of
    // three fail, all three are tried and the failure of 1 is returned.
    for (auto* entry : outputPorts)
        if (auto failure = sendThrough (*entry, message); failure.has_value() && ! first.has_value())
            first = std::move (failure);

    return first;
}

int MidiPortSet::findInputPort (const MidiInputPort* source) const
{
    // Without the null test, a null source would match the first closed input.
    for (int i = 0; i < inputPorts.size(); ++i)
        if (inputPorts[i]->inputDevice != nullptr && inputPorts[i]->inputDevice.get() == source)
            return i;

    return -1;
}

int MidiPortSet::findOutputPortForTransaction (int transactionId) const
{
    // The ID stays on an entry when its port closes, hence the test for an open one. If two open
    // outputs hold the same ID, the lower index wins.
    for (int i = 0; i < outputPorts.size(); ++i)
        if (outputPorts[i]->outputDevice != nullptr && outputPorts[i]->lastTransactionId == transactionId)
            return i;

    return -1;
}

void MidiPortSet::clear()
{
    inputPorts.clear();
    outputPorts.clear();
}

bool MidiPortSet::isOpen (bool isInput, int index) const
{
    const auto* entry = listFor (isInput)[index].get();

    if (entry == nullptr)
        return false;

    return isInput ? entry->inputDevice != nullptr : entry->outputDevice != nullptr;
}

void MidiPortSet::setLastTransactionId (int outputIndex, int transactionId)
{
    if (auto* entry = outputPorts[outputIndex].get())
        entry->lastTransactionId = transactionId;
}
