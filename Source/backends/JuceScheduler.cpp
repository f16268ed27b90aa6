#include "JuceScheduler.h"

#include <algorithm>

namespace
{
/** A posted task: one message, the task moved into it. */
struct TaskMessage final : juce::Message
{
    explicit TaskMessage (std::function<void()> t)
        : task (std::move (t))
    {
    }

    std::function<void()> task;
};
} // namespace

JuceScheduler::JuceScheduler()
{
    // Creates the listener's shared weak reference here, on the message
    // thread, so that posting from a MIDI input thread only ever reads it;
    // what is posted after this scheduler went is dropped through it.
    juce::WeakReference<juce::MessageListener> { this };
}

JuceScheduler::~JuceScheduler()
{
    stopTimer();
}

void JuceScheduler::post (std::function<void()> task)
{
    postMessage (new TaskMessage (std::move (task)));
}

void JuceScheduler::handleMessage (const juce::Message& message)
{
    static_cast<const TaskMessage&> (message).task();
}

Scheduler::TimerId JuceScheduler::callAfter (int milliseconds, std::function<void()> task)
{
    const auto id = timers.add (TimerQueue::Clock::now() + std::chrono::milliseconds (std::max (0, milliseconds)), std::move (task));
    rearm();
    return id;
}

void JuceScheduler::cancel (TimerId timer)
{
    // The JUCE timer stays set: waking once for nothing costs less than
    // setting it again at every acknowledged frame.
    timers.cancel (timer);
}

void JuceScheduler::timerCallback()
{
    // JUCE's timer repeats: it is set afresh for the next deadline, or it
    // would go on firing at this interval until that one.
    timers.wakeFired();
    timers.runDue (TimerQueue::Clock::now());
    rearm();
}

void JuceScheduler::rearm()
{
    const auto wake = timers.rearm (1);

    if (wake.action == TimerQueue::Wake::Action::set)
        startTimer (wake.milliseconds);
    else if (wake.action == TimerQueue::Wake::Action::clear)
        stopTimer();
}
