// MainComponent's "Restart App" and "Restart Boot": one Reset frame, its ACK
// awaited for up to 20 s, and the device list emptied at once.

#include "../ui/MainComponent.h"
#include "../ui/Texts.h"

void MainComponent::sendDeviceCommand (uint8_t resetType)
{
    const auto* entry = getSelectedDevice();

    if (updateRunning || entry == nullptr)
        return;

    stopReplyTimeout();
    interfaceLink.awaitedReply = InterfaceLink::resetAck;

    // Addressed to the selected interface, not to whichever one "Get Settings"
    // last asked: the Reset goes out on the selected interface's ports, and
    // another interface's address there would be ignored.
    addressTo (*entry);
    transmitMessage (interfaceLink.buildRequest (Protocol::reset, &resetType, 1));
    startReplyTimeout (resetAckTimeoutMs);

    deviceList.clear();
    interfaceLink.builder.targetProductId = 0;
    interfaceLink.builder.targetSerialNumber = 0;
    interfaceLink.lastDeviceMode = 0;
    interfaceLink.lastAckStatus = 0;

    // previousRow goes first, so the deselection leaves the ports open for the ACK.
    resetDeviceListBox();
    refreshLabels();
}

void MainComponent::handleResetAck (const juce::MidiMessage& frame)
{
    stopReplyTimeout();
    interfaceLink.awaitedReply = InterfaceLink::nothing;

    const auto acknowledged = Protocol::read14 (frame.getRawData() + Protocol::dataOffset);

    if (acknowledged != Protocol::reset)
        dialogs.showWarning (Texts::ackErrorTitle, Texts::restartFailed);
}
