#include "ServiceJob.h"

ServiceJob::ServiceJob (MidiBackend& b, Scheduler& s, const DeviceEntry& d, const ServicePlan& p)
    : backend (b),
      device (d),
      plan (p),
      later (s)
{
}

ServiceJob::~ServiceJob()
{
    // `session` is declared first and so would be destroyed last, after the fields its callbacks
    // write to; closing here detaches the listener while they still exist.
    closePorts();
}

bool ServiceJob::claim()
{
    // A repeated call keeps the claim already held and returns true; a job that has ended returns
    // false and claims nothing.
    if (interfaceClaim != nullptr || isDone())
        return ! isDone();

    // The key is built from product ID and serial number, not from ports, so the claim still fits
    // when a restart brings the interface back on other ports.
    auto result = InterfaceClaims::of (backend).take (InterfaceClaims::interfaceKey (device.productId, device.serialNumber),
                                                      InterfaceClaims::Access::exclusive);

    if (result.claim == nullptr)
    {
        failure = FailureReport { SessionFailure::interfaceClaimed, AwaitedReply::nothing, 0, device.displayName, result.heldBy };
        finish (Outcome::failed, Ending::claimed);
        return false;
    }

    interfaceClaim = std::move (result.claim);
    return true;
}

// The listener is added before the device is adopted, so that a failure reported during adoption
// arrives. If that report has ended the job already, its ending stands and `ifNotOpened` is
// dropped by finish().
bool ServiceJob::openSession (Ending ifNotOpened)
{
    closePorts();
    session = std::make_unique<InterfaceSession> (backend, later.getScheduler());
    session->addListener (this);

    if (session->adoptDevice (device))
        return true;

    closePorts();
    finish (Outcome::failed, ifNotOpened);
    return false;
}

void ServiceJob::closePorts()
{
    if (session == nullptr)
        return;

    session->removeListener (this);
    session.reset();
}

//==============================================================================
void ServiceJob::startRestart()
{
    // foundAgain() puts the job back to waiting after its restart; without the test of
    // `restartDone` the restart could be sent a second time.
    if (stage != Stage::waiting || isDone() || ! plan.restartFirst || restartDone)
        return;

    // Set before anything is sent, because failed() sorts reports by stage: one arriving while
    // still at waiting would be ignored.
    stage = Stage::restarting;
    started = true;

    if (openSession (Ending::restartPortsNotOpened))
        session->sendDeviceCommand (*plan.restartFirst);
}

void ServiceJob::restartFinished (bool acknowledged)
{
    if (stage != Stage::restarting)
        return; // interrupted meanwhile

    closePorts(); // its ports may be gone with it: the search opens what is there now

    if (! acknowledged)
        stage = Stage::restartUnanswered;
    else if (plan.image == nullptr)
        finish (Outcome::restarted, Ending::restarted);
    else
        stage = Stage::findingAgain;
}

std::optional<InterfaceMode> ServiceJob::getAwaitedSearch() const noexcept
{
    // Dereferencing `restartFirst` holds here: this stage is reached only through restarting,
    // which startRestart() enters only when the plan has a restart.
    if (stage == Stage::restartUnanswered)
        return *plan.restartFirst == Protocol::ResetType::restartBootLoader ? InterfaceMode::bootLoader : InterfaceMode::application;

    if (stage == Stage::findingAgain)
        return InterfaceMode::bootLoader;

    if (stage == Stage::confirming)
        return InterfaceMode::application;

    return std::nullopt;
}

void ServiceJob::foundAgain (const DeviceEntry& entry)
{
    if (stage == Stage::confirming)
    {
        device = entry;
        finish (Outcome::updated, Ending::confirmed);
        return;
    }

    if (stage != Stage::restartUnanswered && stage != Stage::findingAgain)
        return;

    // A USB interface may leave the bus before its ACK reaches the computer.
    ackMissing = stage == Stage::restartUnanswered;
    // The entry is replaced whole, since the next session opens the ports named in it. With
    // `restartDone` set and the stage back at waiting, isReadyToUpdate() turns true for a plan
    // with an image.
    device = entry;
    restartDone = true;
    stage = Stage::waiting;

    if (plan.image == nullptr)
        finish (Outcome::restarted, Ending::restarted);
}

