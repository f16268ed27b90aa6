// The session's discovery: Search, the RetDevice replies of the 500 ms
// window, the end of the window and the selection of a listed interface.

#include "InterfaceSession.h"

#include "../protocol/SystemRandom.h"

void InterfaceSession::startSearch()
{
    if (run.isRunning())
        return;

    // A search abandons any wait, and the Reset that may have waited behind one.
    channel.await ({ AwaitedReply::deviceReplies, {}, 0 });
    deferredReset.reset();
    deviceList.clear();
    releaseClaims(); // a search works on no interface

    updatePeer = {};

    resetDeviceList();
    refreshUpdateControls();
    forgetFirmwareFile();

    channel.getPorts().openAllPorts (true);
    channel.getPorts().openAllPorts (false);

    // A port another program holds cannot be opened (on Windows): whatever is behind it will not be found.
    for (const bool isInput : { true, false })
        for (int i = 0; i < channel.getPorts().getNumPorts (isInput); ++i)
            if (! channel.getPorts().isOpen (isInput, i))
                reportTo ([&] (SessionListener& l) { l.portNotOpened (channel.getPorts().getPort (isInput, i).info.name, isInput); });

    // A reply is paired with the output whose request carried its transaction ID.
    // A program behind another port sees its own request's ID: were the IDs
    // consecutive, it could answer with this output's and pass for the interface
    // behind it, taking in its ACKs. So each output's ID is drawn from the
    // system's generator, none used twice in the search; the other requests
    // keep the link's counter.
    std::vector<int> openOutputs;

    for (int i = 0; i < channel.getPorts().getNumPorts (false); ++i)
        if (channel.getPorts().isOpen (false, i))
            openOutputs.push_back (i);

    const auto ids = SystemRandom::distinctTransactionIds ((int) openOutputs.size());

    for (size_t i = 0; i < openOutputs.size() && i < ids.size(); ++i)
        sendDiscoveryRequest (openOutputs[i], ids[i]);

    discoveryTimeout.start (discoveryWindowMs);
}

void InterfaceSession::sendDiscoveryRequest (int outputIndex, int transactionId)
{
    // To any interface behind the output; the search's one wait takes every RetDevice.
    auto frame = CommandFrameBuilder::buildCommandFrame ({ 0, 0, transactionId, Protocol::getDevice });
    frame.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    channel.getPorts().setLastTransactionId (outputIndex, transactionId);

    reportTo ([&] (SessionListener& l) { l.messageTransferred (frame, true); });

    // An output that refuses it is named, as one that did not open is: nothing behind it will answer.
    if (const auto failure = channel.getPorts().sendToPort (outputIndex, frame))
        reportTo ([&] (SessionListener& l) { l.messageNotSent (failure->portName, failure->problem); });
}

void InterfaceSession::handleDiscoveryReply (const juce::MidiMessage& frame, const MidiInputPort* source)
{
    const auto inputIndex = channel.getPorts().findInputPort (source);

    if (inputIndex < 0)
        return;

    const auto outputIndex = channel.getPorts().findOutputPortForTransaction (Protocol::transactionIdOf (frame));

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

    const auto& input = channel.getPorts().getPort (true, inputIndex).info;
    const auto& output = channel.getPorts().getPort (false, outputIndex).info;

    DeviceEntry entry;
    entry.inputIndex = inputIndex;
    entry.outputIndex = outputIndex;
    entry.productId = productId;
    entry.serialNumber = serialNumber;
    entry.mode = *mode;
    entry.displayName = DeviceNaming::displayName (productId, serialNumber, *mode);
    entry.inputName = input.name;
    entry.inputIdentifier = input.identifier;
    entry.outputName = output.name;
    entry.outputIdentifier = output.identifier;
    deviceList.add (std::move (entry), kinshipOf (input, output));
}

void InterfaceSession::endSearch()
{
    discoveryTimeout.stop();

    if (! channel.getWait().isAwaiting (AwaitedReply::deviceReplies))
        return;

    channel.getPorts().closeAllPorts (true);
    channel.getPorts().closeAllPorts (false);
    channel.endWait();
    resetDeviceList();

    if (deviceList.wasCut() && ! cutListSaid)
        reportTo ([] (SessionListener& l) { l.moreAnsweredThanListed (DeviceList::maxListed); });

    cutListSaid = deviceList.wasCut();
    reportTo ([this] (SessionListener& l) { l.searchFinished (deviceList.entries()); });
}

void InterfaceSession::resetDeviceList()
{
    // Forgotten first: a view that deselects its row in answer must not close the channel.getPorts().
    selectedRow = -1;
    reportTo ([this] (SessionListener& l) { l.deviceListChanged (deviceList.entries()); });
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
    if (! channel.getWait().isAwaiting (AwaitedReply::deviceReplies))
        channel.endWait();

    deferredReset.reset();
    releaseClaims(); // this session no longer works on the interface it claimed

    if (auto* previous = deviceAt (selectedRow))
        channel.getPorts().closeDevicePorts (previous->inputIndex, previous->outputIndex);

    if (auto* selected = deviceAt (row))
    {
        channel.getPorts().openDevicePorts (selected->inputIndex, selected->outputIndex);

        // Taken by another program since the search (Windows opens a port for
        // one program only): said now, not as a later time-out.
        for (const auto& [isInput, index] : { std::pair { true, selected->inputIndex }, std::pair { false, selected->outputIndex } })
            if (! channel.getPorts().isOpen (isInput, index))
                reportTo ([&, isInput = isInput, index = index] (SessionListener& l)
                        { l.portNotOpened (channel.getPorts().getPort (isInput, index).info.name, isInput); });
    }

    selectedRow = row;
    return true;
}

bool InterfaceSession::adoptDevice (const DeviceEntry& entry)
{
    if (run.isRunning())
        return false;

    discoveryTimeout.stop();
    channel.endWait();
    deferredReset.reset();
    releaseClaims();
    deviceList.clear();
    resetDeviceList();
    refreshUpdateControls();
    forgetFirmwareFile();

    channel.getPorts().listAllPorts (true);
    channel.getPorts().listAllPorts (false);

    DeviceEntry adopted = entry;
    adopted.inputIndex = channel.getPorts().findPort (true, entry.inputIdentifier);
    adopted.outputIndex = channel.getPorts().findPort (false, entry.outputIdentifier);

    if (adopted.inputIndex < 0 || adopted.outputIndex < 0)
        return false;

    const auto inputIndex = adopted.inputIndex, outputIndex = adopted.outputIndex;

    deviceList.add (std::move (adopted), kinshipOf (channel.getPorts().getPort (true, inputIndex).info, channel.getPorts().getPort (false, outputIndex).info));
    resetDeviceList();
    deviceSelectionChanged (0);
    return channel.getPorts().isOpen (true, inputIndex) && channel.getPorts().isOpen (false, outputIndex);
}
