/*
 * Drives a firmware update from Get Settings through choosing the file to the last ACK. A run
 * sends one frame, waits for its ACK and only then sends the next, so updateIndex, awaitedReply
 * and the reply timer together tell where it stands. Emulator faults disturb that exchange at a
 * chosen frame, counted from 0 and across runs. Start and Stop share one button, so the effect of
 * a click depends on whether a run is on. Stopping ends the run but not the wait for a frame
 * already sent, and several tests turn on that difference.
 */
#include "support/FirmwareFiles.h"
#include "support/Rig.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>

namespace
{
using Mode = InterfaceEmulator::Mode;

/** Product 6 in its boot loader, Get Settings answered, a file of the given size loaded. */
struct UpdateRig : Rig
{
    // The Rig base is built before the members, so addInterface may be called in the initialiser
    // list. The body relies on order as well: the update group must be open before a file is
    // picked, and the choice must be queued before the click that asks for it.
    explicit UpdateRig (int frames = 1001)
        : emulator (addInterface (6, 0x12345678, Mode::bootLoader)),
          file (FirmwareFiles::image (6, frames))
    {
        openUpdateGroupFor (0);
        dialogs.choices.push_back (file.file);
        click (main->selectFileButton);
    }

    // Clicks the shared button, so calling this while a run is on stops the run.
    void start() { click (main->startUpdateButton); }

    /** Frames of the file in file order. */
    std::vector<std::vector<uint8_t>> fileFrames() const
    {
        // Reads the image as main has loaded it, not the file on disk, and turns the messages into
        // byte vectors that EXPECT_EQ can compare.
        std::vector<std::vector<uint8_t>> frames;
        for (auto& m : main->firmwareImage)
            frames.push_back (bytesOf (m));
        return frames;
    }

    // Holds firmware frames only, not requests such as GetCommandList. It adds up over several
    // runs, so a second full run of 1001 frames brings it to 2002.
    std::vector<std::vector<uint8_t>> framesReceived() const
    {
        std::vector<std::vector<uint8_t>> frames;
        for (auto& m : emulator.getReceivedFirmwareFrames())
            frames.push_back (bytesOf (m));
        return frames;
    }

    InterfaceEmulator& emulator;
    // Kept as a member so that the file outlives the constructor and a test can load it again.
    TempFile file;
};
} // namespace

TEST (UpdateEngine, getSettingsOnABootLoaderOpensTheGroup)
{
    Rig rig;
    auto& e = rig.addInterface (6, 0x12345678, Mode::bootLoader);
    rig.searchAndSelect (0);
    // Switched on after the search, so the first log line is the GetCommandList request and not
    // the search's traffic.
    rig.main->showMidiMessagesToggle.setToggleState (true, juce::dontSendNotification);

    rig.click (rig.main->getSettingsButton);
    EXPECT_EQ (rig.main->interfaceLink.awaitedReply, InterfaceLink::commandList);
    EXPECT_EQ (rig.main->getTimerInterval (MainComponent::replyTimer), 500) << "the command list is awaited 500 ms";
    EXPECT_EQ (rig.main->interfaceLink.builder.targetProductId, 6);
    EXPECT_EQ (rig.main->interfaceLink.builder.targetSerialNumber, 0x12345678u);
    rig.settle();

    const auto& t = e.getTranscript();
    // The reply is the last entry, so the request is the one before it.
    EXPECT_EQ (Protocol::commandOf (t[t.size() - 2].message), Protocol::getCommandList);
    EXPECT_TRUE (rig.main->updateEnabled);
    EXPECT_TRUE (rig.main->selectFileButton.isEnabled());
    EXPECT_TRUE (rig.main->startUpdateButton.isEnabled());
    // The toggle is hidden but on, so waits are timed although the user sees no control for it.
    EXPECT_TRUE (rig.main->enableTimeoutToggle.getToggleState());
    EXPECT_FALSE (rig.main->enableTimeoutToggle.isVisible());
    EXPECT_FALSE (rig.main->isTimerRunning (MainComponent::replyTimer));
    // Numbers go out in 7-bit groups, highest first. Product 6 becomes 00 06, and serial
    // 0x12345678 needs five groups: 01 11 51 2c 78.
    EXPECT_TRUE (rig.logLines()[0].contains (" S GetCommandList: 00 06 01 11 51 2c 78 "));
}

