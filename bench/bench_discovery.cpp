// One search flooded with distinct RetDevice replies (a port that answers
// with endless made-up serial numbers): the time per reply with 100,000
// replies against 1,000 in the same run (near 1 once the duplicate check is
// constant-time and the list bounded), and what the flood leaves in memory.

#include "backends/VirtualMidiBackend.h"
#include "loop/EngineLoop.h"
#include "support/SessionProbe.h"

#include <cstdio>
#include <fstream>

namespace
{
/** Resident memory of this process now, in KiB (Linux); 0 where unknown. */
long residentKiB()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

struct Flood
{
    double usPerReply = 0.0;
    size_t listed = 0;
    long residentGrowthKiB = 0;
};

Flood measure (int replies)
{
    VirtualMidiBackend backend;
    backend.addPortPair();
    EngineLoop loop;
    InterfaceSession session (backend, loop);
    SessionProbe probe (session);

    session.startSearch();
    probe.stopTimer (InterfaceSession::discoveryTimer); // the window ends when all are in
    auto* input = probe.ports().getPort (true, 0).inputDevice.get();
    const auto tid = probe.ports().getPort (false, 0).lastTransactionId;
    const uint8_t data[] = { 0, 2, 0, 0 };

    const auto residentBefore = residentKiB();
    const auto start = juce::Time::getMillisecondCounterHiRes();

    // As the input thread hands them over, a thousand at a time queued.
    for (int i = 0; i < replies; ++i)
    {
        probe.receive (input, CommandFrameBuilder::buildCommandFrame ({ 6, (uint32_t) i + 1, tid, Protocol::retDevice }, data, 4));

        if (i % 1000 == 999 || i + 1 == replies)
            while (loop.runOnce (0) > 0)
            {
            }
    }

    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    Flood f { elapsed * 1000.0 / replies, session.getDevices().size(), residentKiB() - residentBefore };
    probe.fireTimer (InterfaceSession::discoveryTimer);
    return f;
}
} // namespace

int main()
{
    measure (1000); // warm-up

    // The best of three of each, in turns.
    Flood small { 1e9 }, large { 1e9 };

    for (int round = 0; round < 3; ++round)
    {
        const auto s = measure (1000);
        const auto l = measure (100000);

        if (s.usPerReply < small.usPerReply)
            small = s;

        if (l.usPerReply < large.usPerReply)
            large = l;
    }

    std::printf ("replies_baseline: 1000\n");
    std::printf ("replies_flood: 100000\n");
    std::printf ("us_per_reply_baseline: %.2f\n", small.usPerReply);
    std::printf ("us_per_reply_flood: %.2f\n", large.usPerReply);
    std::printf ("flood_vs_baseline_per_reply_ratio: %.2f\n", large.usPerReply / small.usPerReply);
    std::printf ("listed_baseline: %zu\n", small.listed);
    std::printf ("listed_flood: %zu\n", large.listed);
    std::printf ("resident_growth_kib_baseline: %ld\n", small.residentGrowthKiB);
    std::printf ("resident_growth_kib_flood: %ld\n", large.residentGrowthKiB);
    return 0;
}
