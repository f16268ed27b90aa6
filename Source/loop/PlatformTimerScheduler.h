#pragma once

#include "TimerQueue.h"

#include <algorithm>

/** A scheduler woken by one timer of its platform (JUCE's, a page's): the
    engine's deadlines stand in a TimerQueue, and that timer is set for the
    earliest of them (TimerQueue::rearm). A subclass posts tasks its own way,
    sets and clears the platform's timer, and calls platformTimerFired when
    it fires.
*/
class PlatformTimerScheduler : public Scheduler
{
public:
    TimerId callAfter (int milliseconds, std::function<void()> task) final
    {
        const auto id = timers.add (TimerQueue::Clock::now() + std::chrono::milliseconds (std::max (0, milliseconds)), std::move (task));
        rearm();
        return id;
    }

    /** The platform's timer stays set: firing early for nothing costs less than setting it at every frame. */
    void cancel (TimerId timer) final { timers.cancel (timer); }

protected:
    /** shortestMs: the least the platform's timer can be set for. */
    explicit PlatformTimerScheduler (int shortestMs)
        : shortest (shortestMs)
    {
    }

    /** The platform's timer fired (it is then set for nothing): the timers due run, and it is set for the next. */
    void platformTimerFired()
    {
        timers.wakeFired();
        timers.runDue (TimerQueue::Clock::now());
        rearm();
    }

    virtual void setPlatformTimer (int milliseconds) = 0;
    virtual void clearPlatformTimer() = 0;

private:
    void rearm()
    {
        const auto wake = timers.rearm (shortest);

        if (wake.action == TimerQueue::Wake::Action::set)
            setPlatformTimer (wake.milliseconds);
        else if (wake.action == TimerQueue::Wake::Action::clear)
            clearPlatformTimer();
    }

    TimerQueue timers;
    const int shortest;
};