TEST (UpdateEngine, getSettingsOnAnApplicationGivesTheModeError)
{
    Rig rig;
    auto& e = rig.addInterface (13, 1, Mode::application);
    rig.searchAndSelect (0);
    const auto heard = e.getTranscript().size();

    rig.click (rig.main->getSettingsButton);

    ASSERT_EQ (rig.dialogs.alerts.size(), 1u);
    EXPECT_EQ (rig.dialogs.alerts[0].title, "Mode Error");
    EXPECT_EQ (rig.dialogs.alerts[0].message, "Device must be in Bootloader mode before you can update the firmware. "
                                              "Use the Restart Boot button to put device into Bootloader mode.");
    // The mode is already known from the search, so the refusal needs no request to the interface.
    EXPECT_EQ (e.getTranscript().size(), heard);
    EXPECT_EQ (rig.main->interfaceLink.awaitedReply, 0);
}

TEST (UpdateEngine, getSettingsWithNoRowSelectedDoesNothing)
{
    Rig rig;
    rig.addInterface (6, 1, Mode::bootLoader);
    rig.searchAndList();
    // An unchanged counter shows that no request took a transaction ID.
    const auto counter = rig.main->interfaceLink.builder.transactionCounter;

    rig.click (rig.main->getSettingsButton);

    EXPECT_EQ (rig.main->interfaceLink.builder.transactionCounter, counter);
    EXPECT_TRUE (rig.dialogs.alerts.empty());
}

TEST (UpdateEngine, noCommandListInTimeGivesTheTimeOutAlert)
{
    Rig rig;
    auto& e = rig.addInterface (6, 1, Mode::bootLoader);
    rig.searchAndSelect (0);
    // The search needs replies to fill the list, so silence starts only now.
    e.faults.silent = true;

    rig.click (rig.main->getSettingsButton);
    rig.settle();
    // Stands in for the 500 ms timer running out.
    rig.main->timerCallback (MainComponent::replyTimer);

    ASSERT_EQ (rig.dialogs.alerts.size(), 1u);
    EXPECT_EQ (rig.dialogs.alerts[0].title, "Time Out Error");
    EXPECT_EQ (rig.dialogs.alerts[0].message,
               "Something went wrong, was expecting a message from interface but did not receive one.");
    EXPECT_EQ (rig.main->statusLabel.getText(), "Status: Update Cancelled");
    EXPECT_EQ (rig.main->interfaceLink.awaitedReply, 0);
    // Only the arriving command list opens the group, so a time-out leaves it closed.
    EXPECT_FALSE (rig.main->updateEnabled);
}

TEST (UpdateEngine, aWholeImageGoesOutFrameByFrameAgainstAcknowledgements)
{
    UpdateRig rig;
    ASSERT_TRUE (rig.main->firmwareLoaded);
    const auto counter = rig.main->interfaceLink.builder.transactionCounter;

    rig.start();
    EXPECT_TRUE (rig.main->updateRunning);
    EXPECT_EQ (rig.main->statusLabel.getText(), "Status: Update in Progress");
    EXPECT_EQ (rig.main->startUpdateButton.getButtonText(), "Stop Update");
    // Checked before settle(), while frame 0 is still unanswered and its timer runs.
    EXPECT_EQ (rig.main->getTimerInterval (MainComponent::replyTimer), 1000) << "each frame's ACK is awaited 1000 ms";
    rig.settle();

    EXPECT_EQ (rig.framesReceived(), rig.fileFrames()) << "exactly the file's frames, in order, once each";
    EXPECT_EQ (rig.main->statusLabel.getText(), "Status: Update Finished");
    EXPECT_EQ (rig.main->startUpdateButton.getButtonText(), "Start Update");
    EXPECT_FALSE (rig.main->updateRunning);
    // The index ends one past the last frame: frames 0 to 1000 are sent, and it stops at 1001.
    EXPECT_EQ (rig.main->updateIndex, 1001);
    EXPECT_EQ (rig.main->getProgressBarWidth(), 544);
    EXPECT_EQ (rig.main->interfaceLink.builder.transactionCounter, counter) << "firmware frames take no transaction ID";
    EXPECT_TRUE (rig.main->firmwareLoaded);
    EXPECT_FALSE (rig.main->isTimerRunning (MainComponent::replyTimer));
    EXPECT_TRUE (rig.dialogs.alerts.empty());

    // It can be sent again, from frame 0.
    rig.start();
    rig.settle();
    EXPECT_EQ (rig.framesReceived().size(), 2002u);
    EXPECT_EQ (rig.main->statusLabel.getText(), "Status: Update Finished");
}

