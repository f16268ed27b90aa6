// A MIDI output that does not take a message (its driver gave up, the device
// went): the session says so at once, for what it was doing, and does not
// wait for an answer to something that never left.

#include "support/FirmwareFiles.h"
#include "support/PortFaults.h"
#include "support/SessionRig.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>

namespace
{
using Mode = InterfaceEmulator::Mode;

/** The log lines of what was sent, as the window's log shows them. */
int sentLines (const juce::StringArray& log)
{
    // A refused message counts as well, since the attempt is logged: five frames sent and a sixth
    // refused give 6.
    int n = 0;
    for (auto& line : log)
        n += line.contains (" S ") ? 1 : 0;
    return n;
}
} // namespace

TEST (SendFailure, eachRequestThePortRefusesEndsItsWaitAtOnceAndSaysWhichPort)
{
    const struct
    {
        const char* what;
        AwaitedReply awaited;
        std::function<void (SessionRig&)> ask;
    } cases[] = {
        { "Get Settings", AwaitedReply::commandList, [] (SessionRig& r) { r.session->requestCommandList(); } },
        { "Restart Boot", AwaitedReply::resetAck,
          [] (SessionRig& r) { r.session->sendDeviceCommand (Protocol::ResetType::restartBootLoader); } },
        { "Restart App", AwaitedReply::resetAck,
          [] (SessionRig& r) { r.session->sendDeviceCommand (Protocol::ResetType::restartApplication); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SessionRig rig;
        auto& e = rig.addInterface (6, 0x12345678, Mode::bootLoader);
        // The search has to get through, so the port is made to fail after it. The two counts
        // taken below keep the search's own traffic out of the checks.
        rig.searchAndSelect (0);
        rig.listener.logging = true;
        const auto heard = e.getTranscript().size();
        const auto logged = rig.listener.log.size();

        rig.backend.setSendProblem (0, PortGivesUp::problem);
        c.ask (rig);

        // Checked without running the message loop in between: the failure has to be reported from
        // within the request call itself.
        ASSERT_EQ (rig.listener.failures.size(), 1u);
        const auto& f = rig.listener.failures[0];
        EXPECT_EQ (f.kind, SessionFailure::sendFailed);
        EXPECT_EQ (f.awaited, c.awaited);
        // Zero because no firmware frame was being sent; in an update this is the frame's number,
        // counted from 1.
        EXPECT_EQ (f.frame, 0);
        EXPECT_EQ (f.problem, "the MIDI port \"Virtual MIDI 1\" did not take it: the device was removed");
        EXPECT_EQ (rig.listener.messagesNotSent, juce::StringArray ("could not send to output \"Virtual MIDI 1\": the device was removed"));

        EXPECT_EQ (rig.probe().awaited(), AwaitedReply::nothing) << "nothing went, so nothing is awaited";
        EXPECT_FALSE (rig.probe().isTimerRunning (InterfaceSession::replyTimer)) << "no time-out follows";
        // Checked in every row, but it matters for the two restarts: a Reset that did not go out
        // must not leave the session expecting the interface to come back.
        EXPECT_FALSE (rig.session->isRestartPending());
        EXPECT_EQ (rig.listener.log.size(), logged + 1) << "the attempt is logged, the refusal after it";
        EXPECT_EQ (e.getTranscript().size(), heard);

        // Gives queued messages and short timers a chance to run, so that a late second report
        // would show up here.
        rig.settle();
        pumpMessages (50);
        EXPECT_EQ (rig.listener.failures.size(), 1u) << "and no second failure later";
    }
}

TEST (SendFailure, anUpdateStopsAtTheFrameThePortRefusedAndNamesIt)
{
    // Refused from the first frame, and from the sixth after five went and were acknowledged.
    for (const int framesTaken : { 0, 5 })
    {
        SCOPED_TRACE (framesTaken);
        SessionRig rig;
        auto& e = rig.addInterface (6, 0x12345678, Mode::bootLoader);
        const TempFile file (FirmwareFiles::image (6, 1001));
        rig.openUpdateGroupFor (0);
        rig.session->loadFirmwareFile (file.file);
        rig.listener.logging = true;
        // Messages with the firmware frame command count towards the limit; with framesTaken at 5,
        // frames 1 to 5 go and the sixth is refused. Declared after the rig, so it is destroyed
        // before the backend it acts on.
        PortGivesUp port (rig.backend, 0, framesTaken, PortGivesUp::command (FirmwareFiles::frameCommand));

        rig.session->toggleUpdate();
        // A frame waits for the ACK of the one before it, which arrives while the message loop
        // runs, so a refusal at frame 6 needs pumping to be reached.
        pumpUntil ([&] { return ! rig.listener.failures.empty(); });

        ASSERT_EQ (rig.listener.failures.size(), 1u);
        EXPECT_EQ (rig.listener.failures[0].kind, SessionFailure::sendFailed);
        // Frames are numbered from 1, so the refused one is one past those taken: 1 in the first
        // run, 6 in the second.
        EXPECT_EQ (rig.listener.failures[0].frame, framesTaken + 1);
        EXPECT_EQ (rig.listener.failures[0].interfaceName, rig.session->getDevices()[0].displayName);
        EXPECT_EQ (rig.listener.status, UpdateStatus::cancelled);
        EXPECT_FALSE (rig.probe().updateRunning());
        EXPECT_EQ (rig.probe().awaited(), AwaitedReply::nothing);
        EXPECT_FALSE (rig.probe().isTimerRunning (InterfaceSession::replyTimer));

        EXPECT_EQ ((int) e.getReceivedFirmwareFrames().size(), framesTaken);
        EXPECT_EQ ((int) rig.listener.framesAcknowledged.size(), framesTaken);
        EXPECT_EQ (sentLines (rig.listener.log), framesTaken + 1) << "the frames that went, and the one refused";
        EXPECT_EQ (rig.listener.messagesNotSent.size(), 1);
        EXPECT_TRUE (rig.listener.controls.available) << "the update can be started again once the port works";
    }
}

TEST (SendFailure, aSearchNamesTheOutputThatRefusedAndListsTheOthers)
{
    SessionRig rig;
    rig.addInterface (6, 1, Mode::bootLoader);
    rig.addInterface (13, 2, Mode::application);
    // Set before the search, so the GetDevice to the first interface is what gets refused; the
    // second has its own output and is still asked.
    rig.backend.setSendProblem (0, PortGivesUp::problem);

    rig.searchAndList();

    ASSERT_EQ (rig.session->getDevices().size(), 1u);
    EXPECT_EQ (rig.session->getDevices()[0].serialNumber, 2u);
    EXPECT_EQ (rig.listener.messagesNotSent, juce::StringArray ("could not send to output \"Virtual MIDI 1\": the device was removed"));
    EXPECT_TRUE (rig.listener.failures.empty()) << "a search fails for nobody";
}
