/*
 * Compares a fresh listing of the MIDI ports with the lists known so far, by identifier alone, so
 * a port that only changes its name is no change. A difference goes to the callback, and its
 * answer decides how far the known lists move up to the fresh ones. Whatever they do not take in
 * shows as a difference again at the next look.
 */
#include "PortListWatch.h"

namespace
{
bool listsIdentifier (const juce::Array<MidiPortInfo>& ports, const juce::String& identifier)
{
    for (auto& p : ports)
        if (p.identifier == identifier)
            return true;

    return false;
}

/** The ports of from whose identifier is not in other. */
juce::Array<MidiPortInfo> missingFrom (const juce::Array<MidiPortInfo>& from, const juce::Array<MidiPortInfo>& other)
{
    juce::Array<MidiPortInfo> missing;

    for (auto& p : from)
        if (! listsIdentifier (other, p.identifier))
            missing.add (p);

    return missing;
}

void removeEvery (juce::Array<MidiPortInfo>& ports, const juce::Array<MidiPortInfo>& gone)
{
    ports.removeIf ([&] (const MidiPortInfo& p) { return listsIdentifier (gone, p.identifier); });
}
} // namespace

PortListWatch::PortListWatch (MidiBackend& b, Scheduler& scheduler,
                              std::function<PortChangeTaken (const PortListChange&)> onChange)
    : backend (b),
      changed (std::move (onChange)),
      timer (scheduler,
             [this]
             {
                 lookNow();

                 if (watching) // not stopped by what the change led to
                     timer.start (lookIntervalMs);
             })
{
}

void PortListWatch::start()
{
    // Before the timer starts, so that ports already there are not reported as added by the first
    // look.
    takeInNow();
    watching = true;
    timer.start (lookIntervalMs);
}

void PortListWatch::takeInNow()
{
    knownInputs = backend.getAvailableInputs();
    knownOutputs = backend.getAvailableOutputs();
}

void PortListWatch::lookNow()
{
    const auto inputs = backend.getAvailableInputs();
    const auto outputs = backend.getAvailableOutputs();

    PortListChange change;
    change.inputsAdded = missingFrom (inputs, knownInputs);
    change.outputsAdded = missingFrom (outputs, knownOutputs);
    change.inputsGone = missingFrom (knownInputs, inputs);
    change.outputsGone = missingFrom (knownOutputs, outputs);

    if (change.isEmpty())
        return;

    switch (changed (change))
    {
        case PortChangeTaken::all:
            // The lists compared above, not a new listing: a port that appears while the callback
            // runs is still found next time.
            knownInputs = inputs;
            knownOutputs = outputs;
            break;

        case PortChangeTaken::goneOnly:
            // Known A and B, listed B and C: A is dropped and C stays unknown, so the next look
            // reports C as added again.
            removeEvery (knownInputs, change.inputsGone);
            removeEvery (knownOutputs, change.outputsGone);
            break;

        case PortChangeTaken::nothing: break;
    }
}
