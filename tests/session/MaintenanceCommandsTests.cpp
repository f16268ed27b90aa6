/*
 * Follows the Reset command, which restarts an interface into its application or its boot loader,
 * from the selected row to the ACK. A test lets a search find emulated interfaces, selects a row
 * and sends the command, then reads the emulator's transcript, the reply the session awaits and
 * what the listener was told. Sending empties the list and the selection at once but leaves the
 * ports open for the ACK, so seeing the interface again takes a new search. Whatever depends on a
 * reply is checked after settling.
 */
#include "support/Bytes.h"
#include "support/SessionRig.h"

#include <gtest/gtest.h>

namespace
{
using Mode = InterfaceEmulator::Mode;

// Searches from the end and skips what the emulator itself sent, since its answer may already
// follow the frame wanted. If it has heard nothing, a default message comes back.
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
    SessionRig rig;
    auto& e = rig.addInterface (13, 1, Mode::application);
    rig.searchAndList();
    // Taken after the search, whose own frames are in the transcript too.
    const auto heard = e.getTranscript().size();

    rig.session->sendDeviceCommand (Protocol::ResetType::restartBootLoader);
    rig.session->sendDeviceCommand (Protocol::ResetType::restartApplication);

    EXPECT_EQ (e.getTranscript().size(), heard);
    // Waiting for an ACK to a command that was not sent would end in a failure report 20 s later.
    EXPECT_EQ (rig.probe().awaited(), AwaitedReply::nothing);
}

TEST (MaintenanceCommands, restartEmptiesTheListAtOnceAndTheAckArrivesThroughTheOldPorts)
{
    for (auto type : { Protocol::ResetType::restartApplication, Protocol::ResetType::restartBootLoader })
    {
        SCOPED_TRACE ((int) type);
        SessionRig rig;
        auto& e = rig.addInterface (13, 1, Mode::application);
        // The delay keeps the ACK away until the state right after sending has been checked; an
        // immediate reply could already have ended the wait.
        e.faults.replyDelayMs = 10;
        rig.searchAndSelect (0);

        rig.session->sendDeviceCommand (type);

        EXPECT_EQ (rig.session->getDevices().size(), 0u) << "empty before any reply";
        EXPECT_EQ ((int) rig.listener.devices.size(), 0);
        EXPECT_EQ (rig.probe().selectedRow(), -1);
        EXPECT_EQ (rig.probe().awaited(), AwaitedReply::resetAck);
        EXPECT_EQ (rig.probe().getTimerInterval (InterfaceSession::replyTimer), 20000) << "a Reset ACK is awaited 20 s";
        EXPECT_TRUE (rig.probe().ports().isOpen (true, 0));
        EXPECT_TRUE (rig.probe().ports().isOpen (false, 0));

        // The emulator already has the frame at this point; only its answer is delayed.
        const auto reset = lastReceivedBy (e);
        ASSERT_TRUE (Protocol::isValidFrame (reset));
        EXPECT_EQ (Protocol::commandOf (reset), Protocol::reset);
        EXPECT_EQ (Protocol::dataByteOf (reset, 0), (uint8_t) type);
        EXPECT_EQ (Protocol::productIdOf (reset), 13) << "the selected row's, even without Get Settings";
        EXPECT_EQ (Protocol::serialNumberOf (reset), 1u);

        // Now the ACK comes in, through the ports that stayed open. It ends the wait and stops the
        // reply timer.
        rig.settle();
        EXPECT_EQ (rig.probe().awaited(), AwaitedReply::nothing);
        EXPECT_FALSE (rig.probe().isTimerRunning (InterfaceSession::replyTimer));
        EXPECT_TRUE (rig.listener.failures.empty());
        EXPECT_EQ (rig.listener.restartsAcknowledged, std::vector<Protocol::ResetType> { type }) << "its own type, once";
    }
}

