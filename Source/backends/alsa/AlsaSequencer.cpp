#include "AlsaSequencer.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

namespace AlsaSequencer
{
std::optional<Address> parseIdentifier (const juce::String& identifier)
{
    const auto client = identifier.upToFirstOccurrenceOf ("-", false, false);
    const auto port = identifier.fromFirstOccurrenceOf ("-", false, false);
    const auto isNumber = [] (const juce::String& s)
    { return s.isNotEmpty() && s.length() <= 3 && s.containsOnly ("0123456789"); };

    if (! isNumber (client) || ! isNumber (port))
        return std::nullopt;

    return Address { client.getIntValue(), port.getIntValue() };
}

namespace
{
class AlsaConnection final : public Connection
{
public:
    ~AlsaConnection() override
    {
        if (parser != nullptr)
            snd_midi_event_free (parser);

        if (sequencer != nullptr)
            snd_seq_close (sequencer); // the port and its subscription go with the client

        if (wakeFd >= 0)
            ::close (wakeFd);
    }

    bool open (const juce::String& name, Address source)
    {
        wakeFd = eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);

        if (wakeFd < 0 || snd_seq_open (&sequencer, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0)
            return false;

        snd_seq_set_client_name (sequencer, name.toRawUTF8());

        // The kernel queues events for the client in a pool of cells; a SysEx piece takes one
        // for each 28 bytes. The largest pool rides out the reader's pauses, and the buffer
        // they are read into holds the longest event the pool can, so that none is unreadable.
        snd_seq_set_client_pool_input (sequencer, inputPoolCells);
        snd_seq_set_input_buffer_size (sequencer, (inputPoolCells + 1) * sizeof (snd_seq_event_t));

        // Only a port others may read from by subscription, as the port list shows it.
        snd_seq_port_info_t* info = nullptr;
        snd_seq_port_info_alloca (&info);

        if (snd_seq_get_any_port_info (sequencer, source.client, source.port, info) < 0
            || (snd_seq_port_info_get_capability (info) & SND_SEQ_PORT_CAP_SUBS_READ) == 0)
            return false;

        // Written to only by the subscription: no other client may subscribe it elsewhere.
        port = snd_seq_create_simple_port (sequencer, "input", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                           SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);

        if (port < 0 || snd_seq_connect_from (sequencer, port, source.client, source.port) < 0)
            return false;

        if (snd_midi_event_new (shortMessageSize, &parser) < 0)
            return false;

        snd_midi_event_no_status (parser, 1); // every message with its status byte

        const auto count = snd_seq_poll_descriptors_count (sequencer, POLLIN);
        descriptors.resize ((size_t) count + 1);
        snd_seq_poll_descriptors (sequencer, descriptors.data(), (unsigned int) count, POLLIN);
        descriptors.back() = { wakeFd, POLLIN, 0 };
        return true;
    }

    ReadOutcome read (int timeoutMs, const std::function<void (const Event&)>& take) override
    {
        for (auto& d : descriptors)
            d.revents = 0;

        const auto ready = ::poll (descriptors.data(), (nfds_t) descriptors.size(), timeoutMs);

        if (ready < 0 && errno != EINTR)
            return ReadOutcome::broken;

        if (ready <= 0)
            return ReadOutcome::events;

        for (size_t i = 0; i + 1 < descriptors.size(); ++i)
            if ((descriptors[i].revents & (POLLERR | POLLNVAL)) != 0)
                return ReadOutcome::broken;

        if ((descriptors.back().revents & POLLIN) != 0)
        {
            eventfd_t ignored;
            eventfd_read (wakeFd, &ignored);
            return ReadOutcome::events; // the caller looks why it was woken
        }

        for (int taken = 0; taken < maxEventsPerRead; ++taken)
        {
            snd_seq_event_t* event = nullptr;
            const auto result = snd_seq_event_input (sequencer, &event);

            if (result == -EAGAIN)
                return ReadOutcome::events;

            if (result == -ENOSPC)
                return ReadOutcome::lost; // the kernel's queue for this client overflowed

            if (result < 0)
            {
                // An event that cannot be read would stay at the head for ever: everything waiting goes.
                snd_seq_drop_input (sequencer);
                return ReadOutcome::lost;
            }

            take (decode (*event));
        }

        return ReadOutcome::events; // more next time: the thread looks whether it should end meanwhile
    }

    void wake() override { eventfd_write (wakeFd, 1); }

private:
    Event decode (const snd_seq_event_t& event)
    {
        Event e;
        e.source = { event.source.client, event.source.port };

        if (event.type == SND_SEQ_EVENT_SYSEX)
        {
            e.bytes = static_cast<const uint8_t*> (event.data.ext.ptr);
            e.size = event.data.ext.len;
            return e;
        }

        snd_midi_event_reset_decode (parser);
        const auto size = snd_midi_event_decode (parser, shortMessage.data(), (long) shortMessage.size(), &event);

        if (size > 0)
        {
            e.bytes = shortMessage.data();
            e.size = (size_t) size;
        }

        return e;
    }

    static constexpr int shortMessageSize = 16;
    static constexpr size_t inputPoolCells = 2000; // the kernel's most
    static constexpr int maxEventsPerRead = 256;

    snd_seq_t* sequencer = nullptr;
    snd_midi_event_t* parser = nullptr;
    int port = -1, wakeFd = -1;
    std::vector<pollfd> descriptors;
    std::array<uint8_t, shortMessageSize> shortMessage {};
};

class AlsaSystem final : public Sequencer
{
public:
    std::unique_ptr<Connection> connect (const juce::String& clientName, Address source) override
    {
        auto connection = std::make_unique<AlsaConnection>();
        return connection->open (clientName, source) ? std::move (connection) : nullptr;
    }
};
} // namespace

Sequencer& system()
{
    static AlsaSystem sequencer;
    return sequencer;
}
} // namespace AlsaSequencer
