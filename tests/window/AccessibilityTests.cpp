// The window on a real X server (Xvfb, started by gtest_on_xvfb.sh), as
// assistive technology and the keyboard reach it: through JUCE's accessibility
// handlers, which exist only for a component on the desktop, and through key
// presses handed to the window's peer as the platform hands them over.

#include "support/ViewRig.h"
#include "ui/LogView.h"

#include <gtest/gtest.h>

namespace
{
using Mode = InterfaceMode;

/** The window's component on the desktop, with two interfaces listed. */
struct DesktopRig : ViewRig
{
    DesktopRig()
    {
        addInterface (6, 0x12345678, Mode::bootLoader);
        addInterface (13, 1, Mode::application);
        main->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        main->setVisible (true);
        searchAndList();
    }

    ~DesktopRig() { main->removeFromDesktop(); }

    juce::AccessibilityHandler& handlerOf (const juce::String& id)
    {
        auto* handler = main->findControl (id)->getAccessibilityHandler();

        if (handler == nullptr)
            throw std::runtime_error ("no accessibility handler for " + id.toStdString());

        return *handler;
    }

    /** Lets the message loop run until the condition holds or a second has passed. */
    static bool waitFor (const std::function<bool()>& condition)
    {
        for (int i = 0; i < 100 && ! condition(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        return condition();
    }
};
} // namespace

TEST (Accessibility, eachControlIsAnnouncedByItsRoleTitleAndDescription)
{
    DesktopRig rig;

    struct Expected
    {
        const char* id;
        juce::AccessibilityRole role;
        const char* title;
        bool described;
    };

    const Expected expected[] = {
        { "searchButton", juce::AccessibilityRole::button, "Search", true },
        { "showMidiMessagesToggle", juce::AccessibilityRole::toggleButton, "Show MIDI Messages", true },
        { "clearLogButton", juce::AccessibilityRole::button, "Clear Log", true },
        { "deviceListBox", juce::AccessibilityRole::list, "Select Interface", true },
        { "logEditor", juce::AccessibilityRole::list, "MIDI Message Log", true },
        { "getSettingsButton", juce::AccessibilityRole::button, "Get Settings", true },
        { "restartBootButton", juce::AccessibilityRole::button, "Restart Boot", true },
        { "restartAppButton", juce::AccessibilityRole::button, "Restart App", true },
        { "selectFileButton", juce::AccessibilityRole::button, "Select File", true },
        { "startUpdateButton", juce::AccessibilityRole::button, "Start Update", true },
        { "statusLabel", juce::AccessibilityRole::label, "Status:", false },
    };

    for (auto& e : expected)
    {
        auto& handler = rig.handlerOf (e.id);
        EXPECT_EQ (handler.getRole(), e.role) << e.id;
        EXPECT_EQ (handler.getTitle(), e.title) << e.id;
        EXPECT_EQ (handler.getDescription().isNotEmpty(), e.described) << e.id;
    }
}

/** What a screen reader reads for each row of a list box on screen, top to bottom:
    its row components (JUCE's; they hold no custom component here) and their handlers.
*/
juce::StringArray rowTitles (juce::ListBox& list)
{
    std::vector<juce::Component*> rows;

    for (auto* row : list.getViewport()->getViewedComponent()->getChildren())
        if (row->isVisible() && list.getRowNumberOfComponent (row) < list.getModel()->getNumRows())
            rows.push_back (row);

    std::sort (rows.begin(), rows.end(), [] (auto* a, auto* b) { return a->getY() < b->getY(); });

    juce::StringArray titles;

    for (auto* row : rows)
        if (auto* handler = row->getAccessibilityHandler(); handler != nullptr && ! handler->isIgnored())
            titles.add (handler->getTitle());

    return titles;
}

TEST (Accessibility, theRowsOfTheDeviceListAndTheLogAreReadAsTheyShow)
{
    DesktopRig rig;
    EXPECT_EQ (rowTitles (rig.control<juce::ListBox> ("deviceListBox")).joinIntoString ("|"),
               "Harlune SN: 12345678 [Boot]|Culvast SN: 00000001");

    auto& log = rig.control<LogView> ("logEditor");
    log.appendLine ("1 - 01:02:03.456 S GetDevice: 00 00 00 00");
    log.appendLine ("2 - 01:02:03.460 R RetDevice: 00 06 01 11 51 2c 78");
    log.showNewLinesNow();
    EXPECT_EQ (rowTitles (log).joinIntoString ("|"),
               "1 - 01:02:03.456 S GetDevice: 00 00 00 00|2 - 01:02:03.460 R RetDevice: 00 06 01 11 51 2c 78");
}

TEST (Accessibility, keysHandedToTheWindowPressTheFocusedButtonAndMoveInTheList)
{
    DesktopRig rig;
    auto* peer = rig.main->getPeer();
    ASSERT_NE (peer, nullptr);

    auto& list = rig.control<juce::ListBox> ("deviceListBox");
    list.grabKeyboardFocus();

    if (! DesktopRig::waitFor ([&] { return list.hasKeyboardFocus (false); }))
        GTEST_SKIP() << "the X server gave the window no keyboard focus";

    // Down from no selection is the first row, Down again the second, Up back to the first.
    for (auto key : { juce::KeyPress::downKey, juce::KeyPress::downKey })
        peer->handleKeyPress (juce::KeyPress (key));
    EXPECT_EQ (list.getSelectedRow (0), 1);
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (list.getSelectedRow (0), 0);
    EXPECT_EQ (rig.probe().selectedRow(), 0) << "the arrows' selection reached the session";

    // Tab from the list goes to the log, then to Get Settings; Space presses it.
    auto& getSettings = rig.button ("getSettingsButton");
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey));
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey));
    ASSERT_TRUE (DesktopRig::waitFor ([&] { return getSettings.hasKeyboardFocus (false); }))
        << "Tab Tab from the list should reach Get Settings";

    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey));
    auto& selectFile = rig.button ("selectFileButton");
    EXPECT_TRUE (DesktopRig::waitFor (
        [&]
        {
            rig.settle();
            return selectFile.isEnabled();
        }))
        << "Space on Get Settings asked the Harlune for its settings, and its answer opened the update";
    EXPECT_TRUE (rig.dialogs.alerts.empty());
}
