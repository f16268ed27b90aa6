// The session's update engine: "Get Settings" asks the interface for its
// command list, a firmware file gives the image, and "Start Update" sends it
// frame by frame, each after the ACK of the one before, watched by the reply
// time-out.

#include "InterfaceSession.h"

#include "AlertTexts.h"

void InterfaceSession::requestCommandList()
{
    if (updateRunning)
        return;

    const auto* entry = getSelectedDevice();

    if (entry == nullptr)
        return;

    if (entry->mode != InterfaceMode::bootLoader)
    {
        raiseAlert (AlertTexts::modeErrorTitle, AlertTexts::modeErrorMessage);
        return;
    }

    stopReplyTimeout();
    interfaceLink.lastAckStatus = 0;
    interfaceLink.addressTo (entry->productId, entry->serialNumber);
    interfaceLink.awaitedReply = AwaitedReply::commandList;
    forgetFirmwareFile();

    transmitMessage (interfaceLink.buildRequest (Protocol::getCommandList));
    startReplyTimeout (commandListTimeoutMs);
}

void InterfaceSession::refreshUpdateControls()
{
    updateEnabled = false;
    updateIndex = 0;
    notifyProgress();

    singleStep = false;
    replyTimeoutEnabled = false;

    showFileName ({});
    setStatus (UpdateStatus::none);
    notifyControls();
}

void InterfaceSession::enableUpdateControls()
{
    stopReplyTimeout();
    refreshUpdateControls();
    replyTimeoutEnabled = true;
    updateEnabled = true;
    interfaceLink.awaitedReply = AwaitedReply::nothing;
    notifyControls();
}

void InterfaceSession::setSingleStep (bool shouldStep)
{
    // Not while a frame sent by Step is unanswered, as the window's control is disabled then.
    if (! singleStepChangeable)
        return;

    singleStep = shouldStep;
    notifyControls();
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

    juce::FileInputStream stream (file);

    // A folder opens as a stream on some systems and then reads nothing: it is no file.
    if (file.isDirectory() || ! stream.openedOk())
    {
        raiseAlert (AlertTexts::fileErrorTitle, AlertTexts::fileNotOpened);
        return;
    }

    loadFirmware (stream, file.getFileName());
}

void InterfaceSession::loadFirmware (juce::InputStream& stream, const juce::String& fileName)
{
    if (! canChooseFirmwareFile())
        return;

    firmwareImage.clearQuick();
    forgetFirmwareFile();

    // A file with a damaged or missing frame for the interface would leave a
    // hole in its image, so it is refused like one with too few frames.
    const auto result = FirmwareScan::scan (stream, interfaceLink.builder.targetProductId, firmwareImage);
    notifyProgress();

    if (FirmwareScan::isUsable (firmwareImage, result))
    {
        firmwareLoaded = true;
        showFileName (fileName);
    }
    else
    {
        raiseAlert (AlertTexts::fileErrorTitle, AlertTexts::fileNotUsable);
    }
}

//==============================================================================
void InterfaceSession::toggleUpdate()
{
    if (! updateEnabled)
        return;

    if (firmwareLoaded && ! updateRunning)
    {
        updateRunning = true;
        setStatus (UpdateStatus::inProgress);
        notifyControls();

        updateIndex = 0;
        notifyProgress();

        // A frame of a stopped run may still be unanswered. Its ACK, when it
        // comes, must not be taken for frame 0's, so frame 0 waits for it (or
        // for its time-out, which ends this run): one frame in flight at most.
        if (interfaceLink.awaitedReply == AwaitedReply::firmwareAck)
        {
            startPending = true;
            return;
        }

        stopReplyTimeout();
        transmitFirmwareFrame();
    }
    else if (updateRunning)
    {
        resetUpdateState();
    }
}

void InterfaceSession::handleUpdateAck()
{
    // The acknowledged frame's time-out ends here. When the next frame goes
    // out at once below, its start restarts the still-running timer instead:
    // the same result, without waking JUCE's timer thread twice per frame
    // (a fifth of the time of a fast update).
    const bool nextFrameFollows = updateRunning && interfaceLink.lastAckStatus == 0 && ! singleStep
                                  && updateIndex + 1 < firmwareImage.size() && replyTimeoutEnabled;

    if (! nextFrameFollows)
        stopReplyTimeout();

    interfaceLink.awaitedReply = AwaitedReply::nothing;
    singleStepChangeable = true;
    notifyControls();

    if (! updateRunning)
        return; // cancelled while the frame was in flight

    if (startPending)
    {
        // The answered frame was the stopped run's, whatever it says: only
        // now may the waiting run send its frame 0.
        startPending = false;
        transmitFirmwareFrame();
        return;
    }

    if (interfaceLink.lastAckStatus != 0)
    {
        resetUpdateState();
        raiseAlert (AlertTexts::ackErrorTitle, AlertTexts::updateFailed);
        return;
    }

    if (singleStep)
        return;

    advanceUpdate();
}

void InterfaceSession::stepUpdate()
{
    if (! updateEnabled || ! firmwareLoaded || ! updateRunning)
        return;

    // Never a second frame while one is unanswered.
    if (interfaceLink.awaitedReply == AwaitedReply::firmwareAck)
        return;

    if (advanceUpdate())
    {
        singleStepChangeable = false;
        notifyControls();
    }
}

bool InterfaceSession::advanceUpdate()
{
    ++updateIndex;
    notifyProgress();

    if (updateIndex >= firmwareImage.size())
    {
        resetUpdateState (UpdateStatus::finished);
        return false;
    }

    transmitFirmwareFrame();
    return true;
}

void InterfaceSession::transmitFirmwareFrame()
{
    // The frame goes out exactly as the file holds it; the transaction
    // counter is the tool's own and does not move for it.
    interfaceLink.awaitedReply = AwaitedReply::firmwareAck;
    transmitMessage (firmwareImage[updateIndex]);

    if (replyTimeoutEnabled)
        startReplyTimeout (frameAckTimeoutMs);
}

void InterfaceSession::resetUpdateState (UpdateStatus endStatus)
{
    updateRunning = false;
    startPending = false;
    setStatus (endStatus);
    singleStepChangeable = true;
    notifyControls();
}
