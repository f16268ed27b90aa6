// The ceiling of an update over the machine's real MIDI ports: the frames of a
// firmware file sent one at a time to the port whose name is given, each after
// the answer to the one before, with JUCE's MIDI input and output and nothing
// else (no session, no message loop). Run by the real-port benchmark beside
// fennick-cli's own update of the same file over the same port, whose rate is
// then compared with this one.
//   bench_port_roundtrip FILE PRODUCT_ID PORT_NAME

#include "firmware/FirmwareFile.h"
#include "firmware/FirmwareScan.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace
{
/** Counts the SysEx answers; its callback runs on JUCE's MIDI input thread. */
struct Answers final : juce::MidiInputCallback
{
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        if (! message.isSysEx())
            return;

        {
            std::lock_guard<std::mutex> l (lock);
            ++count;
        }

        arrived.notify_one();
    }

    /** Waits until there are n answers; false after a second without one. */
    bool waitFor (int n)
    {
        std::unique_lock<std::mutex> l (lock);
        return arrived.wait_for (l, std::chrono::seconds (1), [&] { return count >= n; });
    }

    std::mutex lock;
    std::condition_variable arrived;
    int count = 0;
};

juce::String identifierOf (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& name)
{
    for (const auto& d : devices)
        if (d.name == name)
            return d.identifier;

    return {};
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: bench_port_roundtrip FILE PRODUCT_ID PORT_NAME\n");
        return 2;
    }

    const auto contents = FirmwareFile::read (std::string (argv[1]));

    if (contents.status != FirmwareFile::Status::read)
    {
        std::fprintf (stderr, "bench_port_roundtrip: %s: %s\n", argv[1], contents.reason.toRawUTF8());
        return 1;
    }
    juce::MemoryInputStream stream (contents.bytes, false);
    FirmwareImage image;
    FirmwareScan::scan (stream, (uint16_t) std::atoi (argv[2]), image);

    const juce::String portName (argv[3]);
    const auto in = identifierOf (juce::MidiInput::getAvailableDevices(), portName);
    const auto out = identifierOf (juce::MidiOutput::getAvailableDevices(), portName);
    Answers answers;
    auto input = in.isNotEmpty() ? juce::MidiInput::openDevice (in, &answers) : nullptr;
    auto output = out.isNotEmpty() ? juce::MidiOutput::openDevice (out) : nullptr;

    if (image.isEmpty() || input == nullptr || output == nullptr)
    {
        std::fprintf (stderr, "bench_port_roundtrip: %s\n", image.isEmpty() ? "no frames in the file" : "the port cannot be opened");
        return 1;
    }

    input->start();
    const auto started = juce::Time::getMillisecondCounterHiRes();

    for (int i = 0; i < image.size(); ++i)
    {
        output->sendMessageNow (image.getReference (i));

        if (! answers.waitFor (i + 1))
        {
            std::fprintf (stderr, "bench_port_roundtrip: no answer to frame %d\n", i + 1);
            return 1;
        }
    }

    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    std::printf ("raw_frames %d\nraw_seconds %.3f\nraw_round_trips_per_s %.1f\n", image.size(), seconds, image.size() / seconds);
    input->stop();
    return 0;
}
