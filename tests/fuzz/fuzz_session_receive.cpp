// The session's receive path: arbitrary messages from arbitrary inputs,
// mixed with the user's operations and time-outs, from each waiting state
// (nothing, discovery replies, command list, a firmware ACK with an update
// running, a Reset ACK). After every step the session must be in one of its
// states, and every firmware frame it sends must be the image's frame at the
// update index, never while another is unanswered.
//
// Input: the starting state (1 byte), then steps, each a kind byte and its
// operands (see runStep).

#include "backends/VirtualMidiBackend.h"
#include "loop/EngineLoop.h"
#include "support/FirmwareFiles.h"
#include "support/SessionProbe.h"

#include <cstdio>
#include <cstdlib>

namespace
{
EngineLoop& engineLoop()
{
    static EngineLoop loop; // this thread's for good
    return loop;
}

constexpr int productId = 6;
constexpr uint32_t serialNumber = 0x12345678;

void checkAt (bool condition, int line)
{
    if (! condition)
    {
        std::fprintf (stderr, "invariant broken at fuzz_session_receive.cpp:%d\n", line);
        std::abort();
    }
}

#define check(condition) checkAt ((condition), __LINE__)

void dispatchAll()
{
    while (engineLoop().runOnce (0) > 0)
    {
    }
}

bool isRequest (const juce::MidiMessage& m)
{
    if (! Protocol::isWellFormedFrame (m.getRawData(), m.getRawDataSize()))
        return false;

    const auto command = Protocol::commandOf (m);
    return command == Protocol::getDevice || command == Protocol::getCommandList || command == Protocol::reset;
}

/** Watches what the session sends: each firmware frame is the image's frame
    at the update index, and none goes out while another is unanswered.
*/
struct Watcher final : SessionListener
{
    explicit Watcher (InterfaceSession& s)
        : session (s)
    {
    }

    void deviceListChanged (const std::vector<DeviceEntry>&) override {}
    void updateControlsChanged (const UpdateControls&) override {}
    void progressChanged (int index, int count) override
    {
        // A finished update's index may stand over a smaller image loaded after it; never while one runs.
        check (index >= 0 && count >= 0 && (index <= count || ! session.getUpdateControls().running));
    }
    void statusChanged (UpdateStatus) override {}
    void firmwareFileChanged (const juce::String&) override {}
    void failed (const FailureReport& f) override
    {
        // A time-out names what it waited for; a frame named is one of the run
        // that sent it (a stopped run's frame may outlive the image loaded since).
        check (f.kind != SessionFailure::noReply || f.awaited != AwaitedReply::nothing);
        check (f.frame >= 0 && f.frame <= session.getUpdateRun().getFrameCount());
    }

    void messageTransferred (const juce::MidiMessage& m, bool sent) override
    {
        if (! sent)
        {
            if (Protocol::isValidFrame (m) && Protocol::commandOf (m) == Protocol::ack && Protocol::dataLengthOf (m) == 3)
                answered = true;
            return;
        }

        if (isRequest (m))
            return;

        const auto& image = session.getFirmwareImage();
        const auto index = session.getUpdateIndex();
        check (index >= 0 && index < image.size());
        const auto& expected = image.getReference (index);
        check (expected.getRawDataSize() == m.getRawDataSize());
        check (std::memcmp (expected.getRawData(), m.getRawData(), (size_t) m.getRawDataSize()) == 0);
        check (! inFlight || answered);
        inFlight = true;
        answered = false;
    }

    InterfaceSession& session;
    bool inFlight = false, answered = false;
};

juce::MidiMessage reply (int command, std::vector<uint8_t> data, int transactionId, int product = productId,
                         uint32_t serial = serialNumber)
{
    return CommandFrameBuilder::buildCommandFrame ({ (uint16_t) product, serial, transactionId & 0x3fff, (uint16_t) command },
                                                   data.data(), (uint16_t) data.size());
}

const juce::MemoryBlock& imageFile()
{
    static const auto file = FirmwareFiles::image (productId, 1001);
    return file;
}

struct Fixture
{
    explicit Fixture (VirtualMidiBackend& backend)
        : session (backend, engineLoop()),
          probe (session),
          watcher (session)
    {
        session.addListener (&watcher);
    }

    ~Fixture() { session.removeListener (&watcher); }

    MidiInputPort* input (int index)
    {
        if (index >= probe.ports().getNumPorts (true))
            return nullptr;

        return probe.ports().getPort (true, index).inputDevice.get();
    }

    void receive (int inputIndex, const juce::MidiMessage& m)
    {
        probe.receive (input (inputIndex), m);
        dispatchAll();
    }

    /** Search, the one interface's RetDevice, the end of the window, its row selected. */
    void listAndSelect()
    {
        session.startSearch();
        const auto tid = probe.ports().getNumPorts (false) > 0 ? probe.ports().getPort (false, 0).lastTransactionId : 0;
        receive (0, reply (Protocol::retDevice, { 0, 2, 0, 0 }, tid));
        probe.fireTimer (InterfaceSession::discoveryTimer);
        session.deviceSelectionChanged (0);
    }

