// The window without a mouse: the order Tab visits the controls in, Space on a
// button, the focus ring's place, and what a screen reader is told of each
// control. The keys themselves, through a real window, are walked by the
// keyboard journey under Xvfb.

#include "support/ViewRig.h"
#include "ui/KeyboardAccess.h"

#include <gtest/gtest.h>

namespace
{
using Mode = InterfaceMode;

/** The IDs of the controls Tab visits, in its order: JUCE's own traversal over the window. */
juce::StringArray tabOrder (MainComponent& main)
{
    juce::StringArray ids;

    for (auto* c : main.createKeyboardFocusTraverser()->getAllComponents (&main))
        if (c->getWantsKeyboardFocus())
            ids.add (c->getComponentID());

    return ids;
}

/** The title a screen reader reads: the component's own, or for a button
    without one its text (JUCE's rule; its handlers exist only on a desktop window).
*/
juce::String accessibleTitle (juce::Component& c)
{
    if (auto* button = dynamic_cast<juce::Button*> (&c); button != nullptr && c.getTitle().isEmpty())
        return button->getButtonText();

    return c.getTitle();
}

/** Search, the two rows, the first selected, Get Settings answered. */
void openTheUpdate (ViewRig& rig)
{
    rig.searchAndList();
    rig.control<juce::ListBox> ("deviceListBox").selectRow (0);
    rig.click ("getSettingsButton");
    rig.settle();
}
} // namespace

TEST (KeyboardAccess, tabVisitsTheUsableControlsInTheOrderOfTheLayout)
{
    ViewRig rig;
    rig.addInterface (6, 0x12345678, Mode::bootLoader);

    // Row by row, left to right; the hidden controls and the disabled update buttons are skipped.
    EXPECT_EQ (tabOrder (*rig.main).joinIntoString (" "),
               "searchButton showMidiMessagesToggle clearLogButton deviceListBox logEditor "
               "getSettingsButton restartBootButton restartAppButton restartFirstToggle restartWhenFinishedToggle");

    openTheUpdate (rig);
    EXPECT_EQ (tabOrder (*rig.main).joinIntoString (" "),
               "searchButton showMidiMessagesToggle clearLogButton deviceListBox logEditor "
               "getSettingsButton restartBootButton restartAppButton restartFirstToggle "
               "selectFileButton restartWhenFinishedToggle startUpdateButton");
}

TEST (KeyboardAccess, spacePressesAnEnabledButtonAndNoOtherKeyOrButtonDoes)
{
    ViewRig rig;
    rig.addInterface (6, 0x12345678, Mode::bootLoader);

    const juce::KeyPress space (juce::KeyPress::spaceKey);
    const juce::KeyPress otherKeys[] = { juce::KeyPress ('a'), juce::KeyPress (juce::KeyPress::tabKey),
                                         juce::KeyPress (juce::KeyPress::downKey) };

    for (auto& key : otherKeys)
        EXPECT_FALSE (KeyboardAccess::pressWithSpace (rig.button ("searchButton"), key)) << key.getTextDescription();

    EXPECT_FALSE (KeyboardAccess::pressWithSpace (rig.button ("startUpdateButton"), space)) << "disabled";
    EXPECT_FALSE (KeyboardAccess::pressWithSpace (rig.button ("stepButton"), space)) << "hidden";
    rig.settle();
    EXPECT_FALSE (rig.probe().isTimerRunning (0)) << "no search was started by another key";
    EXPECT_EQ (rig.probe().awaited(), AwaitedReply::nothing);

    EXPECT_TRUE (KeyboardAccess::pressWithSpace (rig.button ("searchButton"), space));
    rig.settle();
    EXPECT_EQ (rig.main->getSession().getDevices().size(), 1u) << "Space on Search searched";

    // A key nobody focused arrives at the window itself: it presses nothing.
    EXPECT_FALSE (rig.main->keyPressed (space));
}

