/*
 * Drives the session's firmware update against an emulated interface and checks three sides of it:
 * what the listener was told, what the emulator heard, and which reply the session still awaits. A
 * typical test sets a fault on the emulator, starts the update, lets the message loop settle and
 * then looks at the state left behind. One frame is in flight at a time, and after the last ACK a
 * run stays in a confirming state for a while before it counts as finished. Time-outs are mostly
 * fired by hand through the probe, which saves the real wait. Fault positions count from 0 over
 * all firmware frames the emulator has heard, across runs, while frame numbers in failures count
 * from 1.
 */
#include "support/FirmwareFiles.h"
#include "support/SessionRig.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{
using Mode = InterfaceEmulator::Mode;

/** Product 6 in its boot loader, Get Settings answered, a file of the given size loaded. */
struct UpdateRig : SessionRig
{
    // The emulator is added in the initialiser list, so it is there before the body searches for
    // it. The file is a temporary one of the given number of frames for product 6, the product of
    // the interface.
    explicit UpdateRig (int frames = 1001)
        : emulator (addInterface (6, 0x12345678, Mode::bootLoader)),
          file (FirmwareFiles::image (6, frames))
    {
        // The group is opened before the file is loaded, because asking for the settings drops a
        // file already loaded.
        openUpdateGroupFor (0);
        session->loadFirmwareFile (file.file);
    }

    // The same call starts and stops: used while an update runs, it is Stop.
    void start() { session->toggleUpdate(); }

    /** Frames of the file in file order. */
    std::vector<std::vector<uint8_t>> fileFrames() const
    {
        std::vector<std::vector<uint8_t>> frames;
        for (auto& m : session->getFirmwareImage())
            frames.push_back (bytesOf (m));
        return frames;
    }

    // Accumulates over every run of the test, so a second whole run of 1001 frames makes 2002
    // here. Raw bytes are returned so that the result compares directly with fileFrames().
    std::vector<std::vector<uint8_t>> framesReceived() const
    {
        std::vector<std::vector<uint8_t>> frames;
        for (auto& m : emulator.getReceivedFirmwareFrames())
            frames.push_back (bytesOf (m));
        return frames;
    }

    InterfaceEmulator& emulator;
    TempFile file;
};
} // namespace

TEST (UpdateEngine, getSettingsOnABootLoaderOpensTheGroup)
{
    SessionRig rig;
    auto& e = rig.addInterface (6, 0x12345678, Mode::bootLoader);
    rig.searchAndSelect (0);
    rig.listener.logging = true;

    rig.session->requestCommandList();
    // These checks come before the loop is pumped, while the request is out and its reply has not
    // been handled yet.
    EXPECT_EQ (rig.probe().awaited(), AwaitedReply::commandList);
    EXPECT_EQ (rig.probe().getTimerInterval (InterfaceSession::replyTimer), 500) << "the command list is awaited 500 ms";
    EXPECT_EQ (rig.probe().updatePeer().productId, 6);
    EXPECT_EQ (rig.probe().updatePeer().serialNumber, 0x12345678u);
    rig.settle();

    // The last transcript line is the unit's reply, so the request is the one before it.
    const auto& t = e.getTranscript();
    EXPECT_EQ (Protocol::commandOf (t[t.size() - 2].message), Protocol::getCommandList);
    EXPECT_TRUE (rig.probe().updateEnabled());
    EXPECT_TRUE (rig.listener.controls.available);
    EXPECT_TRUE (rig.listener.controls.available);
    EXPECT_TRUE (rig.listener.controls.replyTimeout);
    EXPECT_FALSE (rig.probe().isTimerRunning (InterfaceSession::replyTimer));
    // The destination is product 6 as 00 06, then serial number 0x12345678 in 7-bit groups,
    // highest first: shifted right by 28, 21, 14, 7 and 0 bits and masked with 0x7f, it gives 01
    // 11 51 2c 78.
    EXPECT_TRUE (rig.listener.log[0].contains (" S GetCommandList: 00 06 01 11 51 2c 78 "));
}

TEST (UpdateEngine, getSettingsOnAnApplicationGivesTheModeError)
{
    SessionRig rig;
    auto& e = rig.addInterface (13, 1, Mode::application);
    rig.searchAndSelect (0);
    // The transcript's length before the call. If it is unchanged afterwards, the session refused
    // from the mode it already knew, without asking the interface.
    const auto heard = e.getTranscript().size();

    rig.session->requestCommandList();

    // No settling is needed: the failure is reported inside the call itself.
    ASSERT_EQ (rig.listener.failures.size(), 1u);
    EXPECT_EQ (rig.listener.failures[0].kind, SessionFailure::notInBootLoader);
    EXPECT_EQ (e.getTranscript().size(), heard);
    EXPECT_EQ (rig.probe().awaited(), AwaitedReply::nothing);
}

TEST (UpdateEngine, getSettingsWithNoRowSelectedDoesNothing)
{
    SessionRig rig;
    rig.addInterface (6, 1, Mode::bootLoader);
    rig.searchAndList();
    // A request takes a transaction ID, so an unchanged counter shows that none was made. Listing
    // alone selects no row, which is the state under test.
    const auto counter = rig.probe().link().getNextTransactionId();

    rig.session->requestCommandList();

    EXPECT_EQ (rig.probe().link().getNextTransactionId(), counter);
    EXPECT_TRUE (rig.listener.failures.empty());
}

TEST (UpdateEngine, noCommandListInTimeGivesTheTimeOutAlert)
{
    SessionRig rig;
    auto& e = rig.addInterface (6, 1, Mode::bootLoader);
    rig.searchAndSelect (0);
    // Set only after the search, because an interface that was silent from the start would not
    // have been found and there would be no row to select.
    e.faults.silent = true;

    rig.session->requestCommandList();
    rig.settle();
    rig.probe().fireTimer (InterfaceSession::replyTimer);

    ASSERT_EQ (rig.listener.failures.size(), 1u);
    EXPECT_EQ (rig.listener.failures[0].kind, SessionFailure::noReply);
    EXPECT_EQ (rig.listener.failures[0].awaited, AwaitedReply::commandList);
    // 0 stands for no frame: the wait that ran out was for the command list.
    EXPECT_EQ (rig.listener.failures[0].frame, 0);
    EXPECT_EQ (rig.listener.status, UpdateStatus::cancelled);
    EXPECT_EQ (rig.probe().awaited(), AwaitedReply::nothing);
    // The group opens on the reply, not on the request, so without a reply it stays shut.
    EXPECT_FALSE (rig.probe().updateEnabled());
}

