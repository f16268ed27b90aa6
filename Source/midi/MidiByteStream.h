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
        feed (bytes, count, message, [] {});
    }

    /** The same, and calls overlong() once for each SysEx, as it passes
        maxSysexSize: from then on its bytes are not kept, so that a SysEx
        without end takes no more memory than one at the bound.
    */
    template <typename Message, typename Overlong>
    void feed (const uint8_t* bytes, size_t count, Message&& message, Overlong&& overlong)
    {
        for (size_t i = 0; i < count; ++i)
        {
            const auto taken = take (bytes[i]);

            if (taken == Taken::message)
                message (complete.data(), (int) complete.size());
            else if (taken == Taken::sysexDropped)
                overlong();
        }
    }

    /** Forgets a message in progress, and the running status. */
    void reset() noexcept;

private:
    enum class Taken
    {
        nothing,
        message, // a message is complete, in complete
        sysexDropped // the SysEx in progress just passed the bound
    };

    Taken take (uint8_t byte);

    std::vector<uint8_t> sysex, complete;
    bool inSysex = false;
    bool sysexTooLong = false;
    uint8_t status = 0; // the message whose data bytes are awaited (a channel one's stays: running status)
    uint8_t data[2] {};
    int have = 0, needed = 0;
};
