/*
 * Runs an InterfaceSession against emulated interfaces on virtual MIDI port pairs and checks what
 * a search lists, reports and leaves open. A search opens the ports, sends a GetDevice request to
 * each open output and collects replies until the discovery timer ends the window. Many tests stop
 * the real timer, settle the messages and then fire the timer by hand, so that the window ends at
 * a known point. SessionRig holds the backend, the session and the recording listener, and its
 * probe reaches the session's inner state. Later tests go on from the finished list to selecting
 * rows, searching again, losing ports and adopting a found interface.
 */
#include "loop/EngineLoop.h"
#include "support/Bytes.h"
#include "support/FirmwareFiles.h"
#include "support/SessionRig.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using Mode = InterfaceEmulator::Mode;

/** The rows as the listener was last told them. */
juce::StringArray rowNames (const RecordingListener& listener)
{
    // The names keep the order of the rows, so one comparison of the joined text checks order,
    // number and wording together.
    juce::StringArray names;
    for (auto& entry : listener.devices)
        names.add (entry.displayName);
    return names;
}
} // namespace

// Port pairs with nothing behind them still get their requests, so this covers a whole search
// without replies: ports opened, one request per output, everything closed again at the window's
// end.
TEST (Discovery, withNoInterfaceEveryOutputIsAskedAndTheListStaysEmpty)
{
    SessionRig rig;
    rig.addPortPairs (3);
    rig.listener.logging = true;

    rig.session->startSearch();
    EXPECT_TRUE (rig.probe().isTimerRunning (InterfaceSession::discoveryTimer));
    EXPECT_EQ (rig.probe().getTimerInterval (InterfaceSession::discoveryTimer), 500);
    EXPECT_EQ (rig.backend.getNumOpenInputs(), 3);
    EXPECT_EQ (rig.probe().awaited(), AwaitedReply::deviceReplies);

    // The real timer is stopped first so that it cannot run out while messages are being settled.
    // The window then ends exactly where the timer is fired by hand, with the arrived replies
    // already handled.
    rig.probe().stopTimer (InterfaceSession::discoveryTimer);
    rig.settle();
    rig.probe().fireTimer (InterfaceSession::discoveryTimer);

    // Three outputs give three lines. The count is taken after the window's end, so it also shows
    // that closing the ports logs nothing further.
    EXPECT_EQ (rig.listener.log.size(), 3);
    for (auto& line : rig.listener.log)
        EXPECT_TRUE (line.contains (" S GetDevice: ")) << line;

    EXPECT_EQ (rig.session->getDevices().size(), 0u);
    EXPECT_EQ ((int) rig.listener.devices.size(), 0);
    EXPECT_EQ (rig.backend.getNumOpenInputs(), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (rig.probe().ports().isOpen (false, i));
    EXPECT_EQ (rig.probe().awaited(), AwaitedReply::nothing);
}

TEST (Discovery, thePortsThatDidNotOpenAreReportedAndTheEndOfTheSearchOnce)
{
    SessionRig rig;
    rig.backend.addPortPair (false); // its output held by another program
    rig.backend.addPortPair (true, false); // its input held
    rig.addInterface (6, 1, InterfaceMode::bootLoader);

    rig.session->startSearch();
    // Ports are numbered from 1 in their names, and inputs are reported before outputs. That is
    // why pair 2's input stands ahead of pair 1's output.
    EXPECT_EQ (rig.listener.portsNotOpened, juce::StringArray ({ "input Virtual MIDI 2", "output Virtual MIDI 1" }));
    EXPECT_EQ (rig.listener.searchesFinished, 0) << "not before the window ends";

    rig.probe().stopTimer (InterfaceSession::discoveryTimer);
    rig.settle();
    rig.probe().fireTimer (InterfaceSession::discoveryTimer);

    EXPECT_EQ (rig.listener.searchesFinished, 1);
    ASSERT_EQ (rig.listener.devices.size(), 1u) << "the interface behind ports that opened is found";
    EXPECT_EQ (rig.listener.devices[0].serialNumber, 1u);
}

TEST (Discovery, interfacesAreListedInTheOrderTheirRepliesArrived)
{
    SessionRig rig;
    // Port order and reply order are made to disagree: the interface on pair 0 answers 60 ms late,
    // so the one on pair 1 takes row 0.
    auto& late = rig.addInterface (6, 0x12345678, Mode::bootLoader); // first port, answers late
    rig.addInterface (0x20, 0xabcd, Mode::application);
    late.faults.replyDelayMs = 60;

    rig.searchAndList();

    // Product 0x20 is shown by its number, product 6 by a name. Serial numbers are padded to eight
    // hex digits, so 0xabcd reads 0000ABCD, and the boot loader mode adds the suffix.
    EXPECT_EQ (rowNames (rig.listener).joinIntoString ("|"), "Product ID: 0020 SN: 0000ABCD|Harlune SN: 12345678 [Boot]");
    // Row 1 keeps port index 0: a row's place in the list says nothing about its ports, so code
    // must go through the entry's indices.
    EXPECT_EQ (rig.session->getDevices()[1].inputIndex, 0);
    EXPECT_EQ (rig.session->getDevices()[1].outputIndex, 0);
    EXPECT_EQ (rig.session->getDevices()[1].mode, InterfaceMode::bootLoader);
    EXPECT_EQ ((int) rig.listener.devices.size(), 2);
    EXPECT_EQ (rig.probe().selectedRow(), -1);
}

TEST (Discovery, anInterfaceOnTwoPortPairsIsListedOnceWithThePairThatAnsweredFirst)
{
    SessionRig rig;
    auto& e = rig.addInterface (6, 1, Mode::bootLoader, 2);
    // Replies come on two pairs and are repeated as well, so both ways of listing one interface
    // twice are tried in a single search.
    e.faults.duplicateReplies = true;

    rig.searchAndList();

    ASSERT_EQ (rig.session->getDevices().size(), 1u);
    const auto& d = rig.session->getDevices()[0];
    EXPECT_EQ (d.inputIndex, 0);
    EXPECT_EQ (d.outputIndex, 0);

    // Both pairs are kept, its own first: another interface behind the second shares a port with it.
    ASSERT_EQ (d.answeredOn.size(), 2u);
    EXPECT_EQ (d.answeredOn[0].inputIdentifier, d.inputIdentifier);
    EXPECT_NE (d.answeredOn[1].inputIdentifier, d.inputIdentifier);
}

TEST (Discovery, aReplyOnAnotherInputIsPairedWithTheOutputThatAskedAndTheInputItCameOn)
{
    SessionRig rig;
    auto& e = rig.addInterface (6, 1, Mode::bootLoader, 2);
    e.faults.replyOnOtherPort = true;

    rig.searchAndList();

    ASSERT_EQ (rig.session->getDevices().size(), 1u);
    // The output is known from the transaction ID that the reply repeats, the input from where the
    // reply arrived. The two indices are therefore found separately and may differ, here 0 and 1.
    EXPECT_EQ (rig.session->getDevices()[0].outputIndex, 0);
    EXPECT_EQ (rig.session->getDevices()[0].inputIndex, 1);
}

// An interface is identified by product and serial number together. The pairs (6, 1), (6, 2) and
// (7, 1) each share one half with another, and merging on either half alone would lose a row.
TEST (Discovery, sameProductOrSameSerialAreStillDifferentInterfaces)
{
    SessionRig rig;
    rig.addInterface (6, 1, Mode::bootLoader);
    rig.addInterface (6, 2, Mode::bootLoader);
    rig.addInterface (7, 1, Mode::application);

    rig.searchAndList();

    EXPECT_EQ (rowNames (rig.listener).joinIntoString ("|"),
               "Harlune SN: 00000001 [Boot]|Harlune SN: 00000002 [Boot]|Pembrak SN: 00000001");
}

// Each case spoils one thing about a reply, so that a refusal can be put down to that one thing.
// Every case gets a fresh rig, as a row left by one would hide the result of the next.
TEST (Discovery, repliesThatDoNotFitAreIgnored)
{
    struct Case
    {
        const char* what;
        std::function<juce::MidiMessage (int transactionId)> reply;
        bool closeInputFirst;
    };

    // Builds a reply from product 9 with serial number 9. The second data byte carries the mode,
    // and the cases with a wrong ID or a closed input use mode 2 with the normal four bytes.
    auto retDevice = [] (int tid, std::vector<uint8_t> data)
    {
        return CommandFrameBuilder::buildCommandFrame ({ 9, 9, tid, Protocol::retDevice }, data.data(), (uint16_t) data.size());
    };

    const Case cases[] = {
        { "mode 3",
          [&] (int t) {
              return retDevice (t, { 0, 3, 0, 0 });
          },
          false },
        { "5 data bytes",
          [&] (int t) {
              return retDevice (t, { 0, 2, 0, 0, 0 });
          },
          false },
        { "unknown transaction ID",
          [&] (int t) {
              // With one output there is one ID outstanding, so an ID 7 higher belongs to no
              // request.
              return retDevice (t + 7, { 0, 2, 0, 0 });
          },
          false },
        { "on a closed input",
          [&] (int t) {
              return retDevice (t, { 0, 2, 0, 0 });
          },
          true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SessionRig rig;
        rig.addPortPairs (1);
        rig.session->startSearch();
        rig.probe().stopTimer (InterfaceSession::discoveryTimer);
        // The ID is drawn when the search starts, so it can be read only after startSearch. The
        // replies are built from it, or they would be refused for their ID and not for the fault
        // under test.
        const auto tid = rig.probe().ports().getPort (false, 0).lastTransactionId;

        // Closing the input leaves the output and its remembered ID alone, so the reply still
        // matches a request and only the closed input speaks against it.
        if (c.closeInputFirst)
            rig.probe().ports().closePort (true, 0);

        // The reply goes in by two ways: straight to the session with no input device, which
        // matches no port, and then through the backend's first input as a real message would.
        rig.probe().receive (nullptr, c.reply (tid)); // as from an unknown source too
        rig.backend.deliver (0, c.reply (tid));
        rig.settle();
        rig.probe().fireTimer (InterfaceSession::discoveryTimer);

        EXPECT_EQ (rig.session->getDevices().size(), 0u);
    }
}

TEST (Discovery, aPortThatNoLongerOpensWhenItsRowIsSelectedIsSaidThenAsHeldOrGone)
{
    // Another program took the interface's output after the search, or the
    // interface left the computer: each said as what it is.
    for (const bool gone : { false, true })
    {
        SCOPED_TRACE (gone ? "gone" : "held");
        SessionRig rig;
        rig.addInterface (6, 1, Mode::bootLoader);
        rig.searchAndList();
        // The search must have opened everything, or the report checked below could stem from the
        // search and not from selecting the row.
        ASSERT_TRUE (rig.listener.portsNotOpened.isEmpty());

        if (gone)
            rig.backend.removePortPair (0);
        else
            rig.backend.setCanOpen (0, false, true);

        rig.selectRow (0);

        // The two lists exclude each other. A held output is reported alone, since the input still
        // opens; when the pair has left, both its ports are reported as gone and neither as not
        // opened.
        const juce::StringArray both { "input Virtual MIDI 1", "output Virtual MIDI 1" };
        EXPECT_EQ (rig.listener.portsNotOpened, gone ? juce::StringArray() : juce::StringArray { "output Virtual MIDI 1" });
        EXPECT_EQ (rig.listener.portsGone, gone ? both : juce::StringArray());
    }
}

TEST (Discovery, eachSessionNumbersItsOtherRequestsFromAStartOfItsOwn)
{
    // A search draws its GetDevice IDs afresh (HostileDiscovery tells two
    // programs searching at once apart); the other requests are numbered on
    // from a start of each program's own, so that two programs do not send
    // one interface the same IDs.
    VirtualMidiBackend backend;
    EngineLoop loop;
    std::set<int> starts;

    for (int i = 0; i < 8; ++i)
    {
        InterfaceSession session (backend, loop);
        const auto start = SessionProbe (session).link().getNextTransactionId();
        // Transaction IDs have 14 bits, so a start lies between 0 and 16383.
        EXPECT_TRUE (juce::isPositiveAndBelow (start, 0x4000)) << start;
        starts.insert (start);
    }

    // Two sessions may draw the same start by chance, so the test asks for more than one value
    // among the eight and not for eight different ones.
    EXPECT_GT (starts.size(), 1u) << "eight sessions started at one number";
}

TEST (Discovery, aReplyAfterTheWindowIsIgnored)
{
    SessionRig rig;
    auto& e = rig.addInterface (6, 1, Mode::bootLoader);
    e.faults.replyDelayMs = 100;

    rig.session->startSearch();
    // The order is the reverse of the usual one: the timer is fired before the messages are
    // settled, so the window is already over when the reply, held for 100 ms, comes in.
    rig.probe().stopTimer (InterfaceSession::discoveryTimer);
    rig.probe().fireTimer (InterfaceSession::discoveryTimer);
    rig.settle();

    EXPECT_EQ (rig.session->getDevices().size(), 0u);
}

TEST (Discovery, theRealWindowEndsAfter500Milliseconds)
{
    SessionRig rig;
    auto& e = rig.addInterface (6, 1, Mode::bootLoader);
    auto& slow = rig.addInterface (7, 1, Mode::bootLoader);
    // The two delays lie on either side of the 500 ms window. A window cut below 50 ms would lose
    // the first interface, and one stretched beyond 700 ms would list the second.
    e.faults.replyDelayMs = 50;
    slow.faults.replyDelayMs = 700;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    rig.session->startSearch();
    // No timer is fired by hand here; the wait going back to nothing is the sign that the
    // session's own timer ended the search. The 3000 ms are just a limit for the test.
    ASSERT_TRUE (pumpUntil ([&] { return rig.probe().awaited() == AwaitedReply::nothing; }, 3000));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    rig.settle();

    // The lower bound leaves 10 ms for the timer's inaccuracy. There is no tight upper bound,
    // because a busy computer may run the timer late.
    EXPECT_GE (elapsed, 490.0);
    EXPECT_EQ (rowNames (rig.listener).joinIntoString ("|"), "Harlune SN: 00000001 [Boot]");
}

TEST (Discovery, entriesAreNotShownUntilTheWindowEnds)
{
    SessionRig rig;
    rig.addInterface (6, 1, Mode::bootLoader);

    rig.session->startSearch();
    rig.probe().stopTimer (InterfaceSession::discoveryTimer);
    rig.settle();

    // The session takes in each reply as it arrives, but tells the listener at the window's end.
    // Between the two, the session's list and the shown one differ.
    EXPECT_EQ (rig.session->getDevices().size(), 1u);
    EXPECT_TRUE (rig.listener.devices.empty()) << "the list reported at Search is still the empty one";

    rig.probe().fireTimer (InterfaceSession::discoveryTimer);
    ASSERT_EQ (rig.listener.devices.size(), 1u);
    EXPECT_EQ (rig.listener.devices[0].displayName, "Harlune SN: 00000001 [Boot]");
}

TEST (Discovery, selectingARowClosesTheOldInterfacesPortsBeforeOpeningTheNewOnes)
{
    juce::StringArray events; // outlives the backend that reports to it
    SessionRig rig;
    rig.addInterface (6, 1, Mode::bootLoader);
    rig.addInterface (7, 2, Mode::bootLoader);
    rig.searchAndList();

    // The recorder is attached after the search, so the opening and closing done by the search
    // itself stays out of the events compared below.
    rig.backend.onPortEvent = [&events] (const juce::String& e) { events.add (e); };

    rig.selectRow (0);
    EXPECT_EQ (events.joinIntoString (", "), "open input virtual-in-1, open output virtual-out-1");
    events.clear();

    // The whole sequence is compared, so a new port opened before the old pair is closed would
    // fail, as would an extra event.
    rig.selectRow (1);
    EXPECT_EQ (events.joinIntoString (", "), "close input virtual-in-1, close output virtual-out-1, "
                                             "open input virtual-in-2, open output virtual-out-2");
    events.clear();

    // Selecting the row that is already selected must not close and reopen its ports, hence no
    // event at all while both stay open.
    rig.selectRow (1);
    EXPECT_TRUE (events.isEmpty());
    EXPECT_TRUE (rig.probe().ports().isOpen (true, 1));
    EXPECT_TRUE (rig.probe().ports().isOpen (false, 1));
    EXPECT_EQ (rig.probe().selectedRow(), 1);
}

TEST (Discovery, selectingARowWhileAReplyIsAwaitedEndsTheWaitAndItsTimeOut)
{
    const std::pair<const char*, std::function<void (SessionRig&)>> requests[] = {
        { "Get Settings", [] (SessionRig& rig) { rig.session->requestCommandList(); } },
        { "Restart Boot", [] (SessionRig& rig) { rig.session->sendDeviceCommand (Protocol::ResetType::restartBootLoader); } },
    };

    for (auto& [what, request] : requests)
    {
        SCOPED_TRACE (what);
        SessionRig rig;
        auto& a = rig.addInterface (6, 1, Mode::bootLoader);
        rig.addInterface (7, 2, Mode::bootLoader);
        rig.searchAndSelect (0);
        // The interface is silenced after it has been found and selected; silent from the start,
        // it would not answer the search either.
        a.faults.silent = true;
        request (rig);
        rig.selectRow (1);

        EXPECT_FALSE (rig.probe().isTimerRunning (InterfaceSession::replyTimer));
        EXPECT_EQ (rig.probe().awaited(), AwaitedReply::nothing) << "the reply can no longer come from the one asked";
        // The timer's flag was checked above; this lets real time pass as well, so that a time-out
        // left behind somewhere could still show itself as a failure.
        pumpMessages (600);
        EXPECT_TRUE (rig.listener.failures.empty()) << "no time-out alert follows";
    }
}

TEST (Discovery, aCommandListFromAnInterfaceSelectedAfterGetSettingsDoesNotOpenTheUpdate)
{
    // Found by the property test: Get Settings on A, which does not answer;
    // B is selected; a command list arriving on B's ports must not open the
    // update for B, which was never asked (nor checked for its boot loader),
    // with A's address still the one Get Settings asked.
    SessionRig rig;
    auto& a = rig.addInterface (6, 1, Mode::bootLoader);
    // B runs its application and has the same product number as A, so the product number alone
    // could not tell a reply of B's from one of A's.
    auto& b = rig.addInterface (6, 2, Mode::application);
    rig.searchAndSelect (0);
    ASSERT_EQ (rig.session->getSelectedDevice()->serialNumber, 1u);
    a.faults.silent = true;
    rig.session->requestCommandList();
    rig.selectRow (1);

    // Selecting row 1 has opened B's ports, so this frame does arrive at an open input. It has to
    // be turned away because the wait for a command list ended with the change of selection.
    rig.backend.deliver (b.getPortPairs()[0], b.makeFrame (Protocol::retCommandList, { 1, 2, 3, 4 }, 0));
    rig.settle();

    EXPECT_FALSE (rig.listener.controls.available);
    EXPECT_FALSE (rig.session->canChooseFirmwareFile());
}

TEST (Discovery, searchWhileARowIsSelectedClearsTheListAndReopensEveryPort)
{
    juce::StringArray events; // outlives the backend that reports to it
    SessionRig rig;
    rig.addInterface (6, 1, Mode::bootLoader);
    rig.addInterface (7, 2, Mode::bootLoader);
    rig.searchAndSelect (1);

    rig.backend.onPortEvent = [&events] (const juce::String& e) { events.add (e); };
    rig.session->startSearch();
    rig.probe().stopTimer (InterfaceSession::discoveryTimer);

    EXPECT_EQ (rig.session->getDevices().size(), 0u);
    EXPECT_EQ (rig.probe().selectedRow(), -1);
    EXPECT_EQ (rig.probe().selectedRow(), -1);
    // Inputs are dealt with completely before outputs: the open one is closed, all are opened, and
    // then the same for outputs. Every input is thus listening before the first output can carry a
    // request.
    EXPECT_EQ (events.joinIntoString (", "), "close input virtual-in-2, open input virtual-in-1, open input virtual-in-2, "
                                             "close output virtual-out-2, open output virtual-out-1, open output virtual-out-2");
    // The timer was stopped and not fired, so the window is still open and with it both inputs.
    EXPECT_EQ (rig.backend.getNumOpenInputs(), 2);
}

TEST (Discovery, searchDuringAnUpdateDoesNothing)
{
    SessionRig rig;
    rig.addInterface (6, 1, Mode::bootLoader);
    rig.searchAndList();
    // Setting the flag by hand stands for a running update without needing a file or any frames.
    // Nothing else would clear it, so the test does so at its end.
    rig.probe().setUpdateRunning (true);
    const auto counter = rig.probe().link().getNextTransactionId();

    rig.session->startSearch();

    // The kept row and the idle timer show that no search began, and the unchanged counter that no
    // other numbered request went out.
    EXPECT_EQ (rig.session->getDevices().size(), 1u);
    EXPECT_EQ (rig.probe().link().getNextTransactionId(), counter);
    EXPECT_FALSE (rig.probe().isTimerRunning (InterfaceSession::discoveryTimer));
    rig.probe().setUpdateRunning (false);
}

// The first list passed to forgetDevicesOnGonePorts names inputs, the second outputs, and the
// result is the number of rows removed. One matching port is enough to remove a row.
TEST (Discovery, theRowsOfPortsGoneLeaveTheListTheSelectedOneWithItsSettingsFileAndWait)
{
    SessionRig rig;
    rig.addInterface (6, 1, Mode::bootLoader); // pair 0: virtual-in-1, virtual-out-1
    rig.addInterface (6, 2, Mode::bootLoader); // pair 1
    rig.addInterface (6, 3, Mode::bootLoader); // pair 2
    rig.openUpdateGroupFor (1);
    TempFile file (FirmwareFiles::image (6, 1001), "x.mid");
    rig.session->loadFirmwareFile (file.file);
    ASSERT_TRUE (rig.listener.controls.available);

    // A port of another row, the output of one and the input of another: only those rows go.
    EXPECT_EQ (rig.session->forgetDevicesOnGonePorts ({}, { "virtual-out-1" }), 1);
    EXPECT_EQ (rowNames (rig.listener), juce::StringArray ("Harlune SN: 00000002 [Boot]", "Harlune SN: 00000003 [Boot]"));
    // Selection follows the interface and not the row number: serial number 2 was selected at row
    // 1 and stands at row 0 once the row above it has left.
    EXPECT_EQ (rig.session->getSelectedRow(), 0) << "the selected interface's row moved up";
    EXPECT_TRUE (rig.listener.controls.available) << "its settings stay";
    EXPECT_TRUE (rig.probe().firmwareLoaded());
    EXPECT_EQ (rig.session->forgetDevicesOnGonePorts ({ "virtual-in-9" }, {}), 0) << "a port no row uses";

    // The selected one's own port: deselected, its settings and file forgotten, its wait over.
    rig.probe().await (AwaitedReply::resetAck, 20000);
    // A wait is set up first so that there is one to end. Naming the input alone must remove the
    // row, though its output was not reported gone.
    EXPECT_EQ (rig.session->forgetDevicesOnGonePorts ({ "virtual-in-2" }, {}), 1);
    EXPECT_EQ (rowNames (rig.listener), juce::StringArray ("Harlune SN: 00000003 [Boot]"));
    EXPECT_EQ (rig.session->getSelectedRow(), -1);
    EXPECT_EQ (rig.session->getSelectedDevice(), nullptr);
    EXPECT_FALSE (rig.listener.controls.available);
    EXPECT_FALSE (rig.probe().firmwareLoaded());
    EXPECT_EQ (rig.listener.fileName, "");
    // The awaited reply and its timer have to be cleared together; a timer left running would
    // later report a time-out for an interface that is no longer listed.
    EXPECT_EQ (rig.session->getAwaitedReply(), AwaitedReply::nothing);
    EXPECT_FALSE (rig.probe().isTimerRunning (InterfaceSession::replyTimer));
    EXPECT_EQ (rig.backend.getNumOpenInputs(), 0);
}

TEST (Discovery, aPortGoneUnderARunningUpdateIsLeftToTheUpdate)
{
    SessionRig rig;
    auto& e = rig.addInterface (6, 1, Mode::bootLoader);
    // Holding back the acknowledgement of frame 3 stops the update at a known point, so it is
    // certainly still running when the ports are reported gone. The held one is released at the
    // end.
    e.faults.holdAckAtFrame = 3;
    rig.openUpdateGroupFor (0);
    TempFile file (FirmwareFiles::image (6, 1001), "x.mid");
    rig.session->loadFirmwareFile (file.file);
    rig.session->toggleUpdate();
    ASSERT_TRUE (pumpUntil ([&] { return rig.listener.progressIndex >= 3; }));
    ASSERT_TRUE (rig.probe().updateRunning());

    // Both ports of the selected interface are named, which would remove its row at any other
    // time. During an update the result is 0, and the row, the selection and the update stay as
    // they are.
    EXPECT_EQ (rig.session->forgetDevicesOnGonePorts ({ "virtual-in-1" }, { "virtual-out-1" }), 0);
    EXPECT_EQ (rig.session->getDevices().size(), 1u);
    EXPECT_EQ (rig.session->getSelectedRow(), 0);
    EXPECT_TRUE (rig.probe().updateRunning());
    e.releaseHeldAck();
}

TEST (Discovery, searchResetsTargetStatusAndTheLoadedFile)
{
    SessionRig rig;
    rig.addInterface (6, 99, Mode::bootLoader);
    rig.openUpdateGroupFor (0);
    TempFile file (FirmwareFiles::image (6, 1001), "x.mid");
    rig.session->loadFirmwareFile (file.file);
    ASSERT_TRUE (rig.probe().firmwareLoaded());
    ASSERT_EQ (rig.listener.fileName, "x.mid");

    // The peer's serial number must be set before the search, or finding 0 afterwards would prove
    // nothing. The value 99 cannot be mistaken for the cleared one.
    ASSERT_EQ (rig.probe().updatePeer().serialNumber, 99u);
    rig.probe().await (AwaitedReply::resetAck, 20000);

    rig.session->startSearch();
    // Stopping the timer keeps the window open, so the checks below show what the start of a
    // search clears, not its end.
    rig.probe().stopTimer (InterfaceSession::discoveryTimer);

    EXPECT_EQ (rig.probe().updatePeer().productId, 0);
    EXPECT_EQ (rig.probe().updatePeer().serialNumber, 0u);
    EXPECT_FALSE (rig.probe().firmwareLoaded());
    EXPECT_EQ (rig.listener.fileName, "");
    EXPECT_FALSE (rig.listener.controls.available);
    EXPECT_FALSE (rig.probe().isTimerRunning (InterfaceSession::replyTimer));
}

TEST (Discovery, aServiceBenchOf32InterfacesOn64PairsIsListedOnceEachWithinTheWindow)
{
    SessionRig rig;

    for (int i = 0; i < 32; ++i)
    {
        // Products run from 2 to 13 and repeat, serial numbers run from 0x1000 to 0x101f without
        // repeating, and the modes alternate. For example, i = 13 gives product 3, serial number
        // 0x100d, in application mode. Two pairs for each of the 32 make 64.
        auto& e = rig.addInterface (2 + i % 12, (uint32_t) (0x1000 + i), i % 2 == 0 ? Mode::bootLoader : Mode::application, 2);
        e.faults.unrelatedTraffic = true;
    }

    rig.listener.logging = true;
    rig.session->startSearch();
    EXPECT_EQ (rig.probe().ports().getNumPorts (false), 64);

    // The real 500 ms window ends the search.
    ASSERT_TRUE (pumpUntil ([&] { return rig.probe().awaited() == AwaitedReply::nothing; }, 5000));

    ASSERT_EQ (rig.session->getDevices().size(), 32u);
    // The row count alone could hide one interface listed twice and another left out. As the
    // serial numbers all differ, 32 distinct ones rule that out.
    std::set<uint32_t> serials;
    for (auto& entry : rig.session->getDevices())
        serials.insert (entry.serialNumber);
    EXPECT_EQ (serials.size(), 32u);
    EXPECT_EQ ((int) rig.listener.devices.size(), 32);
}

TEST (Discovery, anInterfaceAnotherSessionFoundCanBeAdoptedWithoutASearch)
{
    SessionRig rig;
    rig.addInterface (7, 2, Mode::bootLoader);
    auto& e = rig.addInterface (6, 1, Mode::bootLoader);
    rig.searchAndList();
    // This is a copy, and it has to be: the session that owns the list is destroyed before the
    // entry is handed to the other one.
    const auto found = rig.session->getDevices()[1];
    ASSERT_EQ (found.serialNumber, 1u);
    EXPECT_EQ (found.inputName, "Virtual MIDI 2");
    EXPECT_EQ (found.outputIdentifier, "virtual-out-2");

    InterfaceSession adopting (rig.backend, rig.scheduler);
    RecordingListener listener;
    adopting.addListener (&listener);
    // The first session goes before the adoption, so the one open input counted below can belong
    // to no one but the adopting session.
    rig.session.reset(); // its ports closed

    ASSERT_TRUE (adopting.adoptDevice (found));
    EXPECT_EQ (adopting.getDevices().size(), 1u);
    EXPECT_EQ (adopting.getSelectedDevice()->serialNumber, 1u);
    EXPECT_EQ (rig.backend.getNumOpenInputs(), 1) << "only its own input";

    adopting.requestCommandList();
    rig.settle();
    EXPECT_TRUE (listener.controls.available);
    // The emulator's last message is its own answer, which shows that the request went out through
    // the adopted output and not just that the listener was told something.
    EXPECT_EQ (Protocol::commandOf (e.getTranscript().back().message), Protocol::retCommandList);

    // Only the identifier is changed, while name and index still fit a present port. Adoption must
    // go by the identifier and refuse an entry whose port is not there.
    auto gone = found;
    gone.inputIdentifier = "virtual-in-99";
    EXPECT_FALSE (adopting.adoptDevice (gone));
    // The listener is declared after the session and so is destroyed before it; removing it first
    // keeps the session from holding a pointer to it.
    adopting.removeListener (&listener);
}
