/*
 * Keeps one request in flight: its ACK arrives on the backend's thread, is reposted as a message,
 * and the message thread times it and sends the next request. The send time, samples and countdown
 * are touched only by the message thread, so they need no lock. The run ends once the countdown
 * reaches zero.
 */
#include "RoundTrip.h"

#include "JuceLoop.h"

#include "protocol/CommandFrame.h"
#include "backends/VirtualMidiBackend.h"
#include "simulator/InterfaceEmulator.h"


#include <algorithm>

namespace
{
struct Posted final : juce::Message
{
    explicit Posted (const juce::MidiMessage& m)
        : message (m)
    {
    }
    juce::MidiMessage message;
};

class Pinger final : public MidiPortCallback,
                     public juce::MessageListener
{
public:
    Pinger (VirtualMidiBackend& b, int count)
        : backend (b),
          remaining (count)
    {
        // Makes JUCE create the listener's shared weak-reference pointer on this thread; otherwise
        // the first postMessage would create it lazily on the delivery thread.
        juce::WeakReference<juce::MessageListener> { this };
        input = backend.openInput ("virtual-in-1", *this);
        output = backend.openOutput ("virtual-out-1");

        std::vector<uint8_t> data (64, 0x11);
        frame = CommandFrameBuilder::buildCommandFrame ({ 6, 0, 0, 0x40 | Protocol::requestFlag }, data.data(), (uint16_t) data.size());
        samples.reserve ((size_t) count);
    }

    ~Pinger() override { input.reset(); }

    void sendNext()
    {
        sentAt = juce::Time::getMillisecondCounterHiRes();
        output->sendMessageNow (frame);
    }

    // The backend's delivery thread.
    void handleIncomingMidiMessage (MidiInputPort*, const juce::MidiMessage& m) override { postMessage (new Posted (m)); }

    // The message thread.
    void handleMessage (const juce::Message& message) override
    {
        const auto& m = static_cast<const Posted&> (message).message;

        if (! Protocol::isValidFrame (m) || Protocol::commandOf (m) != Protocol::ack)
            return;

        samples.push_back ((juce::Time::getMillisecondCounterHiRes() - sentAt) * 1000.0);

        // With a count of 3, the caller sends the first frame and this line two more (3 to 2, 2 to
        // 1); the third ACK brings 0 and ends the chain.
        if (--remaining > 0)
            sendNext();
    }

    VirtualMidiBackend& backend;
    std::unique_ptr<MidiInputPort> input;
    std::unique_ptr<MidiOutputPort> output;
    juce::MidiMessage frame;
    double sentAt = 0.0;
    int remaining;
    std::vector<double> samples;
};

double percentile (std::vector<double> v, double p)
{
    std::sort (v.begin(), v.end());
    // Takes the sample at p times the size, rounded down: for 2000 samples p = 0.5 picks index
    // 1000. The clamp keeps p = 1 inside the vector.
    return v.empty() ? 0.0 : v[(size_t) std::min ((double) v.size() - 1.0, p * (double) v.size())];
}
} // namespace

RoundTripFigures measureRoundTrips (int count)
{
    VirtualMidiBackend backend;
    InterfaceEmulator emulator (backend, 6, 1, InterfaceEmulator::Mode::bootLoader, { backend.addPortPair() });
    Pinger pinger (backend, count);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    pinger.sendNext();

    JuceLoop::runWhile ([&] { return pinger.remaining > 0; });

    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) * 0.001;

    RoundTripFigures f;
    f.roundTripsPerSecond = (double) count / seconds;
    f.p50Microseconds = percentile (pinger.samples, 0.5);
    f.p99Microseconds = percentile (pinger.samples, 0.99);
    return f;
}
