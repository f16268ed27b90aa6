#include "RawMidiBench.h"

#include "../protocol/CommandFrame.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

void sleepUntilMs (double when)
{
    const auto wait = when - nowMs();

    if (wait > 0.0)
        std::this_thread::sleep_for (std::chrono::duration<double, std::milli> (wait));
}

/** How long a gadget's device may take to come (or come back) when the bench binds it. */
constexpr double gadgetAppearsWithinMs = 10000.0;
/** How long snd-seq-midi may take to make the gadget side's client, for it to be taken away. */
constexpr double sequencerClientWithinMs = 2000.0;
/** After the Reset's ACK was written: its way over the bus before the gadget leaves it. */
constexpr double ackOnTheBusMs = 100.0;
/** The longest the ACK may wait for the device's earlier bytes to go. */
constexpr double outgoingDrainsWithinMs = 1000.0;

/** One line to the bench's log, whole, whichever thread writes it. */
void logLine (const juce::String& text)
{
    static std::mutex lock;
    std::lock_guard<std::mutex> l (lock);
    std::cerr << "fennick-port-bench: " << text << std::endl;
}
} // namespace

//==============================================================================
struct RawMidiBench::Device final : private MidiPortCallback
{
    Device (RawMidiBench& o, int pairIndex, juce::String devicePath)
        : owner (o),
          pair (pairIndex),
          path (std::move (devicePath))
    {
    }

    ~Device() override { stop(); }

    bool open (juce::String& error)
    {
        if (! openDevice (path, error))
            return false;

        auto& backend = owner.bench.backend;
        const auto info = backend.getAvailableOutputs()[pair];
        toEmulator = backend.openOutput (info.identifier);
        fromEmulator = backend.openInput (backend.getAvailableInputs()[pair].identifier, *this);

        if (toEmulator == nullptr || fromEmulator == nullptr)
        {
            error = "port pair " + juce::String (pair + 1) + " of the bench cannot be opened";
            return false;
        }

        reader = std::thread ([this] { readLoop(); });
        writer = std::thread ([this] { writeLoop(); });
        return true;
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> l (queueLock);
            quitting = true;
        }

        queued.notify_all();

        if (reader.joinable())
            reader.join();
        if (writer.joinable())
            writer.join();

        fromEmulator.reset();
        toEmulator.reset();
        closeDevice();
    }

    /** Whether everything queued has been written. */
    bool isDrained()
    {
        std::lock_guard<std::mutex> l (queueLock);
        return outgoing.empty() && ! writing;
    }

    /** Bytes to go out on the device, whole, after what is queued. */
    void send (std::vector<uint8_t> bytes)
    {
        {
            std::lock_guard<std::mutex> l (queueLock);
            outgoing.push_back (std::move (bytes));
        }

        queued.notify_one();
    }

