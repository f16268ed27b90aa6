// The engine on Web MIDI and the browser's event loop, under node with the
// Web MIDI stand-in of stand_in.js: the ports are listed as the page's
// MIDIAccess has them, a search finds the interface behind them (the
// discovery window ended by the page's timeout, the replies through the
// input's "midimessage" events), two inputs open on one port both hear it
// and a closed one no more, a port plugged in since is listed the next time
// (the page's maps follow hot-plug), and a port that is disconnected refuses Get
// Settings, which the session says at once. The exit code is the verdict.

#include "backends/web/WebMidiBackend.h"
#include "backends/web/WebScheduler.h"
#include "protocol/CommandFrame.h"
#include "session/InterfaceSession.h"
#include "support/RecordingListener.h"
#include "support/StandInInterface.h"

#include <emscripten.h>

#include <chrono>
#include <cstdio>

namespace
{
constexpr int productId = 6;
constexpr uint32_t serial = 0x12345678;
int failures = 0;

void check (bool condition, const char* what)
{
    std::printf ("%s %s\n", condition ? "ok  " : "FAIL", what);
    failures += condition ? 0 : 1;
}

// clang-format off
EM_JS (void, fennickStandInReply, (const uint8_t* data, int size), {
    Module.fennickStandIn.reply (HEAPU8.slice (data, data + size));
});

EM_JS (void, fennickStandInPlugIn, (), {
    const access = Module.fennickMidiAccess;
    access.inputs.set ("in-2", Object.assign (new EventTarget(), { id: "in-2", name: "Plugged in", type: "input", state: "connected" }));
    access.outputs.set ("out-2", { id: "out-2", name: "Plugged in", type: "output", state: "connected", send () {} });
});

EM_JS (void, fennickStandInDisconnect, (), {
    Module.fennickStandIn.output.state = "disconnected";
});

EM_JS (void, fennickExit, (int code), {
    process.exit (code);
});
// clang-format on

struct Test
{
    WebScheduler scheduler;
    WebMidiBackend backend;
    InterfaceSession session { backend, scheduler };
    RecordingListener listener;
    int searchesSeen = 0;

    void start()
    {
        const auto inputs = backend.getAvailableInputs(), outputs = backend.getAvailableOutputs();
        check (inputs.size() == 1 && inputs[0] == MidiPortInfo { "Stand-in MIDI", "in-1" }, "the page's input is listed by name and id");
        check (outputs.size() == 1 && outputs[0] == MidiPortInfo { "Stand-in MIDI", "out-1" }, "the page's output is listed by name and id");
        struct Ignore final : MidiPortCallback
        {
            void handleIncomingMidiMessage (MidiInputPort*, const juce::MidiMessage&) override {}
        } ignore;
        check (backend.openInput ("no such port", ignore) == nullptr, "an input the page does not have does not open");
        check (backend.openOutput ("no such port") == nullptr, "nor an output");
        const auto steady = [] { return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count(); };
        const auto before = steady(), now = scheduler.getMillisecondsNow(), after = steady();
        check (now >= before - 0.01 && now <= after + 0.01, "the scheduler's clock reads as the steady clock does");
        twoInputsOnOnePort();
    }

    // Looks again a little later until the search has ended; then the next step.
    void poll()
    {
        scheduler.callAfter (20,
                             [this]
                             {
                                 if (listener.searchesFinished == 0)
                                     return poll();

                                 searched();
                             });
    }

    struct Counter final : MidiPortCallback
    {
        void handleIncomingMidiMessage (MidiInputPort*, const juce::MidiMessage& m) override { count += m.getRawDataSize() == 1 ? 1 : 0; }
        int count = 0;
    };

    Counter first, second;
    std::unique_ptr<MidiInputPort> firstInput, secondInput;

    /** A clock byte from the port, then, once it has been delivered, the next step. */
    void clockThen (std::function<void()> next)
    {
        const uint8_t clock = 0xf8;
        fennickStandInReply (&clock, 1);
        scheduler.callAfter (50, std::move (next));
    }

    // Both inputs open on one port hear it; closed, the first no more.
    void twoInputsOnOnePort()
    {
        firstInput = backend.openInput ("in-1", first);
        secondInput = backend.openInput ("in-1", second);

        clockThen (
            [this]
            {
                check (first.count == 1 && second.count == 1, "two inputs open on one port both hear it");
                firstInput.reset();

                clockThen (
                    [this]
                    {
                        check (first.count == 1 && second.count == 2, "a closed one hears nothing more");
                        secondInput.reset();
                        searchThenRefuse();
                    });
            });
    }

    void searchThenRefuse()
    {
        session.addListener (&listener);
        session.startSearch();
        scheduler.callAfter (5000, [] { check (false, "the search ended within 5 s"); fennickExit (1); });
        poll();
    }

    void searched()
    {
        const auto& devices = session.getDevices();
        check (devices.size() == 1, "the search found the interface behind the page's ports");

        if (devices.size() != 1)
            return fennickExit (1);

        check (devices[0].productId == productId && devices[0].serialNumber == serial && devices[0].mode == InterfaceMode::bootLoader,
               "as its product, its serial number and its boot loader");

        // The browser's maps follow what is plugged in: the ports are read afresh at every listing.
        fennickStandInPlugIn();
        check (backend.getAvailableInputs().size() == 2 && backend.getAvailableOutputs().size() == 2
                   && backend.getAvailableInputs()[1] == MidiPortInfo { "Plugged in", "in-2" },
               "a port plugged in since is listed next time");

        session.deviceSelectionChanged (0);
        fennickStandInDisconnect();
        session.requestCommandList();

        check (listener.failures.size() == 1 && listener.failures[0].kind == SessionFailure::sendFailed,
               "Get Settings through a disconnected port fails at once as not sent");
        check (listener.messagesNotSent.size() == 1 && listener.messagesNotSent[0].contains ("disconnected"),
               "with the port's own words");
        check (session.getAwaitedReply() == AwaitedReply::nothing, "and nothing is awaited after it");

        fennickExit (failures == 0 ? 0 : 1);
    }
};
} // namespace

// The stand-in interface: stand_in.js calls this with what its output was sent.
extern "C" EMSCRIPTEN_KEEPALIVE void fennickStandInHeard (const uint8_t* data, int size)
{
    static StandInInterface unit { productId, serial, InterfaceMode::bootLoader };

    if (const auto answer = unit.answer (juce::MidiMessage (data, size)))
        fennickStandInReply (answer->getRawData(), answer->getRawDataSize());
}

int main()
{
    static Test test; // lives on after main: the page's event loop runs the rest
    test.start();
    return 0;
}
