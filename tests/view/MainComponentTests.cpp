// The window as the session's view: its controls, layout and painting; a click
// reaches the session, and what the session reports shows in the right control.

#include "support/FirmwareFiles.h"
#include "support/TempFile.h"
#include "support/ReplyFlood.h"
#include "support/ViewRig.h"

#include <gtest/gtest.h>

namespace
{
using Mode = InterfaceMode;

// Tries the three kinds of control that carry a caption, one after another, because
// juce::Component itself has no text to ask for. A control of another kind, such as the list box,
// gives an empty string.
juce::String textOf (juce::Component& c)
{
    if (auto* b = dynamic_cast<juce::Button*> (&c))
        return b->getButtonText();
    if (auto* l = dynamic_cast<juce::Label*> (&c))
        return l->getText();
    if (auto* g = dynamic_cast<juce::GroupComponent*> (&c))
        return g->getText();
    return {};
}

/** The window's listener, as the session calls it. */
SessionListener& asListener (MainComponent& m)
{
    return m.getSessionListener();
}
} // namespace

// Walks a table of controls against the window as the rig hands it over, before any click or
// search, then checks what the table cannot hold: who is whose parent, the empty list and log, and
// the session behind them.
TEST (MainComponent, everyControlStartsVisibleEnabledAndNamedAsTheWindowShowsIt)
{
    ViewRig rig;

    // One row of the table. Visible and enabled are separate columns because the two flags are
    // independent: the Save Settings button starts hidden yet enabled, Select File visible yet
    // disabled.
    struct ControlState
    {
        const char* id;
        bool visible;
        bool enabled;
        juce::String text; // button text or label text; empty: not checked
        int toggle; // -1: not a toggle
    };

    const ControlState expected[] = {
        { "selectInterfaceLabel", true, true, "Select Interface", -1 },
        { "versionLabel", true, true, "V1", -1 },
        { "searchButton", true, true, "Search", -1 },
        { "clearLogButton", true, true, "Clear Log", -1 },
        { "getSettingsButton", true, true, "Get Settings", -1 },
        { "saveSettingsButton", false, true, "Save Settings", -1 },
        { "showMidiMessagesToggle", true, true, "Show MIDI Messages", 0 },
        { "deviceListBox", true, true, {}, -1 },
        { "logEditor", true, true, {}, -1 },
        { "restartBootButton", true, true, "Restart Boot", -1 },
        { "restartAppButton", true, true, "Restart App", -1 },
        { "eraseSettingsToggle", false, true, "Erase Settings", 0 },
        { "updateGroup", true, true, "Update", -1 },
        { "selectFileButton", true, false, "Select File", -1 },
        { "startUpdateButton", true, false, "Start Update", -1 },
        { "fileLabel", true, true, "File:", -1 },
        { "statusLabel", true, true, "Status:", -1 },
        { "singleStepToggle", false, true, "Single Step", 0 },
        { "stepButton", false, true, "Step", -1 },
        { "enableTimeoutToggle", false, true, "Enable Timeout", 0 },
        { "restartFirstToggle", true, true, "Restart it into its boot loader first", 0 },
        { "restartWhenFinishedToggle", true, true, "Restart it into its application when finished", 0 },
    };

    for (auto& c : expected)
    {
        // Names the control in every failure of this pass, since the expectations below print
        // values without saying whose they are.
        SCOPED_TRACE (c.id);
        auto& control = rig.control<juce::Component> (c.id);
        // isVisible answers the control's own flag, not whether it can be seen on a screen, so the
        // check needs no open window.
        EXPECT_EQ (control.isVisible(), c.visible);
        EXPECT_EQ (control.isEnabled(), c.enabled);

        // The rows for the list box and the log editor leave the text empty, which skips this
        // check; an empty caption can therefore not be asked for through this table.
        if (c.text.isNotEmpty())
        {
            EXPECT_EQ (textOf (control), c.text);
        }

        if (c.toggle >= 0)
        {
            // The cast is unchecked, so a row may give 0 or 1 in the toggle column only if its
            // control is a juce::Button. 0 expects the box off and 1 expects it on.
            EXPECT_EQ (static_cast<juce::Button&> (control).getToggleState(), c.toggle == 1);
        }
    }

    // The parent matters beyond looks: a child's bounds are counted from the group's corner, and
    // the layout test below relies on that when the group moves.
    auto& group = rig.control<juce::Component> ("updateGroup");

    for (auto* id : { "selectFileButton", "fileLabel", "singleStepToggle", "stepButton", "startUpdateButton",
                      "enableTimeoutToggle", "statusLabel", "restartWhenFinishedToggle" })
        EXPECT_EQ (rig.control<juce::Component> (id).getParentComponent(), &group) << id;

    auto& list = rig.control<juce::ListBox> ("deviceListBox");
    EXPECT_EQ (rig.main->getWidth(), 592);
    EXPECT_EQ (rig.main->getHeight(), 438);
    EXPECT_EQ (list.getModel()->getNumRows(), 0);
    EXPECT_EQ (list.getName(), "Device Selector");
    EXPECT_TRUE (rig.logLines().isEmpty());
    EXPECT_EQ (rig.main->getProgressBarWidth(), 0);

    auto probe = rig.probe();
    // One expectation covers three flags: if any of them is true the whole expression is, and the
    // check fails without telling which.
    EXPECT_FALSE (probe.updateEnabled() || probe.updateRunning() || probe.firmwareLoaded());
    EXPECT_EQ (probe.awaited(), AwaitedReply::nothing);
    // The start value differs from run to run, so its range is checked: 0 up to 0x3fff, that is
    // 16383, with zero allowed.
    EXPECT_TRUE (juce::isPositiveAndBelow (probe.link().getNextTransactionId(), 0x4000)) << "a 14-bit start of its own";
    EXPECT_EQ (rig.backend.getNumOpenInputs(), 0) << "no port opens before the first Search";
}