private:
    bool openDevice (const juce::String& devicePath, juce::String& error)
    {
        const auto opened = ::open (devicePath.toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);

        if (opened < 0)
        {
            error = devicePath + " cannot be opened: " + juce::String (std::strerror (errno));
            return false;
        }

        // The kernel drops what is sent towards a virmidi device before its
        // reader has read once: read now, so that nothing sent later is lost.
        uint8_t drain[256];
        while (::read (opened, drain, sizeof (drain)) > 0)
        {
        }

        // The gadget's own side is no port of the machine the tool runs on.
        if (owner.options.gadget != nullptr)
        {
            const auto until = nowMs() + sequencerClientWithinMs;

            while (! UsbGadget::hideFromSequencer (devicePath) && nowMs() < until)
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        std::lock_guard<std::mutex> l (fdLock);
        fd = opened;
        return true;
    }

    void closeDevice()
    {
        std::lock_guard<std::mutex> l (fdLock);

        if (fd >= 0)
            ::close (fd);

        fd = -1;
    }

    // This device's reader thread: a gadget's device, gone with the gadget unbound, once it is back.
    void reopen()
    {
        const auto found = owner.options.gadget != nullptr ? owner.options.gadget->findDevice() : juce::String();
        juce::String error;

        if (found.isEmpty() || ! openDevice (found, error))
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            return;
        }

        parser.reset();
        logLine (found + " is back after " + juce::String ((nowMs() - goneAtMs) / 1000.0, 3) + " s");
    }

    void lost (const char* why)
    {
        closeDevice();
        goneAtMs = nowMs();
        logLine ("the device went (" + juce::String (why) + ")");
    }

    // The backend's delivery thread: an emulated interface answers.
    void handleIncomingMidiMessage (MidiInputPort*, const juce::MidiMessage& message) override
    {
        send ({ message.getRawData(), message.getRawData() + message.getRawDataSize() });
    }

    // This device's reader thread.
    void readLoop()
    {
        uint8_t buffer[4096];
        double lineFreeMs = 0.0; // at DIN pace: when the last byte read would have arrived

        while (! isQuitting())
        {
            // Only this thread closes the device, so fd stays valid while it polls and reads.
            if (fd < 0)
            {
                reopen();
                continue;
            }

            pollfd p { fd, POLLIN, 0 };

            if (::poll (&p, 1, 50) <= 0)
                continue;

            if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            {
                lost ("poll");
                continue;
            }

            const auto n = ::read (fd, buffer, sizeof (buffer));

            if (n < 0 && errno != EAGAIN && errno != EINTR)
            {
                lost (std::strerror (errno));
                continue;
            }

            if (n <= 0)
                continue;

            const auto readAt = nowMs();

            for (ssize_t i = 0; i < n; ++i)
            {
                if (buffer[i] == Protocol::sysexStart)
                    messageStartMs = readAt;

                if (owner.options.dinPace)
                    lineFreeMs = juce::jmax (lineFreeMs, readAt) + 1000.0 / dinBytesPerSecond;

                parser.feed (buffer + i, 1,
                             [&] (const uint8_t* bytes, int size)
                             {
                                 // A message is whole once its last byte would have come down the cable.
                                 if (owner.options.dinPace)
                                     sleepUntilMs (lineFreeMs);

                                 owner.heard (bytes, size, messageStartMs);
                                 const juce::MidiMessage message (bytes, size, nowMs() * 0.001);
                                 {
                                     std::lock_guard<std::mutex> l (owner.emulatorLock);
                                     // A reply that did not go shows in the run as one unanswered.
                                     (void) toEmulator->sendMessageNow (message);
                                 }
                                 owner.forwarded (pair, bytes, size);
                             });
            }
        }
    }

    // This device's writer thread.
    void writeLoop()
    {
        for (;;)
        {
            std::vector<uint8_t> bytes;

            {
                std::unique_lock<std::mutex> l (queueLock);
                queued.wait (l, [this] { return quitting || ! outgoing.empty(); });

                if (quitting)
                    return;

                bytes = std::move (outgoing.front());
                outgoing.pop_front();
                writing = true;
            }

            // At DIN pace a few bytes at a time, each group when the cable has carried the one before.
            const size_t group = owner.options.dinPace ? 8 : bytes.size();

            for (size_t at = 0; at < bytes.size();)
            {
                const auto n = writeSome (bytes.data() + at, juce::jmin (group, bytes.size() - at));

                if (n < 0)
                    return;

                if (n == 0)
                    break; // the device went: what it had not sent is lost with it

                if (owner.options.dinPace)
                    std::this_thread::sleep_for (std::chrono::duration<double> ((double) n / dinBytesPerSecond));

                at += (size_t) n;
            }

            owner.sent (bytes);

            std::lock_guard<std::mutex> l (queueLock);
            writing = false;
        }
    }

    /** Writes some of the bytes, waiting while the device is full; 0 when the device
        is gone, -1 once quitting.
    */
    ssize_t writeSome (const uint8_t* bytes, size_t count)
    {
        while (! isQuitting())
        {
            {
                std::lock_guard<std::mutex> l (fdLock);

                if (fd < 0)
                    return 0;

                const auto n = ::write (fd, bytes, count);

                if (n > 0)
                    return n;

                if (n < 0 && errno != EAGAIN && errno != EINTR)
                    return 0;
            }

            // Not a poll on fd: the reader may close it meanwhile.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return -1;
    }

    // Takes queueLock, which is not recursive: code that already holds it, like the wait in
    // writeLoop(), must read quitting directly.
    bool isQuitting()
    {
        std::lock_guard<std::mutex> l (queueLock);
        return quitting;
    }

    RawMidiBench& owner;
    const int pair;
    const juce::String path;
    std::mutex fdLock; // the writer holds it while it writes; the reader while it opens or closes
    int fd = -1;
    double goneAtMs = 0.0;
    MidiByteStream parser;
    double messageStartMs = 0.0; // when the SysEx being read began to arrive
    std::unique_ptr<MidiOutputPort> toEmulator;
    std::unique_ptr<MidiInputPort> fromEmulator;
    std::mutex queueLock;
    std::condition_variable queued;
    std::deque<std::vector<uint8_t>> outgoing;
    bool writing = false; // the writer has taken bytes from the queue and not finished them
    bool quitting = false;
    std::thread reader, writer;
};