TEST (UpdateEngine, aWholeImageGoesOutFrameByFrameAgainstAcknowledgements)
{
    UpdateRig rig;
    ASSERT_TRUE (rig.probe().firmwareLoaded());
    // Compared after the run, to show that the 1001 frames go out with the IDs in the file and
    // draw none from the link's counter.
    const auto counter = rig.probe().link().getNextTransactionId();

    rig.start();
    // Start takes effect within the call: the state, the status and the timer are all set before
    // any message is pumped.
    EXPECT_TRUE (rig.probe().updateRunning());
    EXPECT_EQ (rig.listener.status, UpdateStatus::inProgress);
    EXPECT_TRUE (rig.listener.controls.running);
    EXPECT_EQ (rig.probe().getTimerInterval (InterfaceSession::replyTimer), 1000) << "each frame's ACK is awaited 1000 ms";
    // Carries the run past its confirmation as well. With settle() alone it would stand at
    // confirming, its status still in progress.
    rig.settleToTheEnd();

    EXPECT_EQ (rig.framesReceived(), rig.fileFrames()) << "exactly the file's frames, in order, once each";
    EXPECT_EQ (rig.listener.status, UpdateStatus::finished);
    EXPECT_FALSE (rig.listener.controls.running);
    EXPECT_FALSE (rig.probe().updateRunning());
    // One past the last frame's index, which is 1000, so the index equals the count once all are
    // acknowledged.
    EXPECT_EQ (rig.probe().updateIndex(), 1001);
    EXPECT_EQ (rig.listener.progressIndex, 1001);
    EXPECT_EQ (rig.listener.progressCount, 1001);
    EXPECT_EQ (rig.probe().link().getNextTransactionId(), counter) << "firmware frames take no transaction ID";
    EXPECT_TRUE (rig.probe().firmwareLoaded());
    EXPECT_FALSE (rig.probe().isTimerRunning (InterfaceSession::replyTimer));
    EXPECT_TRUE (rig.listener.failures.empty());

    // What happened, as a command line hears it: each frame acknowledged once, in order, then the end.
    std::vector<int> everyFrame (1001);
    // The listener is told frame numbers from 1, so the list expected is 1 to 1001 and not 0 to
    // 1000.
    std::iota (everyFrame.begin(), everyFrame.end(), 1);
    EXPECT_EQ (rig.listener.framesAcknowledged, everyFrame);
    EXPECT_EQ (rig.listener.updatesFinished, 1);
    EXPECT_EQ (rig.listener.updatesAvailable, 1) << "Get Settings was answered once";

    const std::vector<UpdateStatus> reported { UpdateStatus::inProgress, UpdateStatus::finished };
    // Only the last two are compared, because opening the group and loading the file may have
    // reported statuses before the start.
    EXPECT_EQ (std::vector<UpdateStatus> (rig.listener.statuses.end() - 2, rig.listener.statuses.end()), reported)
        << "a finished update is never reported cancelled on the way";

    // It can be sent again, from frame 0.
    rig.start();
    rig.settleToTheEnd();
    EXPECT_EQ (rig.framesReceived().size(), 2002u);
    EXPECT_EQ (rig.listener.status, UpdateStatus::finished);

    // Another file, taken or refused, starts from no status and an empty bar:
    // the finished update was another file's.
    TempFile larger (FirmwareFiles::image (6, 3000));
    TempFile refused (FirmwareFiles::image (6, 10));

    // The first pass leaves the larger file loaded, so the second pass sends 3000 frames before it
    // offers the refused one. Its ASSERT thereby also shows that the larger file was taken.
    for (auto* next : { &larger, &refused })
    {
        rig.start();
        rig.settleToTheEnd();
        ASSERT_EQ (rig.listener.status, UpdateStatus::finished);

        rig.session->loadFirmwareFile (next->file);

        // Both the reported status and the run's own index go back, so that the next file does not
        // seem to be already sent.
        EXPECT_EQ (rig.listener.status, UpdateStatus::none);
        EXPECT_EQ (rig.listener.progressIndex, 0);
        EXPECT_EQ (rig.probe().updateIndex(), 0);
    }
}

TEST (UpdateEngine, startUpdateWithoutAFileDoesNothingAndWithOneSendsFrameZeroFirst)
{
    SessionRig rig;
    auto& e = rig.addInterface (6, 1, Mode::bootLoader);
    rig.openUpdateGroupFor (0);
    // From here on frame 0 gets no answer, so the transcript stops growing right after it and its
    // last line is the frame to compare.
    e.faults.silent = true;
    const auto heard = e.getTranscript().size();

    // The group is open but no file is loaded, so the call must neither start a run nor send
    // anything.
    rig.session->toggleUpdate();
    EXPECT_FALSE (rig.probe().updateRunning());
    EXPECT_EQ (e.getTranscript().size(), heard);

    TempFile file (FirmwareFiles::image (1, 1001));
    // The file is for product 1 while the interface is product 6. The peer is set by hand to match
    // the file, and this must happen before loading.
    rig.probe().setUpdatePeer ({ 1, 0x12345678 });
    rig.session->loadFirmwareFile (file.file);
    rig.session->toggleUpdate();

    ASSERT_EQ (e.getTranscript().size(), heard + 1);
    EXPECT_EQ (bytesOf (e.getTranscript().back().message), bytesOf (rig.probe().image()[0]));
    // The frame stays unanswered, so its time-out would still be running at the end of the test.
    rig.probe().stopTimer (InterfaceSession::replyTimer);
}

TEST (UpdateEngine, aNegativeAckEndsTheUpdateWithTheAckError)
{
    UpdateRig rig;
    // Counted from 0, so 500 frames are acknowledged and the refused one is number 501. The
    // emulator has heard 501.
    rig.emulator.faults.nakAtFrame = 500;

    rig.start();
    rig.settleToTheEnd();

    ASSERT_EQ (rig.listener.failures.size(), 1u);
    EXPECT_EQ (rig.listener.failures[0].kind, SessionFailure::frameRefused);
    EXPECT_EQ (rig.listener.failures[0].frame, 501);
    EXPECT_EQ (rig.listener.framesAcknowledged.size(), 500u) << "the refused frame is not among them";
    EXPECT_EQ (rig.listener.updatesFinished, 0);
    EXPECT_EQ (rig.listener.status, UpdateStatus::cancelled);
    EXPECT_EQ (rig.framesReceived().size(), 501u);
    EXPECT_FALSE (rig.probe().updateRunning());
    EXPECT_FALSE (rig.probe().isTimerRunning (InterfaceSession::replyTimer));
    // A refusal ends the run but keeps the file, so the update can be started again without
    // loading it anew.
    EXPECT_TRUE (rig.probe().firmwareLoaded());
}

