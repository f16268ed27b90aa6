/*
 * Checks the layer that opens, closes and sends to MIDI ports. Some tests go through a whole
 * session on SessionRig, others use a MidiPortSet directly on a virtual backend and compare the
 * exact sequence of open and close events. Ports are addressed by direction and index, and an
 * entry keeps its index when its port is closed or fails to open. Each output remembers the
 * transaction ID of its request, which is how a reply is traced back to it. The last tests turn to
 * JuceMidiBackend: an output that is not listed, and the texts for a sequencer that will not open.
 */
#include "support/Bytes.h"
#include "support/SessionRig.h"
#include "backends/JuceMidiBackend.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

namespace
{
/** Records what reaches an output, and how many log lines stood when it did. */
struct ListeningDevice final : VirtualMidiBackend::Device
{
    explicit ListeningDevice (const RecordingListener& l)
        : listener (l)
    {
    }

    void receive (int pair, const juce::MidiMessage& message) override
    {
        // The log's length is taken at the moment of arrival; read after the search, it would be
        // the same for every message and say nothing about the order of logging and sending.
        received.push_back ({ pair, message, listener.log.size() });
    }

    struct Received
    {
        int pair;
        juce::MidiMessage message;
        int logLinesThen;
    };

    // Held by reference because the log must be read as it stands at each arrival. The rig with
    // the listener therefore has to outlive this device.
    const RecordingListener& listener;
    std::vector<Received> received;
};

// Opening an input requires a callback, but the tests that use this one look at ports and not at
// messages, so incoming ones are dropped.
struct NullCallback final : MidiPortCallback
{
    void handleIncomingMidiMessage (MidiInputPort*, const juce::MidiMessage&) override {}
};
} // namespace

TEST (MidiPortSet, searchWithNoPortsSendsNothing)
{
    SessionRig rig;
    rig.listener.logging = true;
    const auto counter = rig.probe().link().getNextTransactionId();
    rig.session->startSearch();

    EXPECT_EQ (rig.probe().ports().getNumPorts (true), 0);
    EXPECT_EQ (rig.probe().ports().getNumPorts (false), 0);
    EXPECT_EQ (rig.listener.log.size(), 0);
    EXPECT_EQ (rig.probe().link().getNextTransactionId(), counter);
}

TEST (MidiPortSet, eachOpenOutputGetsItsOwnGetDeviceLoggedBeforeItIsSent)
{
    SessionRig rig;
    rig.addPortPairs (1);
    // The failing pair sits between working ones, at index 1, so a port set that skipped it would
    // shift the two behind it.
    rig.addPortPairs (1, false); // this output cannot be opened
    rig.addPortPairs (2);
    ListeningDevice device (rig.listener);

    // The device is attached to the failing pair too, so a request sent there by mistake would be
    // recorded instead of being lost unnoticed.
    for (int pair = 0; pair < 4; ++pair)
        rig.backend.attach (pair, &device);

    const auto counter = rig.probe().link().getNextTransactionId();
    rig.listener.logging = true;
    rig.session->startSearch();

    auto& ports = rig.probe().ports();
    ASSERT_EQ (ports.getNumPorts (false), 4);
    EXPECT_FALSE (ports.isOpen (false, 1)) << "the failing output keeps its place, closed";
    EXPECT_EQ (ports.getPort (false, 2).info.identifier, "virtual-out-3");

    ASSERT_EQ (device.received.size(), 3u);
    const int expectedPairs[] = { 0, 2, 3 };
    std::set<int> ids;

    for (size_t i = 0; i < 3; ++i)
    {
        const auto& r = device.received[i];
        EXPECT_EQ (r.pair, expectedPairs[i]);
        EXPECT_EQ (Protocol::commandOf (r.message), Protocol::getDevice);
        EXPECT_EQ (Protocol::transactionIdOf (r.message), ports.getPort (false, r.pair).lastTransactionId)
            << "the output remembers the ID its request carried";
        // The first frame must find one line in the log, the second two and the third three.
        // Logging after sending would give 0, 1, 2, and logging all of them beforehand 3, 3, 3.
        EXPECT_EQ (r.logLinesThen, (int) i + 1) << "the frame is logged before it is sent";
        EXPECT_GT (r.message.getTimeStamp(), 0.0) << "stamped before it is sent";
        ids.insert (Protocol::transactionIdOf (r.message));
    }

    EXPECT_EQ (ids.size(), 3u) << "each output's request its own ID";
    EXPECT_EQ (rig.probe().link().getNextTransactionId(), counter) << "drawn, not taken from the requests' counter";

    // Finds the smallest ID that no request carries; with 0, 1 and 5 drawn it would be 2. A fixed
    // number could by chance be one of the drawn ones, and the lookup below would then find a
    // port.
    int unused = 0;
    while (ids.count (unused) > 0)
        ++unused;

    EXPECT_EQ (ports.findOutputPortForTransaction (ports.getPort (false, 2).lastTransactionId), 2);
    EXPECT_EQ (ports.findOutputPortForTransaction (unused), -1);
    EXPECT_EQ (ports.findInputPort (nullptr), -1);
    // Pair 1 has an open input even though its output failed, since the two directions are opened
    // independently of each other.
    EXPECT_EQ (ports.findInputPort (ports.getPort (true, 1).inputDevice.get()), 1);
}

