#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Where an emulated interface is plugged in: the in-process virtual port
    pairs of the tests and the simulator, or a page's Web MIDI stand-in.
    Pairs are numbered from 0.
*/
class EmulatorPorts
{
public:
    /** Whatever listens on a pair's output: an emulated interface, a test. */
    struct Device
    {
        virtual ~Device() = default;

        /** Called on the thread that sends, with the pair whose output it went to. */
        virtual void receive (int pair, const juce::MidiMessage& message) = 0;
    };

    virtual ~EmulatorPorts() = default;

    /** Adds a device that hears what is sent to the pair's output. */
    virtual void attach (int pair, Device* device) = 0;

    /** The device hears the pair no more. */
    virtual void detach (int pair, Device* device) = 0;

    /** Queues a message for the pair's input, to arrive after the delay. */
    virtual void deliver (int pair, const juce::MidiMessage& message, double delayMs = 0.0) = 0;

    /** The pair vanishes, as when an interface is unplugged. */
    virtual void removePortPair (int pair) = 0;
};