// Writes out the bounds for the starting size once, then states every other size as a difference
// from them. A control that is meant to move or grow has to be named in the loops below; whatever
// is not named must stay where it was.
TEST (MainComponent, layoutFollowsTheWidthOnlyForHeadingVersionAndLog)
{
    ViewRig rig;
    auto& m = *rig.main;

    const char* ids[] = { "selectInterfaceLabel",
                          "deviceListBox",
                          "searchButton",
                          "getSettingsButton",
                          "versionLabel",
                          "showMidiMessagesToggle",
                          "clearLogButton",
                          "logEditor",
                          "restartBootButton",
                          "restartAppButton",
                          "restartFirstToggle",
                          "updateGroup",
                          "restartWhenFinishedToggle",
                          "selectFileButton",
                          "fileLabel",
                          "startUpdateButton",
                          "statusLabel",
                          "saveSettingsButton",
                          "stepButton" };

    // Resizes the window and copies the bounds of the listed controls. JUCE lays out inside
    // setSize, so they can be read at once, and the copy keeps one size comparable after the next
    // resize. The height defaults to the starting 438, so a call with a width alone varies nothing
    // else.
    auto boundsAt = [&] (int width, int height = 438)
    {
        m.setSize (width, height);
        std::map<std::string, juce::Rectangle<int>> b;
        for (auto* id : ids)
            b[id] = rig.control<juce::Component> (id).getBounds();
        return b;
    };

    using R = juce::Rectangle<int>;
    const auto at592 = boundsAt (592);
    // Bounds are relative to the parent, so Select File at (10, 18) lies inside the group at (10,
    // 218). Two pairs share space on purpose of the table: Save Settings has the place of Restart
    // Boot, and Step lies over the restart-when-finished box. Both Save Settings and Step start
    // hidden.
    const std::map<std::string, R> expected = {
        { "selectInterfaceLabel", { 10, 10, 276, 24 } },
        { "deviceListBox", { 10, 46, 260, 132 } },
        { "searchButton", { 120, 10, 100, 24 } },
        { "getSettingsButton", { 10, 188, 100, 24 } },
        { "versionLabel", { 558, 10, 36, 24 } },
        { "showMidiMessagesToggle", { 278, 10, 160, 24 } },
        { "clearLogButton", { 446, 10, 100, 24 } },
        { "logEditor", { 278, 46, 304, 132 } },
        { "restartBootButton", { 118, 188, 100, 24 } },
        { "restartAppButton", { 226, 188, 100, 24 } },
        { "updateGroup", { 10, 218, 572, 206 } },
        { "selectFileButton", { 10, 18, 120, 24 } },
        { "fileLabel", { 10, 48, 552, 24 } },
        { "startUpdateButton", { 10, 108, 120, 24 } },
        { "statusLabel", { 10, 138, 552, 24 } },
        { "restartFirstToggle", { 334, 188, 250, 24 } },
        { "restartWhenFinishedToggle", { 10, 78, 360, 24 } },
        { "saveSettingsButton", { 118, 188, 100, 24 } },
        { "stepButton", { 138, 78, 80, 24 } },
    };

    for (auto& [name, r] : expected)
        EXPECT_EQ (at592.at (name), r) << name;

    // 100 pixels wider. The log takes all of it, 304 to 404; the heading takes half, 276 to 326;
    // the version label keeps its size and shifts from 558 to 658.
    const auto at692 = boundsAt (692);

    for (auto& [name, r] : at592)
    {
        // Starts as the unchanged rectangle, so a control that none of the branches names is
        // required not to move at all.
        auto moved = r;

        if (name == "selectInterfaceLabel")
            moved.setWidth (r.getWidth() + 50);
        else if (name == "logEditor")
            moved.setWidth (r.getWidth() + 100);
        else if (name == "versionLabel")
            moved.setX (r.getX() + 100);

        EXPECT_EQ (at692.at (name), moved) << name;
    }

    // A taller window: the log and the list take the height; what stands
    // below them moves down by as much; nothing overlaps; nothing follows a
    // height below the starting one.
    const auto at592by738 = boundsAt (592, 738);

    for (auto& [name, r] : at592)
    {
        auto moved = r;
        // Children of the group keep their coordinates when the group itself moves down, because
        // theirs are counted from its corner. They must be left out of the shift expected below.
        const bool inGroup = rig.control<juce::Component> (name.c_str()).getParentComponent() != rig.main.get();

        if (name == "logEditor" || name == "deviceListBox")
            moved.setHeight (r.getHeight() + 300);
        else if (r.getY() >= 188 && ! inGroup)
            moved.setY (r.getY() + 300);

        EXPECT_EQ (at592by738.at (name), moved) << name;
    }

    // The log ends at 46 + 432 = 478 and the button row starts at 488, so the 10 pixel gap of the
    // starting layout is kept.
    EXPECT_LT (at592by738.at ("logEditor").getBottom(), at592by738.at ("restartAppButton").getY());
    // The bar is painted rather than being a control with bounds, so its top has to be asked for
    // separately. It moves with the group, 386 + 300.
    EXPECT_EQ (m.getProgressBarTop(), 686);
    // A window of 300 is laid out as one of 438. The call also leaves the window at that height,
    // which is what the next line reads.
    EXPECT_EQ (boundsAt (592, 300), at592);
    EXPECT_EQ (m.getProgressBarTop(), 386);

    // The log's width is the window's less 288: 278 to its left and 10 to its right. At 288 that
    // gives 0, at 200 it would be -88 and is held at 0, and at 289 one pixel appears.
    EXPECT_EQ (boundsAt (288).at ("logEditor").getWidth(), 0);
    EXPECT_EQ (boundsAt (200).at ("logEditor").getWidth(), 0);
    EXPECT_EQ (boundsAt (289).at ("logEditor").getWidth(), 1);
}

// Reports progress straight to the listener, so the arithmetic and the painting are tested without
// running an update.
TEST (MainComponent, theProgressBarIsTheReportedFractionOf544Pixels)
{
    ViewRig rig;
    auto& m = *rig.main;

    // Index, count and expected width. The width is index * 544 / count rounded down: 500 of 1001
    // is 271.7 and gives 271, 1000 of 1001 is 543.5 and gives 543. A count of zero gives an empty
    // bar instead of a division by zero.
    const std::tuple<int, int, int> cases[] = {
        { 0, 1001, 0 },
        { 500, 1001, 271 },
        { 1000, 1001, 543 },
        { 1001, 1001, 544 },
        { 500, 0, 0 },
        // A finished update's index over a smaller image loaded since (found by the property test):
        // the bar stays within its full width.
        { 1001, 1000, 544 },
        { 1001, 10, 544 },
    };

    for (auto [index, count, width] : cases)
    {
        asListener (m).progressChanged (index, count);
        EXPECT_EQ (m.getProgressBarWidth(), width) << index << " of " << count;
    }

    // What paint draws: green at (24, 386), 20 high.
    asListener (m).progressChanged (500, 1001);
    // The last argument clears the image to transparent. The checks for alpha 0 below depend on
    // it, since they take an untouched pixel to mean that nothing was painted there.
    juce::Image image (juce::Image::ARGB, 592, 438, true);
    {
        // The inner block ends the graphics context before the pixels are read back.
        juce::Graphics g (image);
        m.paint (g);
    }
    EXPECT_EQ (image.getPixelAt (24, 386), juce::Colour (0xff008000));
    // The bar is 271 wide from x 24 and 20 high from y 386, so its last column is 294 and its last
    // row 405. This pixel lies in that last column and row; the next three lie just past the
    // right, left and bottom edges.
    EXPECT_EQ (image.getPixelAt (24 + 270, 405), juce::Colour (0xff008000));
    EXPECT_EQ (image.getPixelAt (24 + 271, 395).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (23, 395).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (30, 406).getAlpha(), 0);
}