//==============================================================================
RawMidiBench::RawMidiBench (SimulatorBench& b, const Options& o)
    : bench (b),
      options (o)
{
}

RawMidiBench::~RawMidiBench()
{
    stop();
}

// Gaps are skipped, so a device's place in the list is its port pair: with only C0D0 and C2D1
// present, they serve pairs 0 and 1.
juce::StringArray RawMidiBench::findDevices()
{
    juce::StringArray found;

    for (int card = 0; card < 32; ++card)
        for (int device = 0; device < 32; ++device)
        {
            const auto path = "/dev/snd/midiC" + juce::String (card) + "D" + juce::String (device);

            if (juce::File (path).exists())
                found.add (path);
        }

    return found;
}

bool RawMidiBench::start (juce::String& error)
{
    if (! (options.gadget != nullptr ? openGadgetDevice (error) : openVirmidiDevices (error)))
        return false;

    if (options.gadget != nullptr)
        reenumerator = std::thread ([this] { reenumerate(); });

    if (options.clockMs > 0 || options.foreignSysexMs > 0)
        ticker = std::thread ([this] { tick(); });

    return true;
}

bool RawMidiBench::openGadgetDevice (juce::String& error)
{
    if (bench.backend.getNumPortPairs() != 1 || bench.interfaces.size() != 1)
    {
        error = "on a USB gadget the bench has one interface on one port pair";
        return false;
    }

    if (! options.gadget->check (error) || ! options.gadget->bind (bench.interfaces.front()->getMode(), error))
        return false;

    juce::String path;

    for (const auto until = nowMs() + gadgetAppearsWithinMs; (path = options.gadget->findDevice()).isEmpty() && nowMs() < until;)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    if (path.isEmpty())
    {
        error = "the gadget's MIDI device did not appear within " + juce::String (gadgetAppearsWithinMs / 1000.0) + " s of its bind";
        options.gadget->unbind();
        return false;
    }

    devices.push_back (std::make_unique<Device> (*this, 0, path));

    if (! devices.back()->open (error))
    {
        stop();
        return false;
    }

    return true;
}

bool RawMidiBench::openVirmidiDevices (juce::String& error)
{
    const auto paths = findDevices();

    if (paths.size() < bench.backend.getNumPortPairs())
    {
        error = "the bench needs " + juce::String (bench.backend.getNumPortPairs()) + " rawmidi devices; this machine has "
                + juce::String (paths.size()) + " (" + paths.joinIntoString (", ") + ")";
        return false;
    }

    for (int pair = 0; pair < bench.backend.getNumPortPairs(); ++pair)
    {
        devices.push_back (std::make_unique<Device> (*this, pair, paths[pair]));

        if (! devices.back()->open (error))
        {
            stop();
            return false;
        }
    }

    return true;
}

void RawMidiBench::stop()
{
    {
        std::lock_guard<std::mutex> l (restartLock);
        quitting = true;
    }

    restartRequested.notify_all();

    if (ticker.joinable())
        ticker.join();
    if (reenumerator.joinable())
        reenumerator.join();

    devices.clear();

    // The unit unplugged: no card of it is left behind for the next bench.
    if (options.gadget != nullptr)
        options.gadget->unbind();
}

// A device's reader thread, after the message went to the emulator.
void RawMidiBench::forwarded (int pair, const uint8_t* bytes, int size)
{
    if (options.gadget == nullptr || ! Protocol::isWellFormedFrame (bytes, size) || Protocol::read14 (bytes + 14) != Protocol::reset)
        return;

    // The bench's one interface took it when it was addressed to it (0 stands for any) and it was not restarting.
    const auto& unit = *bench.interfaces.front();
    const auto pid = Protocol::read14 (bytes + 5);
    const auto serial = Protocol::readSerial (bytes + 7);

    if (pair != 0 || (pid != 0 && pid != unit.getProductId()) || (serial != 0 && serial != unit.getSerialNumber()))
        return;

    std::lock_guard<std::mutex> l (restartLock);

    if (! restarting)
    {
        restarting = true;
        resetHeardMs = nowMs();
        restartRequested.notify_one();
    }
}

