#include "JuceMidiBackend.h"

namespace
{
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
    auto port = std::make_unique<JuceInputPort> (identifier, callback);
    return port->isOpen() ? std::move (port) : nullptr;
}

std::unique_ptr<MidiOutputPort> JuceMidiBackend::openOutput (const juce::String& identifier)
{
    if (auto output = juce::MidiOutput::openDevice (identifier))
        return std::make_unique<JuceOutputPort> (std::move (output));

    return nullptr;
}