TEST (MidiPortSet, openingOrClosingTwiceChangesNothingAndBadIndicesAreIgnored)
{
    juce::StringArray events; // outlives the backend that reports to it
    VirtualMidiBackend backend;
    NullCallback callback;
    MidiPortSet ports (backend, callback);
    // The pair is added after the port set was made, so the set must read the backend's ports when
    // they are opened and not when it is constructed.
    backend.addPortPair();
    backend.onPortEvent = [&events] (const juce::String& e) { events.add (e); };

    ports.openAllPorts (true);
    ports.openAllPorts (false);
    // The device pointers are kept to show that a second openPort leaves the open device in place
    // and does not replace it.
    auto* input = ports.getPort (true, 0).inputDevice.get();
    auto* output = ports.getPort (false, 0).outputDevice.get();

    ports.openPort (true, 0);
    ports.openPort (false, 0);
    EXPECT_EQ (ports.getPort (true, 0).inputDevice.get(), input);
    EXPECT_EQ (ports.getPort (false, 0).outputDevice.get(), output);

    // The one valid index is 0, so these are one below it, one just past the end and one far
    // beyond. Each must be ignored by opening, closing and sending alike.
    for (int bad : { -1, 1, 100 })
    {
        ports.openPort (true, bad);
        ports.closePort (false, bad);
        ports.openDevicePorts (bad, bad);
        ports.closeDevicePorts (bad, bad);
        ports.sendToPort (bad, messageOf ({ 0xf8 }));
    }

    ports.closeDevicePorts (0, 0);
    ports.closeDevicePorts (0, 0);
    ports.closeAllPorts (true);

    // Four events in all: the repeated opening, the bad indices, the second closing and
    // closeAllPorts after it added none.
    EXPECT_EQ (events.joinIntoString (", "), "open input virtual-in-1, open output virtual-out-1, "
                                             "close input virtual-in-1, close output virtual-out-1");
    EXPECT_EQ (ports.getNumPorts (true), 1) << "closing keeps the entries";
}

