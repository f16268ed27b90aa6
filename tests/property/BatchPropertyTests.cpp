// Random benches for the engine's batch of service runs: interfaces in either
// mode on shared and single ports, with faults, each given a plan (restart
// first, update, restart and confirm after), the batch interrupted at a random
// moment or not. It runs in real time on the virtual ports. Whatever happens:
// no port is ever open twice at once (two runs never hold one port, and no
// search opens one a run holds), no search request reaches an interface
// between its first frame and its last ACK, every run ends once, and what each
// interface heard agrees with where its run says it ended.

#include "service/ServiceBatch.h"
#include "support/EmulatedBench.h"
#include "support/FirmwareFiles.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace
{
using Mode = InterfaceMode;
using Ending = ServiceRun::Ending;
using Outcome = ServiceRun::Outcome;

enum class Fault
{
    none,
    refusesAFrame,
    silentAtAFrame,
    restartsBeforeItsAck,
    staysInBootLoader,
    slowToComeBack
};

struct Unit
{
    Mode mode;
    std::vector<int> pairs; // of three
    Fault fault;
    int faultFrame;
};

FirmwareImage imageFor (uint32_t serial)
{
    juce::MemoryInputStream stream (FirmwareFiles::image (6, 1001, serial), true);
    FirmwareImage image;
    FirmwareScan::scan (stream, 6, image);
    return image;
}

/** Whether the frames addressed to this serial number that the interface heard are the image's, once each, in order
    (behind a shared port it hears the others' frames too).
*/
bool sameFrames (const std::vector<juce::MidiMessage>& received, uint32_t serial, const FirmwareImage& image)
{
    std::vector<juce::MidiMessage> heard;
    for (auto& m : received)
        if (Protocol::serialNumberOf (m) == serial)
            heard.push_back (m);

    if ((int) heard.size() != image.size())
    {
        RC_LOG() << "heard " << (int) heard.size() << " frames of " << image.size() << "; the first: "
                 << (heard.empty() ? juce::String() : juce::String::toHexString (heard[0].getRawData(), heard[0].getRawDataSize())) << "\n";
        return false;
    }

    for (size_t i = 0; i < heard.size(); ++i)
    {
        const auto& a = heard[i];
        const auto& b = image.getReference ((int) i);
        if (a.getRawDataSize() != b.getRawDataSize() || std::memcmp (a.getRawData(), b.getRawData(), (size_t) a.getRawDataSize()) != 0)
        {
            RC_LOG() << "frame " << i << " differs: heard " << juce::String::toHexString (a.getRawData(), a.getRawDataSize())
                     << " sent " << juce::String::toHexString (b.getRawData(), b.getRawDataSize()) << "\n";
            return false;
        }
    }

    return true;
}

/** Counts each port's opens, as the backend reports them from any thread. */
struct OpenPorts
{
    void event (const juce::String& e)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto port = e.fromFirstOccurrenceOf (" ", false, false);

        if (e.startsWith ("open "))
        {
            if (++open[port] > 1)
                twice.insert (port);
        }
        else if (e.startsWith ("close "))
        {
            --open[port];
        }
    }

    std::mutex mutex;
    std::map<juce::String, int> open;
    std::set<juce::String> twice;
};

struct Ends final : ServiceBatch::Listener
{
    void runEnded (const ServiceRun& run) override { ++ended[&run]; }

    std::map<const ServiceRun*, int> ended;
};
} // namespace

