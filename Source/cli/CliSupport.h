#pragma once

#include "../protocol/DeviceEntry.h"

#include <juce_events/juce_events.h>

// What the command line's commands share: the message loop and how they name things.

namespace juce
{
// JUCE's own loop step: waits for the next message and dispatches it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace CliSupport
{
/** Wakes the message loop now and then, so that conditions on the clock are seen. */
struct Waker final : juce::Timer
{
    Waker() { startTimer (20); }
    ~Waker() override { stopTimer(); }
    void timerCallback() override {}
};

/** Runs the message loop as an application does, waking at once for each
    message (a reply, a timer), while the condition holds.
*/
template <typename Condition>
void pumpWhile (Condition condition)
{
    Waker waker;

    while (condition())
        juce::dispatchNextMessageOnSystemQueue (false);
}

/** "12345678": a serial number as the window shows it. */
inline juce::String serialText (uint32_t serial)
{
    return juce::String::formatted ("%08X", (unsigned int) serial);
}

/** The product's name, or "Product ID 0020". */
inline juce::String productText (const DeviceEntry& d)
{
    const auto name = DeviceNaming::productName (d.productId);
    return name.isNotEmpty() ? name : "Product ID " + juce::String::formatted ("%04X", d.productId);
}
} // namespace CliSupport
