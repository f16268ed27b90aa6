/*
 * Plays the tool's part against an InterfaceEmulator over a VirtualMidiBackend and checks which
 * replies come back, on which pair and with which content. Port pairs have to be added before the
 * ports are opened, because opening covers just what the backend lists at that moment. After that
 * an exchange is a send on one pair, then a take, which waits for delivery and empties the list of
 * arrivals. That list is filled on the backend's delivery thread and read by the test, so a mutex
 * guards it. Faults are plain settings on the emulator, set before the traffic they should affect.
 */
#include "backends/VirtualMidiBackend.h"
#include "simulator/InterfaceEmulator.h"
#include "support/Bytes.h"
#include "support/FirmwareFiles.h"

#include <gtest/gtest.h>

#include <mutex>

namespace
{
using Mode = InterfaceEmulator::Mode;

/** The tool's side of the wire, without the tool: opens every pair, sends
        frames, collects what arrives and on which pair.
    */
class Wire final : public MidiPortCallback
{
public:
    explicit Wire (VirtualMidiBackend& b)
        : backend (b)
    {
    }

    // Call this once, after the last pair was added: a pair added later stays closed, and a second
    // call would append the same ports again and shift the numbering. A port's position in the
    // backend's list becomes its pair number.
    void openAll()
    {
        for (auto& info : backend.getAvailableInputs())
            inputs.push_back (backend.openInput (info.identifier, *this));

        for (auto& info : backend.getAvailableOutputs())
            outputs.push_back (backend.openOutput (info.identifier));
    }

    // A pair that was never opened makes at() throw. A send that fails is recorded as a test
    // failure, but the test goes on.
    void send (int pair, const juce::MidiMessage& m) { EXPECT_TRUE (outputs.at ((size_t) pair)->sendMessageNow (m).wasOk()); }

    /** Frames that arrived, as (pair, message), once everything was delivered. */
    std::vector<std::pair<int, juce::MidiMessage>> take()
    {
        // Wait before taking the lock: the delivery thread needs the same lock to store a message,
        // so waiting with it held could block the very delivery waited for.
        backend.waitUntilDelivered();
        std::lock_guard<std::mutex> l (lock);
        // Leaves the list empty, so the next take holds only what came after this one.
        return std::exchange (arrived, {});
    }

    // Like take(), but without pair numbers and without anything that is not a valid frame, such
    // as clocks or notes. What is filtered out is gone, since take() has already emptied the list.
    std::vector<juce::MidiMessage> takeFrames()
    {
        std::vector<juce::MidiMessage> frames;
        for (auto& [pair, m] : take())
            if (Protocol::isValidFrame (m))
                frames.push_back (m);
        return frames;
    }

    // The backend's delivery thread.
    void handleIncomingMidiMessage (MidiInputPort* source, const juce::MidiMessage& message) override
    {
        std::lock_guard<std::mutex> l (lock);

        // The port is known by its address, and its index is the pair number. A message from a
        // port that is not in the list is dropped.
        for (size_t i = 0; i < inputs.size(); ++i)
            if (inputs[i].get() == source)
                arrived.emplace_back ((int) i, message);
    }

    VirtualMidiBackend& backend;
    std::vector<std::unique_ptr<MidiInputPort>> inputs;
    std::vector<std::unique_ptr<MidiOutputPort>> outputs;
    std::mutex lock;
    std::vector<std::pair<int, juce::MidiMessage>> arrived;
};

// Builds a command frame with the request flag added, so callers pass the bare command. The
// default product 0 and serial 0 address any interface.
juce::MidiMessage request (int command, int productId = 0, uint32_t serial = 0, std::vector<uint8_t> data = {},
                           int transactionId = 0x0123)
{
    return CommandFrameBuilder::buildCommandFrame (
        { (uint16_t) productId, serial, transactionId, (uint16_t) (command | Protocol::requestFlag) }, data.data(),
        (uint16_t) data.size());
}

juce::MidiMessage firmwareFrame (int productId, int index)
{
    return messageOf (FirmwareFiles::frame (productId, index));
}

// GoogleTest makes a new fixture for each test, so every test starts with no pairs and nothing
// opened.
struct EmulatorTest : ::testing::Test
{
    // Declared before the wire, which keeps a reference to it: built first, destroyed last.
    VirtualMidiBackend backend;
    Wire wire { backend };

