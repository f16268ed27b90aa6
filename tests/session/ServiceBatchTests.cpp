// The engine's batch of service jobs, without a front end: which go at once
// and which wait behind a shared port, a stop, and each step said once.

#include "ScannedImage.h"
#include "session/ServiceBatch.h"
#include "support/SessionRig.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
using Mode = InterfaceMode;
using Ending = ServiceJob::Ending;

/** What a search found, its session gone, in a batch not started; each
    interface with a file addressed to its own serial number (frames to
    serial number 0 would reach every interface behind a shared port).
*/
struct Batch
{
    explicit Batch (SessionRig& rig)
    {
        rig.searchAndList();
        devices = rig.session->getDevices();
        rig.session.reset();

        for (auto& d : devices)
            images[d.serialNumber] = imageOf (6, 1001, d.serialNumber);

        batch = std::make_unique<ServiceBatch> (rig.backend, rig.scheduler, devices,
                                                [this] (const DeviceEntry& d)
                                                { return ServicePlan { std::nullopt, &images[d.serialNumber], true, false }; });
    }

    std::vector<DeviceEntry> devices;
    std::map<uint32_t, FirmwareImage> images;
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

    for (auto& job : batch.getJobs())
        EXPECT_EQ (job->getEnding(), ServiceJob::Ending::updated) << job->getDevice().serialNumber;

    EXPECT_FALSE (interleaved) << "two updates through one port";
    EXPECT_TRUE (zAlongside) << "the interface on its own port did not wait for the others";
    EXPECT_EQ (x.getFirmwareFramesReceived() + y.getFirmwareFramesReceived(), 2002) << "each heard its update once";
}

TEST (ServiceBatch, aStopEndsTheJobsWaitingBehindAPortBeforeTheySendAnything)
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

    const auto& jobs = batch.getJobs();
    const auto jobOf = [&] (uint32_t serial) -> const ServiceJob&
    { return jobs[0]->getDevice().serialNumber == serial ? *jobs[0] : *jobs[1]; };
    EXPECT_EQ (jobOf (1).getEnding(), ServiceJob::Ending::interruptedInUpdate);
    EXPECT_EQ (jobOf (1).getFramesSent(), 11) << "the frame in flight was answered and counted";
    EXPECT_EQ (jobOf (2).getEnding(), ServiceJob::Ending::interruptedBeforeUpdate);
    EXPECT_EQ (second.getFirmwareFramesReceived(), 0);
    EXPECT_FALSE (jobOf (2).isStarted());
}

TEST (ServiceBatch, theWholeServiceRunsStepByStepAndSaysEachStepOnce)
{
    // Two interfaces running their applications, on ports of their own: each
    // is restarted into its boot loader, found again, updated, restarted into
    // its application and found there; every search waits for both.
    SessionRig rig;
    auto& first = rig.addInterface (6, 1, Mode::application);
    auto& second = rig.addInterface (6, 2, Mode::application);
    rig.searchAndList();
    const auto devices = rig.session->getDevices();
    rig.session.reset();
    ASSERT_EQ (devices.size(), 2u);

    std::map<uint32_t, FirmwareImage> images;
    for (auto& d : devices)
        images[d.serialNumber] = imageOf (6, 1001, d.serialNumber);

    ServiceBatch batch (rig.backend, rig.scheduler, devices,
                        [&] (const DeviceEntry& d)
                        { return ServicePlan { Protocol::ResetType::restartBootLoader, &images[d.serialNumber], true, true }; });

    struct Events final : ServiceBatch::Listener
    {
        void searchingAgain (const std::vector<const ServiceJob*>& jobs, InterfaceMode mode) override
        {
            said.push_back (juce::String ("searching ") + (mode == Mode::bootLoader ? "boot" : "app") + " for "
                            + juce::String ((int) jobs.size()));
        }
        void foundAgain (const ServiceJob& job) override
        {
            said.push_back ("found " + juce::String (job.getDevice().serialNumber) + " "
                            + (job.getDevice().mode == Mode::bootLoader ? "boot" : "app"));
        }
        void jobEnded (const ServiceJob& job) override { said.push_back ("ended " + juce::String (job.getDevice().serialNumber)); }

        std::vector<juce::String> said;
    } events;

    batch.setListener (&events);
    batch.start();
    pumpUntil ([&] { return ! batch.step(); }, 20000);

    for (auto& job : batch.getJobs())
    {
        EXPECT_EQ (job->getEnding(), Ending::confirmed) << job->getDevice().serialNumber;
        EXPECT_EQ (job->getDevice().mode, Mode::application) << "its entry is the one found last";
    }

    // Each step said once, in the order of the steps; the two jobs' events within a step in either order.
    ASSERT_EQ (events.said.size(), 8u);
    EXPECT_EQ (events.said[0], "searching boot for 2");
    EXPECT_EQ ((std::set<juce::String> { events.said[1], events.said[2] }), (std::set<juce::String> { "found 1 boot", "found 2 boot" }));
    EXPECT_EQ (events.said[3], "searching app for 2");
    EXPECT_EQ ((std::set<juce::String> { events.said[4], events.said[5], events.said[6], events.said[7] }),
               (std::set<juce::String> { "found 1 app", "found 2 app", "ended 1", "ended 2" }));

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
