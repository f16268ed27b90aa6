// Inside the virtual machine: the window's steps on the session over the
// platform's MIDI ports (JuceMidiBackend), without a window. Search, select
// the interface, Restart Boot, then one Search; Restart App, then one Search.
// The Search right after each restart closes the selected interface's input,
// the last one open, and opens every input again at once: the interface must
// be found by that first Search.
//   fennick-search-after-restart SERIAL     (hexadecimal, as list shows it)
// Exits 0 when both searches found it in the mode it was restarted into.

#include "backends/JuceMidiBackend.h"
#include "loop/EngineLoop.h"
#include "session/InterfaceSession.h"

#include <iostream>
#include <tuple>

namespace
{
struct Acks final : SessionListener
{
    void restartAcknowledged (Protocol::ResetType) override { ++acknowledged; }

    int acknowledged = 0;
};

void runFor (EngineLoop& loop, int ms)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    loop.runWhile ([&] { return juce::Time::getMillisecondCounterHiRes() < end; });
}

/** One Search, as the window's button starts it: the row of the interface, or -1. */
int search (InterfaceSession& session, EngineLoop& loop, uint32_t serial)
{
    session.startSearch();
    runFor (loop, InterfaceSession::discoveryWindowMs + 300);
    const auto& devices = session.getDevices();

    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i].serialNumber == serial)
            return (int) i;

    return -1;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: fennick-search-after-restart SERIAL\n";
        return 2;
    }

    const auto serial = (uint32_t) juce::String (argv[1]).getHexValue64();
    JuceMidiBackend::quietenSystemMessages();
    JuceMidiBackend backend;
    EngineLoop loop;
    InterfaceSession session (backend, loop);
    Acks acks;
    session.addListener (&acks);

    auto row = search (session, loop, serial);

    if (row < 0)
    {
        std::cout << "the first Search did not find " << argv[1] << "\n";
        return 1;
    }

    int failures = 0;

    for (const auto& [reset, mode, what] :
         { std::tuple { Protocol::ResetType::restartBootLoader, InterfaceMode::bootLoader, "Restart Boot" },
           std::tuple { Protocol::ResetType::restartApplication, InterfaceMode::application, "Restart App" } })
    {
        session.deviceSelectionChanged (row);
        const auto before = acks.acknowledged;
        session.sendDeviceCommand (reset);
        const auto giveUp = juce::Time::getMillisecondCounterHiRes() + 5000.0;
        loop.runWhile ([&] { return acks.acknowledged == before && juce::Time::getMillisecondCounterHiRes() < giveUp; });

        if (acks.acknowledged == before)
            std::cout << "no acknowledgement of " << what << "\n";

        runFor (loop, 400); // the unit restarts
        row = search (session, loop, serial);
        const bool found = row >= 0 && session.getDevices()[(size_t) row].mode == mode;
        std::cout << (found ? "ok   " : "FAIL ") << "the Search after " << what << (found ? " found it" : " did not find it")
                  << " (" << session.getDevices().size() << " listed)\n";
        failures += found ? 0 : 1;

        if (row < 0)
            break;
    }

    session.removeListener (&acks);
    return failures == 0 ? 0 : 1;
}
