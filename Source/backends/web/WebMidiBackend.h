#pragma once

#include "../../midi/MidiBackend.h"

/** The browser's MIDI ports through Web MIDI, for the engine built as
    WebAssembly. The page asks for access (navigator.requestMIDIAccess with
    SysEx) and leaves the MIDIAccess in Module.fennickMidiAccess before it
    builds one. Ports are listed from its inputs and outputs, a SysEx goes out
    with MIDIOutput.send, and what an input receives arrives in a
    "midimessage" listener of each open input, on the page's one thread,
    which is also the engine's: the session hands it over to a later task as
    from any input thread.

    Claims are the page's own: another program's claim on the computer cannot
    be seen from a browser.
*/
class WebMidiBackend final : public MidiBackend
{
public:
    juce::Array<MidiPortInfo> getAvailableInputs() override { return listPorts (true); }
    juce::Array<MidiPortInfo> getAvailableOutputs() override { return listPorts (false); }
    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, MidiPortCallback& callback) override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;
    bool isSharedWithOtherPrograms() const override { return false; }

private:
    static juce::Array<MidiPortInfo> listPorts (bool inputs);
};
