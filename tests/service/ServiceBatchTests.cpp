// The engine's batch of service runs, without a front end: which go at once
// and which wait behind a shared port, none waiting for another's restart,
// the searches kept off the ports of an update, a stop, and each step said once.

#include "support/FoundInterfaces.h"
#include "service/ServiceBatch.h"
#include "support/SessionRig.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
using Mode = InterfaceMode;
using Ending = ServiceRun::Ending;

/** What a search found, in a batch not started. */
struct Batch : FoundInterfaces
{
    explicit Batch (SessionRig& rig)
        : FoundInterfaces (rig),
          batch (std::make_unique<ServiceBatch> (rig.backend, rig.scheduler, devices, plans (false)))
    {
    }

    std::unique_ptr<ServiceBatch> batch;
};
} // namespace

TEST (ServiceBatch, interfacesBehindOnePortGoOneAfterAnotherAndTheRestAtOnce)
{
    // X answers on pairs 0 and 1, Y on pair 1 (behind X's port), Z on pair 2 alone.
    SessionRig rig;
    rig.addPortPairs (3);
    auto& x = rig.addInterfaceOn (6, 1, Mode::bootLoader, { 0, 1 });
    auto& y = rig.addInterfaceOn (6, 2, Mode::bootLoader, { 1 });
    auto& z = rig.addInterfaceOn (6, 3, Mode::bootLoader, { 2 });
    // Z answers slowly enough that its update lasts through the others' start, however
    // loaded the machine: "alongside" must not hang on how the threads happen to be scheduled.
    z.faults.ackDelayMs = 2.0;
    Batch b (rig);
    ASSERT_EQ (b.devices.size(), 3u);
    auto& batch = *b.batch;
    batch.start();

    // Whenever the one behind the shared port has heard a frame, the other has heard all or none.
    bool interleaved = false, zAlongside = false;
    pumpUntil (
        [&]
        {
            const auto heardX = x.getFirmwareFramesReceived(), heardY = y.getFirmwareFramesReceived();
            interleaved = interleaved || (heardX > 0 && heardX < 1001 && heardY > 0 && heardY < 1001);
            const auto heardZ = z.getFirmwareFramesReceived();
            zAlongside = zAlongside || (heardZ > 0 && heardZ < 1001 && heardX + heardY > 0 && heardX + heardY < 2002);
            return ! batch.step();
        },
        20000);

    for (auto* run : batch.getRuns())
        EXPECT_EQ (run->getEnding(), ServiceRun::Ending::updated) << run->getDevice().serialNumber;

    EXPECT_FALSE (interleaved) << "two updates through one port";
    EXPECT_TRUE (zAlongside) << "the interface on its own port did not wait for the others";
    EXPECT_EQ (x.getFirmwareFramesReceived() + y.getFirmwareFramesReceived(), 2002) << "each heard its update once";
}

TEST (ServiceBatch, aStopEndsTheRunsWaitingBehindAPortBeforeTheySendAnything)
{
    SessionRig rig;
    rig.addPortPairs (1);
    auto& first = rig.addInterfaceOn (6, 1, Mode::bootLoader, { 0 });
    auto& second = rig.addInterfaceOn (6, 2, Mode::bootLoader, { 0 });
    first.faults.holdAckAtFrame = 10;
    Batch b (rig);
    ASSERT_EQ (b.devices.size(), 2u);
    auto& batch = *b.batch;
    batch.start();
    pumpUntil ([&] { return first.getFirmwareFramesReceived() == 11 || ! batch.step(); });

    batch.interrupt();
    first.releaseHeldAck();
    pumpUntil ([&] { return ! batch.step(); });

    const auto jobs = batch.getRuns();
    const auto jobOf = [&] (uint32_t serial) -> const ServiceRun&
    { return jobs[0]->getDevice().serialNumber == serial ? *jobs[0] : *jobs[1]; };
    EXPECT_EQ (jobOf (1).getEnding(), ServiceRun::Ending::interruptedInUpdate);
    EXPECT_EQ (jobOf (1).getFramesSent(), 11) << "the frame in flight was answered and counted";
    EXPECT_EQ (jobOf (2).getEnding(), ServiceRun::Ending::interruptedBeforeUpdate);
    EXPECT_EQ (second.getFirmwareFramesReceived(), 0);
    EXPECT_FALSE (jobOf (2).isStarted());
}

