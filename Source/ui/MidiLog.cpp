// MainComponent's MIDI message log: the lines the presenter numbers and
// filters by "Show MIDI Messages", one after another in the log view.

#include "MainComponent.h"

void MainComponent::showLogLine (const juce::String& line)
{
    logEditor.appendLine (line);
}

void MainComponent::showLogCleared()
{
    logEditor.clear();
}
