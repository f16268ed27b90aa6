#pragma once

#include <juce_events/juce_events.h>

/** Input the window would otherwise take late. JUCE's Linux loop hands X
    events on when the X connection is readable; events that Xlib has
    already read into its own queue (during a modal loop's last calls, as
    the file chooser closes) leave nothing to read, and waited there until
    the next event arrived: a click on Start Update was seen taken two
    minutes late. While it lives, this hands such events on within
    checkIntervalMs. Elsewhere it does nothing. Runs on the message thread.
*/
class StrandedInputWatch final : private juce::Timer
{
public:
    static constexpr int checkIntervalMs = 50;

    StrandedInputWatch()
    {
#if JUCE_LINUX
        startTimer (checkIntervalMs);
#endif
    }

    ~StrandedInputWatch() override { stopTimer(); }

private:
#if JUCE_LINUX
    void timerCallback() override; // ui/X11Input.cpp
#else
    void timerCallback() override {}
#endif

    JUCE_DECLARE_NON_COPYABLE (StrandedInputWatch)
};
