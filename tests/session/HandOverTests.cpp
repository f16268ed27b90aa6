/*
 * Checks the way of received MIDI messages from the backend to the session on the message thread:
 * their order under load, what happens when the session goes in the middle, and the time they are
 * logged with. Each test starts a search to open all virtual ports, then stops the discovery
 * timer, because the end of the discovery window would close them again. Results are read from the
 * listener's log or the backend's counters after the waiting messages have been handled.
 */
#include "log/MidiLogText.h"
#include "support/Bytes.h"
#include "support/SessionRig.h"

#include <gtest/gtest.h>

namespace
{
// One instance is attached to all the outputs, so count is their sum.
struct CountingDevice final : VirtualMidiBackend::Device
{
    void receive (int, const juce::MidiMessage&) override { ++count; }
    int count = 0;
};
} // namespace

TEST (HandOver, thousandsOfMessagesArriveInOrderWhileTheMessageThreadSends)
{
    SessionRig rig;
    constexpr int pairs = 4, perPair = 1500;
    rig.addPortPairs (pairs);
    CountingDevice device;

    for (int p = 0; p < pairs; ++p)
        rig.backend.attach (p, &device);

    rig.listener.logging = true;
    rig.session->startSearch();
    rig.probe().stopTimer (InterfaceSession::discoveryTimer);
    // Drops the lines of the search itself. The device's count is not reset, which is why the four
    // GetDevice frames appear in the sum below: 2000 * 4 + 4 = 8004.
    rig.listener.log.clear();

    // Input p gets controller 20 + p (unnamed: "[20]" ...) with values
    // 0, 1, 2 ... so the log shows the order per input.
    std::thread feeder (
        [&]
        {
            // Going round the inputs mixes their messages, so order is promised only within one
            // input. Values wrap to stay in seven bits: i = 128 gives 0 again.
            for (int i = 0; i < perPair; ++i)
                for (int p = 0; p < pairs; ++p)
                    rig.backend.deliver (p, juce::MidiMessage::controllerEvent (1, 20 + p, i % 128));
        });

    for (int i = 0; i < 2000; ++i)
    {
        rig.probe().ports().sendToDevice (juce::MidiMessage::midiClock());
        // Pumping now and then lets received messages be handled while the feeder is still
        // delivering, not just after the sending.
        if (i % 50 == 0)
            pumpMessages (1);
    }

    // The feeder must be done before settling, or messages could still arrive after the log is
    // read.
    feeder.join();
    rig.settle();

    EXPECT_EQ (device.count, 2000 * pairs + pairs) << "each output's GetDevice, then the clock messages";

    // Per input, the values come back in the order they were delivered.
    std::map<juce::String, int> countByController;
    int received = 0;

    for (auto& line : rig.listener.log)
    {
        if (! line.contains (" R Controller ["))
            continue;

        ++received;
        const auto controller = line.fromFirstOccurrenceOf ("[", false, false).upToFirstOccurrenceOf ("]", false, false);
        const auto value = line.fromLastOccurrenceOf (": ", false, false).getIntValue();
        auto& count = countByController[controller];
        // A lost or swapped message breaks the sequence here. The last value per input is 1499 %
        // 128 = 91.
        ASSERT_EQ (value, count % 128) << line;
        ++count;
    }

    EXPECT_EQ (received, pairs * perPair);
}

TEST (HandOver, aSessionDestroyedWhileDeliveriesAreInFlightReceivesNothingMore)
{
    for (int round = 0; round < 5; ++round)
    {
        SessionRig rig;
        rig.addPortPairs (2);
        rig.listener.logging = true;
        rig.session->startSearch();
        rig.probe().stopTimer (InterfaceSession::discoveryTimer);

        for (int i = 0; i < 4000; ++i)
            rig.backend.deliver (i % 2, juce::MidiMessage::midiClock());

        // Long enough to handle some messages while others are still queued or posted.
        pumpMessages (1);
        // Only the session goes; the backend lives on in the rig and can still be asked for its
        // counters.
        rig.session.reset();
        const auto deliveredAtDestruction = rig.backend.getNumDelivered();

        // Lets the backend work through what was queued. With the inputs closed, none of it may
        // count as delivered.
        rig.backend.waitUntilDelivered();
        pumpMessages (20); // messages posted before destruction are dropped

        EXPECT_EQ (rig.backend.getNumDelivered(), deliveredAtDestruction) << "round " << round;
        EXPECT_EQ (rig.backend.getNumOpenInputs(), 0);
    }
}

TEST (HandOver, receivedMessagesCarryTheirArrivalTimeInSeconds)
{
    SessionRig rig;
    const auto pair = rig.addPortPairs (1);
    rig.listener.logging = true;
    rig.session->startSearch();
    rig.probe().stopTimer (InterfaceSession::discoveryTimer);
    rig.listener.log.clear();

    const auto before = juce::Time::getMillisecondCounterHiRes() * 0.001;
    // The stamp given here, 12345.0, is not what the log should show; the time of arrival on the
    // millisecond counter is.
    rig.backend.deliver (pair, messageOf ({ 0xf8 }, 12345.0));
    rig.settle();
    const auto after = juce::Time::getMillisecondCounterHiRes() * 0.001;

    ASSERT_EQ (rig.listener.log.size(), 1);
    const auto line = rig.listener.log[0];

    // The time printed lies between before and after (to the millisecond).
    const auto printed = line.fromFirstOccurrenceOf (" - ", false, false).upToFirstOccurrenceOf (" R", false, false);
    bool between = false;

    // Compares as text, so the printed time need not be parsed. Half-millisecond steps do not skip
    // a millisecond, and the margin of one at each end takes up rounding.
    for (auto t = before - 0.001; t <= after + 0.001; t += 0.0005)
        between = between || MidiLogText::formatTime (t) == printed;

    EXPECT_TRUE (between) << line;
}
