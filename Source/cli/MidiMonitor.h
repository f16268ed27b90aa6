#pragma once

#include "../log/MidiLogLines.h"
#include "../midi/MidiBackend.h"
#include "../loop/Scheduler.h"

#include <memory>
#include <ostream>
#include <vector>

/** Every MIDI input open; each message printed as the window's log prints it,
    numbered from 1, received ("R"), with its arrival time. The inputs are
    listed again now and then: one that went away is closed and said so
    once, one that appeared (a unit plugged in, or back after a restart) is
    opened and read.
*/
class MidiMonitor final
{
public:
    /** How often the inputs are listed again. */
    static constexpr int portPollMs = 1000;

    /** Prints on the scheduler's thread: messages to out, inputs that come
        and go and SysEx too long to read to notices.
    */
    MidiMonitor (MidiBackend& backend, Scheduler& scheduler, std::ostream& out, std::ostream& notices,
                 int pollMs = portPollMs);
    ~MidiMonitor();

    /** The inputs open now. */
    int getNumInputs() const { return (int) inputs.size(); }

    /** Nothing more is printed, whatever is still on its way; the inputs are no longer followed. */
    void stop();

private:
    struct Input;

    void followPorts (bool sayWhatChanged);
    void print (const juce::MidiMessage& message);
    void say (const juce::String& line);

    MidiBackend& backend;
    Scheduler& scheduler;
    std::ostream& out;
    std::ostream& notices;
    const int pollMs;
    std::vector<MidiPortInfo> listed; // as listed last time
    std::vector<std::unique_ptr<Input>> inputs;
    SchedulerTimer poll;
    MidiLogLines lines;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