TEST (ServiceBatch, theWholeServiceRunsStepByStepAndSaysEachStepOnce)
{
    // Two interfaces running their applications, on ports of their own: each
    // is restarted into its boot loader, found again, updated, restarted into
    // its application and found there.
    SessionRig rig;
    auto& first = rig.addInterface (6, 1, Mode::application);
    auto& second = rig.addInterface (6, 2, Mode::application);
    FoundInterfaces found (rig);
    const auto& devices = found.devices;
    auto& images = found.images;
    ASSERT_EQ (devices.size(), 2u);

    ServiceBatch batch (rig.backend, rig.scheduler, devices, found.plans (true));

    struct Events final : ServiceBatch::Listener
    {
        void searchingAgain (const ServiceRun& run, InterfaceMode mode, bool once) override
        {
            said[run.getDevice().serialNumber].push_back (juce::String ("searching ") + (mode == Mode::bootLoader ? "boot" : "app")
                                                          + (once ? " once" : ""));
        }
        void foundAgain (const ServiceRun& run) override
        {
            said[run.getDevice().serialNumber].push_back (juce::String ("found ")
                                                          + (run.getDevice().mode == Mode::bootLoader ? "boot" : "app"));
        }
        void runEnded (const ServiceRun& run) override { said[run.getDevice().serialNumber].push_back ("ended"); }

        std::map<uint32_t, std::vector<juce::String>> said;
    } events;

    batch.setListener (&events);
    batch.start();
    pumpUntil ([&] { return ! batch.step(); }, 20000);

    for (auto* run : batch.getRuns())
    {
        EXPECT_EQ (run->getEnding(), Ending::confirmed) << run->getDevice().serialNumber;
        EXPECT_EQ (run->getDevice().mode, Mode::application) << "its entry is the one found last";
        EXPECT_FALSE (run->isAckMissing());
    }

    // Each run's steps said once, in their order.
    for (uint32_t serial : { 1u, 2u })
        EXPECT_EQ (events.said[serial], (std::vector<juce::String> { "searching boot", "found boot", "searching app", "found app", "ended" }))
            << serial;

    // What each interface heard, repeats folded: its Reset, the searches, Get Settings, the frames, the Reset.
    for (auto* unit : { &first, &second })
    {
        std::vector<juce::String> heard;
        for (auto& line : unit->getTranscript())
            if (! line.sent && (heard.empty() || heard.back() != Protocol::commandName (line.message)))
                heard.push_back (Protocol::commandName (line.message));

        const auto frameName = Protocol::commandName (images[unit->getSerialNumber()].getFirst());
        EXPECT_EQ (heard, (std::vector<juce::String> { "GetDevice", "Reset", "GetDevice", "GetCommandList", frameName, "Reset", "GetDevice" }))
            << unit->getSerialNumber();
        EXPECT_EQ (unit->getFirmwareFramesReceived(), 1001);
        EXPECT_EQ (unit->getMode(), Mode::application);
    }
}

TEST (ServiceBatch, aReadyInterfaceStartsAtOnceWhileAnotherRestartsAndNoSearchReachesAnUpdate)
{
    // Slow restarts into its boot loader and is back after 3 s; Ready runs its
    // boot loader already. Slow's searches go on all through Ready's update.
    SessionRig rig;
    auto& slow = rig.addInterface (6, 1, Mode::application);
    auto& ready = rig.addInterface (6, 2, Mode::bootLoader);
    slow.faults.restartMs = 3000.0;
    ready.faults.ackDelayMs = 1.0; // an update of a second or more, through several of Slow's searches
    Batch b (rig);
    ASSERT_EQ (b.devices.size(), 2u);

    const auto startedMs = juce::Time::getMillisecondCounterHiRes();
    double readyFirstFrameMs = 0.0, slowFoundMs = 0.0;
    bool searchedMidUpdate = false;
    int getDevicesHeard = 0;

    ready.onTranscriptLine = [&] (const InterfaceEmulator& unit, const InterfaceEmulator::TranscriptLine& line)
    {
        if (line.sent)
            return;

        if (unit.getFirmwareFramesReceived() == 1 && readyFirstFrameMs == 0.0)
            readyFirstFrameMs = juce::Time::getMillisecondCounterHiRes();

        const auto isGetDevice = Protocol::isValidFrame (line.message) && Protocol::commandOf (line.message) == Protocol::getDevice;
        getDevicesHeard += isGetDevice ? 1 : 0;
        searchedMidUpdate = searchedMidUpdate || (isGetDevice && unit.getFirmwareFramesReceived() > 0 && unit.getFirmwareFramesReceived() < 1001);
    };

    struct Found final : ServiceBatch::Listener
    {
        void foundAgain (const ServiceRun& run) override
        {
            if (run.getDevice().serialNumber == 1)
                whenMs = juce::Time::getMillisecondCounterHiRes();
        }
        double& whenMs;
        explicit Found (double& w) : whenMs (w) {}
    } found (slowFoundMs);

    b.batch->setListener (&found);
    b.batch->start();
    pumpUntil ([&] { return ! b.batch->step(); }, 20000);

    for (auto* run : b.batch->getRuns())
        EXPECT_EQ (run->getEnding(), Ending::updated) << run->getDevice().serialNumber;

    ASSERT_GT (readyFirstFrameMs, 0.0);
    ASSERT_GT (slowFoundMs, 0.0);
    EXPECT_LT (readyFirstFrameMs - startedMs, 1000.0) << "the ready one waited for the other's restart";
    EXPECT_LT (readyFirstFrameMs, slowFoundMs) << "its update began before the restarted one was back";
    EXPECT_FALSE (searchedMidUpdate) << "a search's GetDevice reached an interface between its frames";
    EXPECT_EQ (slow.getFirmwareFramesReceived(), 1001);
    EXPECT_EQ (ready.getFirmwareFramesReceived(), 1001);
}
