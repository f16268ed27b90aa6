#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

class MidiInputPort;

/** Receives what an open input delivers. Called on the backend's MIDI input
    thread, never on the engine's thread.
*/
struct MidiPortCallback
{
    virtual ~MidiPortCallback() = default;
    virtual void handleIncomingMidiMessage (MidiInputPort* source, const juce::MidiMessage& message) = 0;

    /** A SysEx longer than any message the tool reads (MidiByteStream::maxSysexSize)
        arrived on the input and was dropped, once for each such SysEx; what
        follows it is read as usual. By default nothing is said.
    */
    virtual void handleOverlongSysex (MidiInputPort* source) { juce::ignoreUnused (source); }
};

/** An open, started MIDI input. Destroying it stops it first. */
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;

    /** Stops delivery; when it returns no callback of this port is running or will start. */
    virtual void stop() = 0;
};

/** An open MIDI output. Destroying it closes it. */
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;

    /** Sends at once, on the calling thread. Fails, saying why, when the
        system did not take the whole message (the port vanished, its driver
        refused it or never finished it): then the interface did not get it.
    */
    virtual juce::Result sendMessageNow (const juce::MidiMessage& message) = 0;
};

/** A MIDI port as a backend lists it: the name shown, and the identifier it is opened by. */
struct MidiPortInfo
{
    juce::String name, identifier;

    bool operator== (const MidiPortInfo& other) const noexcept { return name == other.name && identifier == other.identifier; }
    bool operator!= (const MidiPortInfo& other) const noexcept { return ! operator== (other); }
};

/** How surely an input and an output are one device's, from what the backends
    list: ALSA's sequencer lists a port by one identifier for both directions
    (client and port numbers), winmm, Web MIDI and the virtual ports give a
    device's input and output one name. Ordered: a later kind is the surer.
*/
enum class PairKinship
{
    unrelated,
    sameName,
    sameIdentifier
};

inline PairKinship kinshipOf (const MidiPortInfo& input, const MidiPortInfo& output)
{
    if (input.identifier.isNotEmpty() && input.identifier == output.identifier)
        return PairKinship::sameIdentifier;

    return input.name.isNotEmpty() && input.name == output.name ? PairKinship::sameName : PairKinship::unrelated;
}

/** The computer's MIDI ports: JUCE's in the shipped tool, virtual ones in tests
    and the simulator. The port set is its only user.
*/
class MidiBackend
{
public:
    virtual ~MidiBackend() = default;

    virtual juce::Array<MidiPortInfo> getAvailableInputs() = 0;
    virtual juce::Array<MidiPortInfo> getAvailableOutputs() = 0;

    /** Opens and starts an input; null when the platform cannot open it. */
    virtual std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, MidiPortCallback& callback) = 0;

    /** Opens an output; null when the platform cannot open it. */
    virtual std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) = 0;

    /** Whether other programs on this computer can reach the same ports, and
        so the same interfaces: then a program claims an interface before it
        works on it.
    */
    virtual bool isSharedWithOtherPrograms() const { return true; }

    /** Why the platform's MIDI system cannot be used at all (no sequencer, say), or empty. */
    virtual juce::String whyUnavailable() const { return {}; }
};