TEST (UpdateEngine, aSilentInterfaceGivesTheTimeOutAfterTheFrameInFlight)
{
    UpdateRig rig;
    rig.emulator.faults.silentAtFrame = 10;

    rig.start();
    rig.settle();
    // Frames 0 to 9 were answered and frame 10 was heard without an answer, which makes 11.
    EXPECT_EQ (rig.framesReceived().size(), 11u);
    EXPECT_TRUE (rig.probe().isTimerRunning (InterfaceSession::replyTimer));
    EXPECT_TRUE (rig.listener.failures.empty());

    // Stands in for the real second of waiting; the checks above have shown that the timer was in
    // fact running.
    rig.probe().fireTimer (InterfaceSession::replyTimer);

    ASSERT_EQ (rig.listener.failures.size(), 1u);
    EXPECT_EQ (rig.listener.failures[0].kind, SessionFailure::noReply);
    EXPECT_EQ (rig.listener.status, UpdateStatus::cancelled);
    EXPECT_FALSE (rig.probe().updateRunning());
    EXPECT_EQ (rig.probe().awaited(), AwaitedReply::nothing);
    EXPECT_FALSE (rig.probe().isTimerRunning (InterfaceSession::replyTimer));
}

TEST (UpdateEngine, theRealFrameTimeOutFiresAfterASecond)
{
    UpdateRig rig;
    rig.emulator.faults.silentAtFrame = 0;

    rig.start();
    // The one test here that lets a frame's time-out run by the clock. The limit of 3000 ms leaves
    // room above the 1000 ms the timer is set to.
    ASSERT_TRUE (pumpUntil ([&] { return ! rig.listener.failures.empty(); }, 3000));
    EXPECT_EQ (rig.listener.failures[0].kind, SessionFailure::noReply);
}

TEST (UpdateEngine, stopUpdateWithAFrameInFlightThenItsLateReplyRaisesNoAlert)
{
    for (bool negative : { false, true })
    {
        SCOPED_TRACE (negative ? "late negative ACK" : "late ACK");
        UpdateRig rig;
        // The delay keeps frame 0 in flight across the second toggle, so the stop meets an
        // unanswered frame.
        rig.emulator.faults.replyDelayMs = 30;
        if (negative)
            rig.emulator.faults.nakAtFrame = 0;

        rig.start();
        rig.session->toggleUpdate(); // Stop Update

        EXPECT_EQ (rig.listener.status, UpdateStatus::cancelled);
        EXPECT_FALSE (rig.listener.controls.running);
        // Stop ends the run but not the wait. The reply still to come has to be matched to the
        // stopped frame, or a later request could take it for its own answer.
        EXPECT_EQ (rig.probe().awaited(), AwaitedReply::firmwareAck);
        EXPECT_TRUE (rig.probe().isTimerRunning (InterfaceSession::replyTimer));

        rig.settle();

        // The negative reply raises no alert either: the run it would have failed had already been
        // stopped.
        EXPECT_TRUE (rig.listener.failures.empty());
        EXPECT_EQ (rig.probe().awaited(), AwaitedReply::nothing);
        EXPECT_FALSE (rig.probe().isTimerRunning (InterfaceSession::replyTimer));
        // The late ACK must not send frame 1, although in a running update an ACK is what brings
        // out the next frame.
        EXPECT_EQ (rig.framesReceived().size(), 1u);
    }
}

TEST (UpdateEngine, anAckNamingAnotherCommandStillCounts)
{
    UpdateRig rig;
    // The ACK's data names Get Settings instead of the firmware command. With the same name in
    // each ACK from the first frame on, the run still goes through.
    rig.emulator.faults.ackCommandOverride = Protocol::getCommandList;

    rig.start();
    rig.settleToTheEnd();

    EXPECT_EQ (rig.listener.status, UpdateStatus::finished);
}

TEST (UpdateEngine, otherFramesDuringAnUpdateAreIgnored)
{
    UpdateRig rig;
    // Frames 0 to 2 are answered and frame 3 is not, which leaves a run waiting at index 3 while
    // foreign frames are delivered.
    rig.emulator.faults.silentAtFrame = 3;
    rig.start();
    rig.settle();

    // Delivered on the interface's own pair and made by its own emulator, so the port and the
    // sender are right and only the kind of frame or its length is wrong.
    const auto pair = rig.emulator.getPortPairs()[0];
    rig.backend.deliver (pair, rig.emulator.makeFrame (Protocol::retDevice, { 0, 2, 0, 0 }, 0));
    rig.backend.deliver (pair, rig.emulator.makeFrame (Protocol::retCommandList, { 1, 2, 3, 4 }, 0));
    rig.backend.deliver (pair, rig.emulator.makeFrame (Protocol::ack, { 0x40, 0x40 }, 0)); // 2 data bytes
    rig.settle();

    EXPECT_TRUE (rig.probe().updateRunning());
    EXPECT_EQ (rig.probe().updateIndex(), 3);
    EXPECT_EQ (rig.probe().awaited(), AwaitedReply::firmwareAck);
    EXPECT_TRUE (rig.probe().isTimerRunning (InterfaceSession::replyTimer));
    // The device reply adds no second entry: replies to a search do not change the list while an
    // update runs.
    EXPECT_EQ (rig.session->getDevices().size(), 1u);
    rig.probe().stopTimer (InterfaceSession::replyTimer);
}

