#include "JuceScheduler.h"

#include <algorithm>

JuceScheduler::~JuceScheduler()
{
    *alive = false;
    stopTimer();
}

void JuceScheduler::post (std::function<void()> task)
{
    juce::MessageManager::callAsync (
        [token = alive, task = std::move (task)]
        {
            if (*token)
                task();
        });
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
    timers.runDue (TimerQueue::Clock::now());
    rearm();
}

void JuceScheduler::rearm()
{
    const auto next = timers.nextDeadline();

    if (! next)
    {
        stopTimer();
        return;
    }

    const auto wait = std::chrono::ceil<std::chrono::milliseconds> (*next - TimerQueue::Clock::now()).count();
    const int ms = static_cast<int> (std::clamp<decltype (wait)> (wait, 1, 1 << 30));

    // JUCE's timer counts from when it is set: set again only when the deadline moved earlier.
    if (! isTimerRunning() || ms < getTimerInterval())
        startTimer (ms);
}
