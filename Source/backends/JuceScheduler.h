#pragma once

#include "../loop/PlatformTimerScheduler.h"

#include <juce_events/juce_events.h>

/** The engine on JUCE's message thread, as the window runs it: a posted task
    is one JUCE message, and one JUCE timer wakes for the earliest of the
    engine's deadlines. Made and destroyed on the message thread; a task
    posted before it went is dropped.
*/
class JuceScheduler final : public PlatformTimerScheduler,
                            private juce::Timer,
                            private juce::MessageListener
{
public:
    JuceScheduler();
    ~JuceScheduler() override;

    void post (std::function<void()> task) override;

private:
    // The message thread, from JUCE's timer thread. JUCE's timer repeats: it
    // is set afresh for the next deadline, or it would go on firing at this
    // interval until that one.
    void timerCallback() override { platformTimerFired(); }

    void setPlatformTimer (int milliseconds) override { startTimer (milliseconds); }
    void clearPlatformTimer() override { stopTimer(); }

    // The message thread: a posted task.
    void handleMessage (const juce::Message& message) override;

    JUCE_DECLARE_NON_COPYABLE (JuceScheduler)
};