RC_GTEST_PROP (ServiceBatchProperties, noPortIsHeldTwiceAndEveryJobEndsWhereItsInterfaceSaysItDid, ())
{
    const auto count = *rc::gen::inRange (1, 4);
    std::vector<Unit> units;

    for (int i = 0; i < count; ++i)
    {
        Unit u;
        u.mode = *rc::gen::element (Mode::bootLoader, Mode::application);
        // One pair of its own or shared, or two (a chain's first interface answers on both).
        u.pairs = *rc::gen::element (std::vector<int> { 0 }, std::vector<int> { 1 }, std::vector<int> { 2 },
                                     std::vector<int> { 0, 1 }, std::vector<int> { 1, 2 });
        // A restart whose ACK never comes costs its 20 s: the rarest.
        u.fault = *rc::gen::element (Fault::none, Fault::none, Fault::none, Fault::refusesAFrame, Fault::silentAtAFrame,
                                     Fault::staysInBootLoader, Fault::slowToComeBack, Fault::restartsBeforeItsAck);
        u.faultFrame = *rc::gen::inRange (0, 1001);
        units.push_back (u);
    }

    const bool restartFirst = *rc::gen::arbitrary<bool>();
    const bool restartAfter = *rc::gen::arbitrary<bool>();
    const int interruptAtMs = *rc::gen::element (-1, -1, *rc::gen::inRange (0, 2500));

    std::array<std::atomic<int>, 4> midUpdateSearches {}; // outlives the bench: its interfaces' threads write it
    EmulatedBench bench;
    OpenPorts ports;
    bench.backend.onPortEvent = [&ports] (const juce::String& e) { ports.event (e); };
    bench.addPortPairs (3);

    std::vector<DeviceEntry> devices;
    std::map<uint32_t, FirmwareImage> images;

    for (size_t i = 0; i < units.size(); ++i)
    {
        const auto serial = (uint32_t) i + 1;
        auto& e = bench.addInterfaceOn (6, serial, units[i].mode, units[i].pairs);

        switch (units[i].fault)
        {
            case Fault::none: break;
            case Fault::refusesAFrame: e.faults.nakAtFrame = units[i].faultFrame; break;
            case Fault::silentAtAFrame: e.faults.silentAtFrame = units[i].faultFrame; break;
            case Fault::restartsBeforeItsAck: e.faults.restartsBeforeItsAck = true; break;
            case Fault::staysInBootLoader: e.faults.staysInBootLoader = true; break;
            case Fault::slowToComeBack: e.faults.restartMs = 2500.0; break;
        }

        images[serial] = imageFor (serial);

        // A search's request heard between its own first and last frame (read once the batch is over).
        e.onTranscriptLine = [&midUpdateSearches, serial] (const InterfaceEmulator& unit, const InterfaceEmulator::TranscriptLine& line)
        {
            const auto frames = unit.getFirmwareFramesReceived();
            if (! line.sent && frames > 0 && frames < 1001 && Protocol::isValidFrame (line.message)
                && Protocol::commandOf (line.message) == Protocol::getDevice)
                ++midUpdateSearches[serial - 1];
        };
    }

    // What a search finds, as a front end hands it to the batch.
    {
        InterfaceSession search (bench.backend, bench.scheduler);
        search.startSearch();
        pumpUntil ([&] { return search.getAwaitedReply() != AwaitedReply::deviceReplies; }, 3000);
        devices = search.getDevices();
    }
    RC_ASSERT (devices.size() == units.size());

    ServiceBatch batch (bench.backend, bench.scheduler, devices,
                        [&] (const DeviceEntry& d)
                        {
                            ServicePlan plan;
                            if (restartFirst && d.mode == Mode::application)
                                plan.restartFirst = Protocol::ResetType::restartBootLoader;
                            plan.image = &images[d.serialNumber];
                            plan.restartApplicationAfter = restartAfter;
                            plan.findAgainMs = 1200;
                            return plan;
                        });
    Ends ends;
    batch.setListener (&ends);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    bool interrupted = false;
    batch.start();

    // A Reset's ACK may take its 20 s when the interface restarts before it.
    const bool ran = pumpUntil (
        [&]
        {
            if (! interrupted && interruptAtMs >= 0 && juce::Time::getMillisecondCounterHiRes() - started >= interruptAtMs)
            {
                interrupted = true;
                batch.interrupt();
            }
            return ! batch.step();
        },
        60000);
    batch.closePorts();
    bench.settle();

    RC_ASSERT (ran);
    RC_ASSERT (ports.twice.empty());

    for (auto* job : batch.getRuns())
    {
        const auto serial = job->getDevice().serialNumber;
        auto& unit = *bench.interfaces[serial - 1];
        const auto heard = unit.getFirmwareFramesReceived();
        RC_ASSERT (job->isDone());
        RC_ASSERT (ends.ended[job] == 1);

        // The frames it heard: those acknowledged, and at most the one in flight after them.
        RC_ASSERT (heard >= job->getFramesSent());
        RC_ASSERT (heard <= job->getFramesSent() + 1);

        const auto ending = job->getEnding();
        RC_LOG() << "unit " << serial << ": mode " << (units[serial - 1].mode == Mode::bootLoader ? "boot" : "app") << ", pairs "
                 << units[serial - 1].pairs.size() << ", fault " << (int) units[serial - 1].fault << " at "
                 << units[serial - 1].faultFrame << "; ending " << (int) ending << ", frames acknowledged "
                 << job->getFramesSent() << ", heard " << heard << "\n";
        const bool wholeUpdate = ending == Ending::updated || ending == Ending::confirmed || ending == Ending::notConfirmed
                                 || ending == Ending::restartAfterNotAcknowledged || ending == Ending::restartAfterInterrupted
                                 || ending == Ending::confirmInterrupted;

        if (wholeUpdate)
        {
            RC_ASSERT (job->getOutcome() == Outcome::updated);
            RC_ASSERT (sameFrames (unit.getReceivedFirmwareFrames(), serial, images[serial])); // every frame, once, in order
        }
        else
        {
            RC_ASSERT (job->getOutcome() != Outcome::updated);
        }

        // Confirmed: it runs its application, found there under the entry it has now.
        if (ending == Ending::confirmed)
        {
            RC_ASSERT (unit.getMode() == Mode::application);
            RC_ASSERT (job->getDevice().mode == Mode::application);
        }

        // An interface running its application is updated only once restarted into its boot loader.
        if (units[serial - 1].mode == Mode::application && ! restartFirst)
            RC_ASSERT (heard == 0);

        // A search never reaches an update under way (its ports are left alone); one stopped short is over.
        const auto fault = units[serial - 1].fault;
        if (! interrupted && fault != Fault::refusesAFrame && fault != Fault::silentAtAFrame)
            RC_ASSERT (midUpdateSearches[serial - 1].load() == 0);

        // Without an interruption, it ends only where a fault or the plan puts it.
        if (! interrupted && units[serial - 1].fault == Fault::none)
            RC_ASSERT (ending == (restartAfter ? Ending::confirmed : Ending::updated)
                       || (units[serial - 1].mode == Mode::application && ! restartFirst && ending == Ending::notInBootLoader));
    }
}
