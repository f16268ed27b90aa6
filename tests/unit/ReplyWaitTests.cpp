// The one awaited reply: which frames it takes, from whom.

#include "protocol/ReplyWait.h"

#include <gtest/gtest.h>

namespace
{
// The third header field is 0 in every frame built here, so the cases differ only in product,
// serial, command and data.
juce::MidiMessage replyFrom (int productId, uint32_t serial, int command, std::vector<uint8_t> data)
{
    return CommandFrameBuilder::buildCommandFrame ({ (uint16_t) productId, serial, 0, (uint16_t) command }, data.data(),
                                                   (uint16_t) data.size());
}
} // namespace

TEST (ReplyWait, aReplyIsTakenOnlyForItsKindAndFromTheInterfaceAsked)
{
    // The interface that is asked in every case below; a frame's sender is judged against this
    // pair.
    const ReplyWait::Peer harlune { 6, 0x12345678 };

    struct Case
    {
        const char* what;
        AwaitedReply awaited;
        juce::MidiMessage frame;
        bool taken;
    };

    // An ACK may leave its sender open with serial 0, or with product and serial both 0, but a
    // nonzero value that differs from the peer's is refused. Length counts too: an ACK with 2 data
    // bytes and a command list with 3 are refused, while 3 and 4 are enough. During discovery the
    // peer does not matter, so a RetDevice from product 9, serial 9 is taken although product 6
    // was named.
    const Case cases[] = {
        { "an ACK from the interface", AwaitedReply::firmwareAck, replyFrom (6, 0x12345678, Protocol::ack, { 0x40, 0x40, 0 }), true },
        { "an ACK with serial 0", AwaitedReply::firmwareAck, replyFrom (6, 0, Protocol::ack, { 0x40, 0x40, 0 }), true },
        { "an ACK with product 0 and serial 0", AwaitedReply::resetAck, replyFrom (0, 0, Protocol::ack, { 0x40, 0x10, 0 }), true },
        { "an ACK from another serial", AwaitedReply::firmwareAck, replyFrom (6, 0x12345679, Protocol::ack, { 0x40, 0x40, 0 }), false },
        { "an ACK from another product", AwaitedReply::resetAck, replyFrom (13, 0x12345678, Protocol::ack, { 0x40, 0x10, 0 }), false },
        { "an ACK of 2 data bytes", AwaitedReply::firmwareAck, replyFrom (6, 0x12345678, Protocol::ack, { 0x40, 0x40 }), false },
        { "a command list while an ACK is awaited", AwaitedReply::firmwareAck,
          replyFrom (6, 0x12345678, Protocol::retCommandList, { 1, 2, 3, 4 }), false },
        { "the command list", AwaitedReply::commandList, replyFrom (6, 0x12345678, Protocol::retCommandList, { 1, 2, 3, 4 }), true },
        { "another's command list", AwaitedReply::commandList, replyFrom (6, 7, Protocol::retCommandList, { 1, 2, 3, 4 }), false },
        { "a command list of 3 bytes", AwaitedReply::commandList, replyFrom (6, 0x12345678, Protocol::retCommandList, { 1, 2, 3 }), false },
        { "any RetDevice during discovery", AwaitedReply::deviceReplies, replyFrom (9, 9, Protocol::retDevice, { 0, 2, 0, 0 }), true },
        { "anything while nothing is awaited", AwaitedReply::nothing, replyFrom (6, 0x12345678, Protocol::ack, { 0x40, 0x40, 0 }), false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new wait for each case, so that no earlier begin can influence the result.
        ReplyWait wait;
        wait.begin (c.awaited, harlune, 1000);
        EXPECT_EQ (wait.accepts (c.frame), c.taken);
    }
}

TEST (ReplyWait, aRequestToAnyInterfaceTakesTheReplyOfAny)
{
    ReplyWait wait;
    // The empty peer matches any sender: product 13 is taken here, whereas the test above refuses
    // it when product 6 was asked.
    wait.begin (AwaitedReply::resetAck, {}, 20000);
    EXPECT_TRUE (wait.accepts (replyFrom (13, 99, Protocol::ack, { 0x40, 0x10, 0 })));
    // Accepting a frame does not end the wait; the kind and the timeout stay until end is called.
    EXPECT_EQ (wait.getTimeoutMs(), 20000);

    wait.end();
    EXPECT_EQ (wait.getAwaited(), AwaitedReply::nothing);
    EXPECT_EQ (wait.getTimeoutMs(), 0);
    // The same frame that was taken above is refused once the wait has ended.
    EXPECT_FALSE (wait.accepts (replyFrom (13, 99, Protocol::ack, { 0x40, 0x10, 0 })));
}
