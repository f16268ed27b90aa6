// The Linux input's reader hearing anything a sequencer client's queue can
// hold: events of any bytes from its source or from other senders, repeated
// (to pass the SysEx bound), and overflows. Only the source's bytes may come
// out, each message whole and well formed and never past the bound, a
// dropped SysEx said at most once for each F0 it began with.
//
// Input: events, each a flags byte (1: from another sender, 2: an overflow,
// 4: repeated), a length byte, with 4 a repeat byte (the event comes twice
// that many times and once more), then the bytes.

#include "backends/alsa/AlsaMidiInput.h"

#include <cstdlib>

namespace
{
/** The messages in order, as a count and a hash: a repeated event may make millions. */
struct Digest
{
    void add (const uint8_t* bytes, int size)
    {
        ++count;
        mix ((uint8_t) size);
        mix ((uint8_t) (size >> 8));
        mix ((uint8_t) (size >> 16));
        for (int i = 0; i < size; ++i)
            mix (bytes[i]);
    }

    void mix (uint8_t byte) { hash = (hash ^ byte) * 1099511628211ull; }

    bool operator== (const Digest& other) const { return count == other.count && hash == other.hash; }

    size_t count = 0;
    uint64_t hash = 14695981039346656037ull;
};

void check (bool condition)
{
    if (! condition)
        abort();
}

void checkMessage (const uint8_t* bytes, int size)
{
    check (size >= 1 && (size_t) size <= MidiByteStream::maxSysexSize);
    check (bytes[0] >= 0x80);

    if (bytes[0] == 0xf0)
    {
        check (size >= 2 && bytes[size - 1] == 0xf7);
        for (int i = 1; i < size - 1; ++i)
            check (bytes[i] < 0x80);
        return;
    }

    check (size == juce::MidiMessage::getMessageLengthFromFirstByte (bytes[0]));
    for (int i = 1; i < size; ++i)
        check (bytes[i] < 0x80);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    constexpr AlsaSequencer::Address source { 20, 0 }, other { 129, 0 };
    AlsaMidiInput::EventReader reader (source);
    MidiByteStream reference; // the source's bytes alone, straight through
    Digest heard, expected;
    size_t overlong = 0, startsFromSource = 0;

    const auto keep = [] (Digest& into) { return [&into] (const uint8_t* bytes, int n) { into.add (bytes, n); }; };

    size_t at = 0;
    while (at + 2 <= size)
    {
        const auto flags = data[at];
        const bool foreign = (flags & 1) != 0, repeated = (flags & 4) != 0;
        size_t length = data[at + 1];
        size_t times = 1;
        at += 2;

        if (repeated && at < size)
            times = (size_t) data[at++] * 2 + 1;

        length = std::min (length, size - at);

        if ((flags & 2) != 0)
        {
            reader.lost();
            reference.reset();
            continue;
        }

        const AlsaSequencer::Event event { foreign ? other : source, data + at, length };

        for (size_t t = 0; t < times; ++t)
        {
            reader.take (event, [&] (const uint8_t* bytes, int n) { checkMessage (bytes, n); keep (heard) (bytes, n); },
                         [&] { ++overlong; });

            if (! foreign)
            {
                reference.feed (data + at, length, keep (expected));
                for (size_t i = 0; i < length; ++i)
                    startsFromSource += data[at + i] == 0xf0 ? 1 : 0;
            }
        }

        at += length;
    }

    check (heard == expected);
    check (overlong <= startsFromSource);
    return 0;
}
