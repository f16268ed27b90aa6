#pragma once

#include <juce_events/juce_events.h>

// The window's benchmarks run JUCE's message loop as the application does
// (MessageManager::runDispatchLoop: each step waits for the next message, then
// dispatches it). JUCE's public nested loop (runDispatchLoopUntil) sleeps a
// millisecond whenever the queue is empty: that sleep, not the window, would
// be measured. Its loop step is internal to JUCE and declared here, for the
// benchmarks only; a change of its signature fails the link.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace JuceLoop
{
/** Wakes the loop now and then, so that conditions on the clock are seen. */
struct Waker final : juce::Timer
{
    Waker() { startTimer (20); }
    ~Waker() override { stopTimer(); }
    void timerCallback() override {}
};

/** Runs JUCE's message loop while the condition holds. */
template <typename Condition>
void runWhile (Condition condition)
{
    Waker waker;

    while (condition())
        juce::dispatchNextMessageOnSystemQueue (false);
}
} // namespace JuceLoop
