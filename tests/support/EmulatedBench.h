#pragma once

#include "backends/JuceScheduler.h"
#include "backends/VirtualMidiBackend.h"
#include "simulator/InterfaceEmulator.h"

#include <functional>
#include <memory>

/** Runs the message loop for a while, handling posted replies and timers. */
void pumpMessages (int milliseconds);

/** Runs the message loop until the condition holds or the time is up. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Virtual MIDI ports with emulated interfaces on them: what the rigs of the
    session and of the window stand on.
*/
class EmulatedBench
{
public:
    /** Adds port pairs with nothing attached; returns the first index. */
    int addPortPairs (int count, bool outputsCanOpen = true);

    /** An interface on its own new port pairs. */
    InterfaceEmulator& addInterface (int productId, uint32_t serial, InterfaceMode mode, int pairCount = 1);

    /** An interface on existing pairs. */
    InterfaceEmulator& addInterfaceOn (int productId, uint32_t serial, InterfaceMode mode, std::vector<int> pairs);

    /** Delivers everything queued and handles it on the message thread. */
    void settle();

    JuceScheduler scheduler; // the engine on the message thread, as in the window
    VirtualMidiBackend backend;
    std::vector<std::unique_ptr<InterfaceEmulator>> interfaces; // go before the backend
};
