/*
 * Builds an addressed request frame together with the reply it expects, numbering successive
 * requests from a 14-bit counter.
 */
#include "Transaction.h"

Transaction InterfaceLink::request (ReplyWait::Peer to, uint16_t command, AwaitedReply awaited, int timeoutMs,
                                    const uint8_t* data, uint16_t length)
{
    const FrameHeader header { (uint16_t) (to.productId & 0x3fff), to.serialNumber, nextTransactionId,
                               (uint16_t) ((command & ~Protocol::requestFlag) | Protocol::requestFlag) };
    auto frame = CommandFrameBuilder::buildCommandFrame (header, data, length);

    // The ID advances only for a well-formed frame, and wraps from 0x3fff to 0.
    if (Protocol::isWellFormedFrame (frame.getRawData(), frame.getRawDataSize()))
        nextTransactionId = (nextTransactionId + 1) & 0x3fff;

    return { std::move (frame), { awaited, to, timeoutMs } };
}
