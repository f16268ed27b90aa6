// The session's discovery: Search, the RetDevice replies of the 500 ms
// window, the end of the window and the selection of a listed interface.

#include "InterfaceSession.h"

#include <algorithm>

void InterfaceSession::startSearch()
{
    if (run.isRunning())
        return;

    // A search abandons any wait, and the Reset that may have waited behind one.
    awaitReply ({ AwaitedReply::deviceReplies, {}, 0 });
    deferredReset.reset();
    deviceList.clear();
    releaseClaims(); // a search works on no interface

    updatePeer = {};

    resetDeviceList();
    refreshUpdateControls();
    forgetFirmwareFile();

    ports.openAllPorts (true);
    ports.openAllPorts (false);

    // A port another program holds cannot be opened (on Windows): whatever is behind it will not be found.
    for (const bool isInput : { true, false })
        for (int i = 0; i < ports.getNumPorts (isInput); ++i)
            if (! ports.isOpen (isInput, i))
                report ([&] (SessionListener& l) { l.portNotOpened (ports.getPort (isInput, i).info.name, isInput); });

    for (int i = 0; i < ports.getNumPorts (false); ++i)
        if (ports.isOpen (false, i))
            sendDiscoveryRequest (i);

    discoveryTimeout.start (discoveryWindowMs);
}

void InterfaceSession::sendDiscoveryRequest (int outputIndex)
{
    // To any interface behind the output; the search's one wait takes every RetDevice.
    auto frame = interfaceLink.request ({}, Protocol::getDevice, AwaitedReply::deviceReplies, 0).frame;
    frame.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    ports.setLastTransactionId (outputIndex, Protocol::transactionIdOf (frame));

    report ([&] (SessionListener& l) { l.messageTransferred (frame, true); });

    // An output that refuses it is named, as one that did not open is: nothing behind it will answer.
    if (const auto failure = ports.sendToPort (outputIndex, frame))
        report ([&] (SessionListener& l) { l.messageNotSent (failure->portName, failure->problem); });
}

void InterfaceSession::handleDiscoveryReply (const juce::MidiMessage& frame, const MidiInputPort* source)
{
    const auto inputIndex = ports.findInputPort (source);

    if (inputIndex < 0)
        return;

    const auto outputIndex = ports.findOutputPortForTransaction (Protocol::transactionIdOf (frame));

    if (outputIndex < 0)
        return;

    addDeviceFromReply (frame, inputIndex, outputIndex);
}

void InterfaceSession::addDeviceFromReply (const juce::MidiMessage& frame, int inputIndex, int outputIndex)
{
    if (Protocol::dataLengthOf (frame) != 4 || Protocol::commandOf (frame) != Protocol::retDevice)
        return;

    const auto mode = Protocol::modeOfReportByte (Protocol::dataByteOf (frame, 1));

    if (! mode.has_value())
        return;

    const auto productId = (uint16_t) Protocol::productIdOf (frame);
    const auto serialNumber = Protocol::serialNumberOf (frame);

    const DeviceEntry::PortPair pair { ports.getPort (true, inputIndex).info.identifier,
                                       ports.getPort (false, outputIndex).info.identifier };

    for (auto& existing : deviceList)
    {
        if (existing.productId == productId && existing.serialNumber == serialNumber)
        {
            // Listed once, with the pair that answered first; the others are kept
            // so that a chain behind any of them is seen.
            if (std::find (existing.answeredOn.begin(), existing.answeredOn.end(), pair) == existing.answeredOn.end())
                existing.answeredOn.push_back (pair);
            return;
        }
    }

    DeviceEntry entry;
    entry.inputIndex = inputIndex;
    entry.outputIndex = outputIndex;
    entry.productId = productId;
    entry.serialNumber = serialNumber;
    entry.mode = *mode;
    entry.displayName = DeviceNaming::displayName (productId, serialNumber, *mode);
    entry.inputName = ports.getPort (true, inputIndex).info.name;
    entry.inputIdentifier = ports.getPort (true, inputIndex).info.identifier;
    entry.outputName = ports.getPort (false, outputIndex).info.name;
    entry.outputIdentifier = ports.getPort (false, outputIndex).info.identifier;
    entry.answeredOn.push_back (pair);
    deviceList.push_back (std::move (entry));
}

void InterfaceSession::endSearch()
{
    discoveryTimeout.stop();

    if (! replyWait.isAwaiting (AwaitedReply::deviceReplies))
        return;

    ports.closeAllPorts (true);
    ports.closeAllPorts (false);
    endWait();
    resetDeviceList();
    report ([this] (SessionListener& l) { l.searchFinished (deviceList); });
}

void InterfaceSession::resetDeviceList()
{
    // Forgotten first: a view that deselects its row in answer must not close the ports.
    selectedRow = -1;
    report ([this] (SessionListener& l) { l.deviceListChanged (deviceList); });
}

const DeviceEntry* InterfaceSession::deviceAt (int row) const noexcept
{
    return juce::isPositiveAndBelow (row, (int) deviceList.size()) ? &deviceList[(size_t) row] : nullptr;
}

bool InterfaceSession::deviceSelectionChanged (int row)
{
    if (row == selectedRow)
        return true;

    // An update keeps its interface: a click in the list must not end it
    // half-written. Stop Update comes first.
    if (run.isRunning())
        return false;

    refreshUpdateControls();

    // A new selection ends any wait: the reply can no longer come from the
    // interface asked, and the next one's must not be taken for it (a command
    // list from it would open the update for an interface never asked, under
    // the old one's address).
    if (! replyWait.isAwaiting (AwaitedReply::deviceReplies))
        endWait();

    deferredReset.reset();
    releaseClaims(); // this session no longer works on the interface it claimed

    if (auto* previous = deviceAt (selectedRow))
        ports.closeDevicePorts (previous->inputIndex, previous->outputIndex);

    if (auto* selected = deviceAt (row))
    {
        ports.openDevicePorts (selected->inputIndex, selected->outputIndex);

        // Taken by another program since the search (Windows opens a port for
        // one program only): said now, not as a later time-out.
        for (const auto& [isInput, index] : { std::pair { true, selected->inputIndex }, std::pair { false, selected->outputIndex } })
            if (! ports.isOpen (isInput, index))
                report ([&, isInput = isInput, index = index] (SessionListener& l)
                        { l.portNotOpened (ports.getPort (isInput, index).info.name, isInput); });
    }

    selectedRow = row;
    return true;
}

bool InterfaceSession::adoptDevice (const DeviceEntry& entry)
{
    if (run.isRunning())
        return false;

    discoveryTimeout.stop();
    endWait();
    deferredReset.reset();
    releaseClaims();
    deviceList.clear();
    resetDeviceList();
    refreshUpdateControls();
    forgetFirmwareFile();

    ports.listAllPorts (true);
    ports.listAllPorts (false);

    DeviceEntry adopted = entry;
    adopted.inputIndex = ports.findPort (true, entry.inputIdentifier);
    adopted.outputIndex = ports.findPort (false, entry.outputIdentifier);

    if (adopted.inputIndex < 0 || adopted.outputIndex < 0)
        return false;

    deviceList.push_back (adopted);
    resetDeviceList();
    deviceSelectionChanged (0);
    return ports.isOpen (true, adopted.inputIndex) && ports.isOpen (false, adopted.outputIndex);
}
