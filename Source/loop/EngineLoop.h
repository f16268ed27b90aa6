#pragma once

#include "TimerQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>

/** The engine's own loop, for a program without JUCE's message thread (the
    command line): the thread that runs it is the engine's. It wakes the
    moment a task is posted or a timer is due, and sleeps otherwise; nothing
    runs but what it is given.
*/
class EngineLoop final : public Scheduler
{
public:
    EngineLoop() = default;

    void post (std::function<void()> task) override;
    TimerId callAfter (int milliseconds, std::function<void()> task) override;
    void cancel (TimerId timer) override;

    /** Runs the posted tasks and the timers due, waiting at most maxWaitMs for
        the first of them; returns how many ran.
    */
    int runOnce (int maxWaitMs);

    /** Runs the loop while the condition holds, asking it after each round and
        at least every checkEveryMs (a condition may be on the clock, or on a
        flag a signal sets).
    */
    template <typename Condition>
    void runWhile (Condition condition, int checkEveryMs = 20)
    {
        while (condition())
            runOnce (checkEveryMs);
    }

private:
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> posted; // under the lock
    TimerQueue timers;                         // the engine's thread only

    EngineLoop (const EngineLoop&) = delete;
    EngineLoop& operator= (const EngineLoop&) = delete;
};
