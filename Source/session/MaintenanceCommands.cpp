// The session's "Restart App" and "Restart Boot": one Reset frame, its ACK
// awaited for up to 20 s, and the device list emptied at once.

#include "InterfaceSession.h"

#include "AlertTexts.h"

void InterfaceSession::sendDeviceCommand (Protocol::ResetType resetType)
{
    const auto* entry = getSelectedDevice();

    if (updateRunning || entry == nullptr)
        return;

    stopReplyTimeout();
    interfaceLink.awaitedReply = AwaitedReply::resetAck;

    // Addressed to the selected interface, not to whichever one "Get Settings"
    // last asked: the Reset goes out on the selected interface's ports, and
    // another interface's address there would be ignored.
    interfaceLink.addressTo (entry->productId, entry->serialNumber);
    const auto typeByte = (uint8_t) resetType;
    transmitMessage (interfaceLink.buildRequest (Protocol::reset, &typeByte, 1));
    startReplyTimeout (resetAckTimeoutMs);

    deviceList.clear();
    interfaceLink.addressTo (0, 0);
    interfaceLink.lastAckStatus = 0;

    // The selection is forgotten first, so the deselection leaves the ports open for the ACK.
    resetDeviceList();
    refreshUpdateControls();
}

void InterfaceSession::handleResetAck (const juce::MidiMessage& frame)
{
    stopReplyTimeout();
    interfaceLink.awaitedReply = AwaitedReply::nothing;

    const auto acknowledged = Protocol::read14 (frame.getRawData() + Protocol::dataOffset);

    if (acknowledged != Protocol::reset)
        raiseAlert (AlertTexts::ackErrorTitle, AlertTexts::restartFailed);
}
