#pragma once

#include "MidiLogText.h"

#include <optional>

/** What the MIDI message log shows and how its lines are numbered, the same
    for the window, the page and the command line's monitor: while "Show MIDI
    Messages" is ticked, each message gets the next number and its line; a
    notice (a port not opened, a message not sent, a SysEx dropped) gets a
    line without a number, so the numbers count messages only. While it is
    not ticked nothing is shown and no number is used. Used on the thread
    that reports the session (the message thread, the page's loop, the
    monitor's engine loop).
*/
class MidiLogLines final
{
public:
    /** The message's numbered line; nothing, and no formatting, when not showing. */
    std::optional<juce::String> message (bool showing, const juce::MidiMessage& message, bool sent);

    /** A notice's line as it is, unnumbered; nothing when not showing. */
    static std::optional<juce::String> notice (bool showing, const juce::String& text);

    /** Numbers from 1 again, as after Clear Log. */
    void restart() noexcept { nextNumber = 1; }

private:
    int nextNumber = 1;
};