// Calls the listener directly with made-up reports, with no interface and no update behind them.
// That isolates the window's half of the work: turning a report into captions, ticks, enabled
// states and alerts.
TEST (MainComponent, whatTheSessionReportsShowsUpInItsControl)
{
    ViewRig rig;
    auto& view = asListener (*rig.main);
    auto& start = rig.button ("startUpdateButton");
    auto& selectFile = rig.button ("selectFileButton");
    auto& singleStep = rig.button ("singleStepToggle");
    auto& timeout = rig.button ("enableTimeoutToggle");

    // The flags are given by position, so a change to the order of the struct's fields silently
    // changes what this line says. Together they stand for a running update: the start button
    // turns into Stop, and single step is ticked but cannot be changed.
    view.updateControlsChanged ({ true, true, true, true, false });
    EXPECT_TRUE (start.isEnabled() && selectFile.isEnabled());
    EXPECT_EQ (start.getButtonText(), "Stop Update");
    EXPECT_TRUE (singleStep.getToggleState());
    EXPECT_FALSE (singleStep.isEnabled());
    EXPECT_TRUE (timeout.getToggleState());

    // All flags at their defaults. Single step can be changed again although both buttons are now
    // disabled, so its enabled state does not simply follow theirs.
    view.updateControlsChanged ({});
    EXPECT_FALSE (start.isEnabled() || selectFile.isEnabled());
    EXPECT_EQ (start.getButtonText(), "Start Update");
    EXPECT_FALSE (singleStep.getToggleState() || timeout.getToggleState());
    EXPECT_TRUE (singleStep.isEnabled());

    // The row for none comes last on purpose of the check: the label still holds the text of a
    // finished update by then, and has to drop it down to the bare prefix.
    const std::pair<UpdateStatus, const char*> statuses[] = {
        { UpdateStatus::inProgress, "Status: Update in Progress" },
        { UpdateStatus::cancelled, "Status: Update Cancelled" },
        { UpdateStatus::finished, "Status: Update Finished" },
        { UpdateStatus::none, "Status:" },
    };

    for (auto [status, text] : statuses)
    {
        view.statusChanged (status);
        EXPECT_EQ (rig.label ("statusLabel").getText(), text);
    }

    view.firmwareFileChanged ("release 2.mid");
    EXPECT_EQ (rig.label ("fileLabel").getText(), "File: release 2.mid");
    // An empty name takes the old one away and leaves no trailing space after the colon.
    view.firmwareFileChanged ({});
    EXPECT_EQ (rig.label ("fileLabel").getText(), "File:");

    // Each failure of the session in the window's words, whatever frame or reply it names.
    const struct
    {
        // Filled by position, and a row stops after the last field it needs: the kind of failure,
        // the awaited reply, a frame number, the interface, who holds it, serial numbers, and why
        // a send failed. Fields left off keep their defaults.
        FailureReport failure;
        const char* title;
        const char* message;
    } failures[] = {
        { { SessionFailure::notInBootLoader }, "Mode Error",
          "Device must be in Bootloader mode before you can update the firmware. Use the Restart Boot button to put "
          "device into Bootloader mode." },
        { { SessionFailure::fileNotOpened }, "File Error", "This file could not be opened." },
        { { SessionFailure::fileNotUsable }, "File Error", "This file cannot be used to update the selected interface." },
        { { SessionFailure::fileNotUsable, AwaitedReply::nothing, 0, {}, {}, { 1, 2 } }, "File Error",
          "This file cannot be used to update the selected interface. Its frames are addressed to serial numbers 00000001 "
          "and 00000002." },
        { { SessionFailure::frameRefused, AwaitedReply::nothing, 3 }, "Ack Error",
          "Update failed. The interface refused frame 3. It stays in its boot loader: start the update again from the "
          "beginning; if it is refused again, get a fresh copy of the file." },
        { { SessionFailure::repliesUnclear }, "Ack Error",
          "Update failed. More acknowledgements came than frames were sent: a MIDI merger or loop repeats the interface's "
          "messages, or another program is updating it, so Fennick cannot tell whether it took every frame once. It stays in "
          "its boot loader: close other MIDI programs, connect it directly, then start the update again." },
        { { SessionFailure::interfaceClaimed, AwaitedReply::nothing, 0, "Harlune SN: 12345678 [Boot]", "fennick-cli (process 4242)" },
          "Busy Error", "Harlune SN: 12345678 [Boot] is in use by fennick-cli (process 4242). Wait until it has finished, then try again." },
        { { SessionFailure::portsClaimed, AwaitedReply::nothing, 0, "Harlune SN: 12345678 [Boot]", "Fennick (process 7)" },
          "Busy Error", "The MIDI ports of Harlune SN: 12345678 [Boot] are in use by Fennick (process 7) for an update of every "
                        "interface behind them. Wait until it has finished, then try again." },
        { { SessionFailure::noReply, AwaitedReply::firmwareAck, 12 }, "Time Out Error",
          "Something went wrong, was expecting a message from interface but did not receive one. No answer came to frame 12. "
          "It stays in its boot loader: start the update again from the beginning. Connect it directly rather than through "
          "a hub, try another cable or port, and close other MIDI programs." },
        { { SessionFailure::noReply, AwaitedReply::resetAck }, "Time Out Error",
          "Something went wrong, was expecting a message from interface but did not receive one." },
        { { SessionFailure::sendFailed, AwaitedReply::firmwareAck, 7, "Harlune SN: 12345678 [Boot]", {}, {},
            "the MIDI port \"Harlune MIDI 1\" did not take it: the device was removed" },
          "Port Error", "A message to Harlune SN: 12345678 [Boot] was not sent: the MIDI port \"Harlune MIDI 1\" did not take "
                        "it: the device was removed. Check that it is connected, then search again." },
    };

    for (auto& f : failures)
    {
        // Emptied for each row, so a size of one means that this report raised exactly one alert,
        // and entry 0 is that alert.
        rig.dialogs.alerts.clear();
        view.failed (f.failure);
        // An assertion that ends the test, because the next lines index the list and must not do
        // so when it is empty.
        ASSERT_EQ (rig.dialogs.alerts.size(), 1u);
        EXPECT_EQ (rig.dialogs.alerts[0].title, f.title);
        EXPECT_EQ (rig.dialogs.alerts[0].message, f.message);
    }

    // None of these was an event of the session: it still has nothing going on.
    EXPECT_FALSE (rig.probe().updateRunning());
}

