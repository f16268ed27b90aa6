/*
 * Checks which incoming frames the session accepts for the reply it awaits, and what it does with
 * the rest. The first test goes through a table of awaited replies and frames: a new rig opens a
 * port by searching, the wait is set through the probe, the frame is delivered, and after settling
 * the devices, the wait, its timer and the controls show whether it was taken. The search has to
 * come first, since it opens the port and provides the transaction ID. The second test reports a
 * dropped SysEx and then checks that a normal reply still gets through.
 */
#include "support/Bytes.h"
#include "support/SessionRig.h"

#include <gtest/gtest.h>

namespace
{
juce::MidiMessage reply (int command, std::vector<uint8_t> data, int transactionId = 0)
{
    return CommandFrameBuilder::buildCommandFrame ({ 6, 0x12345678, transactionId, (uint16_t) command }, data.data(),
                                                   (uint16_t) data.size());
}

/** The same reply, with the transaction ID of the request it answers. */
juce::MidiMessage answering (const juce::MidiMessage& frame, int transactionId)
{
    // Reads the command and data out of the frame and builds it anew with the given ID. The number
    // of data bytes is kept, so a RetDevice that is one byte too long stays so.
    std::vector<uint8_t> data;
    for (int i = 0; i < Protocol::dataLengthOf (frame); ++i)
        data.push_back (Protocol::dataByteOf (frame, i));
    return reply (Protocol::commandOf (frame), data, transactionId);
}
} // namespace