// While confirming, the outcome stays updated whichever way the search ends, as every frame was
// acknowledged before. A restart left unanswered ends as failed even when the search was
// interrupted.
void ServiceJob::notFoundAgain (bool interrupted)
{
    if (stage == Stage::restartUnanswered)
        finish (Outcome::failed, Ending::restartUnanswered);
    else if (stage == Stage::findingAgain)
        interrupted ? finish (Outcome::interrupted, Ending::interruptedWhileFoundAgain) : finish (Outcome::failed, Ending::notFoundAgain);
    else if (stage == Stage::confirming)
        finish (Outcome::updated, interrupted ? Ending::confirmInterrupted : Ending::notConfirmed);
}

//==============================================================================
void ServiceJob::start()
{
    if (! isReadyToUpdate())
        return;

    stage = Stage::askingSettings;
    started = updateBegun = true;

    if (openSession (Ending::portsNotOpened))
        session->requestCommandList();
}

// Only an update whose first frame has gone out can leave the job unfinished on return; it then
// rests at stopping until poll() ends it.
void ServiceJob::interrupt()
{
    switch (stage)
    {
        case Stage::waiting:
            if (restartDone || ! plan.restartFirst)
                finish (Outcome::interrupted, Ending::interruptedBeforeUpdate);
            else
                finish (Outcome::interrupted, Ending::interruptedBeforeRestart);
            break;

        case Stage::restarting: finish (Outcome::interrupted, Ending::interruptedInRestart); break;

        // Stopped searching: its own search ends it (notFoundAgain); with
        // nothing sent since its restart, nothing is waited for.
        case Stage::restartUnanswered:
        case Stage::findingAgain:
        case Stage::confirming: notFoundAgain (true); break;

        case Stage::askingSettings: finish (Outcome::interrupted, Ending::interruptedBeforeUpdate); break;

        case Stage::updating:
            // Get Settings answered, the first frame not sent yet: nothing to wait for.
            if (startedMs <= 0.0)
            {
                // The beginUpdate() already posted finds the stage changed and sends nothing.
                finish (Outcome::interrupted, Ending::interruptedBeforeUpdate);
                break;
            }

            // toggleUpdate() also starts a run, so it is called only while one is running.
            if (session->getUpdateRun().isRunning())
                session->toggleUpdate(); // Stop Update: no further frame

            stage = Stage::stopping;
            // The job keeps its own deadline because the plan may have switched the session's
            // reply time-out off, and an unanswered frame would then hold it at stopping.
            stopDeadlineMs = juce::Time::getMillisecondCounterHiRes() + InterfaceSession::frameAckTimeoutMs;
            poll();
            break;

        case Stage::restartingApplication: finish (Outcome::updated, Ending::restartAfterInterrupted); break;

        case Stage::stopping:
        case Stage::done: break;
    }
}

void ServiceJob::abandon()
{
    interrupt();

    if (stage == Stage::stopping)
        finish (Outcome::interrupted, Ending::abandonedInUpdate);
}

int ServiceJob::getFrameInFlight() const
{
    const bool awaiting = session != nullptr && session->getAwaitedReply() == AwaitedReply::firmwareAck;
    // With 4 frames acknowledged and an ACK awaited, the result is 5.
    return (stage == Stage::updating || stage == Stage::stopping) && awaiting ? framesSent + 1 : 0;
}

void ServiceJob::poll()
{
    if (stage != Stage::stopping)
        return;

    // Without a session no answer can come any more, so closed ports count as answered.
    const bool answered = session == nullptr || session->getAwaitedReply() != AwaitedReply::firmwareAck;

    // framesSent counts the frames acknowledged, the one in flight at the
    // interruption among them once answered: every front end gives that one count.
    if (answered || juce::Time::getMillisecondCounterHiRes() >= stopDeadlineMs)
        finish (Outcome::interrupted, Ending::interruptedInUpdate);
}

//==============================================================================
void ServiceJob::updateAvailable()
{
    if (stage == Stage::askingSettings)
    {
        stage = Stage::updating;
        later ([this] { beginUpdate(); });
    }
}

