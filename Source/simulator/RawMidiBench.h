#pragma once

#include "../midi/MidiByteStream.h"
#include "SimulatorBench.h"
#include "UsbGadget.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

/** A simulator bench whose port pairs are the kernel's rawmidi devices
    (Linux): port pair k is the k-th of /dev/snd/midiC<c>D<d>, by card, then
    device. What the tool sends to
    that device's port through the ALSA sequencer reaches the emulated
    interface on pair k, as from a USB MIDI interface, and its answers go
    back the same way.

    Each device has a reader thread (bytes to messages to the emulator) and a
    writer thread (the emulator's answers, and the clock and foreign SysEx the
    bench may add, to bytes). Calls into the emulators are made under one lock:
    an interface on two devices hears them one at a time.

    On a USB gadget (Options::gadget) the bench has one port pair, the gadget
    side's f_midi device. A device that goes (the gadget unbound: a cable
    pulled) is opened again once it is back. A Reset the interface takes is a
    re-enumeration: once its ACK has gone out, the gadget leaves the bus for
    the interface's restart and comes back in the identity of the mode the
    interface restarted into.
*/
class RawMidiBench
{
public:
    struct Options
    {
        bool dinPace = false; // both ways at 31,250 baud: 3,125 bytes a second
        int clockMs = 0; // MIDI clock on every device every so often (0: none)
        int foreignSysexMs = 0; // a universal identity request on every device every so often (0: none)
        UsbGadget* gadget = nullptr; // sit behind this gadget instead of the virmidi devices
    };

    /** Bytes a second on a 5-pin MIDI cable: 31,250 baud, ten bits a byte. */
    static constexpr double dinBytesPerSecond = 3125.0;

    RawMidiBench (SimulatorBench& bench, const Options& options);
    ~RawMidiBench();

    /** Opens a device for each of the bench's port pairs and starts; false, with why in error, when one cannot be opened. */
    bool start (juce::String& error);

    /** The machine's rawmidi devices, by card, then device. */
    static juce::StringArray findDevices();

    /** Stops every thread and closes the devices. */
    void stop();

    /** The update traffic so far, for the benchmarks: the firmware frames heard (any
        SysEx but the tool's search and Reset requests) and what was sent after the first.
    */
    struct Traffic
    {
        int frames = 0;
        juce::int64 frameBytes = 0;
        juce::int64 bytesSentSince = 0; // every SysEx sent from the first frame on (the ACKs)
        double seconds = 0.0; // from the first frame's first byte read to the last SysEx byte written
    };

    Traffic getTraffic() const;

private:
    struct Device;

    bool openVirmidiDevices (juce::String& error);
    bool openGadgetDevice (juce::String& error);
    void tick();
    void heard (const uint8_t* bytes, int size, double startedMs);
    void forwarded (int pair, const uint8_t* bytes, int size);
    void reenumerate();
    void sent (const std::vector<uint8_t>& bytes);

    SimulatorBench& bench;
    const Options options;
    std::vector<std::unique_ptr<Device>> devices;
    std::mutex emulatorLock;
    std::atomic<bool> quitting { false };
    std::thread ticker;

    // A Reset the gadget's interface took, for the re-enumerating thread.
    std::mutex restartLock;
    std::condition_variable restartRequested;
    double resetHeardMs = 0.0; // 0: none waiting
    bool restarting = false;
    std::thread reenumerator;

    mutable std::mutex trafficLock;
    Traffic traffic;
    double firstFrameMs = 0.0, lastSentMs = 0.0;
};
