#include "JuceMidiBackend.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <algorithm>
#include <cerrno>

#if JUCE_LINUX
#include "alsa/AlsaMidiInput.h"
#include <alsa/asoundlib.h>
#endif

#if JUCE_WINDOWS
#include "winmm/WinmmDevices.h"
#include "winmm/WinmmMidiInput.h"
#include "winmm/WinmmMidiOutput.h"
#endif

namespace
{
#if ! JUCE_WINDOWS && ! JUCE_LINUX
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

#if ! JUCE_WINDOWS
class JuceOutputPort final : public MidiOutputPort
{
public:
    explicit JuceOutputPort (std::unique_ptr<juce::MidiOutput> o)
        : output (std::move (o))
    {
    }

    // JUCE's ALSA output reports no failure: what it was given counts as sent.
    juce::Result sendMessageNow (const juce::MidiMessage& message) override
    {
        output->sendMessageNow (message);
        return juce::Result::ok();
    }

private:
    std::unique_ptr<juce::MidiOutput> output;
};
#endif
} // namespace

#if JUCE_WINDOWS
// Windows: the tool's own ports on winmm, listed by the names and identifiers JUCE gives them.
juce::Array<MidiPortInfo> JuceMidiBackend::getAvailableInputs()
{
    return WinmmDevices::infos (Winmm::system(), true);
}
juce::Array<MidiPortInfo> JuceMidiBackend::getAvailableOutputs()
{
    return WinmmDevices::infos (Winmm::system(), false);
}

std::unique_ptr<MidiInputPort> JuceMidiBackend::openInput (const juce::String& identifier, MidiPortCallback& callback)
{
    // JUCE's Windows input can lose a SysEx to a clock byte.
    return WinmmMidiInput::open (identifier, callback);
}

std::unique_ptr<MidiOutputPort> JuceMidiBackend::openOutput (const juce::String& identifier)
{
    // JUCE's Windows output waits for ever on a driver that never finishes a
    // SysEx, and opens the MIDI mapper for an identifier it no longer lists.
    return WinmmMidiOutput::open (identifier);
}
#else
namespace
{
juce::Array<MidiPortInfo> portInfos (const juce::Array<juce::MidiDeviceInfo>& devices)
{
    juce::Array<MidiPortInfo> ports;
    for (auto& d : devices)
        ports.add ({ d.name, d.identifier });
    return ports;
}
} // namespace

juce::Array<MidiPortInfo> JuceMidiBackend::getAvailableInputs()
{
    return portInfos (juce::MidiInput::getAvailableDevices());
}
juce::Array<MidiPortInfo> JuceMidiBackend::getAvailableOutputs()
{
    return portInfos (juce::MidiOutput::getAvailableDevices());
}

std::unique_ptr<MidiInputPort> JuceMidiBackend::openInput (const juce::String& identifier, MidiPortCallback& callback)
{
#if JUCE_LINUX
    // JUCE's ALSA inputs are not read when opened right after the last one
    // closed, take events from any client and assemble SysEx without bound.
    return AlsaMidiInput::open (identifier, callback);
#else
    auto port = std::make_unique<JuceInputPort> (identifier, callback);
    return port->isOpen() ? std::move (port) : nullptr;
#endif
}

std::unique_ptr<MidiOutputPort> JuceMidiBackend::openOutput (const juce::String& identifier)
{
    // Only a port listed now: one unplugged since the search is not opened.
    const auto listed = juce::MidiOutput::getAvailableDevices();

    if (std::none_of (listed.begin(), listed.end(), [&] (const juce::MidiDeviceInfo& d) { return d.identifier == identifier; }))
        return nullptr;

    if (auto output = juce::MidiOutput::openDevice (identifier))
        return std::make_unique<JuceOutputPort> (std::move (output));

    return nullptr;
}
#endif

juce::String JuceMidiBackend::describeProblem()
{
#if JUCE_LINUX
    snd_seq_t* sequencer = nullptr;
    const auto result = snd_seq_open (&sequencer, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);

    if (result < 0)
        return describeSequencerError (result);

    snd_seq_close (sequencer);
#endif
    return {};
}

#if JUCE_LINUX
juce::String JuceMidiBackend::describeSequencerError (int alsaError)
{
    const auto why = juce::String ("ALSA's MIDI sequencer cannot be opened: ") + snd_strerror (alsaError);

    // The device is there, the right to it is not: seated users get it from
    // logind, others through the group that owns it.
    if (alsaError == -EACCES || alsaError == -EPERM)
        return why + "; this user may not use /dev/snd/seq (a user logged in at the computer may; others need the "
                     "group audio, then a new login)";

    return why + "; it needs a sound card or the snd-seq kernel module";
}
#endif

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
