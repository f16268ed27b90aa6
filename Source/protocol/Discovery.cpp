// MainComponent's discovery: Search, the RetDevice replies of the 500 ms
// window, the end of the window and the selection of a listed interface.

#include "../ui/MainComponent.h"
#include "../ui/TavikDeviceListBox.h"
#include "../ui/Texts.h"

void MainComponent::startSearch()
{
    // A running update blocks a search, which would otherwise replace the awaited firmware reply
    // and clear the list under it.
    if (updateRunning)
        return;

    stopReplyTimeout();
    deviceList.clear();

    auto& builder = interfaceLink.builder;
    builder.targetProductId = 0;
    builder.targetSerialNumber = 0;
    interfaceLink.lastDeviceMode = 0;
    interfaceLink.lastAckStatus = 0;
    // Set before any request goes out, since dispatchReply picks the handler by this value.
    interfaceLink.awaitedReply = InterfaceLink::deviceReplies;

    resetDeviceListBox();
    refreshLabels();

    firmwareLoaded = false;
    fileLabel.setText (Texts::fileEmpty, juce::dontSendNotification);

    // Inputs open before the first request is sent, so that an early answer is not missed.
    ports.openAllPorts (true);
    ports.openAllPorts (false);

    for (int i = 0; i < ports.outputPorts.size(); ++i)
        if (ports.isOpen (false, i))
            sendDiscoveryRequest (i);

    startTimer (discoveryTimer, discoveryWindowMs);
}

void MainComponent::sendDiscoveryRequest (int outputIndex)
{
    auto frame = interfaceLink.buildRequest (Protocol::getDevice);
    frame.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    // The ID is kept with the output port because a reply reveals only its input;
    // handleDiscoveryReply looks the output up by the ID the reply carries.
    ports.outputPorts[outputIndex]->lastTransactionId = Protocol::transactionIdOf (frame);
    logMessage (frame, true);
    ports.sendToPort (outputIndex, frame);
}

void MainComponent::handleDiscoveryReply (const juce::MidiMessage& frame, const MidiInputPort* source)
{
    const auto inputIndex = ports.findInputPort (source);

    if (inputIndex < 0)
        return;

    const auto outputIndex = ports.findOutputPortForTransaction (Protocol::transactionIdOf (frame));

    if (outputIndex < 0)
        return;

    addDeviceFromReply (frame, inputIndex, outputIndex);
}

void MainComponent::addDeviceFromReply (const juce::MidiMessage& frame, int inputIndex, int outputIndex)
{
    // During discovery dispatchReply hands on every valid frame unsorted, so the kind is checked
    // here.
    if (Protocol::dataLengthOf (frame) != 4 || Protocol::commandOf (frame) != Protocol::retDevice)
        return;

    uint8_t mode;

    switch (Protocol::dataByteOf (frame, 1))
    {
        case Protocol::restartBootLoader: mode = DeviceNaming::modeBootLoader; break;
        case Protocol::restartApplication: mode = DeviceNaming::modeApplication; break;
        default: return;
    }

    // Written even when the interface is already listed, so it reflects the latest accepted reply.
    interfaceLink.lastDeviceMode = mode;

    const auto productId = (uint16_t) Protocol::productIdOf (frame);
    const auto serialNumber = Protocol::serialNumberOf (frame);

    // An interface may answer through several ports: if 0x0006 with serial number 0000ABCD replies
    // to outputs 0 and 2, only the port pair of the reply handled first is kept.
    for (auto* existing : deviceList)
        if (existing->productId == productId && existing->serialNumber == serialNumber)
            return;

    auto* entry = deviceList.add (new DeviceEntry());
    entry->inputIndex = inputIndex;
    entry->outputIndex = outputIndex;
    entry->productId = productId;
    entry->serialNumber = serialNumber;
    entry->mode = mode;
    entry->displayName = DeviceNaming::displayName (productId, serialNumber, mode);
}

void MainComponent::endSearch()
{
    // The timer repeats until stopped, so this comes before the early return.
    stopTimer (discoveryTimer);

    // If another request has taken over the wait, its ports must stay open.
    if (interfaceLink.awaitedReply != InterfaceLink::deviceReplies)
        return;

    ports.closeAllPorts (true);
    ports.closeAllPorts (false);
    interfaceLink.awaitedReply = InterfaceLink::nothing;
    resetDeviceListBox();
}

void MainComponent::resetDeviceListBox()
{
    // Cleared first, so that a deselection reported as row -1 equals it and deviceSelectionChanged
    // returns without touching the ports.
    deviceListBox->previousRow = -1;
    deviceListBox->deselectAllRows();
    deviceListBox->updateContent();
}

const DeviceEntry* MainComponent::getSelectedDevice() const
{
    return deviceList[deviceListBox->getSelectedRow (0)];
}

void MainComponent::addressTo (const DeviceEntry& entry)
{
    // The mask keeps the low 14 bits: 0x4006 would be addressed as 0x0006.
    interfaceLink.builder.targetProductId = (uint16_t) (entry.productId & 0x3fff);
    interfaceLink.builder.targetSerialNumber = entry.serialNumber;
}

void MainComponent::deviceSelectionChanged (int row)
{
    auto& previousRow = deviceListBox->previousRow;

    if (row == previousRow)
        return;

    refreshLabels();
    stopReplyTimeout();

    // A new selection ends an update in progress: the open ports are about to
    // follow the new interface, and no frame of the old image may reach it.
    if (updateRunning)
    {
        resetUpdateState();
        interfaceLink.awaitedReply = InterfaceLink::nothing;
    }

    // Closing comes before opening: when both entries share a port, the reverse order would shut
    // the one just opened. Row -1 finds no entry, so deselecting only closes.
    if (auto* previous = deviceList[previousRow])
        ports.closeDevicePorts (previous->inputIndex, previous->outputIndex);

    if (auto* selected = deviceList[row])
        ports.openDevicePorts (selected->inputIndex, selected->outputIndex);

    previousRow = row;
}
