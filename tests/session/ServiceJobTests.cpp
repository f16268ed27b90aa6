// The engine's unattended job on one interface, without a front end: where
// each path ends (the typed ending a window or a command line words), what
// the interface heard, and the one count of frames acknowledged.

#include "session/DeviceLocator.h"
#include "session/ServiceBatch.h"
#include "support/FirmwareFiles.h"
#include "support/PortFaults.h"
#include "support/SessionRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace
{
using Mode = InterfaceMode;
using Ending = ServiceJob::Ending;
using Outcome = ServiceJob::Outcome;

FirmwareImage imageOf (int product, int count, uint32_t serial = 0)
{
    juce::MemoryInputStream stream (FirmwareFiles::image (product, count, serial), true);
    FirmwareImage image;
    FirmwareScan::scan (stream, (uint16_t) product, image);
    return image;
}

/** One interface found by a search whose session has gone, as a front end hands it to a job. */
struct JobRig : SessionRig
{
    explicit JobRig (Mode mode)
        : unit (addInterface (6, 0x12345678, mode))
    {
        searchAndList();
        device = session->getDevices().at (0);
        session.reset();
    }

    /** Runs the interface's job, in a batch of its own, to its end (or for
        10 s), calling meanwhile at every turn of the loop.
    */
    std::unique_ptr<ServiceBatch> run (bool restartFirst, bool restartAfter, const std::function<void (ServiceJob&)>& meanwhile = {})
    {
        ServicePlan plan;
        if (restartFirst)
            plan.restartFirst = Protocol::ResetType::restartBootLoader;
        plan.image = &image;
        plan.restartApplicationAfter = restartAfter;

        auto batch = std::make_unique<ServiceBatch> (backend, scheduler, std::vector<DeviceEntry> { device },
                                                     [plan] (const DeviceEntry&) { return plan; });
        batch->setRediscoveryTimeout (1500);
        batch->start();
        pumpUntil (
            [&]
            {
                if (meanwhile)
                    meanwhile (*batch->getJobs()[0]);
                return ! batch->step();
            },
            10000);
        return batch;
    }

    InterfaceEmulator& unit;
    DeviceEntry device;
    const FirmwareImage image = imageOf (6, 1001);
    std::unique_ptr<PortGivesUp> port; // goes before the backend
};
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

TEST (ServiceJob, eachPathEndsWhereItStoppedWithTheFramesAcknowledgedCounted)
{
    using Setup = std::function<void (JobRig&)>;
    const Setup none = [] (JobRig&) {};
    const std::function<void (ServiceJob&)> leaveAlone = [] (ServiceJob&) {};

    const struct
    {
        const char* what;
        Mode mode;
        Setup setUp;
        bool restartFirst, restartAfter;
        std::function<void (ServiceJob&)> meanwhile;
        Outcome outcome;
        Ending ending;
        int framesSent, heard, failedFrame; // failedFrame: for the endings at a frame
    } cases[] = {
        { "a whole update", Mode::bootLoader, none, false, false, leaveAlone, Outcome::updated, Ending::updated, 1001, 1001, 0 },
        { "and its restart, found in its application", Mode::bootLoader, none, false, true, leaveAlone, Outcome::updated,
          Ending::confirmed, 1001, 1001, 0 },
        { "back in its boot loader after that restart", Mode::bootLoader, [] (JobRig& r) { r.unit.faults.staysInBootLoader = true; },
          false, true, leaveAlone, Outcome::updated, Ending::notConfirmed, 1001, 1001, 0 },
        { "restarted into its boot loader first, found again", Mode::application, none, true, false, leaveAlone,
          Outcome::updated, Ending::updated, 1001, 1001, 0 },
        { "not back in time after that restart", Mode::application, [] (JobRig& r) { r.unit.faults.restartMs = 4000.0; },
          true, false, leaveAlone, Outcome::failed, Ending::notFoundAgain, 0, 0, 0 },
        { "stopped while it restarts", Mode::application, none, true, false,
          [] (ServiceJob& j) { if (j.isRestarting()) j.interrupt(); }, Outcome::interrupted, Ending::interruptedInRestart, 0, 0, 0 },
        { "its application runs", Mode::application, none, false, false, leaveAlone, Outcome::failed, Ending::notInBootLoader, 0, 0, 0 },
        { "Get Settings unanswered", Mode::bootLoader, [] (JobRig& r) { r.unit.faults.silent = true; }, false, false, leaveAlone,
          Outcome::failed, Ending::settingsUnanswered, 0, 0, 0 },
        { "frame 300 refused", Mode::bootLoader, [] (JobRig& r) { r.unit.faults.nakAtFrame = 299; }, false, false, leaveAlone,
          Outcome::failed, Ending::frameRefused, 299, 300, 300 },
        { "frame 40 unanswered", Mode::bootLoader, [] (JobRig& r) { r.unit.faults.silentAtFrame = 39; }, false, false, leaveAlone,
          Outcome::failed, Ending::frameUnanswered, 39, 40, 40 },
        { "frame 6 not taken by the port", Mode::bootLoader,
          [] (JobRig& r) { r.port = std::make_unique<PortGivesUp> (r.backend, 0, 5, PortGivesUp::command (FirmwareFiles::frameCommand)); },
          false, false, leaveAlone, Outcome::failed, Ending::frameNotSent, 5, 5, 6 },
        { "stopped before it began", Mode::bootLoader, none, false, false, [] (ServiceJob& j) { j.interrupt(); },
          Outcome::interrupted, Ending::interruptedBeforeUpdate, 0, 0, 0 },
        { "stopped at frame 101, which is answered", Mode::bootLoader, [] (JobRig& r) { r.unit.faults.holdAckAtFrame = 100; },
          false, false, nullptr, Outcome::interrupted, Ending::interruptedInUpdate, 101, 101, 0 },
        { "stopped at frame 101 without waiting", Mode::bootLoader, [] (JobRig& r) { r.unit.faults.holdAckAtFrame = 100; },
          false, false, nullptr, Outcome::interrupted, Ending::abandonedInUpdate, 100, 101, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        JobRig rig (c.mode);
        c.setUp (rig);

        // The held frame: Stop once it is in flight; then its ACK comes, or is not waited for.
        const auto stopAtHeldFrame = [&rig, &c] (ServiceJob& job)
        {
            if (job.getFrameInFlight() != 101 || rig.unit.getFirmwareFramesReceived() < 101 || job.isDone())
                return;

            if (c.ending == Ending::abandonedInUpdate)
            {
                job.abandon();
            }
            else
            {
                job.interrupt();
                rig.unit.releaseHeldAck();
            }
        };

        const auto batch = rig.run (c.restartFirst, c.restartAfter, c.meanwhile != nullptr ? c.meanwhile : stopAtHeldFrame);
        const auto& job = batch->getJobs().at (0);

        EXPECT_TRUE (job->isDone());
        EXPECT_EQ (job->getOutcome(), c.outcome);
        EXPECT_EQ (job->getEnding(), c.ending);
        EXPECT_EQ (job->getFramesSent(), c.framesSent);
        EXPECT_EQ ((int) rig.unit.getReceivedFirmwareFrames().size(), c.heard);

        if (c.failedFrame > 0)
        {
            EXPECT_EQ (job->getFailedFrame(), c.failedFrame);
        }
    }
}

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

TEST (DeviceLocator, findsAnInterfaceBackUnderOtherPortsInTheModeAskedAndKeepsLookingUntilTheTimeIsUp)
{
    SessionRig rig;
    rig.addInterface (6, 1, Mode::application); // pair 0: it restarts and leaves the bus
    rig.addInterface (6, 2, Mode::application); // pair 1: answers, but not in the mode asked
    rig.session.reset();
    rig.backend.removePortPair (0);

    DeviceLocator locator (rig.backend, rig.scheduler, { { 6, 1 }, { 6, 2 }, { 13, 1 } }, Mode::bootLoader, 2500);
    std::vector<DeviceEntry> found;
    locator.onFound = [&found] (const DeviceEntry& d) { found.push_back (d); };

    const auto started = juce::Time::getMillisecondCounterHiRes();
    bool back = false;
    pumpUntil (
        [&]
        {
            // Back in its boot loader 0.7 s later, on a port pair of its own ("Virtual MIDI 3").
            if (! back && juce::Time::getMillisecondCounterHiRes() - started > 700)
            {
                rig.addInterface (6, 1, Mode::bootLoader);
                back = true;
            }
            return ! locator.step();
        },
        10000);
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;

    ASSERT_EQ (found.size(), 1u);
    EXPECT_TRUE (found[0].id() == (DeviceId { 6, 1 }));
    EXPECT_EQ (found[0].mode, Mode::bootLoader);
    EXPECT_EQ (found[0].inputName, "Virtual MIDI 3");
    EXPECT_TRUE (locator.getMissing() == (std::vector<DeviceId> { { 6, 2 }, { 13, 1 } }));
    EXPECT_GE (tookMs, 2500.0) << "it looked for the others until the time was up";
    EXPECT_LT (tookMs, 2500.0 + 2000.0) << "and no longer than a search past it";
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
