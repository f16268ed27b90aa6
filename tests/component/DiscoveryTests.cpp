/*
 * Drives a search from the button click to the filled device list, on virtual ports set up by a
 * Rig. The click opens the inputs, asks each output and starts the discovery timer; replies
 * arriving meanwhile add entries to deviceList, and the timer callback ends the window and
 * refreshes the list box. Many tests stop the real timer and call timerCallback themselves, so
 * that the window ends at a chosen point. The later tests look at what selecting a row or
 * searching again does to ports and state.
 */
#include "support/Bytes.h"
#include "support/Rig.h"

#include <gtest/gtest.h>

namespace
{
using Mode = InterfaceEmulator::Mode;

// Keeps list order, so one comparison of the joined names checks content, order and count
// together.
juce::StringArray rowNames (const MainComponent& m)
{
    juce::StringArray names;
    for (auto* entry : m.deviceList)
        names.add (entry->displayName);
    return names;
}
} // namespace

TEST (Discovery, withNoInterfaceEveryOutputIsAskedAndTheListStaysEmpty)
{
    Rig rig;
    rig.addPortPairs (3);
    rig.main->showMidiMessagesToggle.setToggleState (true, juce::dontSendNotification);

    rig.click (rig.main->searchButton);
    EXPECT_TRUE (rig.main->isTimerRunning (MainComponent::discoveryTimer));
    EXPECT_EQ (rig.main->getTimerInterval (MainComponent::discoveryTimer), 500);
    EXPECT_EQ (rig.backend.getNumOpenInputs(), 3);
    EXPECT_EQ (rig.main->interfaceLink.awaitedReply, InterfaceLink::deviceReplies);

    // With the real timer stopped, only the direct callback below can end the window, however long
    // settle takes.
    rig.main->stopTimer (MainComponent::discoveryTimer);
    rig.settle();
    rig.main->timerCallback (MainComponent::discoveryTimer);

    EXPECT_EQ (rig.logLines().size(), 3);
    for (auto& line : rig.logLines())
        EXPECT_TRUE (line.contains (" S GetDevice: ")) << line;

    EXPECT_EQ (rig.main->deviceList.size(), 0);
    EXPECT_EQ (rig.main->deviceListBox->getNumRows(), 0);
    EXPECT_EQ (rig.backend.getNumOpenInputs(), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (rig.main->ports.isOpen (false, i));
    EXPECT_EQ (rig.main->interfaceLink.awaitedReply, 0);
}

// The interface on the first port answers 60 ms late, so the one on the second port takes row 0
// and the first port's lands in row 1 with port indices 0. A row number is therefore not a port
// index. Serials are padded to eight hex digits: 0xabcd becomes 0000ABCD.
TEST (Discovery, interfacesAreListedInTheOrderTheirRepliesArrived)
{
    Rig rig;
    auto& late = rig.addInterface (6, 0x12345678, Mode::bootLoader); // first port, answers late
    rig.addInterface (0x20, 0xabcd, Mode::application);
    late.faults.replyDelayMs = 60;

    rig.searchAndList();

    EXPECT_EQ (rowNames (*rig.main).joinIntoString ("|"), "Product ID: 0020 SN: 0000ABCD|Harlune SN: 12345678 [Boot]");
    EXPECT_EQ (rig.main->deviceList[1]->inputIndex, 0);
    EXPECT_EQ (rig.main->deviceList[1]->outputIndex, 0);
    EXPECT_EQ (rig.main->deviceList[1]->mode, DeviceNaming::modeBootLoader);
    EXPECT_EQ (rig.main->deviceListBox->getNumRows(), 2);
    EXPECT_EQ (rig.main->deviceListBox->getSelectedRow (0), -1);
}

// Both outputs of the interface are asked and duplicated replies are switched on, yet a single
// entry results. It keeps pair 0, so a later reply from the same interface must not overwrite the
// indices.
TEST (Discovery, anInterfaceOnTwoPortPairsIsListedOnceWithThePairThatAnsweredFirst)
{
    Rig rig;
    auto& e = rig.addInterface (6, 1, Mode::bootLoader, 2);
    e.faults.duplicateReplies = true;

    rig.searchAndList();

    ASSERT_EQ (rig.main->deviceList.size(), 1);
    EXPECT_EQ (rig.main->deviceList[0]->inputIndex, 0);
    EXPECT_EQ (rig.main->deviceList[0]->outputIndex, 0);
}

// An entry holds two independent indices: output 0 carried the request, input 1 received the
// reply. Using one index for both directions would pick the wrong port here.
TEST (Discovery, aReplyOnAnotherInputIsPairedWithTheOutputThatAskedAndTheInputItCameOn)
{
    Rig rig;
    auto& e = rig.addInterface (6, 1, Mode::bootLoader, 2);
    e.faults.replyOnOtherPort = true;

    rig.searchAndList();

    ASSERT_EQ (rig.main->deviceList.size(), 1);
    EXPECT_EQ (rig.main->deviceList[0]->outputIndex, 0);
    EXPECT_EQ (rig.main->deviceList[0]->inputIndex, 1);
}

TEST (Discovery, sameProductOrSameSerialAreStillDifferentInterfaces)
{
    Rig rig;
    rig.addInterface (6, 1, Mode::bootLoader);
    rig.addInterface (6, 2, Mode::bootLoader);
    rig.addInterface (7, 1, Mode::application);

    rig.searchAndList();

    EXPECT_EQ (rowNames (*rig.main).joinIntoString ("|"),
               "Harlune SN: 00000001 [Boot]|Harlune SN: 00000002 [Boot]|Pembrak SN: 00000001");
}

// Each case spoils one property of the reply { 0, 2, 0, 0 } sent under the transaction ID that was
// asked: the mode byte, the length, the ID, or the state of the input it arrives on. None may add
// an entry.
TEST (Discovery, repliesThatDoNotFitAreIgnored)
{
    struct Case
    {
        const char* what;
        std::function<juce::MidiMessage (int transactionId)> reply;
        bool closeInputFirst;
    };

    // Builds the frame directly, with no emulated interface behind it, so that mode, length and
    // transaction ID can each be varied alone.
    auto retDevice = [] (int tid, std::vector<uint8_t> data)
    {
        CommandFrameBuilder b;
        b.targetProductId = 9;
        b.targetSerialNumber = 9;
        b.transactionCounter = tid;
        b.commandCode = Protocol::retDevice;
        return b.buildCommandFrame (data.data(), (uint16_t) data.size());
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
        Rig rig;
        rig.addPortPairs (1);
        rig.click (rig.main->searchButton);
        rig.main->stopTimer (MainComponent::discoveryTimer);
        const auto tid = rig.main->ports.outputPorts[0]->lastTransactionId;

        if (c.closeInputFirst)
            rig.main->ports.closePort (true, 0);

        rig.main->handleIncomingMidiMessage (nullptr, c.reply (tid)); // as from an unknown source too
        rig.backend.deliver (0, c.reply (tid));
        // Settling before the window closes matters: the frames are handled while replies still
        // count, so lateness cannot be the reason they are dropped.
        rig.settle();
        rig.main->timerCallback (MainComponent::discoveryTimer);

        EXPECT_EQ (rig.main->deviceList.size(), 0);
    }
}

// The window is closed first here, and only then does settle let the 100 ms late reply come in.
// The list must not grow after the end.
TEST (Discovery, aReplyAfterTheWindowIsIgnored)
{
    Rig rig;
    auto& e = rig.addInterface (6, 1, Mode::bootLoader);
    e.faults.replyDelayMs = 100;

    rig.click (rig.main->searchButton);
    rig.main->stopTimer (MainComponent::discoveryTimer);
    rig.main->timerCallback (MainComponent::discoveryTimer);
    rig.settle();

    EXPECT_EQ (rig.main->deviceList.size(), 0);
}

// The real timer is left running: a reply after 50 ms falls inside the 500 ms window and one after
// 700 ms outside it, which leaves one row.
TEST (Discovery, theRealWindowEndsAfter500Milliseconds)
{
    Rig rig;
    auto& e = rig.addInterface (6, 1, Mode::bootLoader);
    auto& slow = rig.addInterface (7, 1, Mode::bootLoader);
    e.faults.replyDelayMs = 50;
    slow.faults.replyDelayMs = 700;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    rig.click (rig.main->searchButton);
    ASSERT_TRUE (pumpUntil ([&] { return rig.main->interfaceLink.awaitedReply == 0; }, 3000));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    rig.settle();

    // The bound leaves 10 ms for timer and clock to disagree. Only the 3000 ms pump limit bounds
    // the time from above.
    EXPECT_GE (elapsed, 490.0);
    EXPECT_EQ (rowNames (*rig.main).joinIntoString ("|"), "Harlune SN: 00000001 [Boot]");
}

TEST (Discovery, entriesAreNotShownUntilTheWindowEnds)
{
    Rig rig;
    rig.addInterface (6, 1, Mode::bootLoader);

    rig.click (rig.main->searchButton);
    rig.main->stopTimer (MainComponent::discoveryTimer);
    rig.settle();

    EXPECT_EQ (rig.main->deviceList.size(), 1);
    // A ListBox answers position queries from the row count it took at its last updateContent, so
    // this point finds no row although deviceList already holds an entry.
    EXPECT_EQ (rig.main->deviceListBox->getRowContainingPosition (20, 5), -1) << "the list box has not been refreshed";

    rig.main->timerCallback (MainComponent::discoveryTimer);
    EXPECT_EQ (rig.main->deviceListBox->getRowContainingPosition (20, 5), 0);
}

TEST (Discovery, selectingARowClosesTheOldInterfacesPortsBeforeOpeningTheNewOnes)
{
    juce::StringArray events; // outlives the backend that reports to it
    Rig rig;
    rig.addInterface (6, 1, Mode::bootLoader);
    rig.addInterface (7, 2, Mode::bootLoader);
    rig.searchAndList();

    rig.backend.onPortEvent = [&events] (const juce::String& e) { events.add (e); };

    rig.selectRow (0);
    EXPECT_EQ (events.joinIntoString (", "), "open input virtual-in-1, open output virtual-out-1");
    events.clear();

    rig.selectRow (1);
    EXPECT_EQ (events.joinIntoString (", "), "close input virtual-in-1, close output virtual-out-1, "
                                             "open input virtual-in-2, open output virtual-out-2");
    events.clear();

    // Selecting the current row again must not close and reopen its ports. Port names count from 1
    // and indices from 0, so index 1 means virtual-in-2 and virtual-out-2.
    rig.selectRow (1);
    EXPECT_TRUE (events.isEmpty());
    EXPECT_TRUE (rig.main->ports.isOpen (true, 1));
    EXPECT_TRUE (rig.main->ports.isOpen (false, 1));
    EXPECT_EQ (rig.main->deviceListBox->previousRow, 1);
}

// The wait is set up by hand, without a request. Selecting a row stops the reply timer but keeps
// awaitedReply, so a stopped timer does not mean that nothing is awaited.
TEST (Discovery, selectingARowWhileAnAckIsAwaitedStopsTheTimeOut)
{
    Rig rig;
    rig.addInterface (6, 1, Mode::bootLoader);
    rig.addInterface (7, 2, Mode::bootLoader);
    rig.searchAndSelect (1);
    rig.main->interfaceLink.awaitedReply = InterfaceLink::commandList;
    rig.main->startReplyTimeout (MainComponent::commandListTimeoutMs);

    rig.selectRow (0);
    EXPECT_FALSE (rig.main->isTimerRunning (MainComponent::replyTimer));

    pumpMessages (600);
    EXPECT_TRUE (rig.dialogs.alerts.empty()) << "no time-out alert follows";
    EXPECT_EQ (rig.main->interfaceLink.awaitedReply, InterfaceLink::commandList) << "the selection leaves the wait as it was";
}

TEST (Discovery, searchWhileARowIsSelectedClearsTheListAndReopensEveryPort)
{
    juce::StringArray events; // outlives the backend that reports to it
    Rig rig;
    rig.addInterface (6, 1, Mode::bootLoader);
    rig.addInterface (7, 2, Mode::bootLoader);
    rig.searchAndSelect (1);

    rig.backend.onPortEvent = [&events] (const juce::String& e) { events.add (e); };
    rig.click (rig.main->searchButton);
    rig.main->stopTimer (MainComponent::discoveryTimer);

    EXPECT_EQ (rig.main->deviceList.size(), 0);
    EXPECT_EQ (rig.main->deviceListBox->getSelectedRow (0), -1);
    EXPECT_EQ (rig.main->deviceListBox->previousRow, -1);
    // All input work comes before any output work, so the inputs are open before a request can go
    // out. The selected pair is closed and reopened rather than kept.
    EXPECT_EQ (events.joinIntoString (", "), "close input virtual-in-2, open input virtual-in-1, open input virtual-in-2, "
                                             "close output virtual-out-2, open output virtual-out-1, open output virtual-out-2");
    EXPECT_EQ (rig.backend.getNumOpenInputs(), 2);
}

TEST (Discovery, searchDuringAnUpdateDoesNothing)
{
    Rig rig;
    rig.addInterface (6, 1, Mode::bootLoader);
    rig.searchAndList();
    rig.main->updateRunning = true;
    const auto counter = rig.main->interfaceLink.builder.transactionCounter;

    rig.click (rig.main->searchButton);

    EXPECT_EQ (rig.main->deviceList.size(), 1);
    EXPECT_EQ (rig.main->interfaceLink.builder.transactionCounter, counter);
    EXPECT_FALSE (rig.main->isTimerRunning (MainComponent::discoveryTimer));
    rig.main->updateRunning = false;
}

// Each field first gets a value other than its reset value, so a pass shows that the search wrote
// it. The 20-second time-out cannot plausibly expire before the check.
TEST (Discovery, searchResetsTargetModeStatusAndTheLoadedFile)
{
    Rig rig;
    rig.addPortPairs (1);
    auto& link = rig.main->interfaceLink;
    link.builder.targetProductId = 6;
    link.builder.targetSerialNumber = 99;
    link.lastDeviceMode = 1;
    link.lastAckStatus = 4;
    rig.main->firmwareLoaded = true;
    rig.main->fileLabel.setText ("File: x.mid", juce::dontSendNotification);
    rig.main->startReplyTimeout (20000);

    rig.click (rig.main->searchButton);
    rig.main->stopTimer (MainComponent::discoveryTimer);

    EXPECT_EQ (link.builder.targetProductId, 0);
    EXPECT_EQ (link.builder.targetSerialNumber, 0u);
    EXPECT_EQ (link.lastDeviceMode, 0);
    EXPECT_EQ (link.lastAckStatus, 0);
    EXPECT_FALSE (rig.main->firmwareLoaded);
    EXPECT_EQ (rig.main->fileLabel.getText(), "File:");
    EXPECT_FALSE (rig.main->isTimerRunning (MainComponent::replyTimer));
}

TEST (Discovery, aServiceBenchOf32InterfacesOn64PairsIsListedOnceEachWithinTheWindow)
{
    Rig rig;

    for (int i = 0; i < 32; ++i)
    {
        // Products repeat after 12 interfaces (i = 0 and i = 12 both give product 2), while the
        // serials 0x1000 to 0x101f are all different. Two port pairs for each of 32 interfaces
        // make 64 outputs.
        auto& e = rig.addInterface (2 + i % 12, (uint32_t) (0x1000 + i), i % 2 == 0 ? Mode::bootLoader : Mode::application, 2);
        e.faults.unrelatedTraffic = true;
    }

    rig.main->showMidiMessagesToggle.setToggleState (true, juce::dontSendNotification);
    rig.click (rig.main->searchButton);
    EXPECT_EQ (rig.main->ports.outputPorts.size(), 64);

    // The real 500 ms window ends the search.
    ASSERT_TRUE (pumpUntil ([&] { return rig.main->interfaceLink.awaitedReply == 0; }, 5000));

    ASSERT_EQ (rig.main->deviceList.size(), 32);
    // The list size alone could hide one interface listed twice and another missed; 32 distinct
    // serials rule that out.
    std::set<uint32_t> serials;
    for (auto* entry : rig.main->deviceList)
        serials.insert (entry->serialNumber);
    EXPECT_EQ (serials.size(), 32u);
    EXPECT_EQ (rig.main->deviceListBox->getNumRows(), 32);
}