TEST (UpdateEngine, startUpdateWithoutAFileDoesNothingAndWithOneSendsFrameZeroFirst)
{
    Rig rig;
    auto& e = rig.addInterface (6, 1, Mode::bootLoader);
    rig.openUpdateGroupFor (0);
    // Silence keeps frame 0 unanswered, so exactly one more transcript entry is expected after the
    // start.
    e.faults.silent = true;
    const auto heard = e.getTranscript().size();

    rig.click (rig.main->startUpdateButton);
    EXPECT_FALSE (rig.main->updateRunning);
    EXPECT_EQ (e.getTranscript().size(), heard);

    TempFile file (FirmwareFiles::image (1, 1001));
    // The image is made for product 1 while the interface is product 6, so the builder's target is
    // set to match before the file is picked.
    rig.main->interfaceLink.builder.targetProductId = 1;
    rig.dialogs.choices.push_back (file.file);
    rig.click (rig.main->selectFileButton);
    rig.click (rig.main->startUpdateButton);

    ASSERT_EQ (e.getTranscript().size(), heard + 1);
    EXPECT_EQ (bytesOf (e.getTranscript().back().message), bytesOf (rig.main->firmwareImage[0]));
    // Frame 0 is still awaited here, so the timer is stopped by hand.
    rig.main->stopReplyTimeout();
}

TEST (UpdateEngine, aNegativeAckEndsTheUpdateWithTheAckError)
{
    UpdateRig rig;
    rig.emulator.faults.nakAtFrame = 500;

    rig.start();
    rig.settle();

    ASSERT_EQ (rig.dialogs.alerts.size(), 1u);
    EXPECT_EQ (rig.dialogs.alerts[0].title, "Ack Error");
    EXPECT_EQ (rig.dialogs.alerts[0].message, "Update failed.");
    EXPECT_EQ (rig.main->statusLabel.getText(), "Status: Update Cancelled");
    // Frames 0 to 500 make 501. The refusal of frame 500 stops the run before frame 501.
    EXPECT_EQ (rig.framesReceived().size(), 501u);
    EXPECT_FALSE (rig.main->updateRunning);
    EXPECT_FALSE (rig.main->isTimerRunning (MainComponent::replyTimer));
    // A refusal keeps the image, so the file need not be picked again.
    EXPECT_TRUE (rig.main->firmwareLoaded);
    EXPECT_EQ (rig.main->interfaceLink.lastAckStatus, 1);
}

TEST (UpdateEngine, aSilentInterfaceGivesTheTimeOutAfterTheFrameInFlight)
{
    UpdateRig rig;
    rig.emulator.faults.silentAtFrame = 10;

    rig.start();
    rig.settle();
    // Frames 0 to 9 were acknowledged and frame 10 arrived but got no answer, which makes 11.
    EXPECT_EQ (rig.framesReceived().size(), 11u);
    EXPECT_TRUE (rig.main->isTimerRunning (MainComponent::replyTimer));
    EXPECT_TRUE (rig.dialogs.alerts.empty());

    // Called by hand to end the wait without spending the 1000 ms.
    rig.main->timerCallback (MainComponent::replyTimer);

    ASSERT_EQ (rig.dialogs.alerts.size(), 1u);
    EXPECT_EQ (rig.dialogs.alerts[0].title, "Time Out Error");
    EXPECT_EQ (rig.main->statusLabel.getText(), "Status: Update Cancelled");
    EXPECT_FALSE (rig.main->updateRunning);
    EXPECT_EQ (rig.main->interfaceLink.awaitedReply, 0);
    EXPECT_FALSE (rig.main->isTimerRunning (MainComponent::replyTimer));
}

TEST (UpdateEngine, theRealFrameTimeOutFiresAfterASecond)
{
    UpdateRig rig;
    rig.emulator.faults.silentAtFrame = 0;

    rig.start();
    // The real timer runs here. The 3000 ms limit leaves slack over the 1000 ms time-out for a
    // slow machine.
    ASSERT_TRUE (pumpUntil ([&] { return ! rig.dialogs.alerts.empty(); }, 3000));
    EXPECT_EQ (rig.dialogs.alerts[0].title, "Time Out Error");
}