// Lets 1000 answers arrive for one search, then 3 for the next, to show that the list is capped at
// 256 rows and that the warning belongs to the search that overflowed.
TEST (MainComponent, aSearchThatMoreAnsweredThanItListsSaysSoOnce)
{
    ViewRig rig;
    ReplyFlood flood (rig.backend, rig.addPortPairs (1), 1000);

    rig.searchAndList();

    EXPECT_EQ (rig.control<juce::ListBox> ("deviceListBox").getModel()->getNumRows(), 256);
    ASSERT_EQ (rig.dialogs.alerts.size(), 1u);
    EXPECT_EQ (rig.dialogs.alerts[0].title, "Search Error");
    EXPECT_EQ (rig.dialogs.alerts[0].message, "More than 256 interfaces answered. Only the first 256 are listed; the others "
                                              "were left out. Disconnect the ones you do not need, then search again.");

    // Below the cap, the list is built anew rather than added to: 3 rows, not 259. The alerts are
    // not cleared in between, so a count still at one proves that the second search raised none.
    flood.setCount (3);
    rig.searchAndList();
    EXPECT_EQ (rig.control<juce::ListBox> ("deviceListBox").getModel()->getNumRows(), 3);
    EXPECT_EQ (rig.dialogs.alerts.size(), 1u) << "a whole list says nothing";
}

// Runs the whole path through the real controls in the order a user has to take: search, select,
// Get Settings, choose a file, start. Each step opens the next, so leaving one out makes the later
// clicks do nothing.
TEST (MainComponent, clicksReachTheSessionFromSearchToAFinishedUpdate)
{
    ViewRig rig;
    auto& e = rig.addInterface (6, 0x12345678, Mode::bootLoader);
    rig.addInterface (13, 1, Mode::application);
    auto& list = rig.control<juce::ListBox> ("deviceListBox");

    rig.searchAndList();
    ASSERT_EQ (list.getModel()->getNumRows(), 2);
    // A search selects nothing by itself; -1 is the list box's answer for no selected row.
    EXPECT_EQ (list.getSelectedRow (0), -1);

    list.selectRow (0);
    EXPECT_EQ (rig.probe().selectedRow(), 0) << "the selection reached the session";
    EXPECT_TRUE (rig.probe().ports().isOpen (true, 0));

    rig.click ("getSettingsButton");
    // The update controls open when the interface's answer has come in, not on the click, so the
    // checks have to wait for it.
    rig.settle();
    EXPECT_TRUE (rig.button ("selectFileButton").isEnabled());
    EXPECT_TRUE (rig.button ("startUpdateButton").isEnabled());
    EXPECT_TRUE (rig.button ("enableTimeoutToggle").getToggleState());

    TempFile file (FirmwareFiles::image (6, 1001));
    rig.dialogs.choices.push_back (file.file);
    rig.click ("selectFileButton");
    EXPECT_EQ (rig.label ("fileLabel").getText(), "File: update.mid");

    rig.click ("startUpdateButton");
    // Read straight after the click with no settling between, so the caption and the status must
    // change within the click itself.
    EXPECT_EQ (rig.button ("startUpdateButton").getButtonText(), "Stop Update");
    EXPECT_EQ (rig.label ("statusLabel").getText(), "Status: Update in Progress");
    rig.settleToTheEnd();

    EXPECT_EQ (rig.label ("statusLabel").getText(), "Status: Update Finished");
    EXPECT_EQ (rig.button ("startUpdateButton").getButtonText(), "Start Update");
    EXPECT_EQ (rig.main->getProgressBarWidth(), 544);
    // The count comes from the simulated interface, so it shows that every frame of the 1001
    // arrived, and not merely that the window says so.
    EXPECT_EQ (e.getReceivedFirmwareFrames().size(), 1001u);
    EXPECT_TRUE (rig.dialogs.alerts.empty());

    // Restart Boot empties the list at once and the list box follows.
    rig.click ("restartBootButton");
    EXPECT_EQ (list.getModel()->getNumRows(), 0);
    EXPECT_EQ (list.getSelectedRow (0), -1);
    EXPECT_EQ (rig.probe().awaited(), AwaitedReply::resetAck);
    // The Reset is still unanswered at this point, as the check above shows, so it is given time
    // to finish before the rig goes.
    rig.settle();
}

