// MainComponent's MIDI message log: one numbered, time-stamped line per
// message sent or received while "Show MIDI Messages" is ticked.

#include "MainComponent.h"

void MainComponent::appendLogLine (const std::optional<juce::String>& line)
{
    if (line.has_value())
        logEditor.appendLine (*line);
}

void MainComponent::logMessage (const juce::MidiMessage& message, bool sent)
{
    appendLogLine (logLines.message (showMidiMessagesToggle.getToggleState(), message, sent));
}

void MainComponent::portNotOpened (const juce::String& portName, bool isInput)
{
    // It is no MIDI message, but it says why an interface may be missing.
    appendLogLine (MidiLogLines::notice (showMidiMessagesToggle.getToggleState(), MidiLogText::portNotOpened (portName, isInput)));
}

void MainComponent::messageNotSent (const juce::String& portName, const juce::String& problem)
{
    // After the line of the message that did not go; an alert says what it ended.
    appendLogLine (MidiLogLines::notice (showMidiMessagesToggle.getToggleState(), MidiLogText::messageNotSent (portName, problem)));
}

void MainComponent::sysexDropped (const juce::String& portName)
{
    // What the port sent was no message of any interface.
    appendLogLine (MidiLogLines::notice (showMidiMessagesToggle.getToggleState(), MidiLogText::sysexDropped (portName)));
}

void MainComponent::clearLog()
{
    logEditor.clear();
    logLines.restart();
}
