// The session's update engine: "Get Settings" asks the interface for its
// command list, a firmware file gives the image, and "Start Update" sends it
// frame by frame, each after the ACK of the one before, watched by the reply
// time-out. Which frame goes when is UpdateRun's to say; this file does it.

#include "InterfaceSession.h"

#include "../firmware/FirmwareFile.h"

#include <algorithm>

void InterfaceSession::requestCommandList()
{
    if (run.isRunning())
        return;

    const auto* entry = getSelectedDevice();

    if (entry == nullptr)
        return;

    if (entry->mode != InterfaceMode::bootLoader)
    {
        fail ({ SessionFailure::notInBootLoader });
        return;
    }

    if (! claimSelectedInterface())
        return;

    updatePeer = { entry->productId, entry->serialNumber };
    forgetFirmwareFile();
    sendRequest (channel.getLink().request (updatePeer, Protocol::getCommandList, AwaitedReply::commandList, commandListTimeoutMs));
}

void InterfaceSession::refreshUpdateControls()
{
    dropFileReading(); // chosen for the interface, or the state, that was
    updateEnabled = false;
    run.rewind();
    notifyProgress();

    singleStep = false;
    replyTimeoutEnabled = false;

    showFileName ({});
    setStatus (UpdateStatus::none);
    notifyControls();
}

void InterfaceSession::enableUpdateControls()
{
    channel.endWait();
    refreshUpdateControls();
    replyTimeoutEnabled = true;
    updateEnabled = true;
    notifyControls();
    reportTo ([] (SessionListener& l) { l.updateAvailable(); });
}

void InterfaceSession::setSingleStep (bool shouldStep)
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

void InterfaceSession::setReplyTimeoutEnabled (bool shouldTimeOut)
{
    replyTimeoutEnabled = shouldTimeOut;
    notifyControls();
}

//==============================================================================
void InterfaceSession::forgetFirmwareFile()
{
    firmwareLoaded = false;
    showFileName ({});
}

void InterfaceSession::loadFirmwareFile (const juce::File& file)
{
    if (! canChooseFirmwareFile())
        return;

    fileReading = std::make_unique<FirmwareFile::Reading> (file);
    fileReadingName = file.getFileName();
    fileReadingRetry.stop();
    continueFileReading();

    // A pipe still to give: the file before it is not the one chosen any more.
    if (isReadingFirmwareFile())
        forgetFirmwareFile();
}

void InterfaceSession::continueFileReading()
{
    if (fileReading == nullptr)
        return;

    if (! fileReading->readAvailable (getScheduler().getMillisecondsNow()))
    {
        fileReadingRetry.start (FirmwareFile::retryMs);
        return;
    }

    const auto contents = fileReading->takeContents();
    const auto fileName = fileReadingName;
    dropFileReading();

    switch (contents.status)
    {
        case FirmwareFile::Status::notOpened: fail ({ SessionFailure::fileNotOpened }); return;

        case FirmwareFile::Status::tooLarge: refuseFirmwareTooLarge (fileName); return;

        case FirmwareFile::Status::read: break;
    }

    juce::MemoryInputStream stream (contents.bytes, false);
    loadFirmware (stream, fileName);
}

void InterfaceSession::dropFileReading()
{
    fileReadingRetry.stop();
    fileReading.reset();
}

void InterfaceSession::refuseFirmwareTooLarge (const juce::String& fileName)
{
    // Opened, and no firmware file: as one without a frame.
    loadFirmware (FirmwareImage {}, {}, fileName);
}

void InterfaceSession::loadFirmware (juce::InputStream& stream, const juce::String& fileName)
{
    if (! canChooseFirmwareFile())
        return;

    FirmwareImage image;
    const auto result = FirmwareScan::scan (stream, (uint16_t) updatePeer.productId, image);
    loadFirmware (image, result, fileName);
}

void InterfaceSession::loadFirmware (const FirmwareImage& image, const FirmwareScan::Result& result,
                                     const juce::String& fileName)
{
    if (! canChooseFirmwareFile())
        return;

    dropFileReading(); // this image is the one chosen now

    // What the status and the bar said was about the file before: a new file
    // starts from nothing sent and no status, whether it is taken or not.
    forgetFirmwareFile();
    firmwareImage = image;
    run.rewind();
    setStatus (UpdateStatus::none);
    notifyProgress();

    // Only frames for the interface asked, and no hole: a file with a damaged
    // or missing frame for it is refused like one with too few frames.
    const auto target = updatePeer.productId;
    const bool allForTarget = std::all_of (firmwareImage.begin(), firmwareImage.end(),
                                           [target] (const juce::MidiMessage& m)
                                           {
                                               return Protocol::isWellFormedFrame (m.getRawData(), m.getRawDataSize())
                                                      && Protocol::read14 (m.getRawData() + 5) == target;
                                           });

    if (! allForTarget || ! FirmwareScan::isUsable (firmwareImage, result))
    {
        fail ({ SessionFailure::fileNotUsable });
        return;
    }

    // The interface would leave a frame addressed to another one's serial
    // number unanswered: the update would stop there, its image half written.
    if (! FirmwareScan::isAddressedTo (firmwareImage, updatePeer.serialNumber))
    {
        FailureReport failure { SessionFailure::fileNotUsable };
        failure.addressedTo = FirmwareScan::addressedSerials (firmwareImage);
        fail (failure);
        return;
    }

    firmwareLoaded = true;
    showFileName (fileName);
}

