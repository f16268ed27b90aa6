#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

/** Where the engine runs. One thread, the engine's, runs every operation,
    received reply and time-out of the sessions that share a scheduler, one
    after another, so that the engine needs no lock of its own. The window's
    is JUCE's message thread (JuceScheduler); the command line's is its own
    loop (EngineLoop).
*/
class Scheduler
{
public:
    using TimerId = uint64_t;

    virtual ~Scheduler() = default;

    /** Any thread: the task runs on the engine's thread, after every task posted before it. */
    virtual void post (std::function<void()> task) = 0;

    /** The engine's thread: the task runs there once, milliseconds from now
        (0: as soon as the thread is free), unless cancelled first. Never 0.
    */
    virtual TimerId callAfter (int milliseconds, std::function<void()> task) = 0;

    /** The engine's thread: that timer's task will not run; one that ran, or was never started, is ignored. */
    virtual void cancel (TimerId timer) = 0;

    /** The clock the timers count in, in milliseconds from a fixed start: how
        long a reply took is measured on it. A steady clock unless a test drives time.
    */
    virtual double getMillisecondsNow() const
    {
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

/** One time-out of an engine object: started again, it is re-armed. The engine's thread only. */
class SchedulerTimer
{
public:
    SchedulerTimer (Scheduler& s, std::function<void()> onExpiry)
        : scheduler (s),
          expired (std::move (onExpiry))
    {
    }

    ~SchedulerTimer() { stop(); }

    void start (int milliseconds)
    {
        stop();
        intervalMs = milliseconds;
        running = scheduler.callAfter (milliseconds,
                                       [this]
                                       {
                                           running = 0;
                                           expired();
                                       });
    }

    void stop()
    {
        if (running != 0)
            scheduler.cancel (running);

        running = 0;
    }

    bool isRunning() const noexcept { return running != 0; }

    /** The time it was started with last. */
    int getIntervalMs() const noexcept { return intervalMs; }

private:
    Scheduler& scheduler;
    std::function<void()> expired;
    Scheduler::TimerId running = 0;
    int intervalMs = 0;

    SchedulerTimer (const SchedulerTimer&) = delete;
    SchedulerTimer& operator= (const SchedulerTimer&) = delete;
};
