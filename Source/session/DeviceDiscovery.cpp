#include "DeviceDiscovery.h"

#include "../protocol/CommandFrame.h"
#include "../protocol/SystemRandom.h"

#include <optional>

DeviceDiscovery::DeviceDiscovery (RequestChannel& c, SessionReport& r, Scheduler& scheduler, std::function<void()> windowEnded)
    : channel (c),
      report (r),
      window (scheduler, std::move (windowEnded))
{
}

void DeviceDiscovery::begin (int windowMs)
{
    auto& ports = channel.getPorts();

    // Said before the ports are listed: one that comes after is not missed by those who follow the list.
    report ([] (SessionListener& l) { l.searchStarted(); });

    for (const bool isInput : { true, false })
    {
        ports.listAllPorts (isInput);

        for (int i = 0; i < ports.getNumPorts (isInput); ++i)
        {
            // Left alone: another interface is being updated through it, and a
            // request there would reach it between its frames.
            if (leftAlone && leftAlone (ports.getPort (isInput, i).info.identifier))
                continue;

            ports.openPort (isInput, i);

            // A port another program holds cannot be opened (on Windows): whatever is behind it will not be found.
            sayIfNotOpened (isInput, i);
        }
    }

    // A reply is paired with the output whose request carried its transaction ID.
    // A program behind another port sees its own request's ID: were the IDs
    // consecutive, it could answer with this output's and pass for the interface
    // behind it, taking in its ACKs. So each output's ID is drawn from the
    // system's generator, none used twice in the search; the other requests
    // keep the link's counter.
    std::vector<int> openOutputs;

    for (int i = 0; i < ports.getNumPorts (false); ++i)
        if (ports.isOpen (false, i))
            openOutputs.push_back (i);

    const auto ids = SystemRandom::distinctTransactionIds ((int) openOutputs.size());

    for (size_t i = 0; i < openOutputs.size() && i < ids.size(); ++i)
        sendRequest (openOutputs[i], ids[i]);

    window.start (windowMs);
}

void DeviceDiscovery::sendRequest (int outputIndex, int transactionId)
{
    // To any interface behind the output; the search's one wait takes every RetDevice.
    auto frame = CommandFrameBuilder::buildCommandFrame ({ 0, 0, transactionId, Protocol::getDevice });
    frame.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    channel.getPorts().setLastTransactionId (outputIndex, transactionId);

    report ([&] (SessionListener& l) { l.messageTransferred (frame, true); });

    // An output that refuses it is named, as one that did not open is: nothing behind it will answer.
    if (const auto failure = channel.getPorts().sendToPort (outputIndex, frame))
        report ([&] (SessionListener& l) { l.messageNotSent (failure->portName, failure->problem); });
}

void DeviceDiscovery::sayIfNotOpened (bool isInput, int index)
{
    auto& ports = channel.getPorts();

    if (ports.isOpen (isInput, index))
        return;

    // Busy and gone call for different remedies: close another program, or check the cable.
    const auto& info = ports.getPort (isInput, index).info;

    if (ports.isListedNow (isInput, info.identifier))
        report ([&] (SessionListener& l) { l.portNotOpened (info.name, isInput); });
    else
        report ([&] (SessionListener& l) { l.portGone (info.name, isInput); });
}

void DeviceDiscovery::closeAllPorts()
{
    channel.getPorts().closeAllPorts (true);
    channel.getPorts().closeAllPorts (false);
}

void DeviceDiscovery::reportFinished()
{
    resetList();

    if (list.wasCut() && ! cutListSaid)
        report ([] (SessionListener& l) { l.moreAnsweredThanListed (DeviceList::maxListed); });

    cutListSaid = list.wasCut();
    report ([this] (SessionListener& l) { l.searchFinished (list.entries()); });
}

//==============================================================================
void DeviceDiscovery::handleReply (const juce::MidiMessage& frame, const MidiInputPort* source)
{
    const auto inputIndex = channel.getPorts().findInputPort (source);

    if (inputIndex < 0)
        return;

    const auto outputIndex = channel.getPorts().findOutputPortForTransaction (Protocol::transactionIdOf (frame));

    if (outputIndex < 0)
        return;

    addFromReply (frame, inputIndex, outputIndex);
}

void DeviceDiscovery::addFromReply (const juce::MidiMessage& frame, int inputIndex, int outputIndex)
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
    list.add (std::move (entry), kinshipOf (input, output));
}

//==============================================================================
void DeviceDiscovery::resetList()
{
    // Forgotten first: a view that deselects its row in answer must not close the ports.
    selectedRow = -1;
    report ([this] (SessionListener& l) { l.deviceListChanged (list.entries()); });
}

int DeviceDiscovery::forget (const std::function<bool (const DeviceEntry&)>& goes)
{
    const auto* chosen = selected();
    const auto keptId = chosen != nullptr ? std::optional<DeviceId> (chosen->id()) : std::nullopt;
    const auto removed = list.keepOnly ([&] (const DeviceEntry& e) { return ! goes (e); });

    if (removed == 0)
        return 0;

    resetList();

    // Its ports stay open as they were: only its row moved.
    if (keptId.has_value())
        for (size_t row = 0; row < list.size(); ++row)
            if (list[row].id() == *keptId)
                selectedRow = (int) row;

    return (int) removed;
}

const DeviceEntry* DeviceDiscovery::at (int row) const noexcept
{
    return juce::isPositiveAndBelow (row, (int) list.size()) ? &list[(size_t) row] : nullptr;
}

void DeviceDiscovery::select (int row)
{
    if (auto* previous = at (selectedRow))
        channel.getPorts().closeDevicePorts (previous->inputIndex, previous->outputIndex);

    if (auto* chosen = at (row))
    {
        channel.getPorts().openDevicePorts (chosen->inputIndex, chosen->outputIndex);

        // Taken by another program since the search (Windows opens a port for
        // one program only): said now, not as a later time-out.
        sayIfNotOpened (true, chosen->inputIndex);
        sayIfNotOpened (false, chosen->outputIndex);
    }

    selectedRow = row;
}

bool DeviceDiscovery::adopt (const DeviceEntry& entry)
{
    auto& ports = channel.getPorts();
    ports.listAllPorts (true);
    ports.listAllPorts (false);

    DeviceEntry adopted = entry;
    adopted.inputIndex = ports.findPort (true, entry.inputIdentifier);
    adopted.outputIndex = ports.findPort (false, entry.outputIdentifier);

    if (adopted.inputIndex < 0 || adopted.outputIndex < 0)
        return false;

    const auto kinship = kinshipOf (ports.getPort (true, adopted.inputIndex).info, ports.getPort (false, adopted.outputIndex).info);
    list.add (std::move (adopted), kinship);
    return true;
}

bool DeviceDiscovery::isSelectedOpen() const
{
    const auto* entry = selected();
    return entry != nullptr && channel.getPorts().isOpen (true, entry->inputIndex) && channel.getPorts().isOpen (false, entry->outputIndex);
}