    // Adds the emulator's own pairs, so wire pair numbers follow the order of the calls. With one
    // pair each, the first emulator made is on pair 0 and the second on pair 1; one made with two
    // pairs takes both 0 and 1.
    std::unique_ptr<InterfaceEmulator> make (int pid, uint32_t serial, Mode mode, int pairCount = 1)
    {
        std::vector<int> pairs;
        for (int i = 0; i < pairCount; ++i)
            pairs.push_back (backend.addPortPair());
        return std::make_unique<InterfaceEmulator> (backend, pid, serial, mode, pairs);
    }
};
} // namespace

TEST_F (EmulatorTest, answersGetDeviceWithItsIdentityTheRequestsTransactionAndItsMode)
{
    auto boot = make (6, 0x12345678, Mode::bootLoader);
    auto app = make (13, 1, Mode::application);
    wire.openAll();

    wire.send (0, request (Protocol::getDevice, 0, 0, {}, 0x0123));
    wire.send (1, request (Protocol::getDevice, 0, 0, {}, 0x0007));
    const auto replies = wire.take();

    ASSERT_EQ (replies.size(), 2u);
    EXPECT_EQ (replies[0].first, 0);
    // Numbers go out in groups of seven bits, high group first: transaction 0x0123 is 2 * 128 +
    // 35, hence 0x02 0x23, and the serial takes five bytes, 0x01 to 0x78. Length 4 follows the
    // command, then four data bytes, the second being the mode. The bytes from the product to the
    // data add up to 314; the checksum 0x46 (70) brings that to 384, a multiple of 128.
    EXPECT_EQ (bytesOf (replies[0].second), withHeader ({ 0x00, 0x06, 0x01, 0x11, 0x51, 0x2c, 0x78, 0x02, 0x23, 0x00, 0x02, 0x00,
                                                          0x04, 0x00, 0x02, 0x00, 0x00, 0x46, 0xf7 }));
    EXPECT_EQ (replies[1].first, 1);
    EXPECT_EQ (Protocol::productIdOf (replies[1].second), 13);
    EXPECT_EQ (Protocol::serialNumberOf (replies[1].second), 1u);
    EXPECT_EQ (Protocol::transactionIdOf (replies[1].second), 7);
    // The mode is reported as the reset type that leads to it.
    EXPECT_EQ (Protocol::dataByteOf (replies[1].second, 1), (uint8_t) Protocol::ResetType::restartApplication);
}

TEST_F (EmulatorTest, answersOnlyWhatIsAddressedToIt)
{
    auto e = make (6, 0x12345678, Mode::bootLoader);
    wire.openAll();

    // The refused requests differ from the accepted one in a single field: the serial is one too
    // high, or the product is 7 instead of 6.
    const std::pair<juce::MidiMessage, bool> cases[] = {
        { request (Protocol::getCommandList, 6, 0x12345678), true },
        { request (Protocol::getCommandList, 6, 0x12345679), false },
        { request (Protocol::getCommandList, 7, 0x12345678), false },
        { request (Protocol::getCommandList, 0, 0), true },
        { firmwareFrame (6, 0), true }, // serial 0: any interface of product 6
        { firmwareFrame (9, 0), false },
    };

    for (auto& [message, answered] : cases)
    {
        wire.send (0, message);
        // A firmware frame's ACK counts as its answer. Taking the frames also clears the list for
        // the next case.
        EXPECT_EQ (wire.takeFrames().size(), answered ? 1u : 0u) << Protocol::commandName (message);
    }
}

