#include "MidiLogLines.h"

std::optional<juce::String> MidiLogLines::message (bool showing, const juce::MidiMessage& m, bool sent)
{
    // Asked first, so a log that is off costs no formatting.
    if (! showing)
        return std::nullopt;

    return MidiLogText::formatLine (nextNumber++, m, sent);
}

std::optional<juce::String> MidiLogLines::notice (bool showing, const juce::String& text)
{
    if (! showing)
        return std::nullopt;

    return text;
}
