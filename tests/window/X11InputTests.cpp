// The window's X input on a real X server (Xvfb, started by gtest_on_xvfb.sh):
// events Xlib holds in its own queue, which leave the connection with
// nothing to read, are still taken.

// GoogleTest first: X's headers define None, a name GoogleTest uses.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "support/ViewRig.h"

TEST (X11Input, aClickXlibHasReadButNotHandedOnIsTakenWithinAMoment)
{
    ViewRig rig;
    rig.addInterface (6, 0x12345678, InterfaceMode::bootLoader);
    rig.main->addToDesktop (0);
    rig.main->setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300); // mapped

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE (display, nullptr);
    ASSERT_NE (rig.main->getPeer(), nullptr);

    // A click on Search, put straight into Xlib's queue: as events are that
    // Xlib read during a modal loop's last calls. The connection has nothing
    // more to read, so nothing but the window itself can notice them.
    const auto at = rig.main->getLocalArea (rig.main->findControl ("searchButton")->getParentComponent(),
                                            rig.main->findControl ("searchButton")->getBounds())
                        .getCentre();
    XEvent press {};
    press.xbutton.type = ButtonPress;
    press.xbutton.display = display;
    press.xbutton.window = (::Window) rig.main->getPeer()->getNativeHandle();
    press.xbutton.root = DefaultRootWindow (display);
    press.xbutton.x = at.x;
    press.xbutton.y = at.y;
    press.xbutton.button = Button1;
    press.xbutton.same_screen = True;
    XEvent release = press;
    release.xbutton.type = ButtonRelease;
    release.xbutton.state = Button1Mask;

    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        XPutBackEvent (display, &release);
        XPutBackEvent (display, &press); // the front of the queue: the press first
    }

    bool searched = false;

    for (int i = 0; i < 100 && ! searched; ++i)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        searched = rig.probe().awaited() == AwaitedReply::deviceReplies || ! rig.main->getSession().getDevices().empty();
    }

    EXPECT_TRUE (searched) << "the click waited in Xlib's queue for another event";
    rig.main->removeFromDesktop();
}