TEST (KeyboardAccess, aHeldKeyPressesTheButtonOnceUntilItIsReleased)
{
    // The system repeats a held key as further presses with no release in
    // between (on X once asked to): on Start Update each would start over.
    for (const auto keyCode : { juce::KeyPress::spaceKey, juce::KeyPress::returnKey })
    {
        SCOPED_TRACE (keyCode);
        KeyboardAccess::TextButton button ("Start Update");
        button.setVisible (true);
        int clicks = 0;
        button.onClick = [&] { ++clicks; };
        const juce::KeyPress key (keyCode);

        for (int repeat = 0; repeat < 5; ++repeat)
            EXPECT_TRUE (button.keyPressed (key)) << "a repeat is used up, not passed on to the window";
        pumpMessages (20);
        EXPECT_EQ (clicks, 1) << "held";

        button.keyStateChanged (false); // released: no key is down here
        button.keyPressed (key);
        pumpMessages (20);
        EXPECT_EQ (clicks, 2) << "pressed again after its release";

        // Its release may reach another control: after the focus comes back, a press is a new one.
        button.focusLost (juce::Component::focusChangedDirectly);
        button.keyPressed (key);
        pumpMessages (20);
        EXPECT_EQ (clicks, 3);

        EXPECT_FALSE (button.keyPressed (juce::KeyPress ('a'))) << "other keys as before";
    }
}

TEST (KeyboardAccess, theFocusRingSurroundsTheFocusedControlWhereverItSits)
{
    ViewRig rig;
    juce::TextButton stranger;

    struct Case
    {
        const char* what;
        juce::Component* focused;
        juce::Rectangle<int> ring;
    };

    const Case cases[] = {
        { "a top-level control", &rig.button ("searchButton"), { 118, 8, 104, 28 } },
        { "a control inside the update group", &rig.button ("selectFileButton"), { 18, 234, 124, 28 } },
        { "the device list", rig.main->findControl ("deviceListBox"), { 8, 44, 264, 136 } },
        { "nothing focused", nullptr, {} },
        { "a component of another window", &stranger, {} },
    };

    for (auto& c : cases)
        EXPECT_EQ (KeyboardAccess::focusRingArea (*rig.main, c.focused), c.ring) << c.what;
}

TEST (KeyboardAccess, everyControlTabReachesHasAnAccessibleTitleAndTheUnclearOnesADescription)
{
    ViewRig rig;
    rig.addInterface (6, 0x12345678, Mode::bootLoader);
    rig.addInterface (13, 1, Mode::application);
    openTheUpdate (rig);

    const std::pair<const char*, const char*> expectedTitles[] = {
        { "searchButton", "Search" },
        { "showMidiMessagesToggle", "Show MIDI Messages" },
        { "clearLogButton", "Clear Log" },
        { "deviceListBox", "Select Interface" },
        { "logEditor", "MIDI Message Log" },
        { "getSettingsButton", "Get Settings" },
        { "restartBootButton", "Restart Boot" },
        { "restartAppButton", "Restart App" },
        { "restartFirstToggle", "Restart it into its boot loader first" },
        { "selectFileButton", "Select File" },
        { "restartWhenFinishedToggle", "Restart it into its application when finished" },
        { "startUpdateButton", "Start Update" },
    };

    const auto order = tabOrder (*rig.main);
    ASSERT_EQ (order.size(), (int) std::size (expectedTitles));

    for (auto& [id, title] : expectedTitles)
    {
        auto* control = rig.main->findControl (id);
        ASSERT_NE (control, nullptr) << id;
        EXPECT_TRUE (order.contains (id)) << id;

        EXPECT_EQ (accessibleTitle (*control), title) << id;
        EXPECT_TRUE (control->getDescription().isNotEmpty()) << id << " has no description";
    }

    // The rows read as they show.
    auto& list = rig.control<juce::ListBox> ("deviceListBox");
    EXPECT_EQ (list.getModel()->getNameForRow (0), "Harlune SN: 12345678 [Boot]");
    EXPECT_EQ (list.getModel()->getNameForRow (1), "Culvast SN: 00000001");
    EXPECT_EQ (list.getModel()->getNameForRow (2), "");
}
