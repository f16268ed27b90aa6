/*
 * Drives one interface's firmware update as a sequence of stages, moved on by the session's
 * callbacks and the owner's calls. Starting takes the ports and asks for the command list; the
 * answer leads to loading the image and sending its frames, and the last acknowledgement ends the
 * job or leads to a restart. Steps that follow from a callback are queued, so they run once the
 * session's current operation has returned. An interruption with a frame in flight waits in a
 * stopping stage that polling ends. Every ending settles the outcome once.
 */
#include "UpdateJob.h"

#include "CliSupport.h"

using namespace CliSupport;

// The device entry is copied, but the image is held by reference: it must outlive the job.
UpdateJob::UpdateJob (MidiBackend& backend, const DeviceEntry& d, const FirmwareImage& i, bool timeout, bool restartApp)
    : session (std::make_unique<InterfaceSession> (backend)),
      device (d),
      image (i),
      replyTimeout (timeout),
      restartApplicationAfter (restartApp)
{
    session->addListener (this);
}

// The flag is cleared first: queued steps share it, and one that runs after the job is gone then
// does nothing.
UpdateJob::~UpdateJob()
{
    *alive = false;
    closePorts();
}

// May be called again, as the destructor does after an earlier call. The session is null from then
// on, which is why polling and the frame in flight test for it.
void UpdateJob::closePorts()
{
    if (session == nullptr)
        return;

    session->removeListener (this);
    session.reset();
}

void UpdateJob::start()
{
    // A job interrupted while waiting is done without having started, and must not take its ports
    // now.
    if (started || isDone())
        return;

    started = true;
    // Set before the session is called, so that an answer or failure reported during the call
    // finds the right stage.
    stage = Stage::askingSettings;

    if (! session->adoptDevice (device))
    {
        // If the session has already reported a failure during the call, that first reason stands
        // and this one is dropped.
        finish (Outcome::failed, "its MIDI ports could not be opened: close other programs that use them, or unplug it and "
                                 "plug it in again, then run the update again");
        return;
    }

    session->requestCommandList();
}

void UpdateJob::interrupt()
{
    switch (stage)
    {
        case Stage::waiting:
        case Stage::askingSettings:
            finish (Outcome::interrupted, "interrupted before its update started: no frame was sent to it");
            break;

        case Stage::updating:
            // Get Settings answered, the first frame not sent yet: nothing to wait for.
            if (startedMs <= 0.0)
            {
                finish (Outcome::interrupted, "interrupted before its update started: no frame was sent to it");
                break;
            }

            // The same call starts and stops an update: made when none is running, it would start
            // one.
            if (session->getUpdateRun().isRunning())
                session->toggleUpdate(); // Stop Update: no further frame

            stage = Stage::stopping;
            // Polling at once ends the job here when no acknowledgement is awaited; otherwise it
            // lasts until the answer or this deadline.
            stopDeadlineMs = juce::Time::getMillisecondCounterHiRes() + InterfaceSession::frameAckTimeoutMs;
            poll();
            break;

        // Every frame was acknowledged by now, so the outcome is still an update.
        case Stage::restartingApplication:
            finish (Outcome::updated, "but interrupted before its restart into its application was acknowledged");
            break;

        case Stage::stopping:
        case Stage::done: break;
    }
}

juce::String UpdateJob::whereInterrupted() const
{
    // With 12 of 300 acknowledged: "interrupted after frame 12 of 300 was acknowledged"; with
    // none: "interrupted before frame 1 of 300 was acknowledged".
    return (framesSent > 0 ? "interrupted after frame " + juce::String (framesSent) : juce::String ("interrupted before frame 1"))
           + " of " + juce::String (image.size()) + " was acknowledged";
}

void UpdateJob::abandon()
{
    // Does nothing when the job is already stopping; otherwise it may end the job by itself, and
    // only one left stopping needs the ending below.
    interrupt();

    if (stage != Stage::stopping)
        return;

    finish (Outcome::interrupted, whereInterrupted() + "; the answer to frame " + juce::String (framesSent + 1)
                                      + " was not waited for: it stays in its boot loader; run the update again");
}

int UpdateJob::getFrameInFlight() const
{
    const bool awaiting = session != nullptr && session->getAwaitedReply() == AwaitedReply::firmwareAck;
    // Frames go one at a time, so with 12 acknowledged the one awaited is 13.
    return (stage == Stage::updating || stage == Stage::stopping) && awaiting ? framesSent + 1 : 0;
}

void UpdateJob::poll()
{
    if (stage != Stage::stopping)
        return;

    const bool answered = session == nullptr || session->getAwaitedReply() != AwaitedReply::firmwareAck;

    // framesSent counts the frames acknowledged, the one in flight at the
    // interruption among them once answered: the table, the JSON and the
    // report give that one count.
    if (answered || juce::Time::getMillisecondCounterHiRes() >= stopDeadlineMs)
        finish (Outcome::interrupted, whereInterrupted() + ": it stays in its boot loader; run the update again");
}

// The flag is captured as a shared pointer, so it can still be read after the job is destroyed.
void UpdateJob::later (std::function<void()> step)
{
    juce::MessageManager::callAsync (
        [token = alive, step = std::move (step)]
        {
            if (*token)
                step();
        });
}