//==============================================================================
void InterfaceSession::toggleUpdate()
{
    if (! updateEnabled)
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

    if (! firmwareLoaded)
        return;

    // Get Settings claimed the interface; its frames also need its channel.getPorts().
    if (! claimSelectedInterface() || ! claimPortsForUpdate())
        return;

    const auto next = run.start (firmwareImage.size(), channel.getWait().isAwaiting (AwaitedReply::firmwareAck));
    ackEcho.reset(); // learnt again from this run's ACKs
    heldAck.reset();
    longestAckWaitMs = 0.0;

    // Frame 0 waits for the stopped run's frame: at most a frame's time-out,
    // whatever the setting, as a Reset waits (it must not wait for ever).
    if (run.getState() == UpdateRun::State::waitingToStart && ! channel.isTimeoutRunning())
        channel.armTimeout (frameAckTimeoutMs);

    setStatus (UpdateStatus::inProgress);
    notifyControls(); // running, before its first frame is reported
    notifyProgress();
    follow (next);
}

void InterfaceSession::stepUpdate()
{
    if (! updateEnabled || ! firmwareLoaded)
        return;

    follow (run.resume (true));
}

void InterfaceSession::handleUpdateAck (uint8_t ackStatus)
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
        longestAckWaitMs = juce::jmax (longestAckWaitMs, getScheduler().getMillisecondsNow() - frameSentAtMs);

    const auto next = run.acknowledged (taken, singleStep);

    if (taken && counted)
        reportTo ([&] (SessionListener& l) { l.frameAcknowledged (frame, firmwareImage.size()); });

    if (next != UpdateRun::Next::sendFrame)
        channel.stopTimeout();

    follow (next);

    // A stopped run's frame was all a Reset waited for.
    if (! run.isRunning())
        sendDeferredReset();
}

void InterfaceSession::follow (UpdateRun::Next next)
{
    switch (next)
    {
        case UpdateRun::Next::sendFrame: transmitFirmwareFrame(); break;
        case UpdateRun::Next::confirm: beginConfirmation(); break;
        case UpdateRun::Next::finished:
            endRun (UpdateStatus::finished);
            reportTo ([] (SessionListener& l) { l.updateFinished(); });
            break;

        case UpdateRun::Next::refused:
            endRun (UpdateStatus::cancelled);
            fail ({ SessionFailure::frameRefused, AwaitedReply::nothing, run.getRefusedFrame() });
            break;

        case UpdateRun::Next::unclear:
        {
            // Which ACKs were the unit's cannot be told: no frame is named,
            // and the update is not called finished.
            channel.endWait();
            endRun (UpdateStatus::cancelled);
            FailureReport failure { SessionFailure::repliesUnclear };
            failure.refusalHeard = run.heardRefusal();
            fail (failure);
            break;
        }

        case UpdateRun::Next::nothing: break;
    }

    notifyControls();
}

void InterfaceSession::handleFirmwareAck (const juce::MidiMessage& ack)
{
    const auto ackStatus = Protocol::dataByteOf (ack, 2);

    // Only a frame of this run can be compared; a stopped run's is awaited as
    // before, and while confirming any ACK is one too many (UpdateRun).
    if (run.getState() != UpdateRun::State::sending || ! juce::isPositiveAndBelow (run.getIndex(), firmwareImage.size()))
    {
        handleUpdateAck (ackStatus);
        return;
    }

    const auto& sent = firmwareImage.getReference (run.getIndex());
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
    handleUpdateAck (ackStatus);
}

void InterfaceSession::takeHeldAck()
{
    const auto ack = *heldAck;
    heldAck.reset();
    ackEcho.learn (ack, firmwareImage.getReference (run.getIndex()));
    handleUpdateAck (Protocol::dataByteOf (ack, 2));
}

int InterfaceSession::listeningWindowMs (int maximumMs) const noexcept
{
    return juce::jlimit (confirmationMinimumMs, maximumMs, juce::roundToInt (longestAckWaitMs * confirmationWaitFactor));
}

void InterfaceSession::beginConfirmation()
{
    const auto* entry = getSelectedDevice();
    const auto peer = entry != nullptr ? ReplyWait::Peer { entry->productId, entry->serialNumber } : ReplyWait::Peer {};
    channel.await ({ AwaitedReply::firmwareAck, peer, listeningWindowMs (confirmationMaximumMs) });
    notifyProgress();
}

void InterfaceSession::transmitFirmwareFrame()
{
    // The frame goes out exactly as the file holds it; the transaction
    // counter is the tool's own and does not move for it. Its ACK comes from
    // the selected interface.
    const auto* entry = getSelectedDevice();
    const auto peer = entry != nullptr ? ReplyWait::Peer { entry->productId, entry->serialNumber } : ReplyWait::Peer {};

    frameInFlight = run.getIndex() + 1;
    frameSentAtMs = getScheduler().getMillisecondsNow();
    notifyProgress();
    sendRequest ({ firmwareImage[run.getIndex()], { AwaitedReply::firmwareAck, peer, replyTimeoutEnabled ? frameAckTimeoutMs : 0 } });
}

void InterfaceSession::endRun (UpdateStatus endStatus)
{
    run.stop();
    heldAck.reset();
    setStatus (endStatus);
    notifyProgress();
    notifyControls();
}
