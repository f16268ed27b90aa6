// Fennick's own ALSA MIDI input against a sequencer of the tests' own
// (FakeSequencer.h): what reaches the callback from the events a client's
// queue holds, which senders are heard, and when callbacks may run.

#include "FakeSequencer.h"
#include "backends/alsa/AlsaMidiInput.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using Bytes = std::vector<uint8_t>;
using AlsaSequencer::Address;

constexpr Address source { 24, 0 };

/** What one input delivered, from its thread. */
struct Heard final : MidiPortCallback
{
    void handleIncomingMidiMessage (MidiInputPort*, const juce::MidiMessage& message) override
    {
        inCallback = true;
        std::this_thread::sleep_for (std::chrono::microseconds (delayUs));
        {
            std::lock_guard<std::mutex> l (lock);
            messages.emplace_back (message.getRawData(), message.getRawData() + message.getRawDataSize());
            changed.notify_all();
        }
        inCallback = false;
    }

    void handleOverlongSysex (MidiInputPort*) override
    {
        std::lock_guard<std::mutex> l (lock);
        ++overlong;
    }

    /** Waits until the last message is this one, or 30 s have passed; all so far. The
        wait ends as soon as it comes: the bound is only for an input that never
        delivers it (an 8 MiB SysEx in 256-byte events takes seconds under ThreadSanitizer).
    */
    std::vector<Bytes> until (const Bytes& last)
    {
        std::unique_lock<std::mutex> l (lock);
        changed.wait_for (l, std::chrono::seconds (30), [&] { return ! messages.empty() && messages.back() == last; });
        return messages;
    }

