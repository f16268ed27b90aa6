#include "AttendedService.h"

#include "ServiceJob.h"

AttendedService::AttendedService (InterfaceSession& s, Listener& l)
    : session (s),
      listener (l),
      later (s.getScheduler())
{
    session.addListener (this);
}

AttendedService::~AttendedService()
{
    session.removeListener (this);
}

void AttendedService::requestCommandList()
{
    step = Step::idle;
    const auto* entry = session.getSelectedDevice();

    if (restartFirst && entry != nullptr && ServicePlan::updateNeedsRestartFirst (*entry) && ! session.getUpdateRun().isRunning())
        restart (Protocol::ResetType::restartBootLoader);
    else
        session.requestCommandList();
}

void AttendedService::restart (Protocol::ResetType type)
{
    const auto* entry = session.getSelectedDevice();

    if (entry == nullptr)
        return;

    wanted = entry->id();
    wantedName = DeviceNaming::displayName (wanted.productId, wanted.serialNumber, InterfaceMode::application);
    wantedMode = type == Protocol::ResetType::restartBootLoader ? InterfaceMode::bootLoader : InterfaceMode::application;
    step = Step::restarting;
    session.sendDeviceCommand (type); // a claim refused or a port that fails reports failed(): the step ends there
}

//==============================================================================
void AttendedService::updateFinished()
{
    // After the session's own report of the finished update: its status reads so first.
    if (restartWhenFinished)
        later ([this] { restart (Protocol::ResetType::restartApplication); });
}

void AttendedService::restartAcknowledged (Protocol::ResetType type)
{
    const bool ours = step == Step::restarting
                      && type == (wantedMode == InterfaceMode::bootLoader ? Protocol::ResetType::restartBootLoader
                                                                           : Protocol::ResetType::restartApplication);
    if (! ours)
        return;

    step = Step::searching;

    // Not from inside the session's report: the last restart's locator leaves its listeners.
    later (
        [this]
        {
            if (step != Step::searching)
                return;

            locator = std::make_unique<DeviceLocator> (session, std::vector<DeviceId> { wanted }, wantedMode, timeoutMs);
            searchOn();
        });
}

void AttendedService::failed (const FailureReport&)
{
    // The session has said why (a Reset refused, unanswered or not sent); nothing follows.
    if (step == Step::restarting)
        step = Step::idle;
}

void AttendedService::searchFinished (const std::vector<DeviceEntry>&)
{
    // The locator hears the same report after this one: what it found is looked at once it has.
    if (step == Step::searching)
        later ([this] { searchOn(); });
}

void AttendedService::searchOn()
{
    if (step != Step::searching || locator == nullptr)
        return;

    if (locator->getMissing().empty())
    {
        step = Step::idle;
        const auto& devices = session.getDevices();

        for (size_t row = 0; row < devices.size(); ++row)
        {
            if (devices[row].id() != wanted || devices[row].mode != wantedMode)
                continue;

            if (! session.deviceSelectionChanged ((int) row))
                return;

            listener.foundAgain ((int) row, wantedMode);

            if (wantedMode == InterfaceMode::bootLoader)
                session.requestCommandList();

            return;
        }
    }

    if (locator->step())
        return; // searching again

    step = Step::idle;
    FailureReport failure { SessionFailure::notFoundAgain };
    failure.interfaceName = wantedName;
    failure.lookedForIn = wantedMode;
    listener.notFoundAgain (failure);
}
