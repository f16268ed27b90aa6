#pragma once

#include "ServiceRun.h"

#include <functional>

/** What keeps the computer from sleeping while an interface is written:
    one that sleeps mid-update leaves it in its boot loader, its update
    timed out at some frame. Each system has its own (logind's inhibitor,
    the thread's execution state, a page's wake lock); the engine only asks
    for it and lets it go, and goes on the same whether it was had or not.
    Every call runs on the engine's thread.
*/
class SleepGuard
{
public:
    virtual ~SleepGuard() = default;

    /** Keeps the computer awake until release(); a failure says why it cannot.
        Called only while not held. Returns within about a second, whatever
        the system does.
    */
    virtual juce::Result hold() = 0;

    /** Lets the computer sleep again; nothing when not held. */
    virtual void release() = 0;
};

/** A guard held while told it is needed, and let go as soon as it is not:
    the service's runs say whether one of them writes an interface or
    restarts it after, and the holder follows. Without a guard it does
    nothing. Told once, the first time a guard cannot be had, why not.
    On the engine's thread.
*/
class SleepHold
{
public:
    SleepHold() = default;
    ~SleepHold() { setNeeded (false); }

    SleepHold (const SleepHold&) = delete;
    SleepHold& operator= (const SleepHold&) = delete;

    /** The guard to hold (not owned, outliving this); null for none. Any held is let go first. */
    void setGuard (SleepGuard* newGuard);

    /** Holds the guard or lets it go; a hold that failed is not tried again until needed anew. */
    void setNeeded (bool needed);

    bool isHeld() const noexcept { return held; }

    /** Whether a run at this stage keeps the computer awake: from its first
        frame through its restart into its application and the search for it there.
    */
    static bool keepsAwake (ServiceRun::Stage stage) noexcept;

    /** The first failure to hold the guard, with its reason. */
    std::function<void (const juce::String&)> onUnavailable;

private:
    SleepGuard* guard = nullptr;
    bool needed = false, held = false, failureSaid = false;
};