TEST (MaintenanceCommands, aResetAfterGetSettingsGoesToThatInterface)
{
    SessionRig rig;
    auto& e = rig.addInterface (6, 0x12345678, Mode::bootLoader);
    // This also gets Get Settings answered, so the session has an update peer that the Reset must
    // then clear.
    rig.openUpdateGroupFor (0);

    rig.session->sendDeviceCommand (Protocol::ResetType::restartApplication);

    const auto reset = lastReceivedBy (e);
    EXPECT_EQ (Protocol::productIdOf (reset), 6);
    EXPECT_EQ (Protocol::serialNumberOf (reset), 0x12345678u);
    EXPECT_EQ (rig.probe().updatePeer().productId, 0) << "no file is read for it any more";
    EXPECT_FALSE (rig.probe().updateEnabled());
    // Lets the ACK arrive while the rig is still whole.
    rig.settle();
}

TEST (MaintenanceCommands, aResetGoesToTheRowSelectedAtTheClickNotToTheOneGetSettingsAsked)
{
    SessionRig rig;
    auto& harlune = rig.addInterface (6, 0x12345678, Mode::bootLoader);
    auto& culvast = rig.addInterface (13, 1, Mode::application);
    // With no restart time the interface can answer the search at the end of the test straight
    // away.
    culvast.faults.restartMs = 0;
    rig.openUpdateGroupFor (0); // Get Settings on the Harlune
    // Taken once Get Settings is answered, so a single further frame to product 6 would show.
    const auto harluneHeard = harlune.getTranscript().size();

    // Row 1 is selected while the last Get Settings answer still belongs to row 0. A Reset
    // addressed from that answer would carry product 6 and its serial number instead of 13 and 1.
    rig.selectRow (1);
    rig.session->sendDeviceCommand (Protocol::ResetType::restartBootLoader);
    rig.settle();

    const auto reset = lastReceivedBy (culvast);
    ASSERT_EQ (Protocol::commandOf (reset), Protocol::reset);
    EXPECT_EQ (Protocol::productIdOf (reset), 13);
    EXPECT_EQ (Protocol::serialNumberOf (reset), 1u);
    EXPECT_EQ (harlune.getTranscript().size(), harluneHeard) << "the Harlune's ports are closed and it hears nothing";
    EXPECT_TRUE (rig.listener.failures.empty()) << "the Culvast acknowledged it";
    EXPECT_EQ (rig.probe().awaited(), AwaitedReply::nothing);

    rig.searchAndList();
    ASSERT_EQ (rig.session->getDevices().size(), 2u);
    // The suffix shows that the interface really restarted into its boot loader, beyond having
    // acknowledged the command.
    EXPECT_EQ (rig.session->getDevices()[1].displayName, "Culvast SN: 00000001 [Boot]");
}

