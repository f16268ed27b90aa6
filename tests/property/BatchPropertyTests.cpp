// Random benches for the engine's batch of service jobs: interfaces in either
// mode on shared and single ports, with faults, each given a plan (restart
// first, update, restart and confirm after), the batch interrupted at a random
// moment or not. It runs in real time on the virtual ports. Whatever happens:
// no port is ever open twice at once (two jobs never hold one port, and no
// search runs while a job holds one), every job ends once, and what each
// interface heard agrees with where its job says it ended.

#include "session/ServiceBatch.h"
#include "support/EmulatedBench.h"
#include "support/FirmwareFiles.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace
{
using Mode = InterfaceMode;
using Ending = ServiceJob::Ending;
using Outcome = ServiceJob::Outcome;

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
    void searchingAgain (const std::vector<const ServiceJob*>&, InterfaceMode) override {}
    void foundAgain (const ServiceJob&) override {}
    void jobEnded (const ServiceJob& job) override { ++ended[&job]; }

    std::map<const ServiceJob*, int> ended;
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
                            return plan;
                        });
    batch.setRediscoveryTimeout (1200);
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

    for (auto& job : batch.getJobs())
    {
        const auto serial = job->getDevice().serialNumber;
        auto& unit = *bench.interfaces[serial - 1];
        const auto heard = unit.getFirmwareFramesReceived();
        RC_ASSERT (job->isDone());
        RC_ASSERT (ends.ended[job.get()] == 1);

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

        // Without an interruption, it ends only where a fault or the plan puts it.
        if (! interrupted && units[serial - 1].fault == Fault::none)
            RC_ASSERT (ending == (restartAfter ? Ending::confirmed : Ending::updated)
                       || (units[serial - 1].mode == Mode::application && ! restartFirst && ending == Ending::notInBootLoader));
    }
}