// First shows that Get Settings restarts nothing while the boxes are off, then runs the same
// clicks with both boxes ticked, once with an interface that returns to its application and once
// with one that does not.
TEST (MainComponent, theTickBoxesUpdateAnInterfaceRunningItsApplicationInOneGoAndSayWhereItEnds)
{
    // Off, as the window starts: Get Settings of an interface running its application is refused as designed.
    {
        // The block gives this case a rig of its own, gone before the loop below builds others.
        ViewRig rig;
        auto& unit = rig.addInterface (6, 0x12345678, Mode::application);
        rig.searchAndList();
        rig.control<juce::ListBox> ("deviceListBox").selectRow (0);
        rig.click ("getSettingsButton");
        rig.settle();
        ASSERT_EQ (rig.dialogs.alerts.size(), 1u);
        EXPECT_EQ (rig.dialogs.alerts[0].title, "Mode Error");
        EXPECT_EQ (unit.getMode(), Mode::application) << "nothing restarted it";
    }

    for (const bool comesBack : { true, false })
    {
        SCOPED_TRACE (comesBack ? "back in its application" : "back in its boot loader");
        ViewRig rig;
        auto& unit = rig.addInterface (6, 0x12345678, Mode::application);
        // The fault bears on the last restart only: the interface still goes into its boot loader
        // and takes the whole file, and both passes expect 1001 frames.
        unit.faults.staysInBootLoader = ! comesBack;
        // Shortens the wait for a restarted interface, so that the pass in which it never comes
        // back reaches its alert well within the 10 seconds pumped below.
        rig.main->getService().findAgainMs = 1500;
        auto& list = rig.control<juce::ListBox> ("deviceListBox");

        rig.toggle ("restartFirstToggle");
        rig.toggle ("restartWhenFinishedToggle");
        rig.searchAndList();
        list.selectRow (0);
        rig.click ("getSettingsButton");

        // Restarted into its boot loader, found again, selected and asked: the update group opens.
        pumpUntil ([&] { return rig.button ("selectFileButton").isEnabled(); }, 5000);
        // pumpUntil also returns when its time runs out, so the condition is checked again before
        // the test goes on to choose a file.
        ASSERT_TRUE (rig.button ("selectFileButton").isEnabled());
        EXPECT_EQ (list.getSelectedRow (0), 0);
        EXPECT_EQ (list.getModel()->getNameForRow (0), "Harlune SN: 12345678 [Boot]");

        TempFile file (FirmwareFiles::image (6, 1001));
        rig.dialogs.choices.push_back (file.file);
        rig.click ("selectFileButton");
        rig.click ("startUpdateButton");

        // Either ending counts. The pass that fails to come back is over as soon as its alert is
        // raised, and an unexpected alert does not cost the full time limit.
        const auto ended = [&]
        { return rig.label ("statusLabel").getText() == "Status: Update Finished, running its application" || ! rig.dialogs.alerts.empty(); };
        pumpUntil (ended, 10000);
        rig.settle();
        EXPECT_EQ (unit.getFirmwareFramesReceived(), 1001);

        if (comesBack)
        {
            EXPECT_EQ (rig.label ("statusLabel").getText(), "Status: Update Finished, running its application");
            EXPECT_TRUE (rig.dialogs.alerts.empty());
            // The row's name has lost its [Boot], so the list was refreshed after the second
            // restart and the same interface is selected again.
            EXPECT_EQ (list.getModel()->getNameForRow (list.getSelectedRow (0)), "Harlune SN: 12345678");
        }
        else
        {
            ASSERT_EQ (rig.dialogs.alerts.size(), 1u);
            EXPECT_EQ (rig.dialogs.alerts[0].title, "Restart Error");
            EXPECT_EQ (rig.dialogs.alerts[0].message, "Harlune SN: 12345678 did not come back in its application within 30 "
                                                      "seconds. Search again; if it is not listed, switch it off and on again.");
        }
    }
}

TEST (MainComponent, aRestartFirstWhoseAckNeverCameIsLookedForAndTheWindowGoesOnWithoutATimeOutAlert)
{
    // The interface leaves the bus as it restarts, before its ACK goes out:
    // after the Reset's 20 s one search finds it in its boot loader, as the
    // command line does, and the update group opens.
    ViewRig rig;
    auto& unit = rig.addInterface (6, 0x12345678, Mode::application);
    unit.faults.restartsBeforeItsAck = true;
    // The interface is back at once, so the one search made after the time-out cannot come too
    // early for it.
    unit.faults.restartMs = 0.0;
    auto& list = rig.control<juce::ListBox> ("deviceListBox");

    rig.toggle ("restartFirstToggle");
    rig.searchAndList();
    list.selectRow (0);
    rig.click ("getSettingsButton");

    // The limit is the wait for the ACK plus 5 seconds for the search and the settings, about 25
    // seconds in all. An alert ends the pumping early, so a failure does not use up the whole of
    // it.
    pumpUntil ([&] { return rig.button ("selectFileButton").isEnabled() || ! rig.dialogs.alerts.empty(); },
               InterfaceSession::resetAckTimeoutMs + 5000);
    EXPECT_TRUE (rig.button ("selectFileButton").isEnabled());
    // The title is read only when the expectation fails, which means the list is not empty, so
    // entry 0 exists whenever this is evaluated.
    EXPECT_TRUE (rig.dialogs.alerts.empty()) << rig.dialogs.alerts[0].title;
    EXPECT_EQ (list.getModel()->getNameForRow (list.getSelectedRow (0)), "Harlune SN: 12345678 [Boot]");
    EXPECT_EQ (unit.getMode(), Mode::bootLoader);
}

