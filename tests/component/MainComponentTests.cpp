/*
 * Checks the main window itself: its controls at the start, their layout at several widths, the
 * progress bar, the reset of the update controls, and the clicks and timer IDs that must do
 * nothing. The tests set members and call methods directly instead of running a search or an
 * update, so each state is reached without MIDI traffic. Every test builds its own Rig, and
 * nothing carries over between them.
 */
#include "support/FirmwareFiles.h"
#include "support/Rig.h"

#include <gtest/gtest.h>

namespace
{
// One row of the start-up table. The control pointer refers into the rig's window, so a row must
// not outlive its Rig.
struct ControlState
{
    const char* name;
    juce::Component* control;
    bool visible;
    bool enabled;
    juce::String text; // button text or label text; empty: not checked
    int toggle; // -1: not a toggle
};

// Buttons, labels and groups have no common way to read their text, so each type is tried in turn.
// Any other component gives an empty string.
juce::String textOf (juce::Component* c)
{
    if (auto* b = dynamic_cast<juce::Button*> (c))
        return b->getButtonText();
    if (auto* l = dynamic_cast<juce::Label*> (c))
        return l->getText();
    if (auto* g = dynamic_cast<juce::GroupComponent*> (c))
        return g->getText();
    return {};
}
} // namespace

TEST (MainComponent, everyControlStartsVisibleEnabledAndNamedAsTheWindowShowsIt)
{
    Rig rig;
    auto& m = *rig.main;

    // Being hidden and being disabled are separate: the five hidden controls are enabled, and the
    // two disabled ones, Select File and Start Update, are visible.
    const ControlState expected[] = {
        { "heading", &m.selectInterfaceLabel, true, true, "Select Interface", -1 },
        { "version", &m.versionLabel, true, true, "V1", -1 },
        { "search", &m.searchButton, true, true, "Search", -1 },
        { "clear log", &m.clearLogButton, true, true, "Clear Log", -1 },
        { "get settings", &m.getSettingsButton, true, true, "Get Settings", -1 },
        { "save settings", &m.saveSettingsButton, false, true, "Save Settings", -1 },
        { "show midi", &m.showMidiMessagesToggle, true, true, "Show MIDI Messages", 0 },
        { "device list", m.deviceListBox.get(), true, true, {}, -1 },
        { "log", &m.logEditor, true, true, {}, -1 },
        { "restart boot", &m.restartBootButton, true, true, "Restart Boot", -1 },
        { "restart app", &m.restartAppButton, true, true, "Restart App", -1 },
        { "erase settings", &m.eraseSettingsToggle, false, true, "Erase Settings", 0 },
        { "update group", &m.updateGroup, true, true, "Update", -1 },
        { "select file", &m.selectFileButton, true, false, "Select File", -1 },
        { "start update", &m.startUpdateButton, true, false, "Start Update", -1 },
        { "file", &m.fileLabel, true, true, "File:", -1 },
        { "status", &m.statusLabel, true, true, "Status:", -1 },
        { "single step", &m.singleStepToggle, false, true, "Single Step", 0 },
        { "step", &m.stepButton, false, true, "Step", -1 },
        { "enable timeout", &m.enableTimeoutToggle, false, true, "Enable Timeout", 0 },
    };

    for (auto& c : expected)
    {
        EXPECT_EQ (c.control->isVisible(), c.visible) << c.name;
        EXPECT_EQ (c.control->isEnabled(), c.enabled) << c.name;

        if (c.text.isNotEmpty())
        {
            EXPECT_EQ (textOf (c.control), c.text) << c.name;
        }

        if (c.toggle >= 0)
        {
            // The cast is unchecked, so a row may give a toggle value of 0 or 1 only if its
            // control really is a Button.
            EXPECT_EQ (static_cast<juce::Button*> (c.control)->getToggleState(), c.toggle == 1) << c.name;
        }
    }

    // The casts give the list a single element type, which the loop needs to deduce it. Being
    // children of the group also fixes how their bounds read: Select File at (10, 18) inside a
    // group at (10, 218) appears at (20, 236) in the window.
    for (auto* groupChild :
         { (juce::Component*) &m.selectFileButton, (juce::Component*) &m.fileLabel, (juce::Component*) &m.singleStepToggle,
           (juce::Component*) &m.stepButton, (juce::Component*) &m.startUpdateButton, (juce::Component*) &m.enableTimeoutToggle,
           (juce::Component*) &m.statusLabel })
        EXPECT_EQ (groupChild->getParentComponent(), &m.updateGroup);

    EXPECT_EQ (m.getWidth(), 592);
    EXPECT_EQ (m.getHeight(), 438);
    EXPECT_EQ (m.deviceListBox->getNumRows(), 0);
    EXPECT_EQ (m.deviceListBox->getName(), "Device Selector");
    EXPECT_EQ (m.logEditor.getNumLines(), 0);
    EXPECT_EQ (m.logLineNumber, 1);
    EXPECT_FALSE (m.updateEnabled || m.updateRunning || m.firmwareLoaded);
    EXPECT_EQ (m.interfaceLink.awaitedReply, 0);
    EXPECT_EQ (m.interfaceLink.builder.transactionCounter, 0);
    EXPECT_EQ (m.getProgressBarWidth(), 0);
    EXPECT_EQ (rig.backend.getNumOpenInputs(), 0) << "no port opens before the first Search";
}