TEST (UpdateEngine, stopUpdateWithAFrameInFlightThenItsLateReplyRaisesNoAlert)
{
    for (bool negative : { false, true })
    {
        SCOPED_TRACE (negative ? "late negative ACK" : "late ACK");
        UpdateRig rig;
        // Holds back the reply to frame 0 long enough for Start and Stop to be clicked before it.
        rig.emulator.faults.replyDelayMs = 30;
        if (negative)
            rig.emulator.faults.nakAtFrame = 0;

        rig.start();
        rig.click (rig.main->startUpdateButton); // Stop Update

        EXPECT_EQ (rig.main->statusLabel.getText(), "Status: Update Cancelled");
        EXPECT_EQ (rig.main->startUpdateButton.getButtonText(), "Start Update");
        // The frame is already out, so Stop leaves its ACK awaited and its timer running.
        EXPECT_EQ (rig.main->interfaceLink.awaitedReply, InterfaceLink::firmwareAck);
        EXPECT_TRUE (rig.main->isTimerRunning (MainComponent::replyTimer));

        rig.settle();

        // No run is on when the reply comes, so even a negative status only ends the wait.
        EXPECT_TRUE (rig.dialogs.alerts.empty());
        EXPECT_EQ (rig.main->interfaceLink.awaitedReply, 0);
        EXPECT_FALSE (rig.main->isTimerRunning (MainComponent::replyTimer));
        EXPECT_EQ (rig.framesReceived().size(), 1u);
    }
}

TEST (UpdateEngine, anAckNamingAnotherCommandStillCounts)
{
    UpdateRig rig;
    // For firmware frames the status decides, not the command the ACK names. The restart buttons
    // do it the other way round.
    rig.emulator.faults.ackCommandOverride = Protocol::getCommandList;

    rig.start();
    rig.settle();

    EXPECT_EQ (rig.main->statusLabel.getText(), "Status: Update Finished");
}

TEST (UpdateEngine, otherFramesDuringAnUpdateAreIgnored)
{
    UpdateRig rig;
    // Parks the run at frame 3 with its ACK outstanding, so the frames delivered below meet an
    // open wait.
    rig.emulator.faults.silentAtFrame = 3;
    rig.start();
    rig.settle();

    const auto pair = rig.emulator.getPortPairs()[0];
    // None of these three may end the wait or move the index: two carry other commands, and the
    // ACK is one data byte short.
    rig.backend.deliver (pair, rig.emulator.makeFrame (Protocol::retDevice, { 0, 2, 0, 0 }, 0));
    rig.backend.deliver (pair, rig.emulator.makeFrame (Protocol::retCommandList, { 1, 2, 3, 4 }, 0));
    rig.backend.deliver (pair, rig.emulator.makeFrame (Protocol::ack, { 0x40, 0x40 }, 0)); // 2 data bytes
    rig.settle();

    EXPECT_TRUE (rig.main->updateRunning);
    EXPECT_EQ (rig.main->updateIndex, 3);
    EXPECT_EQ (rig.main->interfaceLink.awaitedReply, InterfaceLink::firmwareAck);
    EXPECT_TRUE (rig.main->isTimerRunning (MainComponent::replyTimer));
    EXPECT_EQ (rig.main->deviceList.size(), 1);
    rig.main->stopReplyTimeout();
}

TEST (UpdateEngine, singleStepPausesOnEachAckAndStepFinishesAfterTheLastFrame)
{
    UpdateRig rig (1003);
    // Set before the start, so the run already pauses after the ACK of frame 0.
    rig.main->singleStepToggle.setToggleState (true, juce::dontSendNotification);

    rig.start();
    rig.settle();
    EXPECT_EQ (rig.framesReceived().size(), 1u);
    EXPECT_EQ (rig.main->interfaceLink.awaitedReply, 0) << "paused";
    EXPECT_FALSE (rig.main->isTimerRunning (MainComponent::replyTimer)) << "nothing is awaited while paused";
    EXPECT_TRUE (rig.main->updateRunning);

    // Start has sent frame 0, so 1002 steps send frames 1 to 1002. The toggle is locked from each
    // click until the ACK arrives.
    for (int i = 1; i < 1003; ++i)
    {
        rig.click (rig.main->stepButton);
        EXPECT_FALSE (rig.main->singleStepToggle.isEnabled());
        rig.settle();
        EXPECT_TRUE (rig.main->singleStepToggle.isEnabled());
    }

    EXPECT_EQ (rig.framesReceived(), rig.fileFrames());
    EXPECT_TRUE (rig.main->updateRunning);

    // The ACK of the last frame only pauses the run. It takes one more step, with no frame left to
    // send, to finish it.
    rig.click (rig.main->stepButton);
    EXPECT_EQ (rig.main->statusLabel.getText(), "Status: Update Finished");
    EXPECT_FALSE (rig.main->updateRunning);
}

