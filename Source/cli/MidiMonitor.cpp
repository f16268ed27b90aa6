#include "MidiMonitor.h"

#include "../log/MidiLogText.h"

#include <juce_events/juce_events.h>

MidiMonitor::MidiMonitor (MidiBackend& backend, std::ostream& o)
    : ports (backend, *this),
      out (o)
{
    ports.openAllPorts (true);
}

MidiMonitor::~MidiMonitor()
{
    stop();
    ports.clear(); // waits for a delivery in progress
}

// The MIDI input thread: touches nothing, only posts to the message thread.
void MidiMonitor::handleIncomingMidiMessage (MidiInputPort*, const juce::MidiMessage& message)
{
    juce::MessageManager::callAsync (
        [this, token = alive, message]
        {
            if (*token)
                out << MidiLogText::formatLine (lineNumber++, message, false) << "\n" << std::flush;
        });
}
