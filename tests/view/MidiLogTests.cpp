/*
 * Drives the MIDI log both ways: through a whole main view built by ViewRig, and as a bare
 * LogView. In the view tests, messages reach the log from the session listener or the fake
 * backend, pass the show-messages toggle and come out as numbered lines of text. The LogView tests
 * append lines themselves and then either force the refresh or pump the message loop for it, since
 * appended rows are not laid out at once. The last part copies more than a megabyte, with an
 * expected outcome that depends on the platform.
 */
#include "support/Bytes.h"
#include "support/ViewRig.h"
#include "ui/LogView.h"

#include <gtest/gtest.h>

TEST (MidiLog, numbersLinesFromOneAcrossToggleAndClearLog)
{
    ViewRig rig;
    SessionListener& view = rig.main->getSessionListener();
    auto& toggle = rig.button ("showMidiMessagesToggle");
    // 3723.5 seconds is 1 h, 2 min and 3.5 s, which the log must print as 01:02:03.500. Key 0x3c
    // is 60, shown as C3.
    const auto note = messageOf ({ 0x90, 0x3c, 0x64 }, 3723.5);

    // The second argument is the direction: false is logged as R, true as S.
    view.messageTransferred (note, false);
    EXPECT_TRUE (rig.logLines().isEmpty()) << "nothing is logged while the toggle is off";

    toggle.setToggleState (true, juce::dontSendNotification);
    view.messageTransferred (note, false);
    view.messageTransferred (note, true);

    // The message that arrives while the toggle is off takes no number, so the next one logged is
    // 3 and not 4. The two lines already there stay.
    toggle.setToggleState (false, juce::dontSendNotification);
    view.messageTransferred (note, false);
    toggle.setToggleState (true, juce::dontSendNotification);
    view.messageTransferred (note, false);

    EXPECT_EQ (rig.control<LogView> ("logEditor").getText(), "1 - 01:02:03.500 R Note on C3\r\n"
                                                             "2 - 01:02:03.500 S Note on C3\r\n"
                                                             "3 - 01:02:03.500 R Note on C3\r\n");

    rig.click ("clearLogButton");
    EXPECT_TRUE (rig.logLines().isEmpty());

    view.messageTransferred (note, true);
    EXPECT_EQ (rig.logLines(), juce::StringArray { "1 - 01:02:03.500 S Note on C3" }) << "numbering starts again at 1";
}

TEST (MidiLog, sentAndReceivedMessagesOfTheSessionAreLoggedWhateverTheirKind)
{
    ViewRig rig;
    const auto pair = rig.addPortPairs (1);
    rig.button ("showMidiMessagesToggle").setToggleState (true, juce::dontSendNotification);
    rig.click ("searchButton");
    // This has to be read after the click, because the search is what draws the number that the
    // expected bytes are built from.
    const auto tid = rig.probe().ports().getPort (false, pair).lastTransactionId; // drawn for each search
    rig.backend.deliver (pair, messageOf ({ 0xf8 }));
    rig.backend.deliver (pair, messageOf ({ 0xb0, 7, 100 }));
    rig.settle();
    rig.probe().stopTimer (InterfaceSession::discoveryTimer);

    const auto lines = rig.logLines();
    // One request sent by the search and the two messages delivered above, with nothing else
    // logged.
    ASSERT_EQ (lines.size(), 3);
    EXPECT_TRUE (lines[0].startsWith ("1 - ")) << lines[0];
    // A MIDI data byte holds seven bits, so the id is split into its high and low seven bits. An
    // id of 300 would read "02 2c": 300 >> 7 is 2 and 300 & 0x7f is 44.
    const auto tidBytes = juce::String::formatted ("%02x %02x", (tid >> 7) & 0x7f, tid & 0x7f);
    EXPECT_TRUE (lines[0].contains (" S GetDevice: 00 00 00 00 00 00 00 " + tidBytes + " 40 01 00 00 ")) << lines[0];
    EXPECT_TRUE (lines[1].startsWith ("2 - ") && lines[1].endsWith (" R f8")) << lines[1];
    EXPECT_TRUE (lines[2].endsWith (" R Controller Volume (coarse): 100")) << lines[2];
}

TEST (MidiLog, portsASearchCouldNotOpenAreLinesOfTheirOwnBetweenTheNumberedMessages)
{
    ViewRig rig;
    rig.backend.addPortPair (false); // its output held by another program
    rig.backend.addPortPair (true, false); // its input held
    rig.addInterface (6, 1, InterfaceMode::bootLoader);

    // Not shown while the toggle is off: the log is the user's choice.
    rig.searchAndList();
    // Failures of this first search are not held back for later either: the lines checked below
    // start with those of the second search.
    EXPECT_TRUE (rig.logLines().isEmpty());

    rig.button ("showMidiMessagesToggle").setToggleState (true, juce::dontSendNotification);
    rig.searchAndList();

    const auto lines = rig.logLines();
    // Two lines for the ports that failed and at least two numbered messages. The exact count is
    // left open, but the indexing below needs these four.
    ASSERT_GE (lines.size(), 4) << lines.joinIntoString ("\n");
    // Inputs come before outputs, so the second pair's failure is listed ahead of the first
    // pair's.
    EXPECT_EQ (lines[0], "could not open input \"Virtual MIDI 2\": it may be in use by another program");
    EXPECT_EQ (lines[1], "could not open output \"Virtual MIDI 1\": it may be in use by another program");
    EXPECT_TRUE (lines[2].startsWith ("1 - ") && lines[2].contains (" S GetDevice")) << lines[2];
    // The two failure lines carry no number, so the last number is the line count less two: with 4
    // lines in the log, the last one starts with "2 - ".
    EXPECT_TRUE (lines[lines.size() - 1].startsWith (juce::String (lines.size() - 2) + " - ")) << "numbered from 1 without them";
    EXPECT_EQ (rig.main->getSession().getDevices().size(), 1u) << "the interface on a port that opened is found";
}