TEST (UpdateEngine, stepSendsNothingWhileAFrameIsUnanswered)
{
    UpdateRig rig;
    // The ACK is held back until releaseHeldAck(), so the test decides when the frame is answered.
    rig.emulator.faults.holdAckAtFrame = 0;
    rig.main->singleStepToggle.setToggleState (true, juce::dontSendNotification);
    // With the time-out off the wait may last as long as the test needs.
    rig.main->enableTimeoutToggle.setToggleState (false, juce::dontSendNotification);

    rig.start();
    rig.click (rig.main->stepButton);
    rig.click (rig.main->stepButton);
    EXPECT_EQ (rig.framesReceived().size(), 1u) << "one frame in flight at most";
    EXPECT_FALSE (rig.main->isTimerRunning (MainComponent::replyTimer)) << "no time-out with Enable Timeout off";

    rig.emulator.releaseHeldAck();
    rig.settle();
    EXPECT_EQ (rig.main->interfaceLink.awaitedReply, 0) << "paused after the ACK";

    // The two steps clicked during the wait were dropped, not queued, so this click sends frame 1
    // and the total is 2.
    rig.click (rig.main->stepButton);
    EXPECT_EQ (rig.framesReceived().size(), 2u);
    EXPECT_EQ (rig.main->updateIndex, 1);
    rig.settle();
}

TEST (UpdateEngine, startRightAfterStopWaitsForTheStoppedFramesLateAck)
{
    // Start, Stop and Start again while frame 0 is unanswered: its late ACK
    // belongs to the stopped run, so the new run's frame 0 follows it, and
    // each later frame waits for the ACK of the one before.
    UpdateRig rig;
    rig.emulator.faults.holdAckAtFrame = 0;
    // Index 0 is the stopped run's frame and 1 to 1001 are the new run's frames 0 to 1000, so
    // index 1001 is its last.
    rig.emulator.faults.nakAtFrame = 1001; // the new run's last frame, counting both runs

    rig.start();
    rig.click (rig.main->startUpdateButton); // Stop Update
    rig.start();

    EXPECT_TRUE (rig.main->updateRunning);
    EXPECT_EQ (rig.main->statusLabel.getText(), "Status: Update in Progress");
    EXPECT_EQ (rig.main->startUpdateButton.getButtonText(), "Stop Update");
    EXPECT_EQ (rig.framesReceived().size(), 1u) << "nothing more goes out before the ACK";
    EXPECT_TRUE (rig.main->isTimerRunning (MainComponent::replyTimer)) << "the stopped frame's time-out still runs";

    ASSERT_TRUE (rig.emulator.releaseHeldAck());
    rig.settle();

    // 1 + 1001 frames, never two unanswered: the emulator saw each frame after
    // it had answered the one before.
    const auto& t = rig.emulator.getTranscript();
    // Rises with a firmware frame received and falls with an ACK sent, while worst keeps the peak.
    // A peak of 1 means that no frame came before the previous one was answered.
    int unanswered = 0, worst = 0;
    for (auto& line : t)
    {
        const auto* bytes = line.message.getRawData();
        // Checked first, so the command at bytes 14 and 15 is read only from a proper frame.
        if (! Protocol::isWellFormedFrame (bytes, line.message.getRawDataSize()))
            continue;
        const auto command = Protocol::read14 (bytes + 14);
        if (! line.sent && command == 0x2040)
            worst = std::max (worst, ++unanswered);
        else if (line.sent && command == Protocol::ack)
            --unanswered;
    }
    EXPECT_EQ (worst, 1);
    EXPECT_EQ (rig.framesReceived().size(), 1002u);

    // The refusal of the very last frame is seen, not a finished update.
    ASSERT_EQ (rig.dialogs.alerts.size(), 1u);
    EXPECT_EQ (rig.dialogs.alerts[0].title, "Ack Error");
    EXPECT_EQ (rig.main->statusLabel.getText(), "Status: Update Cancelled");
    EXPECT_FALSE (rig.main->updateRunning);
}

