/*
 * Builds the text of the MIDI log: message lines, and notices about ports and sending. formatLine
 * joins the caller's number, the time, the direction and describeMidiMessage's short name. Nothing
 * here keeps state, so a text depends on its arguments alone.
 */
#include "MidiLogText.h"

#include "../midi/MidiByteStream.h"

#include "../protocol/CommandFrame.h"

namespace MidiLogText
{
namespace
{
constexpr int middleCOctave = 3;

juce::String noteName (int note)
{
    // Middle C, note 60, comes out as C3, and black keys are spelled as sharps.
    return juce::MidiMessage::getMidiNoteName (note, true, true, middleCOctave);
}

juce::String controllerName (int controller)
{
    if (auto* name = juce::MidiMessage::getControllerName (controller))
        return name;

    // JUCE gives null for a controller it has no name for; the number then stands in brackets.
    return "[" + juce::String (controller) + "]";
}

juce::String hexBytes (const uint8_t* bytes, int count)
{
    return juce::String::toHexString (bytes, count, 1);
}
} // namespace

juce::String describeMidiMessage (const juce::MidiMessage& message)
{
    const auto* bytes = message.getRawData();
    const auto size = message.getRawDataSize();

    // The first five bytes and the last are left out: a frame of 8 bytes shows those at offsets 5
    // and 6.
    if (Protocol::isValidFrame (message))
        return Protocol::commandName (message) + ": " + hexBytes (bytes + 5, size - 6);

    if (size < 1)
        return {};

    const int status = bytes[0];
    const int kind = status & 0xf0;
    // A data byte the message lacks counts as 0, so a short message is not read past its end.
    const int d1 = size > 1 ? bytes[1] : 0;
    const int d2 = size > 2 ? bytes[2] : 0;

    // By MIDI convention a note on with velocity 0 is a note off: 90 3C 00 falls through to the
    // next test.
    if (kind == 0x90 && d2 != 0)
        return "Note on " + noteName (d1);
    if (kind == 0x80 || kind == 0x90)
        return "Note off " + noteName (d1);
    if (kind == 0xc0)
        return "Program change " + juce::String (d1);
    // The low seven bits come first: data bytes 00 40 give 64 * 128 + 0 = 8192, the wheel's
    // centre.
    if (kind == 0xe0)
        return "Pitch wheel " + juce::String (d2 * 128 + d1);
    if (kind == 0xa0)
        return "After touch " + noteName (d1) + ": " + juce::String (d2);
    if (kind == 0xd0)
        return "Channel pressure " + juce::String (d1);
    // This test and the one for 120 must precede the general controller test, which would take
    // both.
    if (kind == 0xb0 && d1 == 123)
        return "All notes off";
    if (kind == 0xb0 && d1 == 120)
        return "All sound off";
    if (status == 0xff)
        return "Meta event";
    if (kind == 0xb0)
        return "Controller " + controllerName (d1) + ": " + juce::String (d2);

    return hexBytes (bytes, size);
}

// Each field is cut from the whole time and wrapped on its own: 90061.5 seconds gives
// 01:01:01.500.
juce::String formatTime (double seconds)
{
    // 64-bit truncation: the counter passes 2^31 ms after about 25 days of
    // uptime, where a 32-bit conversion would overflow.
    const auto hours = (int) ((int64_t) (seconds / 3600.0) % 24);
    const auto minutes = (int) ((int64_t) (seconds / 60.0) % 60);
    const auto secs = (int) ((int64_t) seconds % 60);
    const auto millis = (int) ((int64_t) (seconds * 1000.0) % 1000);

    return juce::String::formatted ("%02d:%02d:%02d.%03d", hours, minutes, secs, millis);
}

juce::String formatLine (int lineNumber, const juce::MidiMessage& message, bool sent)
{
    return juce::String (lineNumber) + " - " + formatTime (message.getTimeStamp()) + (sent ? " S " : " R ")
           + describeMidiMessage (message);
}

juce::String portNotOpened (const juce::String& portName, bool isInput)
{
    return juce::String ("could not open ") + (isInput ? "input" : "output") + " \"" + portName
           + "\": it may be in use by another program";
}

juce::String portGone (const juce::String& portName, bool isInput)
{
    return juce::String (isInput ? "input" : "output") + " \"" + portName
           + "\" is no longer there: it was unplugged or switched off, or its interface left the bus";
}

juce::String portAppeared (const juce::String& portName)
{
    return "port \"" + portName + "\" appeared: searching for the interface behind it";
}

juce::String portVanished (const juce::String& portName)
{
    return "port \"" + portName + "\" is gone: it was unplugged or switched off; what was found through it is no longer listed";
}

juce::String midiSystemUnavailable (const juce::String& reason)
{
    return "the MIDI system is not available: " + reason;
}

juce::String messageNotSent (const juce::String& portName, const juce::String& problem)
{
    return "could not send to output \"" + portName + "\": " + problem;
}

juce::String sysexDropped (const juce::String& portName)
{
    // The figure follows the stream's bound, 64 * 1024 = 65536.
    return "a SysEx longer than " + juce::String ((int) MidiByteStream::maxSysexSize) + " bytes on input \"" + portName
           + "\" was dropped";
}
} // namespace MidiLogText
