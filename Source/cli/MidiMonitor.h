#pragma once

#include "../midi/MidiPortSet.h"
#include "../session/Scheduler.h"

#include <memory>
#include <ostream>

/** Every MIDI input open; each message printed as the window's log prints it,
    numbered from 1, received ("R"), with its arrival time.
*/
class MidiMonitor final : private MidiPortCallback
{
public:
    /** Prints on the scheduler's thread. */
    MidiMonitor (MidiBackend& backend, Scheduler& scheduler, std::ostream& out);
    ~MidiMonitor() override;

    int getNumInputs() const { return ports.getNumPorts (true); }

    /** Nothing more is printed, whatever is still on its way. */
    void stop() { *alive = false; }

private:
    void handleIncomingMidiMessage (MidiInputPort* source, const juce::MidiMessage& message) override;

    MidiPortSet ports;
    Scheduler& scheduler;
    std::ostream& out;
    int lineNumber = 1;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