    size_t count()
    {
        std::lock_guard<std::mutex> l (lock);
        return messages.size();
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Bytes> messages;
    int overlong = 0;
    int delayUs = 0;
    std::atomic<bool> inCallback { false };
};

Bytes concat (std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

/** The bytes as a sender's events of at most pieceSize bytes each. */
std::vector<Bytes> inPieces (const Bytes& bytes, size_t pieceSize)
{
    std::vector<Bytes> pieces;
    for (size_t at = 0; at < bytes.size(); at += pieceSize)
        pieces.emplace_back (bytes.begin() + (long) at, bytes.begin() + (long) std::min (bytes.size(), at + pieceSize));
    return pieces;
}

const Bytes noteOn { 0x90, 0x3c, 0x64 };
const Bytes endMarker { 0xb0, 0x7b, 0x00 }; // the last event of each case: all before it was taken

Bytes sysexOfSize (size_t total, uint8_t fill = 0x11)
{
    Bytes s (total, fill);
    s.front() = 0xf0;
    s.back() = 0xf7;
    return s;
}
} // namespace

TEST (AlsaMidiInput, assemblesTheSourcesEventsIntoMessagesAndBoundsSysEx)
{
    const auto atTheBound = sysexOfSize (MidiByteStream::maxSysexSize);
    const auto pastTheBound = sysexOfSize (MidiByteStream::maxSysexSize + 1);
    auto endless = Bytes (8 * 1024 * 1024 + 1, 0x22); // no F7, then a note: a status byte ends it
    endless.front() = 0xf0;
    const auto split = sysexOfSize (3000, 0x33);
    auto endlessThenNote = inPieces (endless, 256);
    endlessThenNote.push_back (noteOn);

    struct Case
    {
        const char* what;
        std::vector<Bytes> events;
        std::vector<Bytes> messages;
        int saidOverlong;
    };

    const Case cases[] = {
        { "short messages, one to an event", { noteOn, { 0xc1, 0x05 }, { 0xf8 } }, { noteOn, { 0xc1, 0x05 }, { 0xf8 } }, 0 },
        { "a SysEx over many events", inPieces (split, 7), { split }, 0 },
        { "a SysEx exactly at the bound", inPieces (atTheBound, 256), { atTheBound }, 0 },
        { "a SysEx one byte past the bound, then another", inPieces (concat ({ pastTheBound, split }), 256), { split }, 1 },
        { "an endless SysEx, then a note", endlessThenNote, { noteOn }, 1 },
        { "real-time bytes inside a SysEx", { { 0xf0, 0x01, 0x02 }, { 0xf8 }, { 0x03 }, { 0xfe }, { 0x04, 0xf7 } },
          { { 0xf8 }, { 0xfe }, { 0xf0, 0x01, 0x02, 0x03, 0x04, 0xf7 } }, 0 },
        { "a new F0 without F7", { { 0xf0, 0x01, 0x02 }, { 0xf0, 0x05, 0xf7 } }, { { 0xf0, 0x05, 0xf7 } }, 0 },
        { "an event that is no MIDI", { {}, noteOn }, { noteOn }, 0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeSequencer sequencer;
        Heard heard;
        auto port = AlsaMidiInput::open ("24-0", heard, sequencer);
        ASSERT_NE (port, nullptr);

        for (auto& e : c.events)
            sequencer.lines[0]->queue (source, e);
        sequencer.lines[0]->queue (source, endMarker);

        auto expected = c.messages;
        expected.push_back (endMarker);
        EXPECT_EQ (heard.until (endMarker), expected);
        port->stop();
        EXPECT_EQ (heard.overlong, c.saidOverlong);
    }
}

TEST (AlsaMidiInput, takesEventsOnlyFromThePortItIsSubscribedTo)
{
    FakeSequencer sequencer;
    Heard heard;
    auto port = AlsaMidiInput::open ("24-0", heard, sequencer);
    ASSERT_NE (port, nullptr);
    ASSERT_EQ (sequencer.sources, (std::vector<Address> { source }));
    EXPECT_EQ (sequencer.clientNames[0], AlsaMidiInput::clientName);

    // Another client writing straight into the input's port, and another port of the same client,
    // before and in the middle of the source's SysEx: neither is heard, nor cuts the SysEx short.
    auto& line = *sequencer.lines[0];
    line.queue ({ 128, 0 }, { 0xf0, 0x00, 0x5f, 0x2e, 0x7e, 0x01, 0xf7 });
    line.queue (source, { 0xf0, 0x01 });
    line.queue ({ 128, 0 }, noteOn);
    line.queue ({ 24, 1 }, { 0xf0, 0x09, 0xf7 });
    line.queue (source, { 0x02, 0xf7 });
    line.queue ({ 128, 0 }, endMarker);
    line.queue (source, endMarker);

    EXPECT_EQ (heard.until (endMarker), (std::vector<Bytes> { { 0xf0, 0x01, 0x02, 0xf7 }, endMarker }));
}

TEST (AlsaMidiInput, eventsLostToAnOverflowDropTheSysExInProgress)
{
    FakeSequencer sequencer;
    Heard heard;
    auto port = AlsaMidiInput::open ("24-0", heard, sequencer);
    ASSERT_NE (port, nullptr);

    auto& line = *sequencer.lines[0];
    line.queue (source, { 0xf0, 0x01 });
    line.overflow();
    line.queue (source, { 0x02, 0xf7 }); // the end of that SysEx, its middle lost
    line.queue (source, { 0xf0, 0x05, 0xf7 });
    line.queue (source, endMarker);

    EXPECT_EQ (heard.until (endMarker), (std::vector<Bytes> { { 0xf0, 0x05, 0xf7 }, endMarker }));
}

TEST (AlsaMidiInput, opensOnlyAnIdentifierAsAlsaPortsAreListed)
{
    for (auto* identifier : { "", "24", "24-", "-0", "x-0", "24-0x", "virtual-in-1", "24-0-1", "1234-0" })
    {
        SCOPED_TRACE (identifier);
        FakeSequencer sequencer;
        Heard heard;
        EXPECT_EQ (AlsaMidiInput::open (identifier, heard, sequencer), nullptr);
        EXPECT_TRUE (sequencer.sources.empty()) << "nothing was asked of the sequencer";
    }

    FakeSequencer sequencer;
    Heard heard;
    EXPECT_NE (AlsaMidiInput::open ("128-3", heard, sequencer), nullptr);
    EXPECT_EQ (sequencer.sources, (std::vector<Address> { { 128, 3 } }));

    sequencer.refuse = true; // no such port now, or it cannot be subscribed to
    EXPECT_EQ (AlsaMidiInput::open ("128-3", heard, sequencer), nullptr);
}

TEST (AlsaMidiInput, noCallbackRunsOnceStopHasReturnedAndTheNextInputIsReadAtOnce)
{
    // A sender that never pauses and a callback that takes its time: stop()
    // lands while a callback runs. Then a new input, opened at once, is read.
    FakeSequencer sequencer;

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        Heard heard;
        heard.delayUs = 200;
        auto port = AlsaMidiInput::open ("24-0", heard, sequencer);
        ASSERT_NE (port, nullptr);
        auto line = sequencer.lines.back();
        line->flood (source, noteOn);

        EXPECT_EQ (heard.until (noteOn).back(), noteOn) << "the input opened right after the last one closed is read";
        port->stop();
        EXPECT_FALSE (heard.inCallback.load());
        const auto afterStop = heard.count();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        EXPECT_EQ (heard.count(), afterStop);

        port.reset();
        EXPECT_TRUE (line->closed.load());
        EXPECT_FALSE (line->readAfterClose.load()) << "its client was closed under the reading thread";
    }
}
