#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** Paints the windows' pending repaints where the platform reports no
    vertical blank to pace them on.

    JUCE's Windows peers paint what was asked to be repainted only when DXGI
    reports a vertical blank. An output that cannot wait for one (wine's DXGI
    is such a case) would leave every window as it was first painted. This
    watches each window's vertical blanks and, for as long as a window gets
    none, paints its pending repaints at a display-like rate instead. A window
    that gets vertical blanks is left to them: then this only looks, a few
    times a second. JUCE's Linux peers pace on a timer and always report.

    Create and destroy on the message thread; it runs there.
*/
class RepaintFallback final : private juce::Timer
{
public:
    RepaintFallback();
    ~RepaintFallback() override;

    /** How often each window is looked at while all of them get vertical blanks. */
    static constexpr int watchIntervalMs = 250;
    /** How often windows without vertical blanks are painted: about 60 Hz. */
    static constexpr int paceIntervalMs = 16;

private:
    struct WatchedPeer;

    void timerCallback() override;
    void watchNewPeers();

    std::vector<std::unique_ptr<WatchedPeer>> watched;

    JUCE_DECLARE_NON_COPYABLE (RepaintFallback)
};