TEST_F (EmulatorTest, aBootLoaderListsItsCommandsAndAcksFramesAnApplicationDoesNeither)
{
    auto boot = make (6, 1, Mode::bootLoader);
    auto app = make (7, 2, Mode::application);
    wire.openAll();

    wire.send (0, request (Protocol::getCommandList, 6, 1));
    auto frames = wire.takeFrames();
    ASSERT_EQ (frames.size(), 1u);
    EXPECT_EQ (Protocol::commandOf (frames[0]), Protocol::retCommandList);
    EXPECT_GE (Protocol::dataLengthOf (frames[0]), 4);

    wire.send (0, firmwareFrame (6, 0));
    frames = wire.takeFrames();
    ASSERT_EQ (frames.size(), 1u);
    EXPECT_EQ (Protocol::commandOf (frames[0]), Protocol::ack);
    EXPECT_EQ (Protocol::dataLengthOf (frames[0]), 3);
    // An ACK carries three data bytes: the acknowledged command in the first two, seven bits in
    // each, so 0x2040 travels as 0x40 0x40, and the status in the third, where 0 means accepted.
    EXPECT_EQ (Protocol::read14 (frames[0].getRawData() + Protocol::dataOffset), 0x2040);
    EXPECT_EQ (Protocol::dataByteOf (frames[0], 2), 0);

    // The two requests differ in outcome: an application leaves the command list unanswered, but
    // it does answer firmware, with a non-zero status.
    wire.send (1, request (Protocol::getCommandList, 7, 2));
    EXPECT_TRUE (wire.takeFrames().empty());

    wire.send (1, firmwareFrame (7, 0));
    frames = wire.takeFrames();
    ASSERT_EQ (frames.size(), 1u);
    EXPECT_NE (Protocol::dataByteOf (frames[0], 2), 0) << "an application refuses firmware";
}

TEST_F (EmulatorTest, aBadFrameIsRefusedAsABootLoaderWould)
{
    auto e = make (6, 1, Mode::bootLoader);
    wire.openAll();

    auto bytes = FirmwareFiles::frame (6, 0);
    // Changes the byte before the closing F7, where the checksum sits. Flipping the lowest bit
    // keeps it below 0x80, so the message is still well-formed SysEx and reaches the emulator as a
    // damaged frame.
    bytes[bytes.size() - 2] ^= 1;
    wire.send (0, messageOf (bytes));

    const auto frames = wire.takeFrames();
    ASSERT_EQ (frames.size(), 1u);
    EXPECT_EQ (Protocol::commandOf (frames[0]), Protocol::ack);
    EXPECT_NE (Protocol::dataByteOf (frames[0], 2), 0);
}

TEST_F (EmulatorTest, aMessageCutShortAfterItsAddressIsRefusedWithoutReadingPastItsEnd)
{
    // Header, product 0 and serial 0 ("any"), transaction ID, then the end:
    // too short for a command. Read past its end, ASan stops here.
    auto e = make (6, 1, Mode::bootLoader);
    wire.openAll();

    // Two bytes of product, five of serial and two of transaction. The second message adds one
    // more byte, half of a command, so the cut falls inside a field as well as between two.
    for (std::vector<uint8_t> rest : { std::vector<uint8_t> { 0, 0, 0, 0, 0, 0, 0, 0x02, 0x23 },
                                       std::vector<uint8_t> { 0, 0, 0, 0, 0, 0, 0, 0x02, 0x23, 0x40 } })
    {
        SCOPED_TRACE (rest.size() + 5);
        wire.send (0, frameOf (rest));

        const auto frames = wire.takeFrames();
        ASSERT_EQ (frames.size(), 1u);
        EXPECT_EQ (Protocol::commandOf (frames[0]), Protocol::ack);
        EXPECT_NE (Protocol::dataByteOf (frames[0], 2), 0) << "refused, as any damaged frame";
        // The transaction ID arrived whole, so the refusal still echoes it: 2 * 128 + 0x23 is
        // 0x123.
        EXPECT_EQ (Protocol::transactionIdOf (frames[0]), 0x123);
    }
}

