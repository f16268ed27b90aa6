// MainComponent's update engine: "Get Settings" asks the interface for its
// command list, "Start Update" sends the firmware image frame by frame, each
// after the ACK of the one before, watched by the reply time-out.

#include "../ui/MainComponent.h"
#include "../ui/Texts.h"

void MainComponent::requestCommandList()
{
    if (updateRunning)
        return;

    const auto* entry = getSelectedDevice();

    if (entry == nullptr)
        return;

    if (entry->mode != DeviceNaming::modeBootLoader)
    {
        dialogs.showWarning (Texts::modeErrorTitle, Texts::modeErrorMessage);
        return;
    }

    stopReplyTimeout();
    interfaceLink.lastDeviceMode = 0;
    interfaceLink.lastAckStatus = 0;
    addressTo (*entry);
    interfaceLink.awaitedReply = InterfaceLink::commandList;
    firmwareLoaded = false;
    fileLabel.setText (Texts::fileEmpty, juce::dontSendNotification);

    transmitMessage (interfaceLink.buildRequest (Protocol::getCommandList));
    startReplyTimeout (commandListTimeoutMs);
}

void MainComponent::enableUpdateControls()
{
    stopReplyTimeout();
    refreshLabels();
    enableTimeoutToggle.setToggleState (true, juce::dontSendNotification);
    startUpdateButton.setEnabled (true);
    selectFileButton.setEnabled (true);
    updateEnabled = true;
    interfaceLink.awaitedReply = InterfaceLink::nothing;
}

void MainComponent::toggleUpdate()
{
    if (! updateEnabled)
        return;

    if (firmwareLoaded && ! updateRunning)
    {
        updateRunning = true;
        statusLabel.setText (Texts::statusInProgress, juce::dontSendNotification);
        startUpdateButton.setButtonText (Texts::stopUpdate);

        updateIndex = 0;
        repaintProgressBar();

        // A frame of a stopped run may still be unanswered. Its ACK, when it
        // comes, must not be taken for frame 0's, so frame 0 waits for it (or
        // for its time-out, which ends this run): one frame in flight at most.
        if (interfaceLink.awaitedReply == InterfaceLink::firmwareAck)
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

void MainComponent::handleUpdateAck()
{
    // The acknowledged frame's time-out ends here. When the next frame goes
    // out at once below, its start restarts the still-running timer instead:
    // the same result, without waking JUCE's timer thread twice per frame
    // (a fifth of the time of a fast update).
    const bool nextFrameFollows = updateRunning && interfaceLink.lastAckStatus == 0 && ! singleStepToggle.getToggleState()
                                  && updateIndex + 1 < firmwareImage.size() && enableTimeoutToggle.getToggleState();

    if (! nextFrameFollows)
        stopReplyTimeout();

    interfaceLink.awaitedReply = InterfaceLink::nothing;
    singleStepToggle.setEnabled (true);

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
        dialogs.showWarning (Texts::ackErrorTitle, Texts::updateFailed);
        return;
    }

    if (singleStepToggle.getToggleState())
        return;

    advanceUpdate();
}

void MainComponent::stepUpdate()
{
    if (! updateEnabled || ! firmwareLoaded || ! updateRunning)
        return;

    // Never a second frame while one is unanswered.
    if (interfaceLink.awaitedReply == InterfaceLink::firmwareAck)
        return;

    if (advanceUpdate())
        singleStepToggle.setEnabled (false);
}

bool MainComponent::advanceUpdate()
{
    ++updateIndex;
    repaintProgressBar();

    if (updateIndex >= firmwareImage.size())
    {
        resetUpdateState();
        statusLabel.setText (Texts::statusFinished, juce::dontSendNotification);
        return false;
    }

    transmitFirmwareFrame();
    return true;
}

void MainComponent::transmitFirmwareFrame()
{
    // The frame goes out exactly as the file holds it; the transaction
    // counter is the tool's own and does not move for it.
    interfaceLink.awaitedReply = InterfaceLink::firmwareAck;
    transmitMessage (firmwareImage[updateIndex]);

    if (enableTimeoutToggle.getToggleState())
        startReplyTimeout (frameAckTimeoutMs);
}

void MainComponent::resetUpdateState()
{
    updateRunning = false;
    startPending = false;
    startUpdateButton.setButtonText (Texts::startUpdate);
    statusLabel.setText (Texts::statusCancelled, juce::dontSendNotification);
    singleStepToggle.setEnabled (true);
}

void MainComponent::handleReplyTimeout()
{
    stopReplyTimeout();
    resetUpdateState();
    interfaceLink.awaitedReply = InterfaceLink::nothing;
    dialogs.showWarning (Texts::timeOutTitle, Texts::timeOutMessage);
}

void MainComponent::startReplyTimeout (int milliseconds)
{
    startTimer (replyTimer, milliseconds);
}

void MainComponent::stopReplyTimeout()
{
    stopTimer (replyTimer);
}

void MainComponent::transmitMessage (juce::MidiMessage message)
{
    message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    logMessage (message, true);
    ports.sendToDevice (message);
}
