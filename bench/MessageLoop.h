#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own loop step: waits for the next event and dispatches it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

/** Runs the message loop as the application does, waking as soon as a
    message is posted (runDispatchLoopUntil would sleep a millisecond
    whenever the queue is empty), until the condition no longer holds.
*/
template <typename Condition>
void runMessageLoopWhile (Condition condition)
{
    while (condition())
        juce::dispatchNextMessageOnSystemQueue (false);
}