TEST (LogView, selectAllAndCopyGiveTheLinesOnePerLine)
{
    LogView log;
    log.setSize (300, 100);

    for (int i = 1; i <= 5; ++i)
        log.appendLine ("line " + juce::String (i));

    // Brings the rows up to date without running the message loop, so the selection below works on
    // all five lines.
    log.showNewLinesNow();

    EXPECT_EQ (log.getSelectedText(), "");

    log.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (log.getSelectedText(), "line 1\nline 2\nline 3\nline 4\nline 5");

    // Ctrl+C puts getSelectedText() on the clipboard; without a display
    // there is no clipboard, so the window tests read it instead.
    EXPECT_TRUE (log.keyPressed (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0)));

    // Selecting one row replaces the selection of all. Rows count from 0, so row 2 is the third
    // line.
    log.selectRow (2);
    EXPECT_EQ (log.getSelectedText(), "line 3");

    log.clear();
    EXPECT_EQ (log.getNumLines(), 0);
    EXPECT_EQ (log.getSelectedText(), "");
}

TEST (LogView, aBurstOfLinesIsShownAtTheNextRefresh)
{
    LogView log;
    log.setSize (300, 100);

    for (int i = 0; i < 1000; ++i)
        log.appendLine ("line " + juce::String (i));

    // No message loop has run since the appends, so the last row cannot be in view yet. This shows
    // that appending alone does not scroll.
    EXPECT_FALSE (log.getViewport()->getBounds().contains (log.getRowPosition (999, true)));

    // Four intervals leave room for a timer that fires late.
    pumpMessages (LogView::refreshIntervalMs * 4);
    EXPECT_TRUE (log.getViewport()->getBounds().contains (log.getRowPosition (999, true)));
}

TEST (LogView, eachAppendScrollsToTheNewestLine)
{
    LogView log;
    log.setSize (300, 100);

    for (int i = 0; i < 500; ++i)
    {
        log.appendLine ("line " + juce::String (i));
        log.showNewLinesNow();
        // Checked after each line and not just at the end, so that a scroll lagging one row behind
        // is caught at the line where it happens.
        const auto newest = log.getRowPosition (log.getNumLines() - 1, true);
        ASSERT_TRUE (log.getViewport()->getBounds().contains (newest)) << "after line " << i;
    }
}

namespace
{
/** A log of 12000 lines of 96 bytes, all selected: about 1.16 MB of text. */
void fillAndSelectAll (LogView& log)
{
    // Nine times ten digits is 90 characters. With the five-digit number and a space, a line is
    // 96.
    const juce::String filler (juce::String::repeatedString ("0123456789", 9));

    for (int i = 0; i < 12000; ++i)
        log.appendLine (juce::String (i).paddedLeft ('0', 5) + " " + filler); // 96 bytes and a line break: 97

    log.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
}
} // namespace

#if JUCE_LINUX
TEST (LogView, aCopyTheClipboardCannotHoldWholeIsShortenedToWholeLinesAndTheUserIsTold)
{
    // These tests run without a display, so the copy falls back to JUCE's
    // clipboard, which carries less than a million bytes.
    ViewRig rig;
    auto& log = rig.control<LogView> ("logEditor");
    fillAndSelectAll (log);
    log.keyPressed (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0));

    ASSERT_EQ (rig.dialogs.alerts.size(), 1u);
    EXPECT_EQ (rig.dialogs.alerts[0].title, "Copy Error");
    // Each line costs 97 bytes with its break, and the last needs no break: 10309 lines are 10309
    // * 97 - 1 = 999972 bytes, while one more would make 1000069 and pass a million.
    EXPECT_EQ (rig.dialogs.alerts[0].message,
               "The clipboard took only the first 10309 of the 12000 selected lines. Select fewer lines and copy them in parts.");

    // A selection that fits raises nothing.
    log.selectRow (5);
    log.keyPressed (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0));
    // Still the one alert from the large copy, as the list is not emptied in between.
    EXPECT_EQ (rig.dialogs.alerts.size(), 1u);
}
#else
TEST (LogView, aLargeCopyReachesTheClipboardWholeAndRaisesNothing)
{
    // The system clipboard of other platforms takes any size.
    ViewRig rig;
    auto& log = rig.control<LogView> ("logEditor");
    fillAndSelectAll (log);
    log.keyPressed (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0));

    EXPECT_TRUE (rig.dialogs.alerts.empty());
    const auto copied = juce::SystemClipboard::getTextFromClipboard();
    // 1163999 characters: the one taken off is the break that the last line does not have.
    EXPECT_EQ (copied.length(), 12000 * 97 - 1); // line breaks between the lines
    EXPECT_TRUE (copied.startsWith ("00000 0123456789"));
    EXPECT_TRUE (copied.endsWith ("\n11999 " + juce::String::repeatedString ("0123456789", 9)));
}
#endif
