// Inside the virtual machine: another program on the ALSA sequencer, for the
// Linux input's real-port cases.
//   fennick-alsa-peer sysex SECONDS CHUNK RATE  a port "Fennick test peer" that sends its
//                                           subscribers an endless SysEx as SysEx events of CHUNK
//                                           bytes, RATE bytes a second at most (0: as fast as it
//                                           can), a clock inside it every 100 ms, then (F7 never
//                                           sent) a note on a second later
//   fennick-alsa-peer rawmidi DEVICE SECONDS RATE  the same endless SysEx written to a rawmidi
//                                           device, 256 bytes at a time
//   fennick-alsa-peer cycle ROUNDS ON OFF   the port is there ON s, sending a note on every 100 ms
//                                           (C3 in the first round, C#3 in the second...), then
//                                           deleted for OFF s
//   fennick-alsa-peer direct                a note on written straight into every port of each
//                                           client named "Fennick input" (not by subscription)
// Prints what it sent on stderr.

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr const char* portName = "Fennick test peer";
constexpr uint8_t noteOn[] = { 0x90, 0x3c, 0x64 };

void die (const char* what, int error)
{
    std::fprintf (stderr, "fennick-alsa-peer: %s: %s\n", what, snd_strerror (error));
    std::exit (1);
}

snd_seq_t* openClient()
{
    snd_seq_t* seq = nullptr;
    if (const auto e = snd_seq_open (&seq, "default", SND_SEQ_OPEN_DUPLEX, 0); e < 0)
        die ("no sequencer", e);
    snd_seq_set_client_name (seq, portName);
    snd_seq_set_client_pool_output (seq, 1000);
    return seq;
}

int createPort (snd_seq_t* seq)
{
    const auto port = snd_seq_create_simple_port (seq, portName, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                  SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0)
        die ("no port", port);
    return port;
}

/** Sends bytes as one event: a SysEx event for SysEx pieces, else through the encoder. */
void send (snd_seq_t* seq, int port, const uint8_t* bytes, size_t size, bool asSysex, int destClient = -1, int destPort = -1)
{
    snd_seq_event_t ev;
    snd_seq_ev_clear (&ev);

    if (asSysex)
        snd_seq_ev_set_sysex (&ev, (unsigned int) size, const_cast<uint8_t*> (bytes));
    else
    {
        snd_midi_event_t* encoder = nullptr;
        snd_midi_event_new (16, &encoder);
        snd_midi_event_encode (encoder, bytes, (long) size, &ev);
        snd_midi_event_free (encoder);
    }

    // Addressed after encoding, which clears the event's address.
    snd_seq_ev_set_source (&ev, port);
    if (destClient < 0)
        snd_seq_ev_set_subs (&ev);
    else
        snd_seq_ev_set_dest (&ev, destClient, destPort);
    snd_seq_ev_set_direct (&ev);

    if (const auto e = snd_seq_event_output_direct (seq, &ev); e < 0 && e != -EAGAIN)
        die ("cannot send", e);
}

