#include "ServiceRun.h"

ServiceRun::ServiceRun (SessionSource& s, ServiceFinder& f, const DeviceEntry& d, const ServicePlan& p)
    : source (s),
      finder (f),
      device (d),
      plan (p),
      later (f.getSession().getScheduler())
{
}

ServiceRun::~ServiceRun()
{
    finder.forget (*this);
    closeSession();
}

bool ServiceRun::claim()
{
    if (interfaceClaim != nullptr || isDone())
        return ! isDone();

    auto result = source.getClaims().take (InterfaceClaims::interfaceKey (device.productId, device.serialNumber),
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

void ServiceRun::start()
{
    if (started || ! claim())
        return;

    started = true;
    proceed();
}

void ServiceRun::poll()
{
    if (stage == Stage::waiting && started && ! isDone())
        proceed();

    if (stage != Stage::stopping)
        return;

    const bool answered = session == nullptr || session->getAwaitedReply() != AwaitedReply::firmwareAck;

    // framesSent counts the frames acknowledged, the one in flight at the
    // interruption among them once answered: every front end gives that one count.
    if (answered || later.getScheduler().getMillisecondsNow() >= stopDeadlineMs)
        finish (Outcome::interrupted, Ending::interruptedInUpdate);
}

void ServiceRun::proceed()
{
    if (stage != Stage::waiting || isDone() || ! source.mayOpen (device))
        return;

    if (plan.restartFirst && ! restartDone)
    {
        setStage (Stage::restarting);

        if (openSession (Ending::restartPortsNotOpened, Ending::restartPortsGone))
            session->sendDeviceCommand (*plan.restartFirst); // refused or not sent: failed() says so
        return;
    }

    if (! plan.hasUpdate())
    {
        finish (Outcome::restarted, Ending::restarted);
        return;
    }

    setStage (Stage::askingSettings);
    updateBegun = true;

    if (openSession (Ending::portsNotOpened, Ending::portsGone))
        session->requestCommandList();
}

bool ServiceRun::openSession (Ending ifNotOpened, Ending ifGone)
{
    closeSession();
    session = source.open (device);

    if (session != nullptr)
    {
        session->addListener (this);
        return true;
    }

    const auto why = source.whyNotOpened();
    source.close();
    finish (Outcome::failed, why == SessionSource::NotOpened::gone ? ifGone : ifNotOpened);
    return false;
}

void ServiceRun::closeSession()
{
    if (session == nullptr)
        return;

    session->removeListener (this);
    session = nullptr;
    source.close();
}

//==============================================================================
void ServiceRun::restartFinished (bool acknowledged)
{
    if (stage != Stage::restarting)
        return; // interrupted meanwhile

    closeSession(); // its ports may be gone with it: the search opens what is there now

    if (acknowledged && ! plan.hasUpdate())
    {
        finish (Outcome::restarted, Ending::restarted);
        return;
    }

    setStage (Stage::findingAgain);
    searchFor (Protocol::modeAfter (*plan.restartFirst), ! acknowledged);
}

void ServiceRun::restartAfterFinished (bool acknowledged)
{
    if (stage != Stage::restartingApplication)
        return;

    closeSession();
    setStage (Stage::confirming);
    searchFor (InterfaceMode::application, ! acknowledged);
}

void ServiceRun::searchFor (InterfaceMode mode, bool once)
{
    soughtMode = mode;
    searchingOnce = once;

    // Without its ACK, one search says whether it restarted: it is not waited for.
    finder.lookFor (*this, mode, once, plan.findAgainMs);

    if (listener != nullptr)
        listener->searchingAgain (*this, mode, once);
}

void ServiceRun::foundAgain (const DeviceEntry& entry)
{
    if (stage == Stage::confirming)
    {
        ackMissing = ackMissing || searchingOnce;
        device = entry;
        finish (Outcome::updated, Ending::confirmed);

        if (listener != nullptr)
            listener->foundAgain (*this);
        return;
    }

    if (stage != Stage::findingAgain)
        return;

    // A USB interface may leave the bus before its ACK reaches the computer.
    ackMissing = searchingOnce;
    device = entry;
    restartDone = true;
    setStage (Stage::waiting);

    if (! plan.hasUpdate())
        finish (Outcome::restarted, Ending::restarted);
    else
        proceed(); // selected and asked for its settings (its ports free)

    if (listener != nullptr)
        listener->foundAgain (*this);
}

void ServiceRun::notFoundAgain (bool interrupted)
{
    if (stage == Stage::findingAgain)
    {
        if (searchingOnce)
            finish (Outcome::failed, Ending::restartUnanswered);
        else
            interrupted ? finish (Outcome::interrupted, Ending::interruptedWhileFoundAgain) : finish (Outcome::failed, Ending::notFoundAgain);
    }
    else if (stage == Stage::confirming)
    {
        if (searchingOnce)
            finish (Outcome::updated, interrupted ? Ending::restartAfterInterrupted : Ending::restartAfterNotAcknowledged);
        else
            finish (Outcome::updated, interrupted ? Ending::confirmInterrupted : Ending::notConfirmed);
    }
}

//==============================================================================
void ServiceRun::interrupt()
{
    switch (stage)
    {
        case Stage::waiting:
            if (isDone())
                break;

            if (restartDone || ! plan.restartFirst)
                finish (Outcome::interrupted, Ending::interruptedBeforeUpdate);
            else
                finish (Outcome::interrupted, Ending::interruptedBeforeRestart);
            break;

        case Stage::restarting: finish (Outcome::interrupted, Ending::interruptedInRestart); break;

        // Stopped searching; with nothing sent since its restart, nothing is waited for.
        case Stage::findingAgain:
        case Stage::confirming:
            finder.forget (*this);
            notFoundAgain (true);
            break;

        case Stage::askingSettings:
        case Stage::waitingForFile: finish (Outcome::interrupted, Ending::interruptedBeforeUpdate); break;

        case Stage::updating:
            // Get Settings answered, the first frame not sent yet: nothing to wait for.
            if (startedMs <= 0.0 || session == nullptr)
            {
                finish (Outcome::interrupted, startedMs <= 0.0 ? Ending::interruptedBeforeUpdate : Ending::interruptedInUpdate);
                break;
            }

            if (session->getUpdateRun().isRunning())
                session->toggleUpdate(); // Stop Update: no further frame

            setStage (Stage::stopping);
            stopDeadlineMs = later.getScheduler().getMillisecondsNow() + InterfaceSession::frameAckTimeoutMs;
            poll();
            break;

        case Stage::restartingApplication: finish (Outcome::updated, Ending::restartAfterInterrupted); break;

        case Stage::stopping:
        case Stage::ended: break;
    }
}

void ServiceRun::abandon()
{
    interrupt();

    if (stage == Stage::stopping)
        finish (Outcome::interrupted, Ending::abandonedInUpdate);
}

int ServiceRun::getFrameInFlight() const
{
    const bool awaiting = session != nullptr && session->getAwaitedReply() == AwaitedReply::firmwareAck;
    return (stage == Stage::updating || stage == Stage::stopping) && awaiting ? framesSent + 1 : 0;
}

//==============================================================================
void ServiceRun::updateAvailable()
{
    if (stage != Stage::askingSettings)
        return;

    if (plan.image == nullptr)
    {
        setStage (Stage::waitingForFile); // the user's file and Start Update
        return;
    }

    setStage (Stage::updating);
    later ([this] { beginUpdate(); });
}

void ServiceRun::updateControlsChanged (const UpdateControls& controls)
{
    if (! plan.fileFromUser || session == nullptr)
        return;

    // The user's Start Update, and the user's Stop (or a refusal, a time-out):
    // stopped short, the update may be started again from its first frame.
    if (stage == Stage::waitingForFile && controls.running)
    {
        // A new attempt: what stopped the last one is not this one's.
        failure.reset();
        failedFrame = 0;
        setStage (Stage::updating);
        framesSent = 0;
        startedMs = later.getScheduler().getMillisecondsNow();
    }
    else if (stage == Stage::updating && ! controls.running && session->getStatus() != UpdateStatus::finished)
    {
        setStage (controls.available ? Stage::waitingForFile : Stage::askingSettings);
    }
}

void ServiceRun::beginUpdate()
{
    if (stage != Stage::updating || session == nullptr)
        return; // interrupted meanwhile

    // The image was judged usable for this product when the file was read: it is loaded as it is.
    session->loadFirmware (*plan.image, {}, "firmware");

    if (! session->isFirmwareLoaded())
        return; // failed() has said why

    session->setReplyTimeoutEnabled (plan.replyTimeout);
    startedMs = later.getScheduler().getMillisecondsNow();
    session->toggleUpdate();
}

void ServiceRun::frameAcknowledged (int frame, int)
{
    if (stage == Stage::updating || stage == Stage::stopping)
        framesSent = frame;
}

void ServiceRun::updateFinished()
{
    if (stage != Stage::updating)
        return;

    framesSent = session->getFirmwareImage().size();

    if (! plan.restartApplicationAfter)
    {
        finish (Outcome::updated, Ending::updated);
        return;
    }

    setStage (Stage::restartingApplication);

    // After the session's own report of the finished update: its status reads so first.
    later (
        [this]
        {
            if (stage == Stage::restartingApplication && session != nullptr)
                session->sendDeviceCommand (Protocol::ResetType::restartApplication);
        });
}

void ServiceRun::restartAcknowledged (Protocol::ResetType type)
{
    if (stage == Stage::restarting && type == *plan.restartFirst)
        later ([this] { restartFinished (true); });

    if (stage == Stage::restartingApplication && type == Protocol::ResetType::restartApplication)
        later ([this] { restartAfterFinished (true); });
}

void ServiceRun::failed (const FailureReport& report)
{
    if (stage == Stage::stopping)
    {
        poll(); // the frame in flight went unanswered
        return;
    }

    if (report.kind == SessionFailure::interfaceClaimed || report.kind == SessionFailure::portsClaimed)
    {
        // Refused before anything was sent; a user's file may still be refused its ports and chosen again.
        if (plan.fileFromUser && stage == Stage::waitingForFile)
            return;

        failure = report;
        finish (stage == Stage::restartingApplication ? Outcome::updated : Outcome::failed,
                stage == Stage::restartingApplication ? Ending::restartAfterNotSent : Ending::claimed);
        return;
    }

    if (stage == Stage::restarting)
        failedInRestart (report);
    else
        failedInUpdate (report);
}

void ServiceRun::failedInRestart (const FailureReport& report)
{
    failure = report;

    if (report.kind == SessionFailure::noReply)
        later ([this] { restartFinished (false); }); // looked for before it is called failed
    else
        finish (Outcome::failed, Ending::restartNotSent);
}

void ServiceRun::failedInUpdate (const FailureReport& report)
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

            if (report.kind == SessionFailure::repliesUnclear)
                failedFrame = 0; // which frame, if any, it refused cannot be told

            // The user's update stopped short: the user may start it again (updateControlsChanged).
            if (plan.fileFromUser)
                break;

            if (report.kind == SessionFailure::fileNotUsable || report.kind == SessionFailure::fileNotOpened)
                finish (Outcome::failed, Ending::fileNotUsable);
            else if (report.kind == SessionFailure::repliesUnclear)
                finish (Outcome::failed, Ending::repliesUnclear);
            else
                finish (Outcome::failed, notSent                                     ? Ending::frameNotSent
                                         : report.kind == SessionFailure::noReply ? Ending::frameUnanswered
                                                                                   : Ending::frameRefused);
            break;

        case Stage::restartingApplication:
            failure = report;

            // Without its ACK, a search says whether it runs its application now.
            if (report.kind == SessionFailure::noReply)
                later ([this] { restartAfterFinished (false); });
            else
                finish (Outcome::updated, notSent ? Ending::restartAfterNotSent : Ending::restartAfterNotAcknowledged);
            break;

        case Stage::waitingForFile:
            // The user's update is back here as its session reports the stop,
            // before the failure that stopped it: it is that update's.
            if (plan.fileFromUser && startedMs > 0.0 && report.kind != SessionFailure::fileNotUsable
                && report.kind != SessionFailure::fileNotOpened)
            {
                failure = report;
                failedFrame = report.kind == SessionFailure::repliesUnclear ? 0 : report.frame > 0 ? report.frame : framesSent + 1;
            }
            break;

        case Stage::waiting:
        case Stage::restarting:
        case Stage::findingAgain:
        case Stage::stopping:
        case Stage::confirming:
        case Stage::ended: break;
    }
}

void ServiceRun::setStage (Stage next)
{
    if (next == stage)
        return;

    stage = next;

    if (listener != nullptr)
        listener->stageChanged (*this);
}

void ServiceRun::finish (Outcome result, Ending why)
{
    if (outcome != Outcome::pending)
        return;

    setStage (Stage::ended);
    outcome = result;
    ending = why;
    finder.forget (*this);

    // Its ports and its claim go once the report that ended it has returned:
    // a listener leaves the session's listeners outside its reports.
    later (
        [this]
        {
            closeSession();
            interfaceClaim.reset();

            if (listener != nullptr)
                listener->ended (*this);
        });
}
