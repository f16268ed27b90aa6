/*
 * Carries bytes between the rawmidi devices and the emulated interfaces, with each device served
 * by its own Device object. A Device's reader thread parses bytes from the file into messages,
 * reports them to heard() and hands them to the emulator; the answers come back through
 * handleIncomingMidiMessage() into a queue, which the writer thread empties onto the file and
 * reports to sent(). The ticker thread puts its clock and SysEx into the same queues. The readers
 * and writers share the traffic counts under trafficLock. The ticker starts after the devices are
 * open and ends before they are destroyed.
 */
#include "RawMidiBench.h"

#include "../protocol/CommandFrame.h"

#include <cerrno>
#include <cstring>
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
        // Non-blocking, so that the drain loop below ends when nothing is waiting instead of
        // hanging there.
        fd = ::open (path.toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);

        if (fd < 0)
        {
            error = path + " cannot be opened: " + juce::String (std::strerror (errno));
            return false;
        }

        // The kernel drops what is sent towards a virmidi device before its
        // reader has read once: read now, so that nothing sent later is lost.
        uint8_t drain[256];
        while (::read (fd, drain, sizeof (drain)) > 0)
        {
        }

        auto& backend = owner.bench.backend;
        const auto info = backend.getAvailableOutputs()[pair];
        toEmulator = backend.openOutput (info.identifier);
        fromEmulator = backend.openInput (backend.getAvailableInputs()[pair].identifier, *this);

        if (toEmulator == nullptr || fromEmulator == nullptr)
        {
            error = "port pair " + juce::String (pair + 1) + " of the bench cannot be opened";
            return false;
        }

        // Last, because both threads use fd and the reader uses toEmulator without a lock. After a
        // failure above neither runs, and stop() releases what was opened.
        reader = std::thread ([this] { readLoop(); });
        writer = std::thread ([this] { writeLoop(); });
        return true;
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> l (queueLock);
            // Set under the lock, so that the writer cannot miss the wake-up between testing
            // quitting and going to sleep.
            quitting = true;
        }

        queued.notify_all();

        if (reader.joinable())
            reader.join();
        if (writer.joinable())
            writer.join();

        // The ports and fd go only after the joins, since the threads use them until they return.
        fromEmulator.reset();
        toEmulator.reset();

        if (fd >= 0)
            ::close (fd);

        fd = -1;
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
            pollfd p { fd, POLLIN, 0 };

            if (::poll (&p, 1, 50) <= 0)
                continue;

            const auto n = ::read (fd, buffer, sizeof (buffer));

            if (n <= 0)
                continue;

            const auto readAt = nowMs();

            for (ssize_t i = 0; i < n; ++i)
            {
                if (buffer[i] == Protocol::sysexStart)
                    messageStartMs = readAt;

                // A byte takes 1000 / 3125 = 0.32 ms. It starts when the line is free or when it
                // was read, whichever is later: 10 bytes read at 100 ms on an idle line end at
                // 103.2 ms, and 5 more read at 102 ms end at 104.8 ms.
                if (owner.options.dinPace)
                    lineFreeMs = juce::jmax (lineFreeMs, readAt) + 1000.0 / dinBytesPerSecond;

                // One byte at a time, so that lineFreeMs belongs to the message's own last byte
                // when the callback runs, not to later bytes of the same read.
                parser.feed (buffer + i, 1,
                             [&] (const uint8_t* bytes, int size)
                             {
                                 // A message is whole once its last byte would have come down the cable.
                                 if (owner.options.dinPace)
                                     sleepUntilMs (lineFreeMs);

                                 // Counted before the emulator gets it, because sent() ignores
                                 // everything until the first frame is counted, and the answer may
                                 // follow at once.
                                 owner.heard (bytes, size, messageStartMs);
                                 const juce::MidiMessage message (bytes, size, nowMs() * 0.001);
                                 std::lock_guard<std::mutex> l (owner.emulatorLock);
                                 // A reply that did not go shows in the run as one unanswered.
                                 (void) toEmulator->sendMessageNow (message);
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

                // Taken out under the lock and written without it, so that send() does not wait
                // for a slow device.
                bytes = std::move (outgoing.front());
                outgoing.pop_front();
            }

            // At DIN pace a few bytes at a time, each group when the cable has carried the one before.
            const size_t group = owner.options.dinPace ? 8 : bytes.size();

            for (size_t at = 0; at < bytes.size();)
            {
                const auto n = writeSome (bytes.data() + at, juce::jmin (group, bytes.size() - at));

                if (n < 0)
                    return;

                // A group of 8 bytes waits 2.56 ms. The pause follows the last group too, so
                // sent() is called when the cable would have carried the whole message.
                if (owner.options.dinPace)
                    std::this_thread::sleep_for (std::chrono::duration<double> ((double) n / dinBytesPerSecond));

                at += (size_t) n;
            }

            owner.sent (bytes);
        }
    }

    /** Writes some of the bytes, waiting while the device is full; -1 once quitting. */
    ssize_t writeSome (const uint8_t* bytes, size_t count)
    {
        while (! isQuitting())
        {
            const auto n = ::write (fd, bytes, count);

            if (n > 0)
                return n;

            pollfd p { fd, POLLOUT, 0 };
            ::poll (&p, 1, 50);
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
    int fd = -1;
    MidiByteStream parser;
    double messageStartMs = 0.0; // when the SysEx being read began to arrive
    std::unique_ptr<MidiOutputPort> toEmulator;
    std::unique_ptr<MidiInputPort> fromEmulator;
    std::mutex queueLock;
    std::condition_variable queued;
    std::deque<std::vector<uint8_t>> outgoing;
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
    const auto paths = findDevices();

    if (paths.size() < bench.backend.getNumPortPairs())
    {
        error = "the bench needs " + juce::String (bench.backend.getNumPortPairs()) + " rawmidi devices; this machine has "
                + juce::String (paths.size()) + " (" + paths.joinIntoString (", ") + ")";
        return false;
    }

    for (int pair = 0; pair < bench.backend.getNumPortPairs(); ++pair)
    {
        // Stored before it is opened, so that the stop() below also cleans up a device that failed
        // halfway.
        devices.push_back (std::make_unique<Device> (*this, pair, paths[pair]));

        if (! devices.back()->open (error))
        {
            stop();
            return false;
        }
    }

    if (options.clockMs > 0 || options.foreignSysexMs > 0)
        ticker = std::thread ([this] { tick(); });

    return true;
}

// The destructor calls this again after an explicit call and finds no thread to join and no device
// left. Clearing devices runs each Device's own stop().
void RawMidiBench::stop()
{
    quitting = true;

    if (ticker.joinable())
        ticker.join();

    devices.clear();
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