TEST (MaintenanceCommands, onlyAnAckNamingTheResetAnswersItAndTheWaitGoesOnPastAnyOther)
{
    // Another command's ACK (a stopped frame's arriving late, another
    // program's) is not the Reset's answer: no "Restart failed", and the real
    // ACK after it still counts.
    struct Case
    {
        const char* what;
        // Data bytes of the ACK delivered first. The second byte names the command acknowledged
        // and the third is the status.
        std::vector<uint8_t> firstAck;
        // Whether that ACK ends the wait for the Reset.
        bool answers;
    };

    // A status other than 0 still counts as the answer and reports no failure. What decides is the
    // command named: 0x10 ends the wait, while 0x03 and 0x40 leave it running.
    const Case cases[] = {
        { "Reset acknowledged", { 0x40, 0x10, 0x00 }, true },
        { "Reset acknowledged, status 3", { 0x40, 0x10, 0x03 }, true },
        { "Get Command List acknowledged", { 0x40, 0x03, 0x00 }, false },
        { "a firmware frame acknowledged", { 0x40, 0x40, 0x00 }, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SessionRig rig;
        auto& e = rig.addInterface (13, 1, Mode::application);
        rig.searchAndSelect (0);
        // Set only after the search, which the emulator had to answer. From here on it stays
        // quiet, so the session gets just the ACKs the test delivers.
        e.faults.silent = true;
        rig.session->sendDeviceCommand (Protocol::ResetType::restartBootLoader);

        rig.backend.deliver (e.getPortPairs()[0], e.makeFrame (Protocol::ack, c.firstAck, 0));
        rig.settle();

        EXPECT_TRUE (rig.listener.failures.empty());
        EXPECT_EQ (rig.probe().awaited(), c.answers ? AwaitedReply::nothing : AwaitedReply::resetAck);
        EXPECT_EQ (rig.listener.restartsAcknowledged.size(), c.answers ? 1u : 0u);

        if (! c.answers)
        {
            EXPECT_TRUE (rig.probe().isTimerRunning (InterfaceSession::replyTimer)) << "its 20 s go on";
            // The same wait is still open, so the right ACK ends it as if the other had never
            // come, and the restart is reported once.
            rig.backend.deliver (e.getPortPairs()[0], e.makeFrame (Protocol::ack, { 0x40, 0x10, 0x00 }, 0));
            rig.settle();
            EXPECT_EQ (rig.probe().awaited(), AwaitedReply::nothing);
            EXPECT_EQ (rig.listener.restartsAcknowledged, std::vector<Protocol::ResetType> { Protocol::ResetType::restartBootLoader });
            EXPECT_TRUE (rig.listener.failures.empty());
        }
    }
}

TEST (MaintenanceCommands, noAckGivesTheTimeOutAndASearchEndsTheWaitSilently)
{
    SessionRig rig;
    auto& e = rig.addInterface (13, 1, Mode::application);
    rig.searchAndSelect (0);
    // The search needed answers; the Reset must get none.
    e.faults.silent = true;

    rig.session->sendDeviceCommand (Protocol::ResetType::restartBootLoader);
    rig.settle();
    // Fires the time-out by hand instead of waiting 20 s.
    rig.probe().fireTimer (InterfaceSession::replyTimer);

    ASSERT_EQ (rig.listener.failures.size(), 1u);
    EXPECT_EQ (rig.listener.failures[0].kind, SessionFailure::noReply);
    EXPECT_EQ (rig.listener.failures[0].awaited, AwaitedReply::resetAck);
    // A restart without an answer shows the same status as a cancelled update, next to the noReply
    // failure.
    EXPECT_EQ (rig.listener.status, UpdateStatus::cancelled);

    rig.listener.failures.clear();
    rig.selectRow (0); // nothing to select: the list is empty
    rig.searchAndSelect (0);
    rig.session->sendDeviceCommand (Protocol::ResetType::restartApplication);
    rig.searchAndList();
    pumpMessages (50);
    EXPECT_FALSE (rig.probe().isTimerRunning (InterfaceSession::replyTimer));
    EXPECT_TRUE (rig.listener.failures.empty());
}

TEST (MaintenanceCommands, restartBootThenSearchShowsTheInterfaceInItsBootLoader)
{
    SessionRig rig;
    auto& e = rig.addInterface (13, 1, Mode::application);
    // For 50 ms after the Reset the emulator is busy restarting.
    e.faults.restartMs = 50;
    rig.searchAndList();
    EXPECT_EQ (rig.session->getDevices()[0].displayName, "Culvast SN: 00000001");
    rig.selectRow (0);

    rig.session->sendDeviceCommand (Protocol::ResetType::restartBootLoader);
    rig.settle();
    // Longer than the 50 ms restart, so the interface is back when the next search asks.
    juce::Thread::sleep (80);
    // The Reset emptied the list, so the new name can only come from another search.
    rig.searchAndList();

    ASSERT_EQ (rig.session->getDevices().size(), 1u);
    EXPECT_EQ (rig.session->getDevices()[0].displayName, "Culvast SN: 00000001 [Boot]");
}
