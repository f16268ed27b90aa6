/*
 * Checks which incoming frame ends which wait. For each table row a fresh Rig is put into one
 * awaited state and given one frame, and then the device list, the awaited reply, the reply timer,
 * the update group and the stored ACK status show whether it was taken. Both the command and the
 * number of data bytes must fit the wait. No emulator is added, so the frame delivered by hand is
 * the only input.
 */
#include "support/Bytes.h"
#include "support/Rig.h"

#include <gtest/gtest.h>

namespace
{
// Builds a reply by hand with the request flag cleared. The GetDevice echo in the table comes from
// buildRequest instead, to stand for a request that comes back.
juce::MidiMessage reply (int command, std::vector<uint8_t> data, int transactionId = 0)
{
    CommandFrameBuilder b;
    b.targetProductId = 6;
    b.targetSerialNumber = 0x12345678;
    b.transactionCounter = transactionId;
    b.commandCode = (uint16_t) command;
    b.requestFlag = 0;
    return b.buildCommandFrame (data.data(), (uint16_t) data.size());
}
} // namespace

TEST (ReplyDispatch, eachAwaitedReplyTakesOnlyItsOwnFrame)
{
    const auto retDevice = reply (Protocol::retDevice, { 0, 2, 0, 0 });
    const auto retDevice5 = reply (Protocol::retDevice, { 0, 2, 0, 0, 0 });
    const auto commandList4 = reply (Protocol::retCommandList, { 1, 2, 3, 4 });
    const auto commandList3 = reply (Protocol::retCommandList, { 1, 2, 3 });
    const auto ack = reply (Protocol::ack, { 0x40, 0x10, 0x05 });
    const auto ack2 = reply (Protocol::ack, { 0x40, 0x10 });
    const auto ack4 = reply (Protocol::ack, { 0x40, 0x10, 0x00, 0x00 });
    InterfaceLink link;
    const auto getDeviceEcho = link.buildRequest (Protocol::getDevice);

    struct Case
    {
        uint8_t awaited;
        const char* frameName;
        juce::MidiMessage frame;
        bool taken;
    };

    // An awaited value of 0 means no wait, so its four frames are refused. The odd lengths are
    // near misses: 5 or 3 data bytes where 4 fit, and 2 or 4 where an ACK has 3.
    const Case cases[] = {
        { 0, "RetDevice", retDevice, false },
        { 0, "RetCommandList", commandList4, false },
        { 0, "ACK", ack, false },
        { 0, "GetDevice echo", getDeviceEcho, false },
        { 1, "RetDevice", retDevice, true },
        { 1, "RetDevice, 5 data bytes", retDevice5, false },
        { 1, "ACK", ack, false },
        { 1, "GetDevice echo", getDeviceEcho, false },
        { 2, "RetCommandList", commandList4, true },
        { 2, "RetCommandList, 3 data bytes", commandList3, false },
        { 2, "ACK", ack, false },
        { 2, "RetDevice", retDevice, false },
        { 3, "ACK", ack, true },
        { 3, "ACK, 2 data bytes", ack2, false },
        { 3, "ACK, 4 data bytes", ack4, false },
        { 3, "RetCommandList", commandList4, false },
        { 3, "GetDevice echo", getDeviceEcho, false },
        { 5, "ACK", ack, true },
        { 5, "ACK, 2 data bytes", ack2, false },
        { 5, "RetDevice", retDevice, false },
        { 5, "RetCommandList", commandList4, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.awaited) + " / " + c.frameName);
        Rig rig;
        const auto pair = rig.addPortPairs (1);
        rig.click (rig.main->searchButton); // opens the pair; GetDevice carries transaction 0
        // Keeps the discovery timer from acting on the state that the case sets up next.
        rig.main->stopTimer (MainComponent::discoveryTimer);

        auto& m = *rig.main;
        m.interfaceLink.awaitedReply = c.awaited;
        // Far longer than a case takes, so a stopped timer below means the frame was taken, not
        // that time ran out.
        m.startReplyTimeout (60000);
        rig.backend.deliver (pair, c.frame);
        rig.settle();

        // A device reply adds a row but leaves the wait open, since further interfaces may still
        // answer.
        if (c.awaited == InterfaceLink::deviceReplies)
        {
            EXPECT_EQ (m.deviceList.size(), c.taken ? 1 : 0);
            EXPECT_EQ (m.interfaceLink.awaitedReply, 1);
        }
        else if (c.awaited != 0)
        {
            EXPECT_EQ (m.interfaceLink.awaitedReply, c.taken ? 0 : c.awaited);
            EXPECT_EQ (m.isTimerRunning (MainComponent::replyTimer), ! c.taken) << "the wait goes on for a frame not taken";
        }

        EXPECT_EQ (m.updateEnabled, c.taken && c.awaited == InterfaceLink::commandList);
        // The ACK carries status 5. It is stored only when a firmware ACK was awaited; an accepted
        // Reset ACK leaves the 0.
        EXPECT_EQ (m.interfaceLink.lastAckStatus, c.taken && c.awaited == InterfaceLink::firmwareAck ? 5 : 0);
        EXPECT_EQ (m.deviceList.size() > 0, c.taken && c.awaited == InterfaceLink::deviceReplies);

        // An accepted Reset ACK raises no alert; status 5 of a firmware ACK
        // after no update raises none either (the update was not running).
        EXPECT_TRUE (rig.dialogs.alerts.empty());
        m.stopReplyTimeout();
    }
}
