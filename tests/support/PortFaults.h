#pragma once

#include "backends/VirtualMidiBackend.h"
#include "protocol/CommandFrame.h"

#include <functional>

/** Hears a pair's output and, once it has taken so many messages that match,
    makes it refuse everything after (a driver that gave up, a cable pulled).
*/
struct PortGivesUp final : VirtualMidiBackend::Device
{
    inline static const juce::String problem = "the device was removed";

    PortGivesUp (VirtualMidiBackend& b, int p, int count, std::function<bool (const juce::MidiMessage&)> matches)
        : backend (b),
          pair (p),
          remaining (count),
          counts (std::move (matches))
    {
        if (remaining <= 0)
            backend.setSendProblem (pair, problem);
        else
            backend.attach (pair, this);
    }

    ~PortGivesUp() override { backend.detach (pair, this); }

    // The sending thread.
    void receive (int, const juce::MidiMessage& message) override
    {
        if (counts (message) && --remaining == 0)
            backend.setSendProblem (pair, problem);
    }

    /** Frames of a command, with or without the request flag, as a matcher. */
    static std::function<bool (const juce::MidiMessage&)> command (uint16_t code)
    {
        return [code] (const juce::MidiMessage& m)
        {
            return Protocol::isWellFormedFrame (m.getRawData(), m.getRawDataSize())
                   && (Protocol::commandOf (m) & ~Protocol::requestFlag) == (code & ~Protocol::requestFlag);
        };
    }

    VirtualMidiBackend& backend;
    const int pair;
    int remaining;
    std::function<bool (const juce::MidiMessage&)> counts;
};
