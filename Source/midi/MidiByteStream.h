#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/** Turns a MIDI byte stream, as a rawmidi device or a 5-pin cable carries
    it, into whole messages: channel messages (with running status), system
    common messages and SysEx. A real-time byte (F8 to FF: clock, start,
    stop...) is a message of its own at once, even inside a SysEx, which goes
    on around it. Any other status byte inside a SysEx cuts it short: what was
    collected is dropped, as a receiver drops an unfinished message.
*/
class MidiByteStream
{
public:
    /** SysEx longer than this (F0 to F7) is dropped whole. */
    static constexpr size_t maxSysexSize = 64 * 1024;

    /** Takes the bytes; calls message (const uint8_t* bytes, int size) for each message they complete. */
    template <typename Message>
    void feed (const uint8_t* bytes, size_t count, Message&& message)
    {
        for (size_t i = 0; i < count; ++i)
            if (take (bytes[i]))
                message (complete.data(), (int) complete.size());
    }

    /** Forgets a message in progress, and the running status. */
    void reset() noexcept;

private:
    /** True when the byte completed a message, which is then in complete. */
    bool take (uint8_t byte);

    std::vector<uint8_t> sysex, complete;
    bool inSysex = false;
    bool sysexTooLong = false;
    uint8_t status = 0; // the message whose data bytes are awaited (a channel one's stays: running status)
    uint8_t data[2] {};
    int have = 0, needed = 0;
};
