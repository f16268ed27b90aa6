// The session's "Restart App" and "Restart Boot": one Reset frame, its ACK
// awaited for up to 20 s, and the device list emptied at once.

#include "InterfaceSession.h"


void InterfaceSession::sendDeviceCommand (Protocol::ResetType resetType)
{
    const auto* entry = getSelectedDevice();

    if (update.isRunning() || entry == nullptr)
        return;

    // Refused, nothing is sent and the list stays: nothing happened to the interface.
    if (! claimSelectedInterface())
        return;

    // Addressed to the selected interface, not to whichever one "Get Settings"
    // last asked: the Reset goes out on the selected interface's ports, and
    // another interface's address there would be ignored.
    const PendingReset reset { resetType, { entry->productId, entry->serialNumber } };

    if (channel.getWait().isAwaiting (AwaitedReply::firmwareAck))
    {
        // A stopped update's frame is unanswered: its ACK, still on its way,
        // must not be taken for the Reset's. The Reset goes once it has come,
        // or once its time-out has passed (at most a frame's, whatever the
        // setting: a Reset must not wait for ever).
        deferredReset = reset;

        if (! channel.isTimeoutRunning())
            channel.armTimeout (frameAckTimeoutMs);
    }
    else
    {
        transmitReset (reset);
    }

    discovery.clear();
    updatePeer = {};

    // The selection is forgotten first, so the deselection leaves the ports open for the ACK.
    discovery.resetList();
    refreshUpdateControls();
}

void InterfaceSession::transmitReset (const PendingReset& reset)
{
    resetInFlight = reset.type;
    const auto typeByte = (uint8_t) reset.type;
    sendRequest (channel.getLink().request (reset.to, Protocol::reset, AwaitedReply::resetAck, resetAckTimeoutMs, &typeByte, 1));
}

bool InterfaceSession::sendDeferredReset()
{
    if (! deferredReset.has_value())
        return false;

    const auto reset = *deferredReset;
    deferredReset.reset();
    transmitReset (reset);
    return true;
}

void InterfaceSession::abandonRestart()
{
    if (! isRestartPending())
        return;

    // A Reset still behind a stopped update's frame never goes: that frame's wait is the update's own.
    const bool resetSent = ! deferredReset.has_value();
    deferredReset.reset();

    if (resetSent)
        channel.endWait();

    releaseClaims();
    refreshUpdateControls();
}

void InterfaceSession::handleResetAck()
{
    // Only an ACK naming the Reset ends its wait (ReplyWait): it was accepted.
    channel.endWait();
    releaseClaims(); // it restarts and leaves the list: found again, it is claimed again
    reportTo ([type = resetInFlight] (SessionListener& l) { l.restartAcknowledged (type); });
}