TEST (UpdateEngine, singleStepPausesOnEachAckAndStepFinishesAfterTheLastFrame)
{
    // A count of its own, so the steps add up as 1 frame from Start and 1002 from Step, 1003 in
    // all.
    UpdateRig rig (1003);
    rig.session->setSingleStep (true);

    rig.start();
    rig.settle();
    EXPECT_EQ (rig.framesReceived().size(), 1u);
    EXPECT_EQ (rig.probe().awaited(), AwaitedReply::nothing) << "paused";
    EXPECT_FALSE (rig.probe().isTimerRunning (InterfaceSession::replyTimer)) << "nothing is awaited while paused";
    EXPECT_TRUE (rig.probe().updateRunning());

    for (int i = 1; i < 1003; ++i)
    {
        rig.session->stepUpdate();
        // Between the step and its ACK the Single Step switch is locked; it opens again once the
        // frame is answered and the run is paused.
        EXPECT_FALSE (rig.listener.controls.singleStepChangeable);
        rig.settle();
        EXPECT_TRUE (rig.listener.controls.singleStepChangeable);
    }

    EXPECT_EQ (rig.framesReceived(), rig.fileFrames());
    // All 1003 frames are acknowledged, yet the run is still paused as after any other frame. It
    // takes one more step to leave the pause.
    EXPECT_TRUE (rig.probe().updateRunning());

    // With no frame left, this step moves the run on to its confirmation, during which an extra
    // ACK would still be noticed.
    rig.session->stepUpdate();
    EXPECT_EQ (rig.listener.status, UpdateStatus::inProgress) << "confirming: nothing more may be heard";
    EXPECT_TRUE (rig.probe().passConfirmation());
    EXPECT_EQ (rig.listener.status, UpdateStatus::finished);
    EXPECT_FALSE (rig.probe().updateRunning());
}

TEST (UpdateEngine, stepSendsNothingWhileAFrameIsUnanswered)
{
    UpdateRig rig;
    // Held and not silent, so the same frame can be answered later and the pause after its ACK
    // checked.
    rig.emulator.faults.holdAckAtFrame = 0;
    rig.session->setSingleStep (true);
    rig.session->setReplyTimeoutEnabled (false);

    rig.start();
    // Start already has frame 0 in flight, so neither step may send anything or be remembered:
    // after the ACK the run pauses and waits for a new step.
    rig.session->stepUpdate();
    rig.session->stepUpdate();
    EXPECT_EQ (rig.framesReceived().size(), 1u) << "one frame in flight at most";
    EXPECT_FALSE (rig.probe().isTimerRunning (InterfaceSession::replyTimer)) << "no time-out with Enable Timeout off";

    rig.emulator.releaseHeldAck();
    rig.settle();
    EXPECT_EQ (rig.probe().awaited(), AwaitedReply::nothing) << "paused after the ACK";

    rig.session->stepUpdate();
    EXPECT_EQ (rig.framesReceived().size(), 2u);
    // The step moved the index from 0 to 1 as it sent frame 1, so while a frame is out the index
    // is that frame's.
    EXPECT_EQ (rig.probe().updateIndex(), 1);
    rig.settle();
}

TEST (UpdateEngine, startRightAfterStopWaitsForTheStoppedFramesLateAck)
{
    // Start, Stop and Start again while frame 0 is unanswered: its late ACK
    // belongs to the stopped run, so the new run's frame 0 follows it, and
    // each later frame waits for the ACK of the one before.
    UpdateRig rig;
    rig.emulator.faults.holdAckAtFrame = 0;
    // The stopped run's frame 0 is the emulator's number 0 and the new run's frames are its
    // numbers 1 to 1001, so this refuses the new run's last. Had an ACK been credited to the wrong
    // frame, the run would be one answer ahead and miss the refusal.
    rig.emulator.faults.nakAtFrame = 1001; // the new run's last frame, counting both runs

    rig.start();
    rig.session->toggleUpdate(); // Stop Update
    // The run counts as running at once, in its state, status and buttons, though its first frame
    // has to wait.
    rig.start();

    EXPECT_TRUE (rig.probe().updateRunning());
    EXPECT_EQ (rig.listener.status, UpdateStatus::inProgress);
    EXPECT_TRUE (rig.listener.controls.running);
    EXPECT_EQ (rig.framesReceived().size(), 1u) << "nothing more goes out before the ACK";
    EXPECT_TRUE (rig.probe().isTimerRunning (InterfaceSession::replyTimer)) << "the stopped frame's time-out still runs";

    ASSERT_TRUE (rig.emulator.releaseHeldAck());
    rig.settleToTheEnd();

    // 1 + 1001 frames, never two unanswered: the emulator saw each frame after
    // it had answered the one before.
    const auto& t = rig.emulator.getTranscript();
    // unanswered rises with each firmware frame heard and falls with each ACK sent; worst keeps
    // its highest value. Strict alternation goes 1, 0, 1, 0, so worst stays 1, while a frame sent
    // too early would make it 2.
    int unanswered = 0, worst = 0;
    for (auto& line : t)
    {
        const auto* bytes = line.message.getRawData();
        // The command is read at a fixed offset, so messages that are not well-formed frames are
        // passed over before their bytes are looked at.
        if (! Protocol::isWellFormedFrame (bytes, line.message.getRawDataSize()))
            continue;
        const auto command = Protocol::read14 (bytes + 14);
        if (! line.sent && command == 0x2040)
            worst = std::max (worst, ++unanswered);
        else if (line.sent && command == Protocol::ack)
            --unanswered;
    }
    EXPECT_EQ (worst, 1);
    // One frame of the stopped run and 1001 of the new one.
    EXPECT_EQ (rig.framesReceived().size(), 1002u);

    // The refusal of the very last frame is seen, not a finished update.
    ASSERT_EQ (rig.listener.failures.size(), 1u);
    EXPECT_EQ (rig.listener.failures[0].kind, SessionFailure::frameRefused);
    EXPECT_EQ (rig.listener.status, UpdateStatus::cancelled);
    EXPECT_FALSE (rig.probe().updateRunning());
}

TEST (UpdateEngine, startRightAfterStopEndsInTheTimeOutWhenTheStoppedFrameIsNeverAnswered)
{
    UpdateRig rig;
    rig.emulator.faults.holdAckAtFrame = 0;

    rig.start();
    rig.session->toggleUpdate(); // Stop Update
    rig.start();
    ASSERT_EQ (rig.framesReceived().size(), 1u);

    // The timer belongs to the stopped frame, but the new run depends on it: without that answer
    // it cannot begin, so it fails too.
    rig.probe().fireTimer (InterfaceSession::replyTimer);

    ASSERT_EQ (rig.listener.failures.size(), 1u);
    EXPECT_EQ (rig.listener.failures[0].kind, SessionFailure::noReply);
    EXPECT_FALSE (rig.probe().updateRunning());
    EXPECT_EQ (rig.probe().awaited(), AwaitedReply::nothing);
    EXPECT_EQ (rig.framesReceived().size(), 1u) << "the waiting run sent nothing";

    // The ACK after the time-out is ignored; a new Start sends frame 0 at once.
    rig.emulator.releaseHeldAck();
    rig.settleToTheEnd();
    EXPECT_FALSE (rig.probe().updateRunning());
    // Nothing is awaited any more, so this run need not wait. The total becomes 1 + 1001 = 1002,
    // which also shows that the failed run added none.
    rig.start();
    rig.settleToTheEnd();
    EXPECT_EQ (rig.framesReceived().size(), 1002u);
    EXPECT_EQ (rig.listener.status, UpdateStatus::finished);
}