TEST (MidiPortSet, anEntryClosesItsOutputBeforeItsInputAndRebuildingClosesEverything)
{
    juce::StringArray events; // outlives the backend that reports to it
    VirtualMidiBackend backend;
    NullCallback callback;
    MidiPortSet ports (backend, callback);
    backend.addPortPair();
    backend.addPortPair();
    backend.onPortEvent = [&events] (const juce::String& e) { events.add (e); };

    {
        MidiDeviceListEntry entry ({ "x", "virtual-in-1" });
        // The entry owns both devices, so the end of this block closes them without any call to
        // close. The output must go first, although it was opened last and the input is still
        // there.
        entry.inputDevice = backend.openInput ("virtual-in-1", callback);
        entry.outputDevice = backend.openOutput ("virtual-out-1");
    }

    EXPECT_EQ (events.joinIntoString (", "), "open input virtual-in-1, open output virtual-out-1, "
                                             "close output virtual-out-1, close input virtual-in-1");
    events.clear();

    ports.openAllPorts (true);
    // The second call rebuilds the list. All old inputs are closed, from the last to the first,
    // before any is opened again, so no port is held twice at any time.
    ports.openAllPorts (true);
    EXPECT_EQ (events.joinIntoString (", "), "open input virtual-in-1, open input virtual-in-2, "
                                             "close input virtual-in-2, close input virtual-in-1, "
                                             "open input virtual-in-1, open input virtual-in-2");
}

TEST (MidiPortSet, afterTheWindowClosesEverythingNothingIsSentUntilARowIsSelected)
{
    SessionRig rig;
    auto& emulator = rig.addInterface (6, 0x12345678, InterfaceEmulator::Mode::bootLoader, 2);
    rig.searchAndList();
    // The search itself has already left messages in the transcript, so later counts are compared
    // with this number and not with zero.
    const auto heard = emulator.getTranscript().size();

    EXPECT_EQ (rig.backend.getNumOpenInputs(), 0);
    rig.probe().ports().sendToDevice (messageOf ({ 0xf8 }));
    EXPECT_EQ (emulator.getTranscript().size(), heard);

    rig.selectRow (0);
    ASSERT_EQ (rig.session->getDevices().size(), 1u);
    EXPECT_EQ (rig.probe().selectedRow(), 0);
    EXPECT_TRUE (rig.probe().ports().isOpen (false, rig.session->getDevices()[0].outputIndex));
    // The interface sits behind two pairs, so a message sent to both outputs would be heard twice;
    // one more entry means that one output was open.
    rig.probe().ports().sendToDevice (messageOf ({ 0xf8 }));
    EXPECT_EQ (emulator.getTranscript().size(), heard + 1) << "only the selected interface's output is open";
}

TEST (JuceMidiBackend, anOutputItDoesNotListIsNotOpened)
{
    // Unplugged since the search: on Windows, JUCE would open the software
    // synth or the MIDI mapper in its place, and the frames would go there.
    JuceMidiBackend backend;
    EXPECT_EQ (backend.openOutput ("no such port, unplugged since the search"), nullptr);
}

#if JUCE_LINUX
TEST (JuceMidiBackend, aSequencerThatWillNotOpenIsSaidWithWhatToDoAboutIt)
{
    // Errors are passed as negative errno values. The first two texts continue from the end of the
    // common opening words, and the third is a part that both permission errors share.
    const std::pair<int, const char*> cases[] = {
        { -ENOENT, "cannot be opened: No such file or directory; it needs a sound card or the snd-seq kernel module" },
        { -EACCES, "cannot be opened: Permission denied; this user may not use /dev/snd/seq (a user logged in at the "
                   "computer may; others need the group audio, then a new login)" },
        { -EPERM, "this user may not use /dev/snd/seq" },
    };

    for (auto& [error, words] : cases)
    {
        const auto text = JuceMidiBackend::describeSequencerError (error);
        EXPECT_TRUE (text.startsWith ("ALSA's MIDI sequencer cannot be opened: ")) << text;
        EXPECT_TRUE (text.contains (words)) << error << ": " << text;
    }

    // Advice must fit the cause: a refused permission has nothing to do with a lacking sound card,
    // so that hint belongs to the case of the absent device.
    EXPECT_FALSE (JuceMidiBackend::describeSequencerError (-EACCES).contains ("sound card"));
}
#endif
