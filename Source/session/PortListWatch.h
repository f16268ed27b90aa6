#pragma once

#include "../loop/Scheduler.h"
#include "../midi/MidiBackend.h"

#include <functional>

/** What differs in the computer's MIDI ports from the ports a PortListWatch took in last. */
struct PortListChange
{
    juce::Array<MidiPortInfo> inputsAdded, outputsAdded, inputsGone, outputsGone;

    bool anyAdded() const noexcept { return ! inputsAdded.isEmpty() || ! outputsAdded.isEmpty(); }
    bool anyGone() const noexcept { return ! inputsGone.isEmpty() || ! outputsGone.isEmpty(); }
    bool isEmpty() const noexcept { return ! anyAdded() && ! anyGone(); }
};

/** How much of a change its receiver acted on: what it did not act on is
    reported again, with whatever came since, at the next look.
*/
enum class PortChangeTaken
{
    nothing,
    goneOnly,
    all
};

/** Follows the computer's MIDI ports as they appear and vanish (an interface
    plugged in or switched on, unplugged or switched off). Once a second, on
    the engine's thread (a scheduler timer, no thread of its own), it lists
    the backend's ports and compares their identifiers with those it took in
    last; a difference is reported. Listing is all it does: it opens nothing
    and sends nothing, so it may go on while an update's frames are in
    flight. A port that another program holds is still listed, and so is not
    taken for gone.
*/
class PortListWatch
{
public:
    static constexpr int lookIntervalMs = 1000;

    /** changed is called on the engine's thread with each change found; what
        it returns says which part of it was acted on.
    */
    PortListWatch (MidiBackend& backend, Scheduler& scheduler, std::function<PortChangeTaken (const PortListChange&)> changed);

    /** Takes in the ports there are now, and looks again every lookIntervalMs. */
    void start();

    void stop()
    {
        watching = false;
        timer.stop();
    }

    bool isWatching() const noexcept { return watching; }

    /** Takes in the ports there are now, reporting nothing: a search that lists them itself has seen them. */
    void takeInNow();

    /** Lists the ports now and reports any change (what the timer does). */
    void lookNow();

private:
    MidiBackend& backend;
    std::function<PortChangeTaken (const PortListChange&)> changed;
    SchedulerTimer timer;
    juce::Array<MidiPortInfo> knownInputs, knownOutputs;
    bool watching = false;
};
