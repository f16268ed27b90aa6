#pragma once

#include "../../session/TimerQueue.h"

#include <deque>

/** The engine on the browser's event loop (or node's), for the engine built
    as WebAssembly: the page's one thread is the engine's. A posted task runs
    in a microtask once the running task has returned; the engine's deadlines
    are one setTimeout for the earliest, as JuceScheduler does with a JUCE
    timer. Nothing of it runs once it has gone.
*/
class WebScheduler final : public Scheduler
{
public:
    WebScheduler();
    ~WebScheduler() override;

    void post (std::function<void()> task) override;
    TimerId callAfter (int milliseconds, std::function<void()> task) override;
    void cancel (TimerId timer) override;

    /** From the page's microtask and timeout: the posted tasks, the timers due. */
    void runPosted();
    void timerFired();

private:
    void rearm();

    std::deque<std::function<void()>> posted;
    bool microtaskQueued = false;
    TimerQueue timers;

    WebScheduler (const WebScheduler&) = delete;
    WebScheduler& operator= (const WebScheduler&) = delete;
};
