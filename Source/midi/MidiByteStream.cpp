#include "MidiByteStream.h"

namespace
{
/** Data bytes after a status byte; -1 for one that takes none and starts no message. */
int dataBytesAfter (uint8_t status) noexcept
{
    switch (status & 0xf0)
    {
        case 0x80:
        case 0x90:
        case 0xa0:
        case 0xb0:
        case 0xe0: return 2;
        case 0xc0:
        case 0xd0: return 1;
        default: break;
    }

    switch (status)
    {
        case 0xf1:
        case 0xf3: return 1; // time code quarter frame, song select
        case 0xf2: return 2; // song position
        case 0xf6: return 0; // tune request
        default: return -1; // F4, F5: undefined
    }
}
} // namespace

void MidiByteStream::reset() noexcept
{
    sysex.clear();
    inSysex = false;
    sysexTooLong = false;
    status = 0;
    have = needed = 0;
}

MidiByteStream::Taken MidiByteStream::take (uint8_t byte)
{
    complete.clear();

    if (byte >= 0xf8)
    {
        complete.push_back (byte); // real time: a message now, and nothing else changes
        return Taken::message;
    }

    if (byte == 0xf0)
    {
        sysex.assign (1, byte);
        inSysex = true;
        sysexTooLong = false;
        status = 0;
        return Taken::nothing;
    }

    if (byte == 0xf7)
    {
        if (! inSysex)
            return Taken::nothing;

        inSysex = false;

        if (sysexTooLong)
            return Taken::nothing;

        sysex.push_back (byte);
        complete.swap (sysex);
        return Taken::message;
    }

    if (byte >= 0x80)
    {
        inSysex = false; // any other status byte ends a SysEx unfinished
        const auto count = dataBytesAfter (byte);

        if (count == 0)
        {
            status = 0;
            complete.push_back (byte);
            return Taken::message;
        }

        status = count > 0 ? byte : 0;
        needed = count;
        have = 0;
        return Taken::nothing;
    }

    if (inSysex)
    {
        if (sysexTooLong)
            return Taken::nothing;

        if (sysex.size() + 1 < maxSysexSize)
        {
            sysex.push_back (byte);
            return Taken::nothing;
        }

        sysexTooLong = true;
        sysex.clear(); // its capacity stays: the next SysEx needs no new memory
        return Taken::sysexDropped;
    }

    if (status == 0)
        return Taken::nothing; // a data byte with no status to belong to

    data[have++] = byte;

    if (have < needed)
        return Taken::nothing;

    complete.push_back (status);
    complete.insert (complete.end(), data, data + have);
    have = 0;

    // Channel messages keep their status for the next (running status); system common ones do not.
    if (status >= 0xf0)
        status = 0;

    return Taken::message;
}
