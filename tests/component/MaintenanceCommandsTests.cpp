/*
 * Clicks the restart buttons, and at the end the hidden settings controls, of a MainComponent held
 * by a Rig, then judges the result by what an emulated interface heard, which alerts came up and
 * what the link still awaits. A search fills the device list first, since a restart is addressed
 * to the selected row. Replies come in later than the click, so checks before rig.settle() see the
 * wait itself and checks after it see the outcome. In a transcript the sent flag is the emulator's
 * view: false marks a frame it received.
 */
#include "support/Bytes.h"
#include "support/Rig.h"

#include <gtest/gtest.h>

namespace
{
using Mode = InterfaceEmulator::Mode;

// Walks the transcript backwards so that the newest frame wins, and skips the emulator's own
// replies. With nothing received it returns a default-constructed message instead of failing.
juce::MidiMessage lastReceivedBy (const InterfaceEmulator& e)
{
    const auto& t = e.getTranscript();
    for (auto it = t.rbegin(); it != t.rend(); ++it)
        if (! it->sent)
            return it->message;
    return {};
}
} // namespace

TEST (MaintenanceCommands, restartWithNoRowSelectedSendsNothing)
{
    Rig rig;
    auto& e = rig.addInterface (13, 1, Mode::application);
    rig.searchAndList();
    // Counted after the search, because the search itself adds frames to the transcript.
    const auto heard = e.getTranscript().size();

    rig.click (rig.main->restartBootButton);
    rig.click (rig.main->restartAppButton);

    EXPECT_EQ (e.getTranscript().size(), heard);
    EXPECT_EQ (rig.main->interfaceLink.awaitedReply, 0);
}

TEST (MaintenanceCommands, restartEmptiesTheListAtOnceAndTheAckArrivesThroughTheOldPorts)
{
    // Pairs a pointer to the button member with the data byte its Reset must carry: 1 for the
    // application, 2 for the boot loader.
    for (auto [button, type] :
         { std::pair (&MainComponent::restartAppButton, 1), std::pair (&MainComponent::restartBootButton, 2) })
    {
        SCOPED_TRACE (type);
        Rig rig;
        auto& e = rig.addInterface (13, 1, Mode::application);
        // The delay keeps the Reset unanswered for 10 ms, so the checks right after the click see
        // the state before the ACK.
        e.faults.replyDelayMs = 10;
        rig.searchAndSelect (0);

        rig.click ((*rig.main).*button);

        EXPECT_EQ (rig.main->deviceList.size(), 0) << "empty before any reply";
        EXPECT_EQ (rig.main->deviceListBox->getNumRows(), 0);
        EXPECT_EQ (rig.main->deviceListBox->previousRow, -1);
        EXPECT_EQ (rig.main->interfaceLink.awaitedReply, InterfaceLink::resetAck);
        EXPECT_EQ (rig.main->getTimerInterval (MainComponent::replyTimer), 20000) << "a Reset ACK is awaited 20 s";
        // Emptying the list must not close the ports, or the ACK could not come in.
        EXPECT_TRUE (rig.main->ports.isOpen (true, 0));
        EXPECT_TRUE (rig.main->ports.isOpen (false, 0));

        const auto reset = lastReceivedBy (e);
        ASSERT_TRUE (Protocol::isValidFrame (reset));
        EXPECT_EQ (Protocol::commandOf (reset), Protocol::reset);
        EXPECT_EQ (Protocol::dataByteOf (reset, 0), type);
        EXPECT_EQ (Protocol::productIdOf (reset), 13) << "the selected row's, even without Get Settings";
        EXPECT_EQ (Protocol::serialNumberOf (reset), 1u);

        rig.settle();
        EXPECT_EQ (rig.main->interfaceLink.awaitedReply, 0);
        EXPECT_FALSE (rig.main->isTimerRunning (MainComponent::replyTimer));
        EXPECT_TRUE (rig.dialogs.alerts.empty());
    }
}

TEST (MaintenanceCommands, aResetAfterGetSettingsGoesToThatInterface)
{
    Rig rig;
    auto& e = rig.addInterface (6, 0x12345678, Mode::bootLoader);
    rig.openUpdateGroupFor (0);

    rig.click (rig.main->restartAppButton);

    const auto reset = lastReceivedBy (e);
    EXPECT_EQ (Protocol::productIdOf (reset), 6);
    EXPECT_EQ (Protocol::serialNumberOf (reset), 0x12345678u);
    EXPECT_EQ (rig.main->interfaceLink.builder.targetProductId, 0) << "the target goes back to 0 afterwards";
    EXPECT_FALSE (rig.main->updateEnabled);
    rig.settle();
}

