// A session's firmware update: the image, and "Start Update" sending it frame
// by frame, each after the ACK of the one before, watched by the reply
// time-out. Which frame goes when is UpdateRun's to say; this file does it.

#include "FirmwareUpdate.h"

#include "../firmware/FirmwareFit.h"

FirmwareUpdate::FirmwareUpdate (RequestChannel& c, SessionReport& r, Host& h)
    : channel (c),
      report (r),
      host (h)
{
}

//==============================================================================
void FirmwareUpdate::close()
{
    enabled = false;
    run.rewind();
    notifyProgress();

    singleStep = false;
    replyTimeoutEnabled = false;

    report.fileName ({});
    report.status (UpdateStatus::none);
    notifyControls();
}

void FirmwareUpdate::open()
{
    close();
    replyTimeoutEnabled = true;
    enabled = true;
    notifyControls();
    report ([] (SessionListener& l) { l.updateAvailable(); });
}

void FirmwareUpdate::setSingleStep (bool shouldStep)
{
    // Not while a frame sent by Step is unanswered, as the window's control is disabled then.
    if (run.isSteppedFrameInFlight())
        return;

    singleStep = shouldStep;
    notifyControls();

    // Paused between frames: switched off, the update goes on by itself.
    if (! singleStep)
        follow (run.resume (false));
}

void FirmwareUpdate::setReplyTimeoutEnabled (bool shouldTimeOut)
{
    replyTimeoutEnabled = shouldTimeOut;
    notifyControls();
}

void FirmwareUpdate::forgetFile()
{
    loaded = false;
    report.fileName ({});
}

void FirmwareUpdate::load (const FirmwareImage& newImage, const FirmwareScan::Result& result, const juce::String& fileName,
                           ReplyWait::Peer target)
{
    if (! canChooseFile())
        return;

    // What the status and the bar said was about the file before: a new file
    // starts from nothing sent and no status, whether it is taken or not.
    forgetFile();
    image = newImage;
    run.rewind();
    report.status (UpdateStatus::none);
    notifyProgress();

    // Only whole frames for the interface asked, no hole, and none addressed to
    // another serial number (the interface would leave that one unanswered:
    // the update would stop there, its image half written).
    const auto verdict = FirmwareFit::forInterface (image, result, target.productId, target.serialNumber);

    if (! verdict.serves())
    {
        FailureReport failure { SessionFailure::fileNotUsable };
        failure.addressedTo = verdict.addressedTo; // empty unless it is addressed elsewhere
        report.failure (failure);
        return;
    }

    loaded = true;
    report.fileName (fileName);
}

//==============================================================================
void FirmwareUpdate::toggle()
{
    if (! enabled)
        return;

    if (run.isRunning())
    {
        // Stop Update: the frame in flight, if any, stays awaited. Its ACK,
        // when it comes, is taken for nothing but itself; a Start or a Reset
        // made meanwhile waits for it. While confirming no frame is in
        // flight: the window's wait ends with the run, unconfirmed.
        if (run.getState() == UpdateRun::State::confirming)
            channel.endWait();

        endRun (UpdateStatus::cancelled);
        return;
    }

    if (! loaded)
        return;

    // Get Settings claimed the interface; its frames also need its ports.
    if (! host.claimForUpdate())
        return;

    const auto next = run.start (image.size(), channel.getWait().isAwaiting (AwaitedReply::firmwareAck));
    ackEcho.reset(); // learnt again from this run's ACKs
    heldAck.reset();
    longestAckWaitMs = 0.0;

    // Frame 0 waits for the stopped run's frame: at most a frame's time-out,
    // whatever the setting, as a Reset waits (it must not wait for ever).
    if (run.getState() == UpdateRun::State::waitingToStart && ! channel.isTimeoutRunning())
        channel.armTimeout (frameAckTimeoutMs);

    report.status (UpdateStatus::inProgress);
    notifyControls(); // running, before its first frame is reported
    notifyProgress();
    follow (next);
}

void FirmwareUpdate::step()
{
    if (! enabled || ! loaded)
        return;

    follow (run.resume (true));
}

void FirmwareUpdate::takeAck (uint8_t ackStatus)
{
    // The answered frame's wait ends. Its time-out stops below, unless the
    // next frame goes out at once and re-arms it: one timer call per frame
    // instead of two (a fifth of the time of a fast update).
    channel.endWaitKeepingTimeout();
    const bool taken = ackStatus == 0;
    // A stopped run's frame, acknowledged, was taken by the interface as
    // much as any other: whoever counts frames counts it. One that a new run
    // waits for belongs to no run that is still counted.
    const bool counted = run.getState() == UpdateRun::State::sending || run.getState() == UpdateRun::State::stopped;
    const int frame = frameInFlight;

    if (run.getState() == UpdateRun::State::sending)
        longestAckWaitMs = juce::jmax (longestAckWaitMs, channel.getScheduler().getMillisecondsNow() - frameSentAtMs);

    const auto next = run.acknowledged (taken, singleStep);

    if (taken && counted)
        report ([&] (SessionListener& l) { l.frameAcknowledged (frame, image.size()); });

    if (next != UpdateRun::Next::sendFrame)
        channel.stopTimeout();

    follow (next);

    // A stopped run's frame was all a Reset waited for.
    if (! run.isRunning())
        host.stoppedFrameAnswered();
}