TEST (UpdateEngine, startRightAfterStopEndsInTheTimeOutWhenTheStoppedFrameIsNeverAnswered)
{
    UpdateRig rig;
    // Holds only the first frame received. The new run's frame 0 has index 1 and is answered
    // normally.
    rig.emulator.faults.holdAckAtFrame = 0;

    rig.start();
    rig.click (rig.main->startUpdateButton); // Stop Update
    rig.start();
    ASSERT_EQ (rig.framesReceived().size(), 1u);

    // The timer still belongs to the stopped frame, but a run is waiting on it now, so its expiry
    // ends that run and raises the alert.
    rig.main->timerCallback (MainComponent::replyTimer);

    ASSERT_EQ (rig.dialogs.alerts.size(), 1u);
    EXPECT_EQ (rig.dialogs.alerts[0].title, "Time Out Error");
    EXPECT_FALSE (rig.main->updateRunning);
    EXPECT_EQ (rig.main->interfaceLink.awaitedReply, 0);
    EXPECT_EQ (rig.framesReceived().size(), 1u) << "the waiting run sent nothing";

    // The ACK after the time-out is ignored; a new Start sends frame 0 at once.
    rig.emulator.releaseHeldAck();
    // The time-out has ended the wait, so this late ACK matches nothing and cannot revive the run.
    rig.settle();
    EXPECT_FALSE (rig.main->updateRunning);
    rig.start();
    rig.settle();
    // One frame from the stopped run plus the 1001 of the full run.
    EXPECT_EQ (rig.framesReceived().size(), 1002u);
    EXPECT_EQ (rig.main->statusLabel.getText(), "Status: Update Finished");
}

TEST (UpdateEngine, stopWhileStartWaitsLeavesTheStoppedFrameAwaited)
{
    UpdateRig rig;
    rig.emulator.faults.holdAckAtFrame = 0;

    rig.start();
    rig.click (rig.main->startUpdateButton); // Stop
    rig.start(); // waits
    // Cancels the start that was waiting, while the wait for the frame already sent goes on.
    rig.click (rig.main->startUpdateButton); // Stop again

    EXPECT_FALSE (rig.main->updateRunning);
    EXPECT_EQ (rig.main->statusLabel.getText(), "Status: Update Cancelled");
    EXPECT_EQ (rig.main->interfaceLink.awaitedReply, InterfaceLink::firmwareAck);

    rig.emulator.releaseHeldAck();
    rig.settle();
    EXPECT_EQ (rig.framesReceived().size(), 1u) << "the late ACK sends nothing once stopped";
    EXPECT_EQ (rig.main->interfaceLink.awaitedReply, 0);
    EXPECT_FALSE (rig.main->isTimerRunning (MainComponent::replyTimer));
    EXPECT_TRUE (rig.dialogs.alerts.empty());
}

TEST (UpdateEngine, getSettingsWhileTheGroupIsOpenDropsTheFileButKeepsTheButtons)
{
    UpdateRig rig;
    // Delays the command list, so the checks below show what the click does on its own, before the
    // reply.
    rig.emulator.faults.replyDelayMs = 20;
    ASSERT_TRUE (rig.main->firmwareLoaded);

    rig.click (rig.main->getSettingsButton);

    EXPECT_FALSE (rig.main->firmwareLoaded);
    EXPECT_EQ (rig.main->fileLabel.getText(), "File:");
    EXPECT_TRUE (rig.main->selectFileButton.isEnabled());
    EXPECT_TRUE (rig.main->startUpdateButton.isEnabled());
    EXPECT_TRUE (rig.main->updateEnabled);

    // The button is still enabled, so it is the missing file that must hold back the update.
    rig.click (rig.main->startUpdateButton);
    EXPECT_FALSE (rig.main->updateRunning) << "no file, no update";
    rig.settle();
}