TEST_F (EmulatorTest, resetIsAcknowledgedAndTheInterfaceRestartsIntoTheRequestedMode)
{
    auto e = make (13, 1, Mode::application);
    // Long enough for the getDevice below to arrive during the restart, and shorter than the 200
    // ms sleep that precedes the next one.
    e->faults.restartMs = 150;
    wire.openAll();

    wire.send (0, request (Protocol::reset, 0, 0, { (uint8_t) Protocol::ResetType::restartBootLoader }));
    auto frames = wire.takeFrames();
    ASSERT_EQ (frames.size(), 1u);
    EXPECT_EQ (Protocol::commandOf (frames[0]), Protocol::ack);
    // The ACK names the command without the request flag.
    EXPECT_EQ (Protocol::read14 (frames[0].getRawData() + Protocol::dataOffset), Protocol::reset);

    wire.send (0, request (Protocol::getDevice));
    EXPECT_TRUE (wire.takeFrames().empty()) << "silent while it restarts";

    juce::Thread::sleep (200);
    wire.send (0, request (Protocol::getDevice));
    frames = wire.takeFrames();
    ASSERT_EQ (frames.size(), 1u);
    EXPECT_EQ (Protocol::dataByteOf (frames[0], 1), (uint8_t) Protocol::ResetType::restartBootLoader);
}

TEST_F (EmulatorTest, showsEachFaultOnDemand)
{
    struct Case
    {
        const char* fault;
        std::function<void (InterfaceEmulator::Faults&)> set;
        // Gets every arrival with its pair, not just valid frames, so a check can also look at
        // stray traffic and at the port used.
        std::function<void (const std::vector<std::pair<int, juce::MidiMessage>>&)> check;
    };

    auto frames = [] (const std::vector<std::pair<int, juce::MidiMessage>>& arrived)
    {
        std::vector<juce::MidiMessage> f;
        for (auto& [p, m] : arrived)
            if (Protocol::isValidFrame (m))
                f.push_back (m);
        return f;
    };

    // Frames 0, 1 and 2 are sent on pair 0; the checks see what came back.
    const Case cases[] = {
        { "no reply", [] (auto& f) { f.silent = true; }, [&] (auto& a) { EXPECT_TRUE (a.empty()); } },
        { "no reply to frame 1", [] (auto& f) { f.silentAtFrame = 1; }, [&] (auto& a) { EXPECT_EQ (frames (a).size(), 2u); } },
        { "negative ACK at frame 1", [] (auto& f) { f.nakAtFrame = 1; },
          [&] (auto& a)
          {
              auto f = frames (a);
              // Must hold before f is indexed. Frame 2 is sent although frame 1 was refused, so
              // three ACKs are expected and only the middle one is negative.
              ASSERT_EQ (f.size(), 3u);
              EXPECT_EQ (Protocol::dataByteOf (f[0], 2), 0);
              EXPECT_NE (Protocol::dataByteOf (f[1], 2), 0);
              EXPECT_EQ (Protocol::dataByteOf (f[2], 2), 0);
          } },
        { "ACK of the wrong length", [] (auto& f) { f.ackDataLength = 2; },
          [&] (auto& a)
          {
              for (auto& m : frames (a))
                  EXPECT_EQ (Protocol::dataLengthOf (m), 2);
          } },
        { "ACK naming another command", [] (auto& f) { f.ackCommandOverride = 0x2003; },
          [&] (auto& a)
          {
              for (auto& m : frames (a))
                  EXPECT_EQ (Protocol::read14 (m.getRawData() + Protocol::dataOffset), 0x2003);
          } },
        { "replies on its other port", [] (auto& f) { f.replyOnOtherPort = true; },
          [&] (auto& a)
          {
              // The emulator has pairs 0 and 1 and the frames go in on 0, so its other port is 1.
              ASSERT_EQ (a.size(), 3u);
              for (auto& [pair, m] : a)
                  EXPECT_EQ (pair, 1);
          } },
        { "duplicate replies", [] (auto& f) { f.duplicateReplies = true; },
          [&] (auto& a) { EXPECT_EQ (frames (a).size(), 6u); } },
        { "unrelated traffic", [] (auto& f) { f.unrelatedTraffic = true; },
          [&] (auto& a)
          {
              EXPECT_EQ (frames (a).size(), 3u);
              // Three of the fifteen are the ACKs; the other twelve are stray messages, which the
              // frame filter drops.
              EXPECT_EQ (a.size(), 15u);
              EXPECT_TRUE (a[0].second.isNoteOn());
              EXPECT_TRUE (a[1].second.isMidiClock());
              EXPECT_TRUE (a[2].second.isSysEx());
          } },
        { "ports vanish at frame 1", [] (auto& f) { f.vanishAtFrame = 1; },
          [&] (auto& a) { EXPECT_EQ (frames (a).size(), 1u); } },
    };

    for (auto& c : cases)
    {
        // Each case has its own backend, wire and emulator, so neither a fault nor a vanished port
        // carries over to the next.
        VirtualMidiBackend b;
        Wire w (b);
        // A braced list is evaluated left to right, so the first pair added is wire pair 0.
        InterfaceEmulator e (b, 6, 1, Mode::bootLoader, { b.addPortPair(), b.addPortPair() });
        c.set (e.faults);
        w.openAll();

        // One frame at a time, each after the reply to the one before, as the tool sends them.
        std::vector<std::pair<int, juce::MidiMessage>> arrived;

        // All three frames go out whatever comes back. With a fault at frame 1, a refusal
        // therefore still gives three replies, silence gives two, and vanished ports give one.
        for (int i = 0; i < 3; ++i)
        {
            w.send (0, firmwareFrame (6, i));
            for (auto& a : w.take())
                arrived.push_back (a);
        }

        SCOPED_TRACE (c.fault);
        c.check (arrived);
    }
}

