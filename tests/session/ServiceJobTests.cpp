// The engine's unattended job on one interface, without a front end: where
// each path ends (the typed ending a window or a command line words), what
// the interface heard, and the one count of frames acknowledged.

#include "ScannedImage.h"
#include "session/ServiceBatch.h"
#include "support/PortFaults.h"
#include "support/SessionRig.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Mode = InterfaceMode;
using Ending = ServiceJob::Ending;
using Outcome = ServiceJob::Outcome;

/** One interface found by a search whose session has gone, as a front end hands it to a job. */
struct JobRig : SessionRig
{
    // The base rig is built first, so addInterface can already be called in the initialiser list;
    // unit refers to an emulator the base rig keeps.
    explicit JobRig (Mode mode)
        : unit (addInterface (6, 0x12345678, mode))
    {
        // The entry is copied out before the session is destroyed, because the job works from that
        // copy and the session's list goes with it. With nothing found, at (0) throws instead of
        // handing on an empty entry.
        searchAndList();
        device = session->getDevices().at (0);
        session.reset();
    }

    /** Runs the interface's job, in a batch of its own, to its end (or for
        10 s), calling meanwhile at every turn of the loop.
    */
    std::unique_ptr<ServiceBatch> run (bool restartFirst, bool restartAfter, const std::function<void (ServiceJob&)>& meanwhile = {})
    {
        // The batch's callback captures the plan by value, but the plan holds only a pointer to
        // this rig's image. The rig must therefore outlive the batch that is returned.
        ServicePlan plan;
        if (restartFirst)
            plan.restartFirst = Protocol::ResetType::restartBootLoader;
        plan.image = &image;
        plan.restartApplicationAfter = restartAfter;

        auto batch = std::make_unique<ServiceBatch> (backend, scheduler, std::vector<DeviceEntry> { device },
                                                     [plan] (const DeviceEntry&) { return plan; });
        // Short enough that the case with a 4000 ms restart misses it and ends as not found again,
        // well inside the 10 s the loop is given.
        batch->setRediscoveryTimeout (1500);
        batch->start();
        pumpUntil (
            [&]
            {
                // Called before each step, the first included. A stop given here on the first turn
                // therefore reaches the job before it has sent a frame, which the case stopped
                // before it began relies on.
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
        // A null entry selects stopAtHeldFrame below. That lambda needs the case's own rig, which
        // does not exist yet when this table is built.
        std::function<void (ServiceJob&)> meanwhile;
        Outcome outcome;
        Ending ending;
        // framesSent counts acknowledged frames and heard counts those that reached the unit, so
        // they differ by one when the last frame was refused or left unanswered. Fault positions
        // count from 0 and failedFrame from 1: nakAtFrame = 299 lets 299 frames through, and the
        // unit hears the 300th and refuses it, giving 299, 300, 300.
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
            // Both sides must agree that frame 101 is out: the job has it in flight and the unit
            // has heard it. Acting earlier could stop the job at another frame, and the counts
            // expected would no longer hold.
            if (job.getFrameInFlight() != 101 || rig.unit.getFirmwareFramesReceived() < 101 || job.isDone())
                return;

            if (c.ending == Ending::abandonedInUpdate)
            {
                // The held ACK is not released here, so frame 101 was heard but not acknowledged:
                // 100 sent, 101 heard.
                job.abandon();
            }
            else
            {
                // The stop comes before the ACK is let go. The answer then meets a job already
                // told to stop, which counts frame 101 and sends no frame 102.
                job.interrupt();
                rig.unit.releaseHeldAck();
            }
        };

        // The rig is declared in the loop body, so each case has a fresh emulator and frame counts
        // from 0.
        const auto batch = rig.run (c.restartFirst, c.restartAfter, c.meanwhile != nullptr ? c.meanwhile : stopAtHeldFrame);
        const auto& job = batch->getJobs().at (0);

        EXPECT_TRUE (job->isDone());
        EXPECT_EQ (job->getOutcome(), c.outcome);
        EXPECT_EQ (job->getEnding(), c.ending);
        EXPECT_EQ (job->getFramesSent(), c.framesSent);
        // Taken from the emulator and not from the job, so a frame sent but not acknowledged still
        // shows.
        EXPECT_EQ ((int) rig.unit.getReceivedFirmwareFrames().size(), c.heard);

        // 0 marks a case that does not end at a particular frame; its failed frame is not checked.
        if (c.failedFrame > 0)
        {
            EXPECT_EQ (job->getFailedFrame(), c.failedFrame);
        }
    }
}