// The re-enumerating thread: for each Reset taken, the gadget off the bus while the
// interface restarts, and back as the mode it restarted into.
void RawMidiBench::reenumerate()
{
    for (;;)
    {
        double heardMs = 0.0;

        {
            std::unique_lock<std::mutex> l (restartLock);
            restartRequested.wait (l, [this] { return quitting || resetHeardMs > 0.0; });

            if (quitting)
                return;

            heardMs = resetHeardMs;
        }

        auto& unit = *bench.interfaces.front();
        double replyDelayMs = 0.0, restartMs = 0.0;

        {
            std::lock_guard<std::mutex> l (emulatorLock);
            replyDelayMs = unit.faults.replyDelayMs;
            restartMs = unit.faults.restartMs;
        }

        // Its ACK (sent after replyDelayMs, if it sends one) out of the device, then over the bus.
        sleepUntilMs (heardMs + replyDelayMs + 20.0);

        for (const auto until = nowMs() + outgoingDrainsWithinMs; ! devices.front()->isDrained() && nowMs() < until && ! quitting;)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));

        sleepUntilMs (nowMs() + ackOnTheBusMs);
        const auto offMs = nowMs();
        options.gadget->unbind();

        // Back once the interface's restart is over, as the mode it came back in.
        sleepUntilMs (heardMs + replyDelayMs + restartMs + 1.0);
        InterfaceMode mode;

        {
            std::lock_guard<std::mutex> l (emulatorLock);
            mode = unit.getMode();
        }

        juce::String error;

        if (! options.gadget->bind (mode, error))
            logLine (error);

        logLine (juce::String ("re-enumerated ") + (mode == InterfaceMode::bootLoader ? "in its boot loader" : "running its application")
                 + ", unbound for " + juce::String ((nowMs() - offMs) / 1000.0, 3) + " s");

        std::lock_guard<std::mutex> l (restartLock);
        resetHeardMs = 0.0;
        restarting = false;
    }
}

// A device's reader thread.
void RawMidiBench::heard (const uint8_t* bytes, int size, double startedMs)
{
    if (size < Protocol::frameOverhead || bytes[0] != Protocol::sysexStart)
        return;

    const auto command = Protocol::read14 (bytes + 14);

    if (command == Protocol::getDevice || command == Protocol::getCommandList || command == Protocol::reset)
        return;

    std::lock_guard<std::mutex> l (trafficLock);

    if (traffic.frames++ == 0)
        firstFrameMs = startedMs;

    traffic.frameBytes += size;
}

// A device's writer thread, once the bytes are all written.
void RawMidiBench::sent (const std::vector<uint8_t>& bytes)
{
    // Clock bytes stop here, but a foreign identity request is SysEx and is counted with the
    // answers.
    if (bytes.empty() || bytes[0] != Protocol::sysexStart)
        return;

    std::lock_guard<std::mutex> l (trafficLock);

    if (traffic.frames > 0)
    {
        traffic.bytesSentSince += (juce::int64) bytes.size();
        lastSentMs = nowMs();
    }
}

RawMidiBench::Traffic RawMidiBench::getTraffic() const
{
    std::lock_guard<std::mutex> l (trafficLock);
    auto t = traffic;
    // lastSentMs stays 0 until something is sent after the first frame; jmax then turns the
    // negative difference into 0. Otherwise a first frame at 5000 ms and a last write at 17500 ms
    // give 12.5 s.
    t.seconds = t.frames > 0 ? juce::jmax (0.0, lastSentMs - firstFrameMs) / 1000.0 : 0.0;
    return t;
}

// The ticker thread: clock and foreign SysEx on every device, between the other messages.
void RawMidiBench::tick()
{
    const std::vector<uint8_t> clock { 0xf8 }, identityRequest { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 };
    auto nextClock = nowMs(), nextSysex = nowMs();

    while (! quitting)
    {
        const auto now = nowMs();

        // One reading of the time serves every device, and the due times move on only after the
        // loop; moved inside it, they would leave the later devices without their message.
        for (auto& d : devices)
        {
            if (options.clockMs > 0 && now >= nextClock)
                d->send (clock);

            if (options.foreignSysexMs > 0 && now >= nextSysex)
                d->send (identityRequest);
        }

        // Counted from the due time, not from now, so lateness does not add up: with 20 ms, a
        // clock due at 20 but sent at 21 ms is followed by one due at 40 ms.
        if (options.clockMs > 0 && now >= nextClock)
            nextClock += options.clockMs;
        if (options.foreignSysexMs > 0 && now >= nextSysex)
            nextSysex += options.foreignSysexMs;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}