void UpdateJob::updateAvailable()
{
    if (stage == Stage::askingSettings)
    {
        // Moved on at once, not in the queued step: a repeated report then cannot queue a second
        // beginning.
        stage = Stage::updating;
        later ([this] { beginUpdate(); });
    }
}

void UpdateJob::beginUpdate()
{
    if (stage != Stage::updating)
        return; // interrupted meanwhile

    // The image was judged usable for this product when the file was read: it is loaded as it is.
    session->loadFirmware (image, {}, "firmware");

    if (! session->isFirmwareLoaded())
        return; // failed() has said why

    session->setReplyTimeoutEnabled (replyTimeout);
    // Set before the first frame goes out: from here an interruption takes the stopping path
    // instead of ending at once.
    startedMs = juce::Time::getMillisecondCounterHiRes();
    session->toggleUpdate();
}

void UpdateJob::frameAcknowledged (int frame, int)
{
    // Still counted while stopping, so the frame in flight at the interruption is included once
    // answered.
    if (stage == Stage::updating || stage == Stage::stopping)
        framesSent = frame;
}

void UpdateJob::updateFinished()
{
    if (stage != Stage::updating)
        return;

    framesSent = image.size();

    if (! restartApplicationAfter)
    {
        finish (Outcome::updated, {});
        return;
    }

    stage = Stage::restartingApplication;
    later ([this] { session->sendDeviceCommand (Protocol::ResetType::restartApplication); });
}

void UpdateJob::restartAcknowledged (Protocol::ResetType type)
{
    // Only the restart this job asked for counts; an acknowledgement of another type is ignored.
    if (stage == Stage::restartingApplication && type == Protocol::ResetType::restartApplication)
    {
        restartedIntoApplication = true;
        finish (Outcome::updated, "its application was restarted");
    }
}

void UpdateJob::failed (const FailureReport& failure)
{
    // A failure without a frame number is put on the frame after the last acknowledged: 12 of 300
    // done gives "13 of 300".
    const auto frame = juce::String (failure.frame > 0 ? failure.frame : framesSent + 1) + " of " + juce::String (image.size());
    const bool timedOut = failure.kind == SessionFailure::noReply;

    // Claimed ports and unsent requests are told apart before the stage is looked at, as their
    // wording depends on the kind of failure.
    if (failure.kind == SessionFailure::interfaceClaimed || failure.kind == SessionFailure::portsClaimed)
    {
        finish (Outcome::failed, claimedText (failure));
        return;
    }

    if (failure.kind == SessionFailure::sendFailed)
    {
        failedToSend (failure, frame);
        return;
    }

    switch (stage)
    {
        case Stage::askingSettings:
            finish (Outcome::failed, timedOut ? "it did not answer Get Settings within 500 ms: check that it runs its boot "
                                                "loader and that its cable is plugged in, then run the update again"
                                              : "it does not run its boot loader: restart it into its boot loader, then "
                                                "run the update again");
            break;

        case Stage::updating:
            // The time limit is named only when the reply time-out was switched on for this run.
            if (failure.kind == SessionFailure::fileNotUsable || failure.kind == SessionFailure::fileNotOpened)
                finish (Outcome::failed, "the file cannot be used to update it: choose the firmware file for its product");
            else if (timedOut)
                finish (Outcome::failed, "it did not acknowledge frame " + frame + (replyTimeout ? " within 1 s" : "")
                                             + ": check its cable, then run the update again from the start");
            else
                finish (Outcome::failed,
                        "it refused frame " + frame + ": run the update again; if it fails again, get a fresh copy of the file");
            break;

        case Stage::restartingApplication:
            finish (Outcome::updated, "but the restart into its application was not acknowledged: switch it off and on again");
            break;

        case Stage::stopping: poll(); break; // the frame in flight went unanswered
        case Stage::waiting:
        case Stage::done: break;
    }
}

// Same stages as for other failures, but worded with the session's own account of the problem; a
// lost restart still leaves the interface updated.
void UpdateJob::failedToSend (const FailureReport& failure, const juce::String& frame)
{
    switch (stage)
    {
        case Stage::askingSettings:
            finish (Outcome::failed, "Get Settings was not sent: " + failure.problem + "; check its cable, then run the update again");
            break;

        case Stage::updating:
            finish (Outcome::failed, "frame " + frame + " was not sent: " + failure.problem
                                         + "; check its cable, then run the update again from the start");
            break;

        case Stage::restartingApplication:
            finish (Outcome::updated, "but the restart into its application was not sent: " + failure.problem
                                          + "; switch it off and on again");
            break;

        case Stage::stopping: poll(); break;
        case Stage::waiting:
        case Stage::done: break;
    }
}

void UpdateJob::finish (Outcome result, const juce::String& why)
{
    // The first outcome stands: a late answer or failure cannot replace it. The session is left
    // open, since this may run inside one of its callbacks; closing the ports is a separate call.
    if (outcome != Outcome::pending)
        return;

    stage = Stage::done;
    outcome = result;
    reason = why;
}
