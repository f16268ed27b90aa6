#pragma once

#include "../../midi/MidiBackend.h"
#include "../../midi/MidiByteStream.h"
#include "AlsaSequencer.h"

/** A MIDI input on the ALSA sequencer, the tool's own.

    JUCE's ALSA inputs share one client and one reading thread, stopped when
    the last input closes and not started again while it is still on its way
    out, so that inputs opened right after the last was closed are never
    read; and its SysEx assembler has no bound. Here each input has a client
    and a thread of its own, which stop() ends; it takes events only from the
    port it is subscribed to, and assembles SysEx in MidiByteStream, which
    drops one longer than MidiByteStream::maxSysexSize.
*/
namespace AlsaMidiInput
{
/** How long the reading thread waits before looking whether it should end. */
inline constexpr int readTimeoutMs = 200;

/** The name of the sequencer client each input opens. */
inline constexpr const char* clientName = "Fennick input";

/** Turns one input's events into messages: events from any port but its
    source are dropped, the rest go through one byte stream. The reading
    thread only.
*/
class EventReader
{
public:
    explicit EventReader (AlsaSequencer::Address sourceToRead)
        : source (sourceToRead)
    {
    }

    /** Calls message (const uint8_t*, int) for each message the event completes,
        and overlong() when a SysEx passes the bound.
    */
    template <typename Message, typename Overlong>
    void take (const AlsaSequencer::Event& event, Message&& message, Overlong&& overlong)
    {
        if (event.source == source && event.size > 0)
            stream.feed (event.bytes, event.size, message, overlong);
    }

    /** Events were lost: a message in progress is dropped. */
    void lost() noexcept { stream.reset(); }

private:
    const AlsaSequencer::Address source;
    MidiByteStream stream;
};

/** Opens and starts the input with this identifier ("client-port", as JUCE
    lists it); null when it is no such port or cannot be subscribed to.
    Messages arrive on the input's own thread.
*/
std::unique_ptr<MidiInputPort> open (const juce::String& identifier, MidiPortCallback& callback,
                                     AlsaSequencer::Sequencer& sequencer = AlsaSequencer::system());
} // namespace AlsaMidiInput
