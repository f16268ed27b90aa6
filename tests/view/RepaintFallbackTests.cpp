// Repaints reach the screen on a platform that reports no vertical blank.
// Windows only: JUCE's Linux peers pace on a timer of their own, and the
// Linux tests run without a display. Under wine (whose DXGI reports no
// vertical blank) this is the case the fallback exists for.

#include "ui/RepaintFallback.h"

#include <gtest/gtest.h>

#if JUCE_WINDOWS

namespace
{
struct CountingWindow final : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::black);
    }

    int paints = 0;
};

/** Runs the message loop until the window has been painted more than `than` times, or a second passed. */
bool paintedMoreThan (const CountingWindow& window, int than)
{
    for (int i = 0; i < 100 && window.paints <= than; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    return window.paints > than;
}
} // namespace

TEST (RepaintFallback, aRepaintAskedForAfterTheFirstPaintIsPainted)
{
    RepaintFallback fallback;
    CountingWindow window;
    window.setSize (200, 100);
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window.setVisible (true);

    ASSERT_TRUE (paintedMoreThan (window, 0)) << "the window was never painted";

    for (int round = 0; round < 3; ++round)
    {
        const auto before = window.paints;
        window.repaint();
        EXPECT_TRUE (paintedMoreThan (window, before)) << "repaint " << round << " never reached the window";
    }

    window.removeFromDesktop();
}

#endif