TEST (MainComponent, layoutFollowsTheWidthOnlyForHeadingVersionAndLog)
{
    Rig rig;
    auto& m = *rig.main;

    // Resizes the one shared window and copies the bounds out, so earlier results stay valid after
    // the next call changes the layout.
    auto boundsAt = [&m] (int width)
    {
        m.setSize (width, 438);
        std::map<std::string, juce::Rectangle<int>> b;
        b["heading"] = m.selectInterfaceLabel.getBounds();
        b["list"] = m.deviceListBox->getBounds();
        b["search"] = m.searchButton.getBounds();
        b["getSettings"] = m.getSettingsButton.getBounds();
        b["version"] = m.versionLabel.getBounds();
        b["toggle"] = m.showMidiMessagesToggle.getBounds();
        b["clear"] = m.clearLogButton.getBounds();
        b["log"] = m.logEditor.getBounds();
        b["boot"] = m.restartBootButton.getBounds();
        b["app"] = m.restartAppButton.getBounds();
        b["group"] = m.updateGroup.getBounds();
        b["selectFile"] = m.selectFileButton.getBounds();
        b["file"] = m.fileLabel.getBounds();
        b["start"] = m.startUpdateButton.getBounds();
        b["status"] = m.statusLabel.getBounds();
        b["save"] = m.saveSettingsButton.getBounds();
        b["step"] = m.stepButton.getBounds();
        return b;
    };

    using R = juce::Rectangle<int>;
    const auto at592 = boundsAt (592);
    // Save Settings and Restart Boot have the same bounds; at the start only Restart Boot is
    // visible there.
    const std::map<std::string, R> expected = {
        { "heading", { 10, 10, 276, 24 } },      { "list", { 10, 46, 260, 132 } },   { "search", { 120, 10, 100, 24 } },
        { "getSettings", { 10, 188, 100, 24 } }, { "version", { 558, 10, 36, 24 } }, { "toggle", { 278, 10, 160, 24 } },
        { "clear", { 446, 10, 100, 24 } },       { "log", { 278, 46, 304, 132 } },   { "boot", { 118, 188, 100, 24 } },
        { "app", { 226, 188, 100, 24 } },        { "group", { 10, 218, 572, 206 } }, { "selectFile", { 10, 18, 120, 24 } },
        { "file", { 10, 48, 552, 24 } },         { "start", { 10, 108, 120, 24 } },  { "status", { 10, 138, 200, 24 } },
        { "save", { 118, 188, 100, 24 } },       { "step", { 138, 78, 80, 24 } },
    };

    for (auto& [name, r] : expected)
        EXPECT_EQ (at592.at (name), r) << name;

    const auto at692 = boundsAt (692);

    // Of the 100 extra pixels the heading takes half, 276 to 326 wide, the log takes all, 304 to
    // 404, and the version label moves right by the full amount. Every other control must keep its
    // bounds exactly.
    for (auto& [name, r] : at592)
    {
        auto moved = r;

        if (name == "heading")
            moved.setWidth (r.getWidth() + 50);
        else if (name == "log")
            moved.setWidth (r.getWidth() + 100);
        else if (name == "version")
            moved.setX (r.getX() + 100);

        EXPECT_EQ (at692.at (name), moved) << name;
    }

    // The log is 288 pixels narrower than the window: 592 gives 304 and 289 gives 1. Below that
    // the width stops at 0, where 200 would otherwise give -88.
    EXPECT_EQ (boundsAt (288).at ("log").getWidth(), 0);
    EXPECT_EQ (boundsAt (200).at ("log").getWidth(), 0);
    EXPECT_EQ (boundsAt (289).at ("log").getWidth(), 1);
}