    void loadImage()
    {
        juce::MemoryInputStream stream (imageFile(), false);
        session.loadFirmware (stream, "update.mid");
    }

    void checkState()
    {
        const auto awaited = session.getAwaitedReply();
        check (awaited == AwaitedReply::nothing || awaited == AwaitedReply::deviceReplies || awaited == AwaitedReply::commandList
               || awaited == AwaitedReply::firmwareAck || awaited == AwaitedReply::resetAck);

        const auto& controls = session.getUpdateControls();
        check (controls.running == probe.updateRunning() && controls.available == probe.updateEnabled());
        check (! probe.updateRunning() || (probe.updateEnabled() && probe.firmwareLoaded()));
        check (! probe.updateRunning() || session.getStatus() == UpdateStatus::inProgress);
        // A finished update's index may stand over a smaller image loaded after it; never while one runs.
        check (probe.updateIndex() >= 0 && (probe.updateIndex() <= session.getFirmwareImage().size() || ! probe.updateRunning()));
        check (! probe.firmwareLoaded() || session.getFirmwareImage().size() > 1000);

        const auto& devices = session.getDevices();
        for (size_t i = 0; i < devices.size(); ++i)
            for (size_t j = i + 1; j < devices.size(); ++j)
                check (devices[i].productId != devices[j].productId || devices[i].serialNumber != devices[j].serialNumber);

        if (awaited != AwaitedReply::firmwareAck)
            watcher.inFlight = false;
    }

    InterfaceSession session;
    SessionProbe probe;
    Watcher watcher;
};

class Input
{
public:
    Input (const uint8_t* d, size_t s)
        : data (d),
          size (s)
    {
    }

    bool empty() const { return at >= size; }
    uint8_t next() { return at < size ? data[at++] : 0; }

private:
    const uint8_t* data;
    size_t size, at = 0;
};

void runStep (Fixture& f, Input& in)
{
    const auto kind = in.next() % 5;

    if (kind == 0) // any bytes from any input
    {
        const auto source = in.next() % 3;
        std::vector<uint8_t> bytes (1 + in.next() % 64);
        for (auto& b : bytes)
            b = in.next();
        f.receive (source, juce::MidiMessage (bytes.data(), (int) bytes.size(), 0.0));
    }
    else if (kind == 1) // a frame as an interface would build it, right or wrong
    {
        static constexpr int commands[] = { Protocol::retDevice, Protocol::retCommandList, Protocol::ack,
                                            Protocol::getDevice, Protocol::reset,          0x40 };
        const auto source = in.next() % 3;
        const auto command = commands[in.next() % std::size (commands)];
        const auto tid = in.next();
        const bool foreign = (in.next() & 1) != 0;
        std::vector<uint8_t> payload (in.next() % 6);
        for (auto& b : payload)
            b = in.next() & 0x7f;
        f.receive (source, reply (command, payload, tid, foreign ? 7 : productId, foreign ? 1 : serialNumber));
    }
    else if (kind == 2) // what a user does
    {
        auto& s = f.session;

        switch (in.next() % 11)
        {
            case 0: s.startSearch(); break;
            case 1: f.probe.fireTimer (InterfaceSession::discoveryTimer); break;
            case 2: s.deviceSelectionChanged ((int) (in.next() % 3) - 1); break;
            case 3: s.requestCommandList(); break;
            case 4: s.toggleUpdate(); break;
            case 5: s.stepUpdate(); break;
            case 6: s.setSingleStep ((in.next() & 1) != 0); break;
            case 7: s.setReplyTimeoutEnabled ((in.next() & 1) != 0); break;
            case 8:
                s.sendDeviceCommand ((in.next() & 1) != 0 ? Protocol::ResetType::restartBootLoader
                                                          : Protocol::ResetType::restartApplication);
                break;
            case 9: f.loadImage(); break;
            default:
            {
                juce::MemoryInputStream junk ("MThd junk", 9, false);
                s.loadFirmware (junk, "junk.mid");
                break;
            }
        }
        dispatchAll();
    }
    else // time passes past the reply time-out
    {
        f.probe.fireTimer (InterfaceSession::replyTimer);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static VirtualMidiBackend backend;
    static const bool pairsAdded = []
    {
        backend.addPortPair();
        backend.addPortPair();
        return true;
    }();
    juce::ignoreUnused (pairsAdded);

    Input in (data, size);
    Fixture f (backend);

    switch (in.next() % 5)
    {
        case 0: break;
        case 1: f.session.startSearch(); break;
        case 2:
            f.listAndSelect();
            f.session.requestCommandList();
            break;
        case 3:
            f.listAndSelect();
            f.session.requestCommandList();
            f.receive (0, reply (Protocol::retCommandList, { 1, 2, 3, 4 }, 0));
            f.loadImage();
            f.session.toggleUpdate();
            break;
        default:
            f.listAndSelect();
            f.session.sendDeviceCommand (Protocol::ResetType::restartBootLoader);
            break;
    }

    f.checkState();

    for (int steps = 0; ! in.empty() && steps < 200; ++steps)
    {
        runStep (f, in);
        f.checkState();
    }

    return 0;
}
