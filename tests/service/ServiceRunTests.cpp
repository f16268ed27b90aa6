// One interface's service run, without a front end: where each path ends
// (the typed ending a window or a command line words), what the interface
// heard, and the one count of frames acknowledged.

#include "support/ScannedImage.h"
#include "service/ServiceBatch.h"
#include "support/PortFaults.h"
#include "support/SessionRig.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Mode = InterfaceMode;
using Ending = ServiceRun::Ending;
using Outcome = ServiceRun::Outcome;

/** One interface found by a search whose session has gone, as a front end hands it to a run. */
struct JobRig : SessionRig
{
    explicit JobRig (Mode mode)
        : unit (addInterface (6, 0x12345678, mode))
    {
        searchAndList();
        device = session->getDevices().at (0);
        session.reset();
    }

    /** Runs the interface's service, in a batch of its own, to its end (or
        for 30 s), calling meanwhile at every turn of the loop.
    */
    std::unique_ptr<ServiceBatch> run (bool restartFirst, bool restartAfter, const std::function<void (ServiceRun&)>& meanwhile = {})
    {
        ServicePlan plan;
        if (restartFirst)
            plan.restartFirst = Protocol::ResetType::restartBootLoader;
        plan.image = &image;
        plan.restartApplicationAfter = restartAfter;
        plan.findAgainMs = 1500;

        auto batch = std::make_unique<ServiceBatch> (backend, scheduler, std::vector<DeviceEntry> { device },
                                                     [plan] (const DeviceEntry&) { return plan; });
        batch->start();
        pumpUntil (
            [&]
            {
                if (meanwhile)
                    meanwhile (*batch->getMembers()[0].run);
                return ! batch->step();
            },
            30000);
        return batch;
    }

    InterfaceEmulator& unit;
    DeviceEntry device;
    const FirmwareImage image = imageOf (6, 1001);
    std::unique_ptr<PortGivesUp> port; // goes before the backend
};
} // namespace

TEST (ServiceRun, eachPathEndsWhereItStoppedWithTheFramesAcknowledgedCounted)
{
    using Setup = std::function<void (JobRig&)>;
    const Setup none = [] (JobRig&) {};
    const std::function<void (ServiceRun&)> leaveAlone = [] (ServiceRun&) {};
    // Its Reset's ACK lost once the update has begun (the restart after's): each such case waits the Reset's 20 s.
    const Setup loseLaterAcks = [] (JobRig& r)
    {
        auto* unit = &r.unit;
        unit->onTranscriptLine = [unit] (const InterfaceEmulator&, const InterfaceEmulator::TranscriptLine& line)
        {
            if (! line.sent && unit->getFirmwareFramesReceived() > 0)
                unit->faults.restartsBeforeItsAck = true;
        };
    };

    const struct
    {
        const char* what;
        Mode mode;
        Setup setUp;
        bool restartFirst, restartAfter;
        std::function<void (ServiceRun&)> meanwhile;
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
          [] (ServiceRun& j) { if (j.isRestarting()) j.interrupt(); }, Outcome::interrupted, Ending::interruptedInRestart, 0, 0, 0 },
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
        { "the restart's ACK lost as it leaves the bus: one search finds it in its boot loader", Mode::application,
          [] (JobRig& r) { r.unit.faults.restartsBeforeItsAck = true; }, true, false, leaveAlone, Outcome::updated,
          Ending::updated, 1001, 1001, 0 },
        { "the restart after's ACK lost: one search finds it running its application", Mode::bootLoader, loseLaterAcks, false,
          true, leaveAlone, Outcome::updated, Ending::confirmed, 1001, 1001, 0 },
        { "the restart after's ACK lost, and it is back in its boot loader", Mode::bootLoader,
          [loseLaterAcks] (JobRig& r) { loseLaterAcks (r); r.unit.faults.staysInBootLoader = true; }, false, true, leaveAlone,
          Outcome::updated, Ending::restartAfterNotAcknowledged, 1001, 1001, 0 },
        { "stopped before it began", Mode::bootLoader, none, false, false, [] (ServiceRun& j) { j.interrupt(); },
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
        const auto stopAtHeldFrame = [&rig, &c] (ServiceRun& job)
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

        // Within one program a claim is shared: one taken here that nobody else holds is this test's alone.
        bool unclaimedWhileUnderWay = false;
        const auto watchClaim = [&rig, &unclaimedWhileUnderWay] (ServiceRun& run)
        {
            if (! run.isUnderWay() || ! run.isStarted())
                return;

            const auto taken = InterfaceClaims::of (rig.backend).take (InterfaceClaims::interfaceKey (6, 0x12345678),
                                                                        InterfaceClaims::Access::exclusive);
            unclaimedWhileUnderWay = unclaimedWhileUnderWay || taken.claim.use_count() == 1;
        };

        const auto& step = c.meanwhile != nullptr ? c.meanwhile : stopAtHeldFrame;
        const auto batch = rig.run (c.restartFirst, c.restartAfter,
                                    [&] (ServiceRun& run)
                                    {
                                        watchClaim (run);
                                        step (run);
                                    });
        const auto* job = batch->getRuns().at (0);

        EXPECT_TRUE (job->isDone());
        EXPECT_EQ (job->getOutcome(), c.outcome);
        EXPECT_EQ (job->getEnding(), c.ending);
        EXPECT_EQ (job->getFramesSent(), c.framesSent);
        EXPECT_EQ ((int) rig.unit.getReceivedFirmwareFrames().size(), c.heard);

        if (c.failedFrame > 0)
        {
            EXPECT_EQ (job->getFailedFrame(), c.failedFrame);
        }

        // A restart counted without its ACK says so; one acknowledged does not.
        EXPECT_EQ (job->isAckMissing(), juce::String (c.what).contains ("ACK lost") && job->getOutcome() == Outcome::updated
                                            && (c.ending == Ending::updated || c.ending == Ending::confirmed));

        // Its claim held from its first step to its end, through every restart and search.
        EXPECT_FALSE (unclaimedWhileUnderWay);
    }
}
