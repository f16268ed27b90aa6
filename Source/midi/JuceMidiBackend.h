/*
 * Lists the system's MIDI ports and opens them by identifier as objects the caller owns.
 */
#pragma once

#include "MidiBackend.h"

/** The platform's MIDI ports through juce::MidiInput and juce::MidiOutput. */
class JuceMidiBackend final : public MidiBackend
{
public:
    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override;
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override;
    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, MidiPortCallback& callback) override;
    /* Gives null for an identifier the system does not list. */
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;
};