TEST_F (EmulatorTest, aFaultAtFrameKComesAtFrameKOfEveryUpdate)
{
    // Two updates in a row, each begun as the tool begins one; each must meet
    // the fault at its own frame 2, not only the first.
    constexpr int faultFrame = 2;
    // Longer than faultFrame, so a fault that fails to appear lets the run reach its end and
    // return -1 instead of 2.
    constexpr int updateLength = 5;

    struct Case
    {
        const char* fault;
        // A plain function pointer is enough, because the lambdas stored here capture nothing.
        void (*set) (InterfaceEmulator::Faults&);
        const char* start;
        std::vector<juce::MidiMessage> before; // sent before each update's frame 0
    };

    const auto getSettings = request (Protocol::getCommandList, 6, 1);
    const auto resetIntoBootLoader = request (Protocol::reset, 6, 1, { (uint8_t) Protocol::ResetType::restartBootLoader });
    auto nak = [] (InterfaceEmulator::Faults& f) { f.nakAtFrame = faultFrame; };
    auto silent = [] (InterfaceEmulator::Faults& f) { f.silentAtFrame = faultFrame; };

    const Case cases[] = {
        { "negative ACK", nak, "after Get Settings", { getSettings } },
        { "negative ACK", nak, "after a Reset", { resetIntoBootLoader } },
        { "negative ACK", nak, "again right after the refusal", {} },
        { "no reply", silent, "after Get Settings", { getSettings } },
        { "no reply", silent, "after a Reset", { resetIntoBootLoader } },
        { "no reply", silent, "again right after the unanswered frame", {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.fault) + ", the update started " + c.start);
        VirtualMidiBackend b;
        Wire w (b);
        InterfaceEmulator e (b, 6, 1, Mode::bootLoader, { b.addPortPair() });
        c.set (e.faults);
        // With a restart time, frame 0 after a Reset would meet a silent interface, and the run
        // would return 0 instead of the fault's frame.
        e.faults.restartMs = 0.0;
        w.openAll();

        // The frame of the update that was refused or left unanswered; the
        // update ends there, as the tool ends it. -1: every frame was taken.
        auto runUpdate = [&]
        {
            for (auto& m : c.before)
            {
                w.send (0, m);
                // Throws away the reply to the opening message, which would otherwise be counted
                // with the ACKs of frame 0.
                w.take();
            }

            for (int i = 0; i < updateLength; ++i)
            {
                w.send (0, firmwareFrame (6, i));
                const auto acks = w.takeFrames();
                // Silence shows as no ACK, a refusal as one ACK with a non-zero status. The count
                // is tested first, so acks[0] is read only when it exists.
                if (acks.size() != 1 || Protocol::dataByteOf (acks[0], 2) != 0)
                    return i;
            }

            return -1;
        };

        EXPECT_EQ (runUpdate(), faultFrame) << "the first update";
        EXPECT_EQ (runUpdate(), faultFrame) << "the second update";
        // Each update sends frames 0, 1 and 2 and stops, so two make 6. The frame that was refused
        // or left unanswered counts as received too.
        EXPECT_EQ (e.getFirmwareFramesReceived(), 2 * (faultFrame + 1)) << "all it received, both updates";
    }
}