TEST (UpdateEngine, stopWhileStartWaitsLeavesTheStoppedFrameAwaited)
{
    UpdateRig rig;
    rig.emulator.faults.holdAckAtFrame = 0;

    rig.start();
    rig.session->toggleUpdate(); // Stop
    rig.start(); // waits
    // Cancels the run that was only waiting. The wait for the stopped frame's ACK is older than
    // that run and has to survive it.
    rig.session->toggleUpdate(); // Stop again

    EXPECT_FALSE (rig.probe().updateRunning());
    EXPECT_EQ (rig.listener.status, UpdateStatus::cancelled);
    EXPECT_EQ (rig.probe().awaited(), AwaitedReply::firmwareAck);

    rig.emulator.releaseHeldAck();
    rig.settle();
    // The ACK would have released the waiting run's frame 0, had that run not been stopped.
    EXPECT_EQ (rig.framesReceived().size(), 1u) << "the late ACK sends nothing once stopped";
    EXPECT_EQ (rig.probe().awaited(), AwaitedReply::nothing);
    EXPECT_FALSE (rig.probe().isTimerRunning (InterfaceSession::replyTimer));
    EXPECT_TRUE (rig.listener.failures.empty());
}

TEST (UpdateEngine, aTimeOutCallWithNothingAwaitedEndsNothingAndReportsNothing)
{
    // Paused by Single Step: an update runs and no reply is awaited.
    UpdateRig rig;
    rig.session->setSingleStep (true);
    rig.start();
    rig.settle();
    ASSERT_EQ (rig.probe().awaited(), AwaitedReply::nothing);

    // As if a timer call had come in after its reply was already handled. What decides is whether
    // a reply is awaited, not that the timer fired.
    rig.probe().fireTimer (InterfaceSession::replyTimer);

    EXPECT_TRUE (rig.listener.failures.empty());
    EXPECT_TRUE (rig.probe().updateRunning()) << "the paused update is not cancelled";
    EXPECT_EQ (rig.listener.status, UpdateStatus::inProgress);
    // The run is still usable: the next step sends the second frame.
    rig.session->stepUpdate();
    rig.settle();
    EXPECT_EQ (rig.framesReceived().size(), 2u);
}

TEST (UpdateEngine, singleStepSwitchedOffWhilePausedGoesOnToTheEnd)
{
    UpdateRig rig;
    rig.session->setSingleStep (true);

    rig.start();
    // Returns although the run is not over, because in a pause nothing is in flight and no timer
    // runs.
    rig.settleToTheEnd();
    ASSERT_EQ (rig.framesReceived().size(), 1u);
    ASSERT_EQ (rig.probe().awaited(), AwaitedReply::nothing) << "paused between frames";

    // The switch itself resumes the run; no step or new start is needed.
    rig.session->setSingleStep (false);
    rig.settleToTheEnd();

    EXPECT_EQ (rig.framesReceived(), rig.fileFrames());
    EXPECT_EQ (rig.listener.status, UpdateStatus::finished);
    EXPECT_FALSE (rig.probe().updateRunning());

    // Switched off while a frame is in flight, it changes nothing but the pause to come.
    rig.session->setSingleStep (true);
    // The first run used the emulator's numbers 0 to 1000, so the second run's frame 0 is number
    // 1001 and its frame 3 is number 1004.
    rig.emulator.faults.holdAckAtFrame = 1001 + 3;
    rig.start();
    rig.settleToTheEnd();

    // Start sent frame 0, so these steps send frames 1, 2 and 3. The ACK of the third is held.
    for (int frame = 1; frame <= 3; ++frame)
    {
        rig.session->stepUpdate();
        rig.settleToTheEnd();
    }

    ASSERT_EQ (rig.probe().awaited(), AwaitedReply::firmwareAck) << "frame 3, sent by Step, is held";
    rig.session->setSingleStep (false); // refused: the frame sent by Step is unanswered
    EXPECT_TRUE (rig.listener.controls.singleStep);
    rig.emulator.releaseHeldAck();
    rig.settleToTheEnd();
    // The index moves on when the next frame is sent, not when the ACK comes, so in the pause it
    // still reads 3. It also shows that the refused switch was not applied later.
    EXPECT_EQ (rig.probe().updateIndex(), 3) << "paused after the held frame's ACK";
    // The same call as before, now accepted because the frame sent by Step has been answered.
    rig.session->setSingleStep (false);
    rig.settleToTheEnd();
    EXPECT_EQ (rig.listener.status, UpdateStatus::finished);
}

TEST (UpdateEngine, aRestartRightAfterStopWaitsForTheStoppedFramesAckAndIsNotTakenForIt)
{
    for (bool ackComes : { true, false })
    {
        SCOPED_TRACE (ackComes ? "the stopped frame's ACK comes" : "the stopped frame is never answered");
        UpdateRig rig;
        rig.emulator.faults.holdAckAtFrame = 10;
        // The unit is back at once after its Reset, so its mode can be checked without waiting for
        // a restart.
        rig.emulator.faults.restartMs = 0.0;

        rig.start();
        rig.settle();
        ASSERT_EQ (rig.framesReceived().size(), 11u);
        rig.session->toggleUpdate(); // Stop Update, frame 10 in flight
        // Sent while frame 10 is unanswered. The Reset is also answered by an ACK, so if it went
        // out now, the late ACK of frame 10 could pass for its answer.
        rig.session->sendDeviceCommand (Protocol::ResetType::restartBootLoader);

        auto resetsHeard = [&]
        {
            int n = 0;
            // Only valid frames the unit heard are counted, since the command is read from the
            // message.
            for (auto& line : rig.emulator.getTranscript())
                n += ! line.sent && Protocol::isValidFrame (line.message) && Protocol::commandOf (line.message) == Protocol::reset;
            return n;
        };

        EXPECT_EQ (resetsHeard(), 0) << "the Reset waits: one request in flight at most";
        EXPECT_TRUE (rig.session->getDevices().empty()) << "the list empties at once, as ever";
        EXPECT_TRUE (rig.session->isRestartPending());

        // Both ways out of the wait have to release the Reset: the ACK, or the time-out of a frame
        // that is not answered.
        if (ackComes)
            ASSERT_TRUE (rig.emulator.releaseHeldAck());
        else
            rig.probe().fireTimer (InterfaceSession::replyTimer);

        rig.settle();
        // Exactly one, so it is neither lost in the wait nor sent again by the second way out.
        EXPECT_EQ (resetsHeard(), 1);
        EXPECT_EQ (rig.probe().awaited(), AwaitedReply::nothing) << "the Reset's own ACK ended its wait";
        EXPECT_FALSE (rig.session->isRestartPending());
        // The stopped frame's time-out serves only to let the Reset go and is not reported, as the
        // user had already ended that update.
        EXPECT_TRUE (rig.listener.failures.empty()) << "neither 'Restart failed' nor a time-out";
        EXPECT_EQ (rig.emulator.getMode(), Mode::bootLoader);
    }
}