TEST (MaintenanceCommands, aResetGoesToTheRowSelectedAtTheClickNotToTheOneGetSettingsAsked)
{
    Rig rig;
    auto& harlune = rig.addInterface (6, 0x12345678, Mode::bootLoader);
    auto& culvast = rig.addInterface (13, 1, Mode::application);
    // With no restart time the Culvast can answer the search at the end without a sleep before it.
    culvast.faults.restartMs = 0;
    rig.openUpdateGroupFor (0); // Get Settings on the Harlune
    const auto harluneHeard = harlune.getTranscript().size();

    // Get Settings aimed the builder at product 6. The Reset must take its address from the newly
    // selected row instead, so 13 and 1 are expected below.
    rig.selectRow (1);
    rig.click (rig.main->restartBootButton);
    rig.settle();

    const auto reset = lastReceivedBy (culvast);
    ASSERT_EQ (Protocol::commandOf (reset), Protocol::reset);
    EXPECT_EQ (Protocol::productIdOf (reset), 13);
    EXPECT_EQ (Protocol::serialNumberOf (reset), 1u);
    EXPECT_EQ (harlune.getTranscript().size(), harluneHeard) << "the Harlune's ports are closed and it hears nothing";
    EXPECT_TRUE (rig.dialogs.alerts.empty()) << "the Culvast acknowledged it";
    EXPECT_EQ (rig.main->interfaceLink.awaitedReply, 0);

    // The restart emptied the list, so only a new search can show the changed mode.
    rig.searchAndList();
    ASSERT_EQ (rig.main->deviceList.size(), 2);
    EXPECT_EQ (rig.main->deviceList[1]->displayName, "Culvast SN: 00000001 [Boot]");
}

TEST (MaintenanceCommands, theAckDecidesSuccessByItsCommandAlone)
{
    struct Case
    {
        const char* what;
        // The first two bytes name the acknowledged command and the third is its status. Status 3
        // still counts as success here, while another command with status 0 does not.
        std::vector<uint8_t> ackData;
        bool alert;
    };

    const Case cases[] = {
        { "Reset acknowledged", { 0x40, 0x10, 0x00 }, false },
        { "Reset acknowledged, status 3", { 0x40, 0x10, 0x03 }, false },
        { "another command acknowledged", { 0x40, 0x03, 0x00 }, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        auto& e = rig.addInterface (13, 1, Mode::application);
        rig.searchAndSelect (0);
        // Silenced only after the search, which needs replies. The Reset then stays unanswered,
        // and the ACK delivered by hand is the only one to arrive.
        e.faults.silent = true;
        rig.click (rig.main->restartBootButton);

        rig.backend.deliver (e.getPortPairs()[0], e.makeFrame (Protocol::ack, c.ackData, 0));
        rig.settle();

        // The wait ends for a wrong command too; only the alert tells the cases apart.
        EXPECT_EQ (rig.main->interfaceLink.awaitedReply, 0);
        ASSERT_EQ (rig.dialogs.alerts.size(), c.alert ? 1u : 0u);
        if (c.alert)
        {
            EXPECT_EQ (rig.dialogs.alerts[0].title, "Ack Error");
            EXPECT_EQ (rig.dialogs.alerts[0].message, "Restart failed.");
        }
    }
}

TEST (MaintenanceCommands, noAckGivesTheTimeOutAndASearchEndsTheWaitSilently)
{
    Rig rig;
    auto& e = rig.addInterface (13, 1, Mode::application);
    rig.searchAndSelect (0);
    e.faults.silent = true;

    rig.click (rig.main->restartBootButton);
    rig.settle();
    // Calls the timer callback directly, so the test need not wait out the 20 s.
    rig.main->timerCallback (MainComponent::replyTimer);

    ASSERT_EQ (rig.dialogs.alerts.size(), 1u);
    EXPECT_EQ (rig.dialogs.alerts[0].title, "Time Out Error");
    EXPECT_EQ (rig.main->statusLabel.getText(), "Status: Update Cancelled");

    // Cleared so that the last check counts only alerts raised from here on.
    rig.dialogs.alerts.clear();
    rig.selectRow (0); // nothing to select: the list is empty
    rig.searchAndSelect (0);
    rig.click (rig.main->restartAppButton);
    rig.searchAndList();
    pumpMessages (50);
    EXPECT_FALSE (rig.main->isTimerRunning (MainComponent::replyTimer));
    EXPECT_TRUE (rig.dialogs.alerts.empty());
}

TEST (MaintenanceCommands, restartBootThenSearchShowsTheInterfaceInItsBootLoader)
{
    Rig rig;
    auto& e = rig.addInterface (13, 1, Mode::application);
    e.faults.restartMs = 50;
    rig.searchAndList();
    EXPECT_EQ (rig.main->deviceList[0]->displayName, "Culvast SN: 00000001");
    rig.selectRow (0);

    rig.click (rig.main->restartBootButton);
    rig.settle();
    // Longer than the 50 ms restart, so the search does not meet an interface that is still
    // restarting.
    juce::Thread::sleep (80);
    rig.searchAndList();

    ASSERT_EQ (rig.main->deviceList.size(), 1);
    EXPECT_EQ (rig.main->deviceList[0]->displayName, "Culvast SN: 00000001 [Boot]");
}

TEST (MaintenanceCommands, eraseAndSaveSettingsStayHiddenAndInert)
{
    Rig rig;
    auto& e = rig.addInterface (13, 1, Mode::application);
    rig.searchAndSelect (0);
    const auto heard = e.getTranscript().size();

    // sendNotification lets a handler attached to the toggle run, so a frame sent by it would show
    // in the transcript.
    rig.main->eraseSettingsToggle.setToggleState (true, juce::sendNotification);
    rig.click (rig.main->saveSettingsButton);
    rig.main->refreshLabels();

    EXPECT_FALSE (rig.main->eraseSettingsToggle.isVisible());
    EXPECT_FALSE (rig.main->saveSettingsButton.isVisible());
    EXPECT_EQ (e.getTranscript().size(), heard);
}