// Sets up three reasons for an empty search, each in a fresh rig, and then makes the same rig
// findable to see that the reason does not outlive the next search.
TEST (MainComponent, aSearchThatFindsNothingSaysWhyInTheStatusLine)
{
    const struct
    {
        const char* what;
        std::function<void (ViewRig&)> setUp;
        const char* status;
    } cases[] = {
        { "nothing behind the ports", [] (ViewRig& r) { r.addPortPairs (2); },
          "Status: Nothing answered. Check its cable and power, and close other MIDI programs." },
        { "a port another program holds", [] (ViewRig& r) { r.backend.addPortPair (false); },
          "Status: Nothing answered, and 1 MIDI port could not be used: close other MIDI programs." },
        { "no MIDI system", [] (ViewRig& r) { r.backend.unavailableBecause = "no sequencer"; },
          "Status: Nothing answered: the MIDI system is not available" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ViewRig rig;
        c.setUp (rig);
        rig.searchAndList();
        EXPECT_EQ (rig.label ("statusLabel").getText(), c.status);
        // Compares two truth values, so the log line must be there in the last case and must be
        // missing in the other two. The name is wrapped in a juce::String because comparing bare
        // character pointers would compare addresses.
        EXPECT_EQ (rig.logLines().contains ("the MIDI system is not available: no sequencer"), juce::String (c.what) == "no MIDI system")
            << "the system's reason in the log, the tick box off";

        // The next search says it afresh: a port that opens now leaves only "nothing answered", or an interface.
        rig.backend.unavailableBecause = {};
        rig.addInterface (6, 1, Mode::bootLoader);
        // Opens every pair the backend has by now, including the one that the second case made
        // unusable, so one recovery serves all three cases.
        for (int pair = 0; pair < rig.backend.getNumPortPairs(); ++pair)
            rig.backend.setCanOpen (pair, true, true);
        rig.searchAndList();
        EXPECT_EQ (rig.label ("statusLabel").getText(), "Status:");
    }
}

TEST (MainComponent, theStatusLineSaysWhatARestartWaitsForAndForHowLong)
{
    // Restart first, the interface back after 1.5 s: its restart, then the
    // wait, then the blank line of the update group as before.
    {
        ViewRig rig;
        auto& unit = rig.addInterface (6, 0x12345678, Mode::application);
        // Leaves 1.5 seconds between the acknowledgement and the return, long enough for the
        // waiting status to be seen as a step of its own.
        unit.faults.restartMs = 1500.0;
        // The 5000 here is where the "up to 5 s" in the expected status comes from; changing one
        // means changing the other.
        rig.main->getService().findAgainMs = 5000;
        rig.toggle ("restartFirstToggle");
        rig.searchAndList();
        rig.control<juce::ListBox> ("deviceListBox").selectRow (0);
        rig.click ("getSettingsButton");

        // Seeded with the status just after the click. The restart message is set during the click
        // and might be replaced before the first poll.
        juce::StringArray seen { rig.label ("statusLabel").getText() };
        pumpUntil (
            [&]
            {
                // The condition doubles as a recorder: a text is added when it differs from the
                // last one, so repeats collapse and the order stays. It has to run before the
                // return, or the status that goes with the enabled button would be missed.
                if (seen[seen.size() - 1] != rig.label ("statusLabel").getText())
                    seen.add (rig.label ("statusLabel").getText());
                return rig.button ("selectFileButton").isEnabled();
            },
            8000);

        EXPECT_EQ (seen, (juce::StringArray { "Status: Restarting it into its boot loader: up to 20 s for its acknowledgement",
                                              "Status: Waiting up to 5 s for it to come back in its boot loader", "Status:" }));
    }

    // The user's own Restart Boot: the wait for its ACK, then the emptied list is explained until the next search.
    ViewRig rig;
    // Holds the ACK back for 400 ms, so the checks right after the click still find the window
    // waiting for it.
    rig.addInterface (6, 1, Mode::application).faults.replyDelayMs = 400.0;
    rig.searchAndList();
    rig.control<juce::ListBox> ("deviceListBox").selectRow (0);
    rig.click ("restartBootButton");
    EXPECT_EQ (rig.label ("statusLabel").getText(), "Status: Restarting it into its boot loader: up to 20 s for its acknowledgement");
    EXPECT_EQ (rig.button ("startUpdateButton").getButtonText(), "Stop Update");
    EXPECT_TRUE (rig.button ("startUpdateButton").isEnabled()) << "Stop ends the wait";
    // The full stop in the prefix matters. The status shown before it starts with "Status:
    // Restarting it", which a prefix without the stop would match at once.
    pumpUntil ([&] { return rig.label ("statusLabel").getText().startsWith ("Status: Restarting."); }, 3000);
    EXPECT_EQ (rig.label ("statusLabel").getText(), "Status: Restarting. Search again once it is back (a few seconds).");
    EXPECT_EQ (rig.button ("startUpdateButton").getButtonText(), "Start Update");
    EXPECT_FALSE (rig.button ("startUpdateButton").isEnabled());

    juce::Thread::sleep (300); // its restart
    rig.searchAndList();
    EXPECT_EQ (rig.label ("statusLabel").getText(), "Status:");
    EXPECT_EQ (rig.control<juce::ListBox> ("deviceListBox").getModel()->getNumRows(), 1);
}

// Restart App is clicked after a stopped run and after a finished one. The warning must come in
// the first case only, and in neither case may it keep the restart from going out.
TEST (MainComponent, restartAppAfterAnUpdateThatDidNotFinishSaysSoFirst)
{
    // Stopped at frame 101 of 1001, the interface holds part of its new firmware.
    for (const bool finished : { false, true })
    {
        SCOPED_TRACE (finished ? "finished" : "stopped");
        ViewRig rig;
        auto& unit = rig.addInterface (6, 0x12345678, Mode::bootLoader);
        // Frames are counted from 0, so holding the ACK of frame 100 leaves the interface with 101
        // frames received, the number waited for below.
        if (! finished)
            unit.faults.holdAckAtFrame = 100;
        TempFile file (FirmwareFiles::image (6, 1001));
        rig.chooseFileForTheFirstRow (file.file);
        rig.click ("startUpdateButton");

        if (finished)
        {
            pumpUntil ([&] { return rig.label ("statusLabel").getText() == "Status: Update Finished"; }, 10000);
        }
        else
        {
            pumpUntil ([&] { return unit.getFirmwareFramesReceived() == 101; });
            rig.click ("startUpdateButton"); // Stop Update
            // Released after the Stop, so the ACK reaches a session that has already ended its run
            // and must not set it going again.
            unit.releaseHeldAck();
            rig.settle();
        }

        rig.click ("restartAppButton");
        rig.settle();

        if (finished)
        {
            EXPECT_TRUE (rig.dialogs.alerts.empty());
        }
        else
        {
            ASSERT_EQ (rig.dialogs.alerts.size(), 1u);
            EXPECT_EQ (rig.dialogs.alerts[0].title, "Update Not Finished");
        }

        // The mode changes some time after the click, when the interface has restarted, so it is
        // waited for rather than read at once.
        pumpUntil ([&] { return unit.getMode() == Mode::application; }, 3000);
        EXPECT_EQ (unit.getMode(), Mode::application) << "the restart asked for goes out";
    }
}

// Breaks the update at the same frame in three ways: the interface refuses it, never answers it,
// or the user stops while its ACK is held. All three must end in the same status and the same
// words.
TEST (MainComponent, anUpdateThatStoppedShortSaysBesideTheBarWhereTheInterfaceStandsAndWhatStartsItAgain)
{
    // The status stays the one for a Stop; the words beside the bar tell how far it got and what now.
    enum class Ending { refused, unanswered, stopped };
    for (const auto ending : { Ending::refused, Ending::unanswered, Ending::stopped })
    {
        // An enum class cannot be streamed, so the trace shows a number: 0 for refused, 1 for
        // unanswered, 2 for stopped.
        SCOPED_TRACE ((int) ending);
        ViewRig rig;
        auto& unit = rig.addInterface (6, 0x12345678, Mode::bootLoader);
        if (ending == Ending::refused)
            unit.faults.nakAtFrame = 40;
        else if (ending == Ending::unanswered)
            unit.faults.silentAtFrame = 40;
        else
            unit.faults.holdAckAtFrame = 40;

        TempFile file (FirmwareFiles::image (6, 1001));
        rig.chooseFileForTheFirstRow (file.file);
        // Taken from the loaded image, so the expected words follow the session's own count of
        // frames.
        const auto frames = rig.main->getSession().getFirmwareImage().size();
        rig.click ("startUpdateButton");

        if (ending == Ending::stopped)
        {
            pumpUntil ([&] { return unit.getFirmwareFramesReceived() == 41; });
            rig.click ("startUpdateButton"); // Stop Update
            unit.releaseHeldAck();
        }

        // In the first two cases nobody clicks Stop; the session has to end the run itself, so the
        // limit must leave room for its wait for a reply.
        pumpUntil ([&] { return rig.label ("statusLabel").getText() == "Status: Update Cancelled"; }, 10000);
        rig.settle();
        EXPECT_EQ (rig.label ("statusLabel").getText(), "Status: Update Cancelled");
        // 40 counts acknowledged frames, 0 to 39. In the stopped case the interface has received
        // 41 by then, but the last one was not acknowledged before the Stop.
        EXPECT_EQ (rig.main->getProgressWords(), "40 of " + juce::String (frames) + " frames. It runs its boot loader: Start Update starts over");

        // Started again, the words follow the new run.
        if (ending == Ending::stopped)
        {
            rig.click ("startUpdateButton");
            pumpUntil ([&] { return rig.label ("statusLabel").getText() == "Status: Update Finished"; }, 10000);
            // A run that reaches 100% shows that the words of the stopped run were replaced and
            // not left standing.
            EXPECT_TRUE (rig.main->getProgressWords().startsWith ("100%")) << rig.main->getProgressWords();
        }
    }
}

TEST (MainComponent, stopEndsTheWaitForARestartedInterface)
{
    // Restart first, the interface back only after 3 s: while the window
    // waits, Stop Update ends the wait; nothing of the run follows.
    ViewRig rig;
    auto& unit = rig.addInterface (6, 0x12345678, Mode::application);
    // Keeps the interface away long enough for the window to enter its wait and for the Stop to
    // come while it is still gone.
    unit.faults.restartMs = 3000.0;
    rig.toggle ("restartFirstToggle");
    rig.searchAndList();
    rig.control<juce::ListBox> ("deviceListBox").selectRow (0);
    rig.click ("getSettingsButton");

    auto& start = rig.button ("startUpdateButton");
    // The first status after the click is the one about the acknowledgement. Stopping there would
    // test the other wait, so the test holds on until this one shows.
    pumpUntil ([&] { return rig.label ("statusLabel").getText().startsWith ("Status: Waiting up to"); }, 3000);
    EXPECT_TRUE (start.isEnabled());
    EXPECT_EQ (start.getButtonText(), "Stop Update");
    EXPECT_FALSE (rig.button ("selectFileButton").isEnabled()) << "no file is chosen while it restarts";

    rig.click ("startUpdateButton");
    EXPECT_EQ (rig.label ("statusLabel").getText(), "Status: Stopped waiting. Search to see where the interface is.");
    EXPECT_FALSE (start.isEnabled());
    EXPECT_EQ (start.getButtonText(), "Start Update");

    // Back in its boot loader later, it is not asked for its settings: the run was ended.
    juce::Thread::sleep (3500);
    rig.settle();
    for (auto& line : unit.getTranscript())
        EXPECT_FALSE (! line.sent && Protocol::isValidFrame (line.message) && Protocol::commandOf (line.message) == Protocol::getCommandList);
    EXPECT_TRUE (rig.dialogs.alerts.empty());
}

TEST (MainComponent, stopEndsTheWaitForARestartsAcknowledgementAndItsLateAckIsNoOnes)
{
    // The ACK comes 1.5 s late: Stop before it ends the wait, and the late
    // ACK neither changes the status nor starts anything; no time-out follows.
    for (const bool usersOwn : { true, false })
    {
        SCOPED_TRACE (usersOwn ? "the user's Restart Boot" : "Get Settings with restart first");
        ViewRig rig;
        auto& unit = rig.addInterface (6, 0x12345678, Mode::application);
        // The ACK is late enough for the click on Stop to come before it in both passes.
        unit.faults.replyDelayMs = 1500.0;
        rig.searchAndList();
        rig.control<juce::ListBox> ("deviceListBox").selectRow (0);

        // Ticked only when Get Settings is to do the restarting. Both ways lead to the same
        // status, so the checks that follow are shared.
        if (! usersOwn)
            rig.toggle ("restartFirstToggle");

        rig.click (usersOwn ? "restartBootButton" : "getSettingsButton");
        EXPECT_EQ (rig.label ("statusLabel").getText(), "Status: Restarting it into its boot loader: up to 20 s for its acknowledgement");

        rig.click ("startUpdateButton");
        EXPECT_EQ (rig.label ("statusLabel").getText(), "Status: Stopped waiting. Search to see where the interface is.");
        EXPECT_EQ (rig.button ("startUpdateButton").getButtonText(), "Start Update");
        EXPECT_FALSE (rig.main->getSession().isRestartPending());

        // Stop ends the window's waiting, not the restart: the Reset has already gone out, and the
        // interface still carries it out.
        pumpUntil ([&] { return unit.getMode() == Mode::bootLoader; }, 3000);
        juce::Thread::sleep (2500); // its late ACK, and a search the run would have made
        rig.settle();
        EXPECT_EQ (rig.label ("statusLabel").getText(), "Status: Stopped waiting. Search to see where the interface is.");
        EXPECT_TRUE (rig.dialogs.alerts.empty());
        for (auto& line : unit.getTranscript())
            EXPECT_FALSE (! line.sent && Protocol::isValidFrame (line.message) && Protocol::commandOf (line.message) == Protocol::getCommandList);
    }
}

TEST (MainComponent, theListKeepsItsSelectionAndTakesNoInputWhileAnUpdateRuns)
{
    ViewRig rig;
    auto& harlune = rig.addInterface (6, 0x12345678, Mode::bootLoader);
    auto& culvast = rig.addInterface (13, 1, Mode::application);
    // Holds the update at an early frame, so it stays in progress for as long as the list is being
    // examined.
    harlune.faults.holdAckAtFrame = 5;
    auto& list = rig.control<juce::ListBox> ("deviceListBox");

    rig.searchAndList();
    list.selectRow (0);
    rig.click ("getSettingsButton");
    rig.settle();
    TempFile file (FirmwareFiles::image (6, 1001));
    rig.dialogs.choices.push_back (file.file);
    rig.click ("selectFileButton");
    rig.click ("startUpdateButton");
    rig.settle();
    // Ends the test if the update is not running, because the lock checked next exists only during
    // one.
    ASSERT_EQ (rig.label ("statusLabel").getText(), "Status: Update in Progress");

    EXPECT_FALSE (list.isEnabled()) << "no click or key reaches it";
    EXPECT_EQ (list.getDescription(), "Locked while the update runs: Stop Update first to choose another interface.");

    // Whatever changes its selection meanwhile, it shows the update's interface again.
    list.selectRow (1);
    // Read right after the change with no settling, so the list must put its selection back within
    // the same call.
    EXPECT_EQ (list.getSelectedRow (0), 0);
    list.deselectAllRows();
    EXPECT_EQ (list.getSelectedRow (0), 0);
    // The session's own row is checked as well as the list's: a selection that was put back on the
    // screen but had reached the session would still be wrong.
    EXPECT_EQ (rig.probe().selectedRow(), 0);
    EXPECT_EQ (rig.label ("statusLabel").getText(), "Status: Update in Progress");

    harlune.releaseHeldAck();
    rig.settleToTheEnd();
    EXPECT_EQ (rig.label ("statusLabel").getText(), "Status: Update Finished");
    EXPECT_EQ (harlune.getReceivedFirmwareFrames().size(), 1001u);
    // The second interface was selected for a moment during the run, and must not have been sent
    // any of the frames.
    EXPECT_TRUE (culvast.getReceivedFirmwareFrames().empty());

    EXPECT_TRUE (list.isEnabled());
    list.selectRow (1);
    EXPECT_EQ (rig.probe().selectedRow(), 1) << "the list is the user's again";
}

// Reads the options from the session and not from the boxes, so a box that ticked itself without
// telling the session would fail. Single step is also switched off again, to cover both
// directions.
TEST (MainComponent, theHiddenOptionTogglesReachTheSession)
{
    ViewRig rig;

    rig.toggle ("singleStepToggle");
    EXPECT_TRUE (rig.main->getSession().getUpdateControls().singleStep);
    rig.toggle ("enableTimeoutToggle");
    EXPECT_TRUE (rig.main->getSession().getUpdateControls().replyTimeout);
    rig.toggle ("singleStepToggle");
    EXPECT_FALSE (rig.main->getSession().getUpdateControls().singleStep);
}

TEST (MainComponent, alertsOfTheSessionAppearInTheWarningBox)
{
    ViewRig rig;
    rig.addInterface (13, 1, Mode::application);
    rig.searchAndList();
    rig.control<juce::ListBox> ("deviceListBox").selectRow (0);

    rig.click ("getSettingsButton");

    // No settling is needed: the refusal is raised while the click is handled.
    ASSERT_EQ (rig.dialogs.alerts.size(), 1u);
    EXPECT_EQ (rig.dialogs.alerts[0].title, "Mode Error");
}

TEST (MainComponent, theChooserOpensOnUpdateMidInTheHomeFolderOnlyWhenAFileMayBeLoaded)
{
    ViewRig rig;
    rig.addInterface (6, 0x12345678, Mode::bootLoader);

    // The button is still disabled here, and the counter shows that no chooser was opened.
    rig.click ("selectFileButton");
    EXPECT_EQ (rig.dialogs.chooserCalls, 0) << "not before Get Settings was answered";

    rig.searchAndList();
    rig.control<juce::ListBox> ("deviceListBox").selectRow (0);
    rig.click ("getSettingsButton");
    rig.settle();

    rig.click ("selectFileButton"); // cancelled
    EXPECT_EQ (rig.dialogs.chooserCalls, 1);
    EXPECT_EQ (rig.dialogs.chooserTitle, "Load Firmware From File");
    EXPECT_EQ (rig.dialogs.chooserFilter, "*.mid");
    EXPECT_EQ (rig.dialogs.chooserInitialFile,
               juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("update.mid"));
    // A cancelled chooser loads nothing and leaves the label as it was.
    EXPECT_FALSE (rig.probe().firmwareLoaded());
    EXPECT_EQ (rig.label ("fileLabel").getText(), "File:");

    TempFile good (FirmwareFiles::image (6, 1001));
    rig.dialogs.choices.push_back (good.file);
    rig.click ("selectFileButton");
    // The one queued file was taken by the click before, so this chooser comes back empty. The
    // loaded file and its name must survive that.
    rig.click ("selectFileButton"); // cancelled: the file stays
    EXPECT_TRUE (rig.probe().firmwareLoaded());
    EXPECT_EQ (rig.label ("fileLabel").getText(), "File: update.mid");

    // Sets the flag directly instead of running an update. It has to be put back by hand
    // afterwards, since no run is there to end and clear it.
    rig.probe().setUpdateRunning (true);
    rig.click ("selectFileButton");
    // Three calls so far: the first cancelled one, the one that loaded the file, and the second
    // cancelled one. The click just made must not add a fourth.
    EXPECT_EQ (rig.dialogs.chooserCalls, 3) << "no chooser while an update runs";
    rig.probe().setUpdateRunning (false);
    EXPECT_TRUE (rig.dialogs.alerts.empty());
}

// Compares the session and the labels before and after using controls and timers that have nothing
// to do, so a handler added to one of them by accident shows up as a difference.
TEST (MainComponent, controlsWithoutAnOperationChangeNothing)
{
    ViewRig rig;
    auto& e = rig.addInterface (6, 1, Mode::bootLoader);

    // Joins the state into one string, so a single comparison covers all of it and a failure
    // prints both versions. The ticks of the boxes are left out, because those do change here.
    auto snapshot = [&rig]
    {
        auto probe = rig.probe();
        return juce::StringArray { juce::String ((int) probe.awaited()),
                                   juce::String (probe.link().getNextTransactionId()),
                                   juce::String ((int) rig.main->getSession().getDevices().size()),
                                   rig.label ("fileLabel").getText(),
                                   rig.label ("statusLabel").getText(),
                                   juce::String ((int) probe.updateEnabled()),
                                   rig.logLines().joinIntoString ("|") }
            .joinIntoString ("|");
    };

    const auto before = snapshot();

    // Sent with a notification, so listeners run as they would for a user; changing the state
    // silently would prove nothing.
    rig.button ("eraseSettingsToggle").setToggleState (true, juce::sendNotification);
    for (auto* id : { "saveSettingsButton", "eraseSettingsToggle", "showMidiMessagesToggle" })
        rig.click (id);

    // Timer numbers for which the session must do nothing, fired by hand instead of waiting for a
    // clock. The negative one and 100 stand for numbers well outside the usual.
    for (int id : { -1, 2, 3, 100 })
        rig.probe().fireTimer (id);

    rig.settle();
    EXPECT_EQ (snapshot(), before);
    EXPECT_FALSE (rig.button ("eraseSettingsToggle").isVisible());
    EXPECT_FALSE (rig.button ("saveSettingsButton").isVisible());
    EXPECT_TRUE (rig.dialogs.alerts.empty());
    // The snapshot covers neither the ports nor the interface, so they are checked here: no port
    // was opened and no message reached the unit.
    EXPECT_EQ (rig.backend.getNumOpenInputs(), 0);
    EXPECT_TRUE (e.getTranscript().empty());
}