TEST (UpdateEngine, aRestartAfterStopWithTheTimeOutOffWaitsNoLongerThanAFrame)
{
    UpdateRig rig;
    rig.emulator.faults.holdAckAtFrame = 0;
    rig.session->setReplyTimeoutEnabled (false);

    rig.start();
    rig.session->toggleUpdate();
    // With the setting off, the frame had no timer, so nothing would end its wait if the ACK did
    // not come.
    ASSERT_FALSE (rig.probe().isTimerRunning (InterfaceSession::replyTimer));

    rig.session->sendDeviceCommand (Protocol::ResetType::restartApplication);
    // The restart starts a timer of its own despite the setting, so the Reset is held back for one
    // frame's time at most.
    EXPECT_EQ (rig.probe().getTimerInterval (InterfaceSession::replyTimer), InterfaceSession::frameAckTimeoutMs);
    rig.probe().stopTimer (InterfaceSession::replyTimer);
}

TEST (UpdateEngine, aStartAfterStopWaitsForTheStoppedFrameAFrameAtMostWhateverTheSetting)
{
    // With the time-out off, the stopped frame's wait has no end of its own:
    // the new run would wait for ever. It waits a frame's time; then, the
    // interface silent, the run ends in the time-out, which names no frame
    // (this run sent none).
    for (const bool timeout : { false, true })
    {
        SCOPED_TRACE (timeout ? "time-out on" : "time-out off");
        UpdateRig rig;
        rig.emulator.faults.holdAckAtFrame = 0;
        rig.session->setReplyTimeoutEnabled (timeout);

        rig.start();
        rig.session->toggleUpdate(); // Stop, frame 1 unanswered
        // With the setting off, this call has to start the timer itself; with it on, the stopped
        // frame's timer is there already. The interval is the same in both cases.
        rig.start();
        ASSERT_EQ (rig.framesReceived().size(), 1u);
        EXPECT_EQ (rig.probe().getTimerInterval (InterfaceSession::replyTimer), InterfaceSession::frameAckTimeoutMs);

        rig.probe().fireTimer (InterfaceSession::replyTimer);

        ASSERT_EQ (rig.listener.failures.size(), 1u);
        EXPECT_EQ (rig.listener.failures[0].kind, SessionFailure::noReply);
        EXPECT_EQ (rig.listener.failures[0].frame, 0) << "no frame of this run went unanswered";
        EXPECT_FALSE (rig.probe().updateRunning());
        EXPECT_EQ (rig.framesReceived().size(), 1u);
        // The ACK comes after the run has failed and must be absorbed without effect, whichever
        // the setting.
        rig.emulator.releaseHeldAck();
        rig.settle();
    }
}

TEST (UpdateEngine, duplicatedAcksNeverEndAnUpdateAsFinishedWhateverTheUnitEchoes)
{
    // Every firmware ACK delivered twice (a MIDI merger, a loop), from units
    // that echo the frame's transaction ID and command, a constant, or zero;
    // the last frame refused, or none. Fennick cannot tell which ACKs were
    // the unit's answers: the update ends as unclear, never as finished, and
    // never names a refused frame it cannot know.
    struct Unit
    {
        const char* what;
        int transaction, command; // -1: echoes the frame's
    };

    // The value -1 leaves the emulator's echo as it is, and any other value goes into each ACK.
    // Together the three cover ACKs that tell frames apart, ACKs that do not, and ACKs that do so
    // only by command.
    const Unit units[] = { { "echoes both", -1, -1 }, { "constant 0 in both", 0, 0 }, { "constant 0x1234, echoes the command", 0x1234, -1 } };

    for (const auto& unit : units)
        for (const int refusedAt : { -1, 1000 })
        {
            SCOPED_TRACE (juce::String (unit.what) + (refusedAt < 0 ? ", every frame taken" : ", the last frame refused"));
            UpdateRig rig;
            rig.emulator.faults.ackTransactionOverride = unit.transaction;
            rig.emulator.faults.firmwareAckCommand = unit.command;
            rig.emulator.faults.duplicateAcks = true;
            rig.emulator.faults.nakAtFrame = refusedAt;
            rig.start();
            // Waits for the run to stop in whatever way, because the ending is what is being
            // tested.
            ASSERT_TRUE (pumpUntil ([&] { return ! rig.probe().updateRunning(); }));
            rig.settle();

            EXPECT_EQ (rig.listener.updatesFinished, 0);
            EXPECT_NE (rig.listener.status, UpdateStatus::finished);
            ASSERT_EQ (rig.listener.failures.size(), 1u);
            EXPECT_EQ (rig.listener.failures[0].kind, SessionFailure::repliesUnclear);
            EXPECT_EQ (rig.listener.failures[0].frame, 0) << "no frame number it cannot know";
            // Compared as a beginning of the file, because a run that finds its replies unclear
            // may stop before the last frame.
            const auto heard = rig.framesReceived();
            EXPECT_TRUE (std::equal (heard.begin(), heard.end(), rig.fileFrames().begin())) << "frames in file order, never one twice";
        }
}

