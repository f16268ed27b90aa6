#include "MidiMonitor.h"

#include "../log/MidiLogText.h"

MidiMonitor::MidiMonitor (MidiBackend& backend, Scheduler& s, std::ostream& o)
    : ports (backend, *this),
      scheduler (s),
      out (o)
{
    ports.openAllPorts (true);
}

MidiMonitor::~MidiMonitor()
{
    stop();
    ports.clear(); // waits for a delivery in progress
}

// The MIDI input thread: touches nothing, only posts to the engine's thread.
void MidiMonitor::handleIncomingMidiMessage (MidiInputPort*, const juce::MidiMessage& message)
{
    scheduler.post (
        [this, token = alive, message]
        {
            if (*token)
                out << MidiLogText::formatLine (lineNumber++, message, false) << "\n" << std::flush;
        });
}
