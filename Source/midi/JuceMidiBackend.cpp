#include "JuceMidiBackend.h"

#include <algorithm>

#if JUCE_LINUX
#include <alsa/asoundlib.h>
#endif

#if JUCE_WINDOWS
#include "WinmmMidiInput.h"
#endif

namespace
{
#if ! JUCE_WINDOWS
/** Forwards JUCE's callback with this port as the source. */
class JuceInputPort final : public MidiInputPort,
                            private juce::MidiInputCallback
{
public:
    JuceInputPort (const juce::String& identifier, MidiPortCallback& callbackToUse)
        : callback (callbackToUse),
          input (juce::MidiInput::openDevice (identifier, this))
    {
        if (input != nullptr)
            input->start();
    }

    ~JuceInputPort() override { stop(); }

    bool isOpen() const noexcept { return input != nullptr; }

    void stop() override
    {
        if (input != nullptr)
            input->stop();
    }

private:
    // JUCE's MIDI input thread.
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        callback.handleIncomingMidiMessage (this, message);
    }

    MidiPortCallback& callback;
    std::unique_ptr<juce::MidiInput> input;
};
#endif

class JuceOutputPort final : public MidiOutputPort
{
public:
    explicit JuceOutputPort (std::unique_ptr<juce::MidiOutput> o)
        : output (std::move (o))
    {
    }

    void sendMessageNow (const juce::MidiMessage& message) override { output->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};
} // namespace

juce::Array<juce::MidiDeviceInfo> JuceMidiBackend::getAvailableInputs()
{
    return juce::MidiInput::getAvailableDevices();
}
juce::Array<juce::MidiDeviceInfo> JuceMidiBackend::getAvailableOutputs()
{
    return juce::MidiOutput::getAvailableDevices();
}

std::unique_ptr<MidiInputPort> JuceMidiBackend::openInput (const juce::String& identifier, MidiPortCallback& callback)
{
#if JUCE_WINDOWS
    // JUCE's Windows input can lose a SysEx to a clock byte: the tool's own instead.
    return WinmmMidiInput::open (identifier, callback);
#else
    auto port = std::make_unique<JuceInputPort> (identifier, callback);
    return port->isOpen() ? std::move (port) : nullptr;
#endif
}

std::unique_ptr<MidiOutputPort> JuceMidiBackend::openOutput (const juce::String& identifier)
{
    // JUCE's Windows output opens the system's software synth or MIDI mapper
    // for an identifier it does not list (a port unplugged since the search):
    // frames meant for an interface would go there, and "sent" would be a lie.
    const auto listed = juce::MidiOutput::getAvailableDevices();

    if (std::none_of (listed.begin(), listed.end(), [&] (const juce::MidiDeviceInfo& d) { return d.identifier == identifier; }))
        return nullptr;

    if (auto output = juce::MidiOutput::openDevice (identifier))
        return std::make_unique<JuceOutputPort> (std::move (output));

    return nullptr;
}

juce::String JuceMidiBackend::describeProblem()
{
#if JUCE_LINUX
    snd_seq_t* sequencer = nullptr;
    const auto result = snd_seq_open (&sequencer, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);

    if (result < 0)
        return juce::String ("ALSA's MIDI sequencer cannot be opened: ") + snd_strerror (result)
               + "; it needs a sound card or the snd-seq kernel module";

    snd_seq_close (sequencer);
#endif
    return {};
}

#if JUCE_LINUX
namespace
{
void ignoreAlsaError (const char*, int, const char*, int, const char*, ...) {}
} // namespace
#endif

void JuceMidiBackend::quietenSystemMessages()
{
#if JUCE_LINUX
    snd_lib_error_set_handler (ignoreAlsaError);
#endif
}