TEST (UpdateEngine, aUnitWhoseAcksCarryAConstantIsUpdated)
{
    // Units that answer each frame once with status 0, whatever their ACKs
    // carry: a constant 0 matches a first frame numbered 0 by coincidence,
    // and must not be taken for an echo that later frames then break.
    struct Unit
    {
        const char* what;
        int transaction, command; // -1: echoes the frame's
    };

    const Unit units[] = {
        { "transaction 0, command 0", 0, 0 },
        { "transaction 0, the frame's command", 0, -1 },
        { "the frame's transaction, command 0", -1, 0 },
        { "transaction 5, command 0x2041", 5, 0x2041 },
        { "echoes both", -1, -1 },
    };

    for (const auto& unit : units)
    {
        SCOPED_TRACE (unit.what);
        UpdateRig rig (1100); // numbered from 0, as such files are
        // The ground the cases stand on: only with a first frame numbered 0 does a constant 0 look
        // like an echo. With another number the first two cases would test nothing special.
        ASSERT_EQ (Protocol::transactionIdOf (rig.probe().image()[0]), 0);
        rig.emulator.faults.ackTransactionOverride = unit.transaction;
        rig.emulator.faults.firmwareAckCommand = unit.command;
        rig.start();
        ASSERT_TRUE (pumpUntil ([&] { return ! rig.probe().updateRunning(); }));

        // Frame 1 already carries another number than the constant 0. Had the first ACK been taken
        // as proof of an echo, the second would have broken the run.
        EXPECT_EQ (rig.listener.status, UpdateStatus::finished);
        EXPECT_EQ (rig.listener.updatesFinished, 1);
        EXPECT_TRUE (rig.listener.failures.empty());
        EXPECT_EQ (rig.framesReceived(), rig.fileFrames());
    }
}

TEST (UpdateEngine, anAckThatComesAfterTheLastFrameWasAnsweredMakesItUnclear)
{
    // A unit that echoes nothing: a duplicate of one ACK in the middle lets
    // the update run one frame ahead of the unit; the unit's own last ACK
    // then comes after the tool had every answer it waited for.
    UpdateRig rig (1001);
    rig.emulator.faults.ackTransactionOverride = 0;
    rig.emulator.faults.firmwareAckCommand = 0;
    rig.emulator.faults.holdAckAtFrame = 1000; // the unit's last ACK, held until the tool is done
    rig.start();
    ASSERT_TRUE (pumpUntil ([&] { return rig.framesReceived().size() == 1001u; }));
    // All 1001 frames are out and the last is unanswered, so the run is still sending when the
    // extra ACK is delivered.
    rig.settle();

    // One ACK more, as from a duplicate earlier on: the tool takes it for frame 1001's.
    ASSERT_EQ (rig.probe().session.getUpdateRun().getState(), UpdateRun::State::sending);
    const auto pair = rig.emulator.getPortPairs()[0];
    // Built with the same zeros the overrides put into the unit's own ACKs, so nothing in it tells
    // the two apart.
    rig.backend.deliver (pair, rig.emulator.makeFrame (Protocol::ack, { 0, 0, 0 }, 0));
    rig.settle();
    EXPECT_EQ (rig.probe().session.getUpdateRun().getState(), UpdateRun::State::confirming);
    EXPECT_EQ (rig.listener.status, UpdateStatus::inProgress) << "not finished while an ACK more may come";

    // The second ACK for the last frame arrives while the run is confirming. It is the one sign
    // that an earlier answer was not the unit's own, and it turns the ending from finished to
    // unclear.
    rig.emulator.releaseHeldAck(); // the unit's own answer to frame 1001
    rig.settle();

    EXPECT_EQ (rig.listener.updatesFinished, 0);
    ASSERT_EQ (rig.listener.failures.size(), 1u);
    EXPECT_EQ (rig.listener.failures[0].kind, SessionFailure::repliesUnclear);
    EXPECT_EQ (rig.listener.status, UpdateStatus::cancelled);
    EXPECT_EQ (rig.probe().awaited(), AwaitedReply::nothing);
    EXPECT_FALSE (rig.probe().isTimerRunning (InterfaceSession::replyTimer));
}

TEST (UpdateEngine, theConfirmationWindowFollowsTheUnitsSlowestAnswer)
{
    // One answer, frame 501's, comes 60 ms late; the others at once.
    UpdateRig rig (1001);
    // Position 500, counted from 0, is frame 501; settle() returns with that frame held and the
    // run waiting.
    rig.emulator.faults.holdAckAtFrame = 500;
    rig.start();
    rig.settle();
    // The sleep is the answer's delay as the session measures it, from the sending of the frame to
    // the ACK released after it.
    juce::Thread::sleep (60);
    rig.emulator.releaseHeldAck();
    ASSERT_TRUE (pumpUntil ([&] { return rig.probe().session.getUpdateRun().getState() == UpdateRun::State::confirming; }));
    // The reply timer serves the confirmation too, so its interval is the window. At 60 ms for the
    // slowest answer it must be at least confirmationWaitFactor times 60, and no more than the
    // maximum.
    const auto window = rig.probe().getTimerInterval (InterfaceSession::replyTimer);
    EXPECT_GE (window, InterfaceSession::confirmationWaitFactor * 60);
    EXPECT_LE (window, InterfaceSession::confirmationMaximumMs);
    rig.probe().passConfirmation();
    EXPECT_EQ (rig.listener.status, UpdateStatus::finished);

    // Stop while it confirms: not finished, and nothing left awaited.
    rig.emulator.faults.holdAckAtFrame = -1;
    // A second run of the same file, taken only as far as confirming by settle(), so that the stop
    // falls inside the window.
    rig.start();
    rig.settle();
    ASSERT_EQ (rig.probe().session.getUpdateRun().getState(), UpdateRun::State::confirming);
    rig.session->toggleUpdate();
    EXPECT_EQ (rig.listener.status, UpdateStatus::cancelled);
    // The 1 is the first run's: a run stopped in its confirmation is not counted, though all its
    // frames were acknowledged.
    EXPECT_EQ (rig.listener.updatesFinished, 1);
    EXPECT_EQ (rig.probe().awaited(), AwaitedReply::nothing);
    EXPECT_FALSE (rig.probe().isTimerRunning (InterfaceSession::replyTimer));
}

TEST (UpdateEngine, anInterfaceThatEchoesNeitherIsTakenAtItsWord)
{
    // An ACK naming another command (not the Reset) and another transaction
    // ID from the first frame on: nothing to hold it to, every ACK counts.
    UpdateRig rig;
    rig.emulator.faults.ackCommandOverride = 0x2041;
    rig.start();
    // Nothing passes the confirmation by hand here, so the loop is pumped until the window has
    // closed by itself and the run is reported finished.
    ASSERT_TRUE (pumpUntil ([&] { return rig.listener.updatesFinished == 1; }));
    EXPECT_EQ (rig.framesReceived(), rig.fileFrames());
    EXPECT_TRUE (rig.listener.failures.empty());
}