TEST (UpdateEngine, whileAnUpdateRunsTheOtherActionsDoNothing)
{
    UpdateRig rig;
    // Leaves the run waiting at frame 5, so the transcript stays still while the other buttons are
    // tried.
    rig.emulator.faults.silentAtFrame = 5;
    rig.start();
    rig.settle();
    const auto heard = rig.emulator.getTranscript().size();
    const auto counter = rig.main->interfaceLink.builder.transactionCounter;

    for (auto* b : { &rig.main->searchButton, &rig.main->getSettingsButton, &rig.main->selectFileButton,
                     &rig.main->restartAppButton, &rig.main->restartBootButton })
        rig.click (*b);

    EXPECT_EQ (rig.emulator.getTranscript().size(), heard);
    EXPECT_EQ (rig.main->interfaceLink.builder.transactionCounter, counter);
    // The one call is from UpdateRig's constructor; the click on Select File adds none.
    EXPECT_EQ (rig.dialogs.chooserCalls, 1);
    // A search or a restart that got through would have emptied the list.
    EXPECT_EQ (rig.main->deviceList.size(), 1);
    EXPECT_TRUE (rig.main->updateRunning);
    rig.main->stopReplyTimeout();
}

TEST (UpdateEngine, portsVanishingMidUpdateEndInTheTimeOutAlert)
{
    UpdateRig rig;
    rig.emulator.faults.vanishAtFrame = 200;

    rig.start();
    rig.settle();
    // The ports go away at frame 200, so its ACK never arrives and the index stays there.
    EXPECT_EQ (rig.main->updateIndex, 200);
    EXPECT_TRUE (rig.main->isTimerRunning (MainComponent::replyTimer));

    // The lost ports raise no alert by themselves. The run ends only when the wait for the frame
    // does.
    rig.main->timerCallback (MainComponent::replyTimer);

    ASSERT_EQ (rig.dialogs.alerts.size(), 1u);
    EXPECT_EQ (rig.dialogs.alerts[0].title, "Time Out Error");
    EXPECT_FALSE (rig.main->updateRunning);
}

TEST (UpdateEngine, aNewSelectionEndsTheUpdateAndNoOldFrameReachesTheNewInterface)
{
    UpdateRig rig;
    auto& other = rig.addInterface (6, 0x0badcafe, Mode::bootLoader);
    // The first component was built before the second interface existed, so it is replaced and the
    // search repeated. The explicit reset() destroys the old one first; assigning alone would
    // build the new one while the old one still lived.
    rig.main.reset();
    rig.main = std::make_unique<MainComponent> (rig.backend, rig.dialogs);
    rig.openUpdateGroupFor (0);
    rig.dialogs.choices.push_back (rig.file.file);
    rig.click (rig.main->selectFileButton);
    rig.emulator.faults.replyDelayMs = 5;

    rig.start();
    // With 5 ms per reply, 30 ms lets only a few of the 1001 frames through, so the selection
    // falls in the middle of the run.
    pumpMessages (30);
    rig.selectRow (1); // the other interface, while frames are in flight
    rig.settle();

    EXPECT_FALSE (rig.main->updateRunning);
    EXPECT_EQ (rig.main->statusLabel.getText(), "Status: Update Cancelled");
    EXPECT_EQ (rig.main->interfaceLink.awaitedReply, 0);
    EXPECT_TRUE (other.getReceivedFirmwareFrames().empty());
    // How many frames got out depends on timing, so only the upper bound is fixed.
    EXPECT_LT (rig.framesReceived().size(), 1001u);
    EXPECT_TRUE (rig.dialogs.alerts.empty());
}

TEST (UpdateEngine, closingTheWindowMidUpdateSendsNothingMore)
{
    UpdateRig rig;
    rig.emulator.faults.replyDelayMs = 2;

    rig.start();
    pumpMessages (20);
    const auto heardBefore = rig.emulator.getTranscript().size();
    rig.main.reset();
    // Lets outstanding deliveries arrive and then runs the message loop, so a callback left over
    // from the destroyed component would have its chance to send.
    rig.backend.waitUntilDelivered();
    pumpMessages (50);

    // The replies to frames in flight may still arrive, but nothing new is sent.
    size_t receivedAfter = 0;
    const auto& t = rig.emulator.getTranscript();
    // Looks only at entries added since the count was taken and skips the emulator's own replies.
    for (size_t i = heardBefore; i < t.size(); ++i)
        receivedAfter += t[i].sent ? 0 : 1;

    EXPECT_EQ (receivedAfter, 0u);
    EXPECT_TRUE (rig.dialogs.alerts.empty());
}