void ServiceJob::beginUpdate()
{
    if (stage != Stage::updating)
        return; // interrupted meanwhile

    // The image was judged usable for this product when the file was read: it is loaded as it is.
    session->loadFirmware (*plan.image, {}, "firmware");

    if (! session->isFirmwareLoaded())
        return; // failed() has said why

    session->setReplyTimeoutEnabled (plan.replyTimeout);
    // Set before the run starts: interrupt() takes a value above 0 to mean that a frame may be in
    // flight.
    startedMs = juce::Time::getMillisecondCounterHiRes();
    session->toggleUpdate();
}

void ServiceJob::frameAcknowledged (int frame, int)
{
    // Frame numbers start at 1, so the latest one acknowledged is also the count. Stopping is
    // included so that a late ACK still counts.
    if (stage == Stage::updating || stage == Stage::stopping)
        framesSent = frame;
}

void ServiceJob::updateFinished()
{
    if (stage != Stage::updating)
        return;

    framesSent = getFrameCount();

    if (! plan.restartApplicationAfter)
    {
        finish (Outcome::updated, Ending::updated);
        return;
    }

    stage = Stage::restartingApplication;
    later ([this] { session->sendDeviceCommand (Protocol::ResetType::restartApplication); });
}

void ServiceJob::restartAcknowledged (Protocol::ResetType type)
{
    // Posted because restartFinished() destroys the session this callback is running in. The stage
    // stays at restarting until then, so an interruption in between still takes effect.
    if (stage == Stage::restarting && type == *plan.restartFirst)
        later ([this] { restartFinished (true); });

    if (stage == Stage::restartingApplication && type == Protocol::ResetType::restartApplication)
    {
        // Found answering in its application by the batch's search, once every job has let go of its ports.
        stage = Stage::confirming;
        later ([this] { closePorts(); });
    }
}

void ServiceJob::failed (const FailureReport& report)
{
    if (stage == Stage::stopping)
    {
        poll(); // the frame in flight went unanswered
        return;
    }

    // Tested before the stage, so a refused claim gets the same ending in a restart as in an
    // update.
    if (report.kind == SessionFailure::interfaceClaimed || report.kind == SessionFailure::portsClaimed)
    {
        failure = report;
        finish (Outcome::failed, Ending::claimed);
        return;
    }

    if (stage == Stage::restarting)
        failedInRestart (report);
    else
        failedInUpdate (report);
}

void ServiceJob::failedInRestart (const FailureReport& report)
{
    failure = report;

    if (report.kind == SessionFailure::noReply)
        later ([this] { restartFinished (false); }); // looked for before it is called failed
    else
        finish (Outcome::failed, Ending::restartNotSent);
}

void ServiceJob::failedInUpdate (const FailureReport& report)
{
    const bool notSent = report.kind == SessionFailure::sendFailed;

    switch (stage)
    {
        case Stage::askingSettings:
            failure = report;
            finish (Outcome::failed, notSent                                     ? Ending::settingsNotSent
                                     : report.kind == SessionFailure::noReply ? Ending::settingsUnanswered
                                                                               : Ending::notInBootLoader);
            break;

        case Stage::updating:
            failure = report;
            failedFrame = report.frame > 0 ? report.frame : framesSent + 1;

            if (report.kind == SessionFailure::fileNotUsable || report.kind == SessionFailure::fileNotOpened)
                finish (Outcome::failed, Ending::fileNotUsable);
            else if (report.kind == SessionFailure::repliesUnclear)
            {
                failedFrame = 0; // which frame, if any, it refused cannot be told
                finish (Outcome::failed, Ending::repliesUnclear);
            }
            else
                finish (Outcome::failed, notSent                                     ? Ending::frameNotSent
                                         : report.kind == SessionFailure::noReply ? Ending::frameUnanswered
                                                                                   : Ending::frameRefused);
            break;

        case Stage::restartingApplication:
            failure = report;
            finish (Outcome::updated, notSent ? Ending::restartAfterNotSent : Ending::restartAfterNotAcknowledged);
            break;

        case Stage::waiting:
        case Stage::restarting:
        case Stage::restartUnanswered:
        case Stage::findingAgain:
        case Stage::stopping:
        case Stage::confirming:
        case Stage::done: break;
    }
}

// The first ending wins and later calls change nothing. The session is left open, as this often
// runs inside one of its callbacks; closePorts() or the destructor closes it.
void ServiceJob::finish (Outcome result, Ending why)
{
    if (outcome != Outcome::pending)
        return;

    stage = Stage::done;
    outcome = result;
    ending = why;
}