TEST (UpdateEngine, getSettingsWhileTheGroupIsOpenDropsTheFileButKeepsTheButtons)
{
    UpdateRig rig;
    // The delay holds back the reply, so the checks below see the session while the new command
    // list is still awaited.
    rig.emulator.faults.replyDelayMs = 20;
    ASSERT_TRUE (rig.probe().firmwareLoaded());

    rig.session->requestCommandList();

    // The file goes when the request is sent, not when the reply comes, so there is no moment at
    // which the old file could be sent on the strength of the new request.
    EXPECT_FALSE (rig.probe().firmwareLoaded());
    EXPECT_EQ (rig.listener.fileName, "");
    EXPECT_TRUE (rig.listener.controls.available);
    EXPECT_TRUE (rig.listener.controls.available);
    EXPECT_TRUE (rig.probe().updateEnabled());

    rig.session->toggleUpdate();
    EXPECT_FALSE (rig.probe().updateRunning()) << "no file, no update";
    rig.settle();
}

TEST (UpdateEngine, whileAnUpdateRunsTheOtherActionsDoNothing)
{
    UpdateRig rig;
    // Frames 0 to 4 are answered and frame 5 is not, which keeps the update running while the
    // other actions are tried.
    rig.emulator.faults.silentAtFrame = 5;
    rig.start();
    rig.settle();
    const auto heard = rig.emulator.getTranscript().size();
    const auto counter = rig.probe().link().getNextTransactionId();

    // One frame longer than the file being sent, so the image's size tells which of the two the
    // session holds: 1001 for the old, 1002 for this one.
    TempFile other (FirmwareFiles::image (6, 1002));
    auto& s = *rig.session;
    s.startSearch();
    s.requestCommandList();
    s.loadFirmwareFile (other.file);
    s.sendDeviceCommand (Protocol::ResetType::restartApplication);
    s.sendDeviceCommand (Protocol::ResetType::restartBootLoader);

    // Neither the transcript nor the counter has moved, so none of the five calls sent anything or
    // even prepared a request.
    EXPECT_EQ (rig.emulator.getTranscript().size(), heard);
    EXPECT_EQ (rig.probe().link().getNextTransactionId(), counter);
    EXPECT_FALSE (s.canChooseFirmwareFile());
    EXPECT_EQ (s.getFirmwareImage().size(), 1001) << "the running update's image stays";
    EXPECT_EQ (rig.session->getDevices().size(), 1u);
    EXPECT_TRUE (rig.probe().updateRunning());
    rig.probe().stopTimer (InterfaceSession::replyTimer);
}

TEST (UpdateEngine, portsVanishingMidUpdateEndInTheTimeOutAlert)
{
    UpdateRig rig;
    rig.emulator.faults.vanishAtFrame = 200;

    rig.start();
    rig.settle();
    // Frames 0 to 199 were acknowledged, and index 200 is the one left without an answer when the
    // ports went.
    EXPECT_EQ (rig.probe().updateIndex(), 200);
    EXPECT_TRUE (rig.probe().isTimerRunning (InterfaceSession::replyTimer));

    // The loss of the ports is not reported by itself in this test: the run ends by the same
    // time-out as with a silent interface.
    rig.probe().fireTimer (InterfaceSession::replyTimer);

    ASSERT_EQ (rig.listener.failures.size(), 1u);
    EXPECT_EQ (rig.listener.failures[0].kind, SessionFailure::noReply);
    EXPECT_FALSE (rig.probe().updateRunning());
}

TEST (UpdateEngine, aSelectionDuringAnUpdateIsRefusedAndTheUpdateGoesOnToItsInterface)
{
    UpdateRig rig;
    auto& other = rig.addInterface (6, 0x0badcafe, Mode::bootLoader);
    // The rig's session was opened with only the first interface present. A new one searches again
    // and lists both, and since the file went with the old session, it has to be loaded anew.
    rig.session.reset();
    rig.restartSession();
    rig.openUpdateGroupFor (0);
    rig.session->loadFirmwareFile (rig.file.file);
    // With 1001 frames each answered after at least 1 ms, the run takes about a second or more, so
    // it is still going after the 30 ms pumped below.
    rig.emulator.faults.replyDelayMs = 1;

    rig.start();
    pumpMessages (30);
    // A refusal is the return value false, and the selected row stays 0. Accepting row 1 would set
    // the list at odds with the interface that is being written to.
    EXPECT_FALSE (rig.session->deviceSelectionChanged (1)) << "the other interface, while frames are in flight";
    EXPECT_FALSE (rig.session->deviceSelectionChanged (-1)) << "no interface at all";
    EXPECT_EQ (rig.probe().selectedRow(), 0);
    ASSERT_TRUE (pumpUntil ([&] { return rig.listener.status == UpdateStatus::finished; }, 20000));

    EXPECT_TRUE (other.getReceivedFirmwareFrames().empty());
    EXPECT_EQ (rig.framesReceived().size(), 1001u);
    EXPECT_TRUE (rig.listener.failures.empty());

    // Once it is over, the list is the user's again.
    EXPECT_TRUE (rig.session->deviceSelectionChanged (1));
    EXPECT_EQ (rig.probe().selectedRow(), 1);
}

TEST (UpdateEngine, closingTheWindowMidUpdateSendsNothingMore)
{
    UpdateRig rig;
    // At 2 ms a frame the whole file would take some two seconds, so after 20 ms the run is surely
    // in its middle.
    rig.emulator.faults.replyDelayMs = 2;

    rig.start();
    pumpMessages (20);
    const auto heardBefore = rig.emulator.getTranscript().size();
    // Destroys the session with a frame possibly unanswered. The loop is pumped afterwards so that
    // a reply or a timer call still under way would show itself.
    rig.session.reset();
    rig.backend.waitUntilDelivered();
    pumpMessages (50);

    // The replies to frames in flight may still arrive, but nothing new is sent.
    size_t receivedAfter = 0;
    const auto& t = rig.emulator.getTranscript();
    // Starts at the first line added since the session went. Lines the emulator sent are late
    // replies and count 0; a line it received counts 1 and would fail the test.
    for (size_t i = heardBefore; i < t.size(); ++i)
        receivedAfter += t[i].sent ? 0 : 1;

    EXPECT_EQ (receivedAfter, 0u);
    EXPECT_TRUE (rig.listener.failures.empty());
}
