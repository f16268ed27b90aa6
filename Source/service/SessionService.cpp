#include "SessionService.h"

SessionService::SessionService (InterfaceSession& s, Listener& l)
    : session (s),
      listener (l)
{
}

SessionService::~SessionService()
{
    sleepHold.setNeeded (false);
    run.reset(); // before its finder and source
}

void SessionService::requestCommandList()
{
    cancel();
    const auto* entry = session.getSelectedDevice();

    if (entry == nullptr || session.getUpdateRun().isRunning())
    {
        session.requestCommandList(); // refused by the session, as it says
        return;
    }

    auto plan = ServicePlan::attended (*entry, restartFirst, restartWhenFinished);
    plan.findAgainMs = findAgainMs;
    plan.replyTimeout = session.getUpdateControls().replyTimeout;

    run = std::make_unique<ServiceRun> (source, finder, *entry, plan);
    run->setListener (this);
    run->start();
    followStage();
}

void SessionService::cancel()
{
    if (run != nullptr && ! run->isDone())
    {
        run->setListener (nullptr); // the user's own doing: nothing is said of it
        run->interrupt();
        run->closePorts();
    }

    // Of an update, though, the history keeps the line all the same (a search in the wait after it).
    if (run != nullptr)
        endUpdate (*run);

    // A run without its listener is not heard from again: the computer may sleep once it is stopped.
    sleepHold.setNeeded (false);
}

void SessionService::stageChanged (const ServiceRun& changed)
{
    const auto stage = changed.getStage();

    if (stage == ServiceRun::Stage::updating)
        updateUnderWay = true;
    else if (updateUnderWay && (stage == ServiceRun::Stage::waitingForFile || stage == ServiceRun::Stage::askingSettings))
    {
        // Stopped short: the user may start it again, as another update. The
        // session reports the stop before the failure that caused it: said
        // after its report, once the run knows why.
        later (
            [this]
            {
                if (run != nullptr && run->getStage() != ServiceRun::Stage::updating)
                    endUpdate (*run);
            });
    }

    followStage();
}

void SessionService::endUpdate (const ServiceRun& endedRun)
{
    if (! updateUnderWay)
        return;

    updateUnderWay = false;
    listener.updateEnded (endedRun);
}

void SessionService::followStage()
{
    sleepHold.setNeeded (run != nullptr && SleepHold::keepsAwake (run->getStage()));
}

bool SessionService::isBusy() const noexcept
{
    if (run == nullptr)
        return false;

    switch (run->getStage())
    {
        case ServiceRun::Stage::restarting:
        case ServiceRun::Stage::findingAgain:
        case ServiceRun::Stage::restartingApplication:
        case ServiceRun::Stage::confirming: return true;

        case ServiceRun::Stage::waiting:
        case ServiceRun::Stage::askingSettings:
        case ServiceRun::Stage::waitingForFile:
        case ServiceRun::Stage::updating:
        case ServiceRun::Stage::stopping:
        case ServiceRun::Stage::ended: break;
    }

    return false;
}

bool SessionService::speaksFor (const FailureReport& failure) const noexcept
{
    if (run == nullptr || failure.kind != SessionFailure::noReply || failure.awaited != AwaitedReply::resetAck)
        return false;

    const auto stage = run->getStage();
    return stage == ServiceRun::Stage::restarting || stage == ServiceRun::Stage::restartingApplication;
}

void SessionService::foundAgain (const ServiceRun& found)
{
    // In its boot loader it is selected and asked for its settings already; in
    // its application the run has ended, and it is selected here.
    if (found.getSoughtMode() == InterfaceMode::bootLoader && session.getSelectedRow() >= 0)
        listener.foundAgain (session.getSelectedRow(), InterfaceMode::bootLoader);
}

void SessionService::searchingAgain (const ServiceRun& searched, InterfaceMode mode, bool once)
{
    listener.searchingAgain (mode, once, searched.getPlan().findAgainMs / 1000);
}

void SessionService::ended (const ServiceRun& endedRun)
{
    if (endedRun.getEnding() == ServiceRun::Ending::confirmed)
    {
        const auto& devices = session.getDevices();

        for (size_t row = 0; row < devices.size(); ++row)
        {
            if (devices[row].id() == endedRun.getDevice().id() && devices[row].mode == InterfaceMode::application)
            {
                if (session.deviceSelectionChanged ((int) row))
                    listener.foundAgain ((int) row, InterfaceMode::application);
                break;
            }
        }
    }

    endUpdate (endedRun);
    listener.runEnded (endedRun);
}