TEST (ReplyDispatch, eachAwaitedReplyTakesOnlyItsOwnFrame)
{
    const auto retDevice = reply (Protocol::retDevice, { 0, 2, 0, 0 });
    const auto retDevice5 = reply (Protocol::retDevice, { 0, 2, 0, 0, 0 });
    const auto commandList4 = reply (Protocol::retCommandList, { 1, 2, 3, 4 });
    const auto commandList3 = reply (Protocol::retCommandList, { 1, 2, 3 });
    // The first two data bytes name the acknowledged command in 7-bit halves, low half first: 0x40
    // + (0x40 << 7) = 0x2040. For the Reset below, 0x40 + (0x10 << 7) = 0x0840. The third byte is
    // the status.
    const auto ack = reply (Protocol::ack, { 0x40, 0x40, 0x05 }); // a firmware frame's (0x2040)
    const auto resetAck = reply (Protocol::ack, { 0x40, 0x10, 0x05 });
    const auto ack2 = reply (Protocol::ack, { 0x40, 0x10 });
    const auto ack4 = reply (Protocol::ack, { 0x40, 0x10, 0x00, 0x00 });
    InterfaceLink link;
    // Built by a link of the test's own, not the session's: a request coming back on an input must
    // not pass for a reply.
    const auto getDeviceEcho = link.request ({}, Protocol::getDevice, AwaitedReply::deviceReplies, 0).frame;

    struct Case
    {
        AwaitedReply awaited;
        const char* frameName;
        juce::MidiMessage frame;
        bool taken;
    };

    const Case cases[] = {
        { AwaitedReply::nothing, "RetDevice", retDevice, false },
        { AwaitedReply::nothing, "RetCommandList", commandList4, false },
        { AwaitedReply::nothing, "ACK", ack, false },
        { AwaitedReply::nothing, "GetDevice echo", getDeviceEcho, false },
        { AwaitedReply::deviceReplies, "RetDevice", retDevice, true },
        { AwaitedReply::deviceReplies, "RetDevice, 5 data bytes", retDevice5, false },
        { AwaitedReply::deviceReplies, "ACK", ack, false },
        { AwaitedReply::deviceReplies, "GetDevice echo", getDeviceEcho, false },
        { AwaitedReply::commandList, "RetCommandList", commandList4, true },
        { AwaitedReply::commandList, "RetCommandList, 3 data bytes", commandList3, false },
        { AwaitedReply::commandList, "ACK", ack, false },
        { AwaitedReply::commandList, "RetDevice", retDevice, false },
        { AwaitedReply::firmwareAck, "ACK", ack, true },
        { AwaitedReply::firmwareAck, "ACK, 2 data bytes", ack2, false },
        { AwaitedReply::firmwareAck, "ACK, 4 data bytes", ack4, false },
        { AwaitedReply::firmwareAck, "RetCommandList", commandList4, false },
        { AwaitedReply::firmwareAck, "GetDevice echo", getDeviceEcho, false },
        { AwaitedReply::firmwareAck, "ACK naming the Reset", resetAck, false },
        { AwaitedReply::resetAck, "ACK naming the Reset", resetAck, true },
        { AwaitedReply::resetAck, "ACK naming a firmware frame", ack, false },
        { AwaitedReply::resetAck, "ACK, 2 data bytes", ack2, false },
        { AwaitedReply::resetAck, "RetDevice", retDevice, false },
        { AwaitedReply::resetAck, "RetCommandList", commandList4, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.awaited) + " / " + c.frameName);
        SessionRig rig;
        const auto pair = rig.addPortPairs (1);
        rig.search(); // opens the pair; a RetDevice answers its GetDevice's transaction ID
        // Read from the output side, where the request went out, and after the search that sent
        // it.
        const auto transactionId = rig.probe().ports().getPort (false, pair).lastTransactionId;

        auto probe = rig.probe();
        // Replaces the wait the search left behind. A minute is far longer than a case takes, so a
        // stopped timer below means the frame was taken, not that time ran out.
        probe.await (c.awaited, 60000);
        rig.backend.deliver (pair, Protocol::commandOf (c.frame) == Protocol::retDevice ? answering (c.frame, transactionId) : c.frame);
        rig.settle();

        const auto& devices = rig.session->getDevices();

        // More than one interface may answer a GetDevice, so a RetDevice that is taken leaves this
        // wait open, and the device list is what shows it.
        if (c.awaited == AwaitedReply::deviceReplies)
        {
            EXPECT_EQ (devices.size(), c.taken ? 1u : 0u);
            EXPECT_EQ (probe.awaited(), AwaitedReply::deviceReplies);
        }
        else if (c.awaited != AwaitedReply::nothing)
        {
            // These waits are for a single reply: taking it ends the wait and stops the timer
            // together.
            EXPECT_EQ (probe.awaited(), c.taken ? AwaitedReply::nothing : c.awaited);
            EXPECT_EQ (probe.isTimerRunning (InterfaceSession::replyTimer), ! c.taken)
                << "the wait goes on for a frame not taken";
        }

        // A command list is what makes the update available; a taken ACK or RetDevice must leave
        // it off.
        EXPECT_EQ (probe.updateEnabled(), c.taken && c.awaited == AwaitedReply::commandList);
        EXPECT_EQ (rig.listener.controls.available, c.taken && c.awaited == AwaitedReply::commandList);
        EXPECT_EQ (! devices.empty(), c.taken && c.awaited == AwaitedReply::deviceReplies);

        // An accepted Reset ACK raises no alert; status 5 of a firmware ACK
        // after no update raises none either (the update was not running).
        EXPECT_TRUE (rig.listener.failures.empty());
        // After a frame that was not taken, the timer still has most of its minute to run.
        probe.stopTimer (InterfaceSession::replyTimer);
    }
}

TEST (ReplyDispatch, anOverlongSysExAnOpenInputDroppedIsSaidWithItsPortAndTheRepliesAfterItAreTaken)
{
    SessionRig rig;
    rig.addInterface (6, 0x12345678, InterfaceEmulator::Mode::bootLoader);
    rig.searchAndSelect (0);
    // The session tells its inputs apart by this pointer. The port keeps ownership, and the search
    // before it is what opened the device.
    auto* input = rig.probe().ports().getPort (true, 0).inputDevice.get();
    ASSERT_NE (input, nullptr);

    rig.probe().overlongSysex (input);
    rig.probe().overlongSysex (nullptr); // an input the session does not know: nothing to say
    rig.settle();
    // Two calls but one name: the null input adds no entry.
    EXPECT_EQ (rig.listener.sysexesDropped, juce::StringArray { rig.probe().ports().getPort (true, 0).info.name });

    // What comes after it is read as before: Get Settings is answered.
    rig.session->requestCommandList();
    // With the timer stopped, a timeout cannot end the wait before the emulated interface's answer
    // is handled in settle.
    rig.probe().stopTimer (InterfaceSession::replyTimer);
    rig.settle();
    EXPECT_TRUE (rig.listener.controls.available);
}