/** Calls piece (bytes, size) with F0 then endless data, and clock (bytes) every 100 ms, for the seconds. */
template <typename Piece>
unsigned long long endlessSysex (double seconds, size_t chunk, double rate, Piece&& piece)
{
    std::vector<uint8_t> data (chunk, 0x11);
    unsigned long long sent = 0;
    const uint8_t start = 0xf0, clock = 0xf8;
    piece (&start, 1, true);
    const auto begin = Clock::now();
    const auto end = begin + std::chrono::duration<double> (seconds);
    auto nextClock = begin;

    while (Clock::now() < end)
    {
        piece (data.data(), data.size(), true);
        sent += data.size();

        if (Clock::now() >= nextClock)
        {
            piece (&clock, 1, false);
            nextClock += std::chrono::milliseconds (100);
        }

        // Paced: a reader that keeps up loses nothing to its queue overflowing.
        while (rate > 0 && (double) sent > rate * std::chrono::duration<double> (Clock::now() - begin).count())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    // Unpaced, the reader's kernel queue may still be full when the flood ends, and the kernel
    // loses what comes while it is: the note waits for the queue to drain, so that what it
    // shows is whether the reader reads on after the endless SysEx.
    std::this_thread::sleep_for (std::chrono::seconds (1));
    piece (noteOn, sizeof noteOn, false);
    return sent;
}

void waitForSubscriber (snd_seq_t* seq, int port)
{
    snd_seq_query_subscribe_t* query = nullptr;
    snd_seq_query_subscribe_alloca (&query);
    snd_seq_addr_t root { (unsigned char) snd_seq_client_id (seq), (unsigned char) port };
    snd_seq_query_subscribe_set_root (query, &root);
    snd_seq_query_subscribe_set_type (query, SND_SEQ_QUERY_SUBS_READ);
    snd_seq_query_subscribe_set_index (query, 0);

    for (int i = 0; i < 300 && snd_seq_query_port_subscribers (seq, query) < 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
}
} // namespace

int main (int argc, char* argv[])
{
    const std::string mode = argc > 1 ? argv[1] : "";

    if (mode == "sysex" && argc == 5)
    {
        auto* seq = openClient();
        const auto port = createPort (seq);
        waitForSubscriber (seq, port);
        const auto sent = endlessSysex (std::atof (argv[2]), (size_t) std::atoi (argv[3]), std::atof (argv[4]),
                                        [&] (const uint8_t* b, size_t n, bool sysex) { send (seq, port, b, n, sysex && b[0] != 0xf8); });
        std::fprintf (stderr, "fennick-alsa-peer: %llu bytes of SysEx sent as events\n", sent);
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        snd_seq_close (seq);
        return 0;
    }

    if (mode == "rawmidi" && argc == 5)
    {
        const int fd = ::open (argv[2], O_WRONLY);
        if (fd < 0)
        {
            std::perror (argv[2]);
            return 1;
        }
        const auto sent = endlessSysex (std::atof (argv[3]), 256, std::atof (argv[4]),
                                        [&] (const uint8_t* b, size_t n, bool) { (void) ! ::write (fd, b, n); });
        std::fprintf (stderr, "fennick-alsa-peer: %llu bytes of SysEx written to %s\n", sent, argv[2]);
        ::close (fd);
        return 0;
    }

    if (mode == "cycle" && argc == 5)
    {
        auto* seq = openClient();
        const int rounds = std::atoi (argv[2]);

        for (int round = 1; round <= rounds; ++round)
        {
            const auto port = createPort (seq);
            std::fprintf (stderr, "fennick-alsa-peer: round %d, port %d:%d\n", round, snd_seq_client_id (seq), port);
            const uint8_t note[] = { 0x90, (uint8_t) (0x3c + round - 1), 0x64 };
            const auto end = Clock::now() + std::chrono::duration<double> (std::atof (argv[3]));

            while (Clock::now() < end)
            {
                send (seq, port, note, sizeof note, false);
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
            }

            snd_seq_delete_simple_port (seq, port);
            std::this_thread::sleep_for (std::chrono::duration<double> (std::atof (argv[4])));
        }

        snd_seq_close (seq);
        return 0;
    }

    if (mode == "direct" && argc == 2)
    {
        auto* seq = openClient();
        const auto port = snd_seq_create_simple_port (seq, "direct", SND_SEQ_PORT_CAP_READ, SND_SEQ_PORT_TYPE_APPLICATION);
        snd_seq_client_info_t* client = nullptr;
        snd_seq_port_info_t* info = nullptr;
        snd_seq_client_info_alloca (&client);
        snd_seq_port_info_alloca (&info);
        snd_seq_client_info_set_client (client, -1);
        int written = 0;

        while (snd_seq_query_next_client (seq, client) >= 0)
        {
            if (std::strcmp (snd_seq_client_info_get_name (client), "Fennick input") != 0)
                continue;

            snd_seq_port_info_set_client (info, snd_seq_client_info_get_client (client));
            snd_seq_port_info_set_port (info, -1);

            while (snd_seq_query_next_port (seq, info) >= 0)
            {
                send (seq, port, noteOn, sizeof noteOn, false, snd_seq_port_info_get_client (info), snd_seq_port_info_get_port (info));
                ++written;
            }
        }

        std::fprintf (stderr, "fennick-alsa-peer: wrote into %d ports\n", written);
        std::printf ("%d\n", written);
        snd_seq_close (seq);
        return 0;
    }

    std::fprintf (stderr, "usage: fennick-alsa-peer sysex SECONDS CHUNK RATE | rawmidi DEVICE SECONDS RATE | cycle ROUNDS ON OFF | direct\n");
    return 2;
}