void FirmwareUpdate::follow (UpdateRun::Next next)
{
    switch (next)
    {
        case UpdateRun::Next::sendFrame: transmitFrame(); break;
        case UpdateRun::Next::confirm: beginConfirmation(); break;
        case UpdateRun::Next::finished:
            endRun (UpdateStatus::finished);
            report ([] (SessionListener& l) { l.updateFinished(); });
            break;

        case UpdateRun::Next::refused:
            endRun (UpdateStatus::cancelled);
            report.failure ({ SessionFailure::frameRefused, AwaitedReply::nothing, run.getRefusedFrame() });
            break;

        case UpdateRun::Next::unclear:
        {
            // Which ACKs were the unit's cannot be told: no frame is named,
            // and the update is not called finished.
            channel.endWait();
            endRun (UpdateStatus::cancelled);
            FailureReport failure { SessionFailure::repliesUnclear };
            failure.refusalHeard = run.heardRefusal();
            report.failure (failure);
            break;
        }

        case UpdateRun::Next::nothing: break;
    }

    notifyControls();
}

void FirmwareUpdate::handleAck (const juce::MidiMessage& ack)
{
    const auto ackStatus = Protocol::dataByteOf (ack, 2);

    // Only a frame of this run can be compared; a stopped run's is awaited as
    // before, and while confirming any ACK is one too many (UpdateRun).
    if (run.getState() != UpdateRun::State::sending || ! juce::isPositiveAndBelow (run.getIndex(), image.size()))
    {
        takeAck (ackStatus);
        return;
    }

    const auto& sent = image.getReference (run.getIndex());
    const auto verdict = ackEcho.judge (ack, sent);

    // A second ACK for the frame in flight, or one naming another frame: not
    // the unit's answers alone, so which frames it took cannot be told.
    if (heldAck.has_value() || verdict == AckEcho::Verdict::otherFrame)
    {
        heldAck.reset();
        follow (run.extraAcknowledgement (ackStatus == 0));
        return;
    }

    // The unit's constant, or the last ACK again: what comes next tells. The
    // frame's own value proves an echo (this one was a duplicate); nothing
    // within the window, and this was the unit's answer.
    if (verdict == AckEcho::Verdict::ambiguous)
    {
        heldAck = ack;
        channel.armTimeout (listeningWindowMs (frameAckTimeoutMs));
        return;
    }

    ackEcho.learn (ack, sent);
    takeAck (ackStatus);
}

bool FirmwareUpdate::handleTimeout()
{
    // Nothing followed an ACK that could have been the last one again: it was the unit's answer.
    if (heldAck.has_value() && run.getState() == UpdateRun::State::sending)
    {
        takeHeldAck();
        return true;
    }

    // The confirmation window passed with no ACK more: the run ends as it stood.
    if (run.getState() == UpdateRun::State::confirming)
    {
        channel.endWait();
        follow (run.endConfirmation());
        return true;
    }

    return false;
}

void FirmwareUpdate::takeHeldAck()
{
    const auto ack = *heldAck;
    heldAck.reset();
    ackEcho.learn (ack, image.getReference (run.getIndex()));
    takeAck (Protocol::dataByteOf (ack, 2));
}

int FirmwareUpdate::listeningWindowMs (int maximumMs) const noexcept
{
    return juce::jlimit (confirmationMinimumMs, maximumMs, juce::roundToInt (longestAckWaitMs * confirmationWaitFactor));
}

void FirmwareUpdate::beginConfirmation()
{
    channel.await ({ AwaitedReply::firmwareAck, host.selectedPeer(), listeningWindowMs (confirmationMaximumMs) });
    notifyProgress();
}

void FirmwareUpdate::transmitFrame()
{
    // The frame goes out exactly as the file holds it; the transaction
    // counter is the tool's own and does not move for it. Its ACK comes from
    // the selected interface.
    frameInFlight = run.getIndex() + 1;
    frameSentAtMs = channel.getScheduler().getMillisecondsNow();
    notifyProgress();
    host.sendFrame ({ image[run.getIndex()], { AwaitedReply::firmwareAck, host.selectedPeer(), replyTimeoutEnabled ? frameAckTimeoutMs : 0 } });
}

void FirmwareUpdate::endRun (UpdateStatus endStatus)
{
    run.stop();
    heldAck.reset();
    report.status (endStatus);
    notifyProgress();
    notifyControls();
}

int FirmwareUpdate::ownFrameInFlight (AwaitedReply awaited) const noexcept
{
    // A run waiting to start sent nothing: an unanswered frame then was the stopped run's, not one of its own.
    const bool ownFrame = awaited == AwaitedReply::firmwareAck && run.getState() == UpdateRun::State::sending;
    return ownFrame ? run.getIndex() + 1 : 0;
}

//==============================================================================
void FirmwareUpdate::notifyControls()
{
    // Called at every frame; most calls change nothing and tell nobody.
    report.controls ({ enabled, run.isRunning(), singleStep, replyTimeoutEnabled, ! run.isSteppedFrameInFlight() });
}

void FirmwareUpdate::notifyProgress()
{
    report ([this] (SessionListener& l) { l.progressChanged (run.getIndex(), image.size()); });
}
