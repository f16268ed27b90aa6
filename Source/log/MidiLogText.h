#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The text of the MIDI message log: one numbered, time-stamped line per message. */
namespace MidiLogText
{
/** The short name of one MIDI message: a command frame by its command, a
        channel message by its kind, anything else as hex bytes.
    */
juce::String describeMidiMessage (const juce::MidiMessage& message);

/** Seconds on the millisecond counter as "hh:mm:ss.mmm", hours folded into 24. */
juce::String formatTime (double seconds);

/** "N - hh:mm:ss.mmm S description", without the line break. */
juce::String formatLine (int lineNumber, const juce::MidiMessage& message, bool sent);

/** Why an interface behind a port may be missing: 'could not open output "X":
    it may be in use by another program'. A line of its own, not a message.
*/
juce::String portNotOpened (const juce::String& portName, bool isInput);

/** A port that did not open because it is not on the computer any more:
    'output "X" is no longer there: it was unplugged or switched off, or its
    interface left the bus'. A line of its own.
*/
juce::String portGone (const juce::String& portName, bool isInput);

/** A port the computer lists since it was last looked at (plugged in, switched
    on): 'port "X" appeared: searching for the interface behind it'. A line of its own.
*/
juce::String portAppeared (const juce::String& portName);

/** A port the computer no longer lists: 'port "X" is gone: it was unplugged or
    switched off; what was found through it is no longer listed'. A line of its own.
*/
juce::String portVanished (const juce::String& portName);

/** 'the MIDI system is not available: <the system's reason>'. A line of its own. */
juce::String midiSystemUnavailable (const juce::String& reason);

/** 'could not send to output "X": <the system's reason>'. A line of its own. */
juce::String messageNotSent (const juce::String& portName, const juce::String& problem);

/** 'a SysEx longer than 65536 bytes on input "X" was dropped'. A line of its own. */
juce::String sysexDropped (const juce::String& portName);
} // namespace MidiLogText
