#include "ReplyWait.h"

void ReplyWait::begin (AwaitedReply kind, Peer from, int timeout) noexcept
{
    awaited = kind;
    peer = from;
    timeoutMs = juce::jmax (0, timeout);
}

void ReplyWait::end() noexcept
{
    awaited = AwaitedReply::nothing;
    peer = {};
    timeoutMs = 0;
}

bool ReplyWait::accepts (const juce::MidiMessage& frame) const noexcept
{
    const auto command = Protocol::commandOf (frame);
    const auto dataLength = Protocol::dataLengthOf (frame);

    auto fromPeer = [&]
    {
        const auto productId = Protocol::productIdOf (frame);
        const auto serialNumber = Protocol::serialNumberOf (frame);
        return (productId == peer.productId || productId == 0 || peer.productId == 0)
               && (serialNumber == peer.serialNumber || serialNumber == 0 || peer.serialNumber == 0);
    };

    const bool isAck = command == Protocol::ack && dataLength == 3;
    const auto acknowledged = isAck ? Protocol::read14 (frame.getRawData() + Protocol::dataOffset) : -1;

    switch (awaited)
    {
        case AwaitedReply::deviceReplies: return true;
        case AwaitedReply::commandList: return command == Protocol::retCommandList && dataLength >= 4 && fromPeer();

        // A Reset's ACK names the Reset; any other is another request's (a
        // stopped frame's, or another program's), and the wait goes on.
        case AwaitedReply::resetAck: return isAck && acknowledged == Protocol::reset && fromPeer();

        // Interfaces need not name the frame's command in its ACK, but one
        // naming the Reset is never a frame's.
        case AwaitedReply::firmwareAck: return isAck && acknowledged != Protocol::reset && fromPeer();
        case AwaitedReply::nothing: break;
    }

    return false;
}
