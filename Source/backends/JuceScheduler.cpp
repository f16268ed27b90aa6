#include "JuceScheduler.h"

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
    : PlatformTimerScheduler (1)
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
