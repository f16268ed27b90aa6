// The same 3,000-frame image to 1, 4 and 16 emulated interfaces at once, each
// answering every frame after a fixed 1 ms (as a USB interface would), through
// the engine's batch of service runs: one session per interface, each on its own
// ports. Prints the wall time of each (from the first frame to the last ACK,
// the 500 ms search not counted) and parallel_ratio_16 = wall_s_16 / wall_s_1.
//
// Then how soon an interface already in its boot loader begins its frames:
// alone, and beside one that restarts for 10 s first (ready_ratio = beside /
// alone; near 1 when no run waits for another's restart).

#include "cli/CliSupport.h"
#include "loop/EngineLoop.h"
#include "cli/JobWords.h"
#include "service/ServiceBatch.h"
#include "backends/VirtualMidiBackend.h"
#include "simulator/InterfaceEmulator.h"
#include "support/FirmwareFiles.h"

#include <atomic>
#include <cstdio>

namespace
{
constexpr int frameCount = 3000;

/** What one search finds, as the command line hands it to its batch. */
std::vector<DeviceEntry> searchAll (MidiBackend& backend, EngineLoop& loop)
{
    InterfaceSession search (backend, loop);
    search.startSearch();
    loop.runWhile ([&] { return search.getAwaitedReply() == AwaitedReply::deviceReplies; });
    return search.getDevices();
}

/** A figure from a run that did not update every interface means nothing: said on stderr. */
void sayWhatFailed (const ServiceBatch& batch)
{
    for (auto* run : batch.getRuns())
        if (run->getOutcome() != ServiceRun::Outcome::updated)
            std::fprintf (stderr, "%s: %s\n", CliSupport::interfaceName (run->getDevice()).toRawUTF8(),
                          JobWords::reasonFor (*run).toRawUTF8());
}

double wallSeconds (int interfaceCount, const FirmwareImage& image)
{
    VirtualMidiBackend backend;
    EngineLoop loop; // the command line's
    std::vector<std::unique_ptr<InterfaceEmulator>> interfaces;

    for (int i = 0; i < interfaceCount; ++i)
    {
        interfaces.push_back (std::make_unique<InterfaceEmulator> (backend, 6, (uint32_t) (i + 1), InterfaceMode::bootLoader,
                                                                   std::vector<int> { backend.addPortPair() }));
        interfaces.back()->faults.replyDelayMs = 1.0;
    }

    const auto devices = searchAll (backend, loop);

    if ((int) devices.size() != interfaceCount)
        std::fprintf (stderr, "found %d of %d interfaces\n", (int) devices.size(), interfaceCount);

    auto batch = std::make_unique<ServiceBatch> (backend, loop, devices,
                                                 [&image] (const DeviceEntry& d) { return ServicePlan::update (d, image, true, false); });

    const auto start = juce::Time::getMillisecondCounterHiRes();
    batch->start();
    loop.runWhile ([&] { return batch->step(); });
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) * 0.001;

    sayWhatFailed (*batch);

    batch.reset();
    interfaces.clear();
    return seconds;
}
/** Milliseconds from the batch's start to the first frame the interface in its
    boot loader hears, with or without one beside it that restarts for 10 s.
*/
double readyStartMs (bool besideARestart, const FirmwareImage& image)
{
    std::atomic<double> firstFrameMs { 0.0 }; // outlives the interfaces: their threads write it
    VirtualMidiBackend backend;
    EngineLoop loop;
    std::vector<std::unique_ptr<InterfaceEmulator>> interfaces;

    interfaces.push_back (std::make_unique<InterfaceEmulator> (backend, 6, 1u, InterfaceMode::bootLoader,
                                                               std::vector<int> { backend.addPortPair() }));
    interfaces.back()->faults.replyDelayMs = 1.0; // as a USB interface answers
    interfaces.back()->onTranscriptLine = [&firstFrameMs] (const InterfaceEmulator& unit, const InterfaceEmulator::TranscriptLine&)
    {
        if (unit.getFirmwareFramesReceived() > 0 && firstFrameMs.load() == 0.0)
            firstFrameMs = juce::Time::getMillisecondCounterHiRes();
    };

    if (besideARestart)
    {
        interfaces.push_back (std::make_unique<InterfaceEmulator> (backend, 6, 2u, InterfaceMode::application,
                                                                   std::vector<int> { backend.addPortPair() }));
        interfaces.back()->faults.restartMs = 10000.0;
    }

    const auto devices = searchAll (backend, loop);

    ServiceBatch batch (backend, loop, devices, [&image] (const DeviceEntry& d) { return ServicePlan::update (d, image, true, false); });
    const auto start = juce::Time::getMillisecondCounterHiRes();
    batch.start();
    loop.runWhile ([&] { return batch.step(); });

    sayWhatFailed (batch);

    return firstFrameMs.load() - start;
}
} // namespace

int main()
{
    std::vector<std::vector<uint8_t>> events;
    for (int i = 0; i < frameCount; ++i)
        events.push_back (FirmwareFiles::sysexEvent (FirmwareFiles::frame (6, i, 64)));
    juce::MemoryInputStream file (FirmwareFiles::midiFile (events), true);
    FirmwareImage image;
    FirmwareScan::scan (file, 6, image);

    wallSeconds (1, image); // warm-up

    const auto one = wallSeconds (1, image);
    const auto four = wallSeconds (4, image);
    const auto sixteen = wallSeconds (16, image);

    std::printf ("wall_s_1: %.2f\n", one);
    std::printf ("wall_s_4: %.2f\n", four);
    std::printf ("wall_s_16: %.2f\n", sixteen);
    std::printf ("parallel_ratio_16: %.2f\n", sixteen / one);

    const auto alone = readyStartMs (false, image);
    const auto beside = readyStartMs (true, image);
    std::printf ("ready_start_ms_alone: %.1f\n", alone);
    std::printf ("ready_start_ms_beside_a_10_s_restart: %.1f\n", beside);
    std::printf ("ready_ratio: %.2f\n", beside / alone);
    return 0;
}
