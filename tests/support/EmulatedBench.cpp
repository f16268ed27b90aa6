/*
 * Runs the message loop for tests and puts emulated interfaces on virtual port pairs. Settling
 * alternates between waiting for the backend's deliveries and running the loop, so it must be
 * called on the message thread.
 */
#include "EmulatedBench.h"

#include <juce_events/juce_events.h>

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // The condition is checked before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        pumpMessages (2);
    }

    return true;
}

int EmulatedBench::addPortPairs (int count, bool outputsCanOpen)
{
    // Taken before adding: with 2 pairs present, the new ones start at index 2.
    const auto first = backend.getNumPortPairs();

    for (int i = 0; i < count; ++i)
        backend.addPortPair (outputsCanOpen);

    return first;
}

InterfaceEmulator& EmulatedBench::addInterface (int productId, uint32_t serial, InterfaceMode mode, int pairCount)
{
    std::vector<int> pairs;

    for (int i = 0; i < pairCount; ++i)
        pairs.push_back (backend.addPortPair());

    return addInterfaceOn (productId, serial, mode, pairs);
}

InterfaceEmulator& EmulatedBench::addInterfaceOn (int productId, uint32_t serial, InterfaceMode mode, std::vector<int> pairs)
{
    interfaces.push_back (std::make_unique<InterfaceEmulator> (backend, productId, serial, mode, std::move (pairs)));
    return *interfaces.back();
}

void EmulatedBench::settle()
{
    // A reply may cause a request that causes another reply: go on until a
    // round of the message loop queues nothing new.
    for (;;)
    {
        // Read before the wait, so that a message queued during delivery or handling makes the
        // counts differ and forces another round.
        const auto queuedBefore = backend.getNumQueued();
        backend.waitUntilDelivered();

        // Posted after every delivery so far, so handled after them all.
        auto handled = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([handled] { *handled = true; });

        while (! *handled)
            pumpMessages (1);

        if (backend.getNumQueued() == queuedBefore)
            return;
    }
}