TEST (MainComponent, theProgressBarIsAFractionOf544Pixels)
{
    Rig rig;
    auto& m = *rig.main;

    const juce::MidiMessage frame = messageOf (FirmwareFiles::frame (6, 0));

    for (int i = 0; i < 1001; ++i)
        m.firmwareImage.add (frame);

    // The width is 544 * index / 1001, rounded down: index 500 gives 271.7, so 271, and 1000 gives
    // 543.5, so 543. The full 544 is reached only when the index equals the frame count.
    const std::pair<int, int> cases[] = { { 0, 0 }, { 500, 271 }, { 1000, 543 }, { 1001, 544 } };

    for (auto [index, width] : cases)
    {
        m.updateIndex = index;
        EXPECT_EQ (m.getProgressBarWidth(), width) << index;
    }

    // What paint draws: green at (24, 386), 20 high.
    m.updateIndex = 500;
    // The image starts fully transparent, so an alpha of 0 later means that paint left the pixel
    // alone. The inner block ends the Graphics object before the pixels are read.
    juce::Image image (juce::Image::ARGB, 592, 438, true);
    {
        juce::Graphics g (image);
        m.paint (g);
    }
    // The probes sit on the bar's edges. At 271 wide and 20 high it covers x 24 to 294 and y 386
    // to 405, so x 23, x 295 and y 406 must stay clear.
    EXPECT_EQ (image.getPixelAt (24, 386), juce::Colour (0xff008000));
    EXPECT_EQ (image.getPixelAt (24 + 270, 405), juce::Colour (0xff008000));
    EXPECT_EQ (image.getPixelAt (24 + 271, 395).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (23, 395).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (30, 406).getAlpha(), 0);

    // The index stays at 500 while the frame count drops to 0, so the width must not come from a
    // division by that count.
    m.firmwareImage.clear();
    m.updateIndex = 500;
    EXPECT_EQ (m.getProgressBarWidth(), 0) << "an empty image draws nothing";
}

