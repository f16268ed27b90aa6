// MainComponent's MIDI message log: one numbered, time-stamped line per
// message sent or received while "Show MIDI Messages" is ticked.

#include "MainComponent.h"
#include "../log/MidiLogText.h"

void MainComponent::logMessage (const juce::MidiMessage& message, bool sent)
{
    // Read first, so a log that is off costs no formatting.
    if (! showMidiMessagesToggle.getToggleState())
        return;

    logEditor.appendLine (MidiLogText::formatLine (logLineNumber++, message, sent));
}

void MainComponent::portNotOpened (const juce::String& portName, bool isInput)
{
    // Unnumbered: it is no MIDI message, but it says why an interface may be missing.
    if (showMidiMessagesToggle.getToggleState())
        logEditor.appendLine (MidiLogText::portNotOpened (portName, isInput));
}

void MainComponent::messageNotSent (const juce::String& portName, const juce::String& problem)
{
    // Unnumbered, after the line of the message that did not go; an alert says what it ended.
    if (showMidiMessagesToggle.getToggleState())
        logEditor.appendLine (MidiLogText::messageNotSent (portName, problem));
}

void MainComponent::sysexDropped (const juce::String& portName)
{
    // Unnumbered: what the port sent was no message of any interface.
    if (showMidiMessagesToggle.getToggleState())
        logEditor.appendLine (MidiLogText::sysexDropped (portName));
}

void MainComponent::clearLog()
{
    logEditor.clear();
    logLineNumber = 1;
}
