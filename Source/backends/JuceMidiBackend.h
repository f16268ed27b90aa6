#pragma once

#include "../midi/MidiBackend.h"

/** The platform's MIDI ports: through juce::MidiInput and juce::MidiOutput,
    on Windows the tool's own on winmm (WinmmMidiInput, WinmmMidiOutput), and
    on Linux inputs of its own on the ALSA sequencer (AlsaMidiInput), all
    listed by the names and identifiers JUCE gives them.
*/
class JuceMidiBackend final : public MidiBackend
{
public:
    juce::Array<MidiPortInfo> getAvailableInputs() override;
    juce::Array<MidiPortInfo> getAvailableOutputs() override;
    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, MidiPortCallback& callback) override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;

    /** Why the platform's MIDI system cannot be used, or empty when it can:
        on Linux, ALSA's sequencer must open (JUCE's MIDI goes through it).
    */
    static juce::String describeProblem();

#if JUCE_LINUX
    /** The words for a sequencer that would not open, from ALSA's error (a
        negative errno): a user without the right to it is told so, not sent
        looking for a sound card.
    */
    static juce::String describeSequencerError (int alsaError);
#endif

    juce::String whyUnavailable() const override { return describeProblem(); }

    /** The MIDI system's own error lines stay off the terminal: a command
        line says in its own words what went wrong.
    */
    static void quietenSystemMessages();
};
