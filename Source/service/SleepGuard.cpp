/*
 * Turns a yes-or-no need into paired hold() and release() calls on the guard, acting only when the
 * need changes.
 */
#include "SleepGuard.h"

void SleepHold::setGuard (SleepGuard* newGuard)
{
    // Lowering the need releases the old guard; raising it again holds the new one mid-run.
    const bool wasNeeded = needed;
    setNeeded (false);
    guard = newGuard;
    setNeeded (wasNeeded);
}

void SleepHold::setNeeded (bool nowNeeded)
{
    if (nowNeeded == needed)
        return;

    // Recorded even without a guard, so that setGuard() can hold one given later.
    needed = nowNeeded;

    if (guard == nullptr)
        return;

    if (! needed)
    {
        // False after a failed hold, which leaves nothing to release.
        if (held)
            guard->release();

        held = false;
        return;
    }

    const auto result = guard->hold();
    held = result.wasOk();

    if (! held && ! failureSaid)
    {
        // Never cleared, and set even when no callback is there to hear it.
        failureSaid = true;

        if (onUnavailable)
            onUnavailable (result.getErrorMessage());
    }
}

bool SleepHold::keepsAwake (ServiceRun::Stage stage) noexcept
{
    switch (stage)
    {
        case ServiceRun::Stage::updating:
        case ServiceRun::Stage::stopping:
        case ServiceRun::Stage::restartingApplication:
        case ServiceRun::Stage::confirming: return true;

        case ServiceRun::Stage::waiting:
        case ServiceRun::Stage::restarting:
        case ServiceRun::Stage::findingAgain:
        case ServiceRun::Stage::askingSettings:
        case ServiceRun::Stage::waitingForFile:
        case ServiceRun::Stage::ended: break;
    }

    return false;
}