TEST_F (EmulatorTest, aReplyDelayHoldsTheReplyBack)
{
    auto e = make (6, 1, Mode::bootLoader);
    e->faults.replyDelayMs = 80;
    wire.openAll();

    const auto start = juce::Time::getMillisecondCounterHiRes();
    wire.send (0, request (Protocol::getDevice));
    const auto frames = wire.takeFrames();
    ASSERT_EQ (frames.size(), 1u);
    // The time stamp is in seconds and the start in milliseconds, hence the factor. The limit is 1
    // ms under the delay, so a reply stamped 79.5 ms after the start still passes.
    EXPECT_GE (frames[0].getTimeStamp() * 1000.0 - start, 79.0);
}

TEST_F (EmulatorTest, vanishedPortsAreNoLongerListed)
{
    // This emulator takes the first two pairs and the other one the third. A frame on pair 0 must
    // remove both of its pairs and leave the other emulator's alone.
    auto e = make (6, 1, Mode::bootLoader, 2);
    auto other = make (7, 1, Mode::bootLoader);
    e->faults.vanishAtFrame = 0;
    wire.openAll();

    wire.send (0, firmwareFrame (6, 0));
    // Waits until the frame was handled; the port lists are read only after that.
    wire.take();

    const auto inputs = backend.getAvailableInputs();
    ASSERT_EQ (inputs.size(), 1);
    // Identifiers count from 1, so this is the third pair, wire pair 2.
    EXPECT_EQ (inputs[0].identifier, "virtual-in-3");
    EXPECT_EQ (backend.getAvailableOutputs().size(), 1);
}

TEST_F (EmulatorTest, theTranscriptHoldsEverythingInOrder)
{
    auto e = make (6, 1, Mode::bootLoader);
    wire.openAll();

    wire.send (0, juce::MidiMessage::midiClock());
    wire.send (0, request (Protocol::getDevice));
    wire.send (0, firmwareFrame (6, 0));
    // The transcript is read by reference below, so everything has to be delivered first.
    wire.take();

    const auto& t = e->getTranscript();
    ASSERT_EQ (t.size(), 5u);
    // Seen from the emulator: clock in, request in, reply out, firmware frame in, ACK out. The
    // clock gets no reply but is still recorded.
    const bool sent[] = { false, false, true, false, true };
    for (size_t i = 0; i < t.size(); ++i)
        EXPECT_EQ (t[i].sent, sent[i]) << i;

    EXPECT_TRUE (t[0].message.isMidiClock());
    EXPECT_EQ (Protocol::commandOf (t[2].message), Protocol::retDevice);
    ASSERT_EQ (e->getReceivedFirmwareFrames().size(), 1u);
    EXPECT_EQ (bytesOf (e->getReceivedFirmwareFrames()[0]), FirmwareFiles::frame (6, 0));
}
