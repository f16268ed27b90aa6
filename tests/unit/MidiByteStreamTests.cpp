// A MIDI byte stream, as a rawmidi device or a cable carries it, into messages.

#include "midi/MidiByteStream.h"

#include <gtest/gtest.h>

namespace
{
using Bytes = std::vector<uint8_t>;

// Slices the stream into feed calls of pieceSize bytes, the last one cut to what is left, all to
// the same parser. The default of 1 hands over one byte at a time, so a message comes out whole
// only if the parser keeps its state between calls. Bytes are copied inside the callback, so
// nothing here relies on its pointer afterwards. pieceSize must not be 0, or the loop would not
// advance.
std::vector<Bytes> messagesOf (const Bytes& stream, size_t pieceSize = 1)
{
    MidiByteStream parser;
    std::vector<Bytes> messages;

    for (size_t at = 0; at < stream.size(); at += pieceSize)
        parser.feed (stream.data() + at, std::min (pieceSize, stream.size() - at),
                     [&] (const uint8_t* bytes, int size) { messages.emplace_back (bytes, bytes + size); });

    return messages;
}
} // namespace

TEST (MidiByteStream, eachKindOfMessageComesOutWhole)
{
    struct Case
    {
        const char* what;
        Bytes stream;
        std::vector<Bytes> messages;
    };

    // Messages are listed in the order they complete, not the order they begin: the clock F8
    // inside a SysEx is expected before the SysEx, which is whole only at its F7. An empty list
    // means that the bytes must pass without a single callback.
    const Case cases[] = {
        { "a SysEx", { 0xf0, 0x00, 0x5f, 0x2e, 0x7e, 0x01, 0xf7 }, { { 0xf0, 0x00, 0x5f, 0x2e, 0x7e, 0x01, 0xf7 } } },
        { "clock inside a SysEx", { 0xf0, 0x01, 0xf8, 0x02, 0xfe, 0xf7 }, { { 0xf8 }, { 0xfe }, { 0xf0, 0x01, 0x02, 0xf7 } } },
        { "a note on, then running status", { 0x90, 0x3c, 0x64, 0x3e, 0x00 }, { { 0x90, 0x3c, 0x64 }, { 0x90, 0x3e, 0x00 } } },
        { "clock between a status and its data", { 0xb0, 0xf8, 0x07, 0x64 }, { { 0xf8 }, { 0xb0, 0x07, 0x64 } } },
        { "a program change and channel pressure", { 0xc1, 0x05, 0xd2, 0x40 }, { { 0xc1, 0x05 }, { 0xd2, 0x40 } } },
        { "song position, then no running status", { 0xf2, 0x01, 0x02, 0x03 }, { { 0xf2, 0x01, 0x02 } } },
        { "tune request", { 0xf6 }, { { 0xf6 } } },
        { "a SysEx cut short by a status byte", { 0xf0, 0x01, 0x02, 0x90, 0x3c, 0x64, 0xf7 }, { { 0x90, 0x3c, 0x64 } } },
        { "a SysEx cut short by another SysEx", { 0xf0, 0x01, 0xf0, 0x02, 0xf7 }, { { 0xf0, 0x02, 0xf7 } } },
        { "F7 with no SysEx open", { 0xf7, 0x01, 0xf7 }, {} },
        { "data bytes with no status", { 0x01, 0x02, 0x03 }, {} },
        { "an undefined status ends running status", { 0x90, 0x3c, 0x64, 0xf4, 0x3e, 0x00 }, { { 0x90, 0x3c, 0x64 } } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (messagesOf (c.stream), c.messages);
        // Pieces of three put the ends of messages inside a piece: F0 01 F8 | 02 FE F7 makes the
        // second call deliver two messages, FE and then the SysEx.
        EXPECT_EQ (messagesOf (c.stream, 3), c.messages) << "in pieces of three";
    }
}

TEST (MidiByteStream, aSysExLongerThanTheLimitIsDroppedAndTheNextOneTaken)
{
    Bytes stream { 0xf0 };
    // maxSysexSize data bytes plus F0 and F7 come to two bytes over the limit.
    stream.insert (stream.end(), MidiByteStream::maxSysexSize, 0x11);
    stream.push_back (0xf7);
    stream.insert (stream.end(), { 0xf0, 0x22, 0xf7 });

    EXPECT_EQ (messagesOf (stream, 4096), (std::vector<Bytes> { { 0xf0, 0x22, 0xf7 } }));
}

TEST (MidiByteStream, aSysExPastTheLimitIsSaidOnceHoweverLongItGoesOn)
{
    struct Case
    {
        const char* what;
        size_t dataBytes; // between F0 and F7
        int saidOverlong;
    };

    // F0 and F7 count: a SysEx of maxSysexSize bytes in all is read, one byte more is not.
    const Case cases[] = {
        { "exactly at the limit", MidiByteStream::maxSysexSize - 2, 0 },
        { "one byte past it", MidiByteStream::maxSysexSize - 1, 1 },
        { "sixty-four times the limit", 64 * MidiByteStream::maxSysexSize, 1 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiByteStream parser;
        std::vector<Bytes> messages;
        int overlong = 0;
        // Each call feeds the same parser, so one SysEx can stretch over many calls, and the
        // counter adds up over the whole case.
        const auto take = [&] (const Bytes& bytes)
        {
            parser.feed (
                bytes.data(), bytes.size(), [&] (const uint8_t* b, int size) { messages.emplace_back (b, b + size); },
                [&] { ++overlong; });
        };

        take ({ 0xf0 });
        const Bytes piece (256, 0x11);
        // The step subtracts what the body has just sent, so the unsigned count ends at exactly 0
        // and cannot wrap: with 100 bytes left and a piece of 256, both use 100.
        for (size_t left = c.dataBytes; left > 0; left -= std::min (left, piece.size()))
            take (Bytes (piece.begin(), piece.begin() + (long) std::min (left, piece.size())));
        take ({ 0xf7, 0x90, 0x3c, 0x64 });

        EXPECT_EQ (overlong, c.saidOverlong);
        // Two messages are the SysEx and the note on, one is the note on alone. The check has to
        // stop the test when it fails, because back() and front() need a message to be there.
        ASSERT_EQ (messages.size(), c.saidOverlong == 0 ? 2u : 1u);
        EXPECT_EQ (messages.back(), (Bytes { 0x90, 0x3c, 0x64 })) << "what follows is read";

        if (c.saidOverlong == 0)
        {
            EXPECT_EQ (messages.front().size(), c.dataBytes + 2);
        }
    }
}
