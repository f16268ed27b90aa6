#include "WebMidiBackend.h"

#include <emscripten.h>

#include <cstdlib>

namespace
{
// The page's MIDIAccess, from C++. Strings come back in memory the caller frees.
// clang-format off
EM_JS (int, fennickMidiPortCount, (int inputs), {
    const access = Module.fennickMidiAccess;
    return access ? (inputs ? access.inputs : access.outputs).size : 0;
});

EM_JS (char*, fennickMidiPortText, (int inputs, int index, int identifier), {
    const access = Module.fennickMidiAccess;
    const port = Array.from ((inputs ? access.inputs : access.outputs).values())[index];
    const text = port ? String (identifier ? port.id : (port.name || port.id)) : "";
    const size = lengthBytesUTF8 (text) + 1;
    const memory = _malloc (size);
    stringToUTF8 (text, memory, size);
    return memory;
});

// A listener of its own for each open input: two sessions on one port both
// hear it (onmidimessage holds one, and the second would take it from the first).
// Unlike onmidimessage, a listener does not open the port by itself: open() does.
EM_JS (int, fennickMidiOpenInput, (const char* identifier, void* input), {
    const port = Module.fennickMidiAccess && Module.fennickMidiAccess.inputs.get (UTF8ToString (identifier));
    if (! port)
        return 0;
    const listener = (event) => {
        // Through one buffer kept for it (freed and made larger when a message needs more).
        const bytes = event.data;
        if (! Module.fennickMidiBuffer || Module.fennickMidiBuffer.size < bytes.length) {
            if (Module.fennickMidiBuffer)
                _free (Module.fennickMidiBuffer.memory);
            const size = Math.max (bytes.length, 1024);
            Module.fennickMidiBuffer = { memory: _malloc (size), size };
        }
        const memory = Module.fennickMidiBuffer.memory;
        HEAPU8.set (bytes, memory);
        _fennickMidiReceived (input, memory, bytes.length, event.timeStamp || 0);
    };
    Module.fennickMidiListeners = Module.fennickMidiListeners || new Map();
    Module.fennickMidiListeners.set (input, { port, listener });
    port.addEventListener ("midimessage", listener);
    if (port.open)
        port.open().catch (() => {});
    return 1;
});

EM_JS (void, fennickMidiCloseInput, (void* input), {
    const open = Module.fennickMidiListeners && Module.fennickMidiListeners.get (input);
    if (open) {
        open.port.removeEventListener ("midimessage", open.listener);
        Module.fennickMidiListeners.delete (input);
    }
});

// An open output is the MIDIOutput itself, kept by a number: sending looks nothing up.
EM_JS (int, fennickMidiOpenOutput, (const char* identifier), {
    const port = Module.fennickMidiAccess && Module.fennickMidiAccess.outputs.get (UTF8ToString (identifier));
    if (! port)
        return 0;
    Module.fennickMidiOutputs = Module.fennickMidiOutputs || [null];
    Module.fennickMidiOutputs.push (port);
    return Module.fennickMidiOutputs.length - 1;
});

EM_JS (void, fennickMidiCloseOutput, (int output), { Module.fennickMidiOutputs[output] = null; });

// Null when the port took it; else why not, in memory the caller frees. send() copies
// what it is given before it returns, so it is given the bytes where they are.
EM_JS (char*, fennickMidiSend, (int output, const uint8_t* data, int size), {
    let problem = "";
    try {
        const port = Module.fennickMidiOutputs[output];
        if (port.state === "disconnected")
            problem = "the port is disconnected";
        else
            port.send (HEAPU8.subarray (data, data + size));
    } catch (e) {
        problem = String ((e && e.message) || e);
    }
    if (! problem)
        return 0;
    const length = lengthBytesUTF8 (problem) + 1;
    const memory = _malloc (length);
    stringToUTF8 (problem, memory, length);
    return memory;
});
// clang-format on

juce::String takeText (char* memory)
{
    const auto text = juce::String::fromUTF8 (memory);
    std::free (memory);
    return text;
}

class WebInput final : public MidiInputPort
{
public:
    WebInput (const juce::String& id, MidiPortCallback& c)
        : identifier (id),
          callback (c)
    {
    }

    ~WebInput() override { stop(); }

    bool open() { return fennickMidiOpenInput (identifier.toRawUTF8(), this) != 0; }

    void stop() override
    {
        if (std::exchange (started, false))
            fennickMidiCloseInput (this);
    }

    void received (const uint8_t* data, int size, double timeStampMs)
    {
        if (started && size > 0)
            callback.handleIncomingMidiMessage (this, juce::MidiMessage (data, size, timeStampMs * 0.001));
    }

    bool started = true;

private:
    const juce::String identifier;
    MidiPortCallback& callback;
};

class WebOutput final : public MidiOutputPort
{
public:
    explicit WebOutput (int portNumber)
        : port (portNumber)
    {
    }

    ~WebOutput() override { fennickMidiCloseOutput (port); }

    juce::Result sendMessageNow (const juce::MidiMessage& message) override
    {
        auto* problem = fennickMidiSend (port, message.getRawData(), message.getRawDataSize());
        return problem == nullptr ? juce::Result::ok() : juce::Result::fail (takeText (problem));
    }

private:
    const int port;
};
} // namespace

// Called by an input's onmidimessage, on the page's thread.
extern "C" EMSCRIPTEN_KEEPALIVE void fennickMidiReceived (void* input, const uint8_t* data, int size, double timeStampMs)
{
    static_cast<WebInput*> (input)->received (data, size, timeStampMs);
}

juce::Array<MidiPortInfo> WebMidiBackend::listPorts (bool inputs)
{
    juce::Array<MidiPortInfo> ports;

    for (int i = 0, n = fennickMidiPortCount (inputs ? 1 : 0); i < n; ++i)
        ports.add ({ takeText (fennickMidiPortText (inputs ? 1 : 0, i, 0)), takeText (fennickMidiPortText (inputs ? 1 : 0, i, 1)) });

    return ports;
}

std::unique_ptr<MidiInputPort> WebMidiBackend::openInput (const juce::String& identifier, MidiPortCallback& callback)
{
    auto input = std::make_unique<WebInput> (identifier, callback);

    if (! input->open())
    {
        input->started = false;
        return nullptr;
    }

    return input;
}

std::unique_ptr<MidiOutputPort> WebMidiBackend::openOutput (const juce::String& identifier)
{
    const auto port = fennickMidiOpenOutput (identifier.toRawUTF8());
    return port != 0 ? std::make_unique<WebOutput> (port) : nullptr;
}
