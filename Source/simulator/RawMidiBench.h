#pragma once

#include "../midi/MidiByteStream.h"
#include "SimulatorBench.h"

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
*/
class RawMidiBench
{
public:
    struct Options
    {
        bool dinPace = false; // both ways at 31,250 baud: 3,125 bytes a second
        int clockMs = 0; // MIDI clock on every device every so often (0: none)
        int foreignSysexMs = 0; // a universal identity request on every device every so often (0: none)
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

    void tick();
    void heard (const uint8_t* bytes, int size, double startedMs);
    void sent (const std::vector<uint8_t>& bytes);

    SimulatorBench& bench;
    const Options options;
    std::vector<std::unique_ptr<Device>> devices;
    std::mutex emulatorLock;
    std::atomic<bool> quitting { false };
    std::thread ticker;

    mutable std::mutex trafficLock;
    Traffic traffic;
    double firstFrameMs = 0.0, lastSentMs = 0.0;
};