// Every value is first moved away from its reset state, so the test can tell what refreshLabels
// writes from what it leaves. It does not end an update: the running flag, the loaded flag, the
// Start button's text, the awaited reply and the reply timer all survive, and a caller that wants
// them reset has to do it separately.
TEST (MainComponent, refreshLabelsResetsTheUpdateControlsAndLeavesTheRest)
{
    Rig rig;
    auto& m = *rig.main;

    m.updateEnabled = true;
    m.updateRunning = true;
    m.firmwareLoaded = true;
    m.updateIndex = 7;
    m.interfaceLink.awaitedReply = InterfaceLink::firmwareAck;
    m.startUpdateButton.setButtonText ("Stop Update");
    m.startUpdateButton.setEnabled (true);
    m.selectFileButton.setEnabled (true);
    m.singleStepToggle.setToggleState (true, juce::dontSendNotification);
    m.enableTimeoutToggle.setToggleState (true, juce::dontSendNotification);
    m.fileLabel.setText ("File: update.mid", juce::dontSendNotification);
    m.statusLabel.setText ("Status: Update in Progress", juce::dontSendNotification);
    // Long enough that the timer is still running when it is checked below, which leaves
    // refreshLabels as the only thing that could have stopped it.
    m.startReplyTimeout (60000);

    m.refreshLabels();

    EXPECT_FALSE (m.updateEnabled);
    EXPECT_EQ (m.updateIndex, 0);
    EXPECT_FALSE (m.singleStepToggle.getToggleState());
    EXPECT_FALSE (m.enableTimeoutToggle.getToggleState());
    EXPECT_EQ (m.fileLabel.getText(), "File:");
    EXPECT_EQ (m.statusLabel.getText(), "Status:");
    EXPECT_FALSE (m.startUpdateButton.isEnabled());
    EXPECT_FALSE (m.selectFileButton.isEnabled());

    for (auto* hidden :
         { (juce::Component*) &m.saveSettingsButton, (juce::Component*) &m.eraseSettingsToggle,
           (juce::Component*) &m.singleStepToggle, (juce::Component*) &m.stepButton, (juce::Component*) &m.enableTimeoutToggle })
        EXPECT_FALSE (hidden->isVisible());

    // Left alone:
    EXPECT_TRUE (m.updateRunning);
    EXPECT_TRUE (m.firmwareLoaded);
    EXPECT_EQ (m.startUpdateButton.getButtonText(), "Stop Update");
    EXPECT_EQ (m.interfaceLink.awaitedReply, InterfaceLink::firmwareAck);
    EXPECT_TRUE (m.isTimerRunning (MainComponent::replyTimer));
    m.stopReplyTimeout();
}

// buttonClicked is called directly, so hidden buttons can be tried too and no toggle changes its
// state on the way. The timer IDs used are ones the window has no action for.
TEST (MainComponent, controlsWithoutAnOperationAndUnknownTimersChangeNothing)
{
    Rig rig;
    rig.addInterface (6, 1, InterfaceEmulator::Mode::bootLoader);
    auto& m = *rig.main;

    // Packs the state into one string, so a single comparison covers it and a failure prints both
    // versions.
    auto snapshot = [&m]
    {
        return juce::StringArray { juce::String ((int) m.interfaceLink.awaitedReply),
                                   juce::String (m.interfaceLink.builder.transactionCounter),
                                   juce::String (m.deviceList.size()),
                                   juce::String (m.logLineNumber),
                                   m.fileLabel.getText(),
                                   m.statusLabel.getText(),
                                   juce::String ((int) m.updateEnabled),
                                   juce::String (m.logEditor.getNumLines()) }
            .joinIntoString ("|");
    };

    const auto before = snapshot();

    for (auto* b :
         { (juce::Button*) &m.saveSettingsButton, (juce::Button*) &m.eraseSettingsToggle, (juce::Button*) &m.singleStepToggle,
           (juce::Button*) &m.enableTimeoutToggle, (juce::Button*) &m.showMidiMessagesToggle })
        m.buttonClicked (b);

    for (int id : { -1, 2, 3, 100 })
        m.timerCallback (id);

    // Anything the calls had queued gets its chance to run before the second snapshot. No search
    // has taken place, so the interface's transcript must be entirely empty.
    rig.settle();
    EXPECT_EQ (snapshot(), before);
    EXPECT_TRUE (rig.dialogs.alerts.empty());
    EXPECT_EQ (rig.backend.getNumOpenInputs(), 0);
    EXPECT_TRUE (rig.interfaces[0]->getTranscript().empty());
}
