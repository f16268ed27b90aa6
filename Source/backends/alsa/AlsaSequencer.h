#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

/** What one of the tool's ALSA MIDI inputs asks of the sequencer, as a seam:
    system() is libasound's; a test puts a sequencer of its own behind it.
*/
namespace AlsaSequencer
{
/** A sequencer port: client and port number, as in an identifier "client-port". */
struct Address
{
    int client = -1, port = -1;

    bool operator== (const Address& other) const noexcept { return client == other.client && port == other.port; }
    bool operator!= (const Address& other) const noexcept { return ! operator== (other); }
};

/** The address in an identifier as JUCE lists ALSA ports ("20-0"); none for anything else. */
std::optional<Address> parseIdentifier (const juce::String& identifier);

/** One event read, as MIDI bytes: a short message whole, a SysEx in the
    pieces the sender or the kernel cut it into.
*/
struct Event
{
    Address source; // the sending port, as the kernel stamps it
    const uint8_t* bytes = nullptr;
    size_t size = 0; // 0 for an event that is no MIDI (an announcement, a timer)
};

enum class ReadOutcome
{
    events, // zero or more events were handed over
    lost, // the client's queue overflowed: events were lost before the ones that follow
    broken // the client cannot be read any more
};

/** A sequencer client of its own with one input port, subscribed to one source. */
class Connection
{
public:
    virtual ~Connection() = default;

    /** The reading thread: waits up to timeoutMs for events, or until wake(),
        and hands each one waiting to take, in order.
    */
    virtual ReadOutcome read (int timeoutMs, const std::function<void (const Event&)>& take) = 0;

    /** Any thread: a read waiting now, or the next one, returns at once. */
    virtual void wake() = 0;
};

class Sequencer
{
public:
    virtual ~Sequencer() = default;

    /** Opens a client named clientName with an input port subscribed to source;
        null when the source is not a readable port or the sequencer refuses.
    */
    virtual std::unique_ptr<Connection> connect (const juce::String& clientName, Address source) = 0;
};

/** libasound's sequencer. */
Sequencer& system();
} // namespace AlsaSequencer
