#pragma once

#include "../session/TimerQueue.h"

#include <juce_events/juce_events.h>

#include <memory>

/** The engine on JUCE's message thread, as the window runs it: posted tasks
    go through JUCE's message queue, and one JUCE timer wakes for the
    earliest of the engine's deadlines. Made and destroyed on the message
    thread; a task posted before it went is dropped.
*/
class JuceScheduler final : public Scheduler,
                            private juce::Timer,
                            private juce::MessageListener
{
public:
    JuceScheduler();
    ~JuceScheduler() override;

    void post (std::function<void()> task) override;
    TimerId callAfter (int milliseconds, std::function<void()> task) override;
    void cancel (TimerId timer) override;

private:
    // The message thread, from JUCE's timer thread.
    void timerCallback() override;

    // The message thread: a posted task.
    void handleMessage (const juce::Message& message) override;

    /** JUCE's timer set for the earliest deadline, or stopped when there is none. */
    void rearm();

    TimerQueue timers;

    JUCE_DECLARE_NON_COPYABLE (JuceScheduler)
};
