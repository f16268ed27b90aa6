#pragma once

#include "ReplyWait.h"

/** One request of the tool and what answers it, built together: nothing
    about the request is left in any state for the answer to be judged by.
*/
struct Transaction
{
    juce::MidiMessage frame;
    ReplyWait::Expectation expects;
};

/** Numbers the tool's requests: each takes the next 14-bit transaction ID,
    but a search's GetDevice frames, which draw theirs (session/Discovery.cpp).
*/
class InterfaceLink
{
public:
    /** A request (command, without the request flag; the data) to this
        interface (0 in a field: any), expecting this reply within timeoutMs
        (0: no limit). Data too long for a frame gives a message that is no
        frame, and no number is used.
    */
    Transaction request (ReplyWait::Peer to, uint16_t command, AwaitedReply awaited, int timeoutMs,
                         const uint8_t* data = nullptr, uint16_t length = 0);

    /** The transaction ID the next request takes. */
    int getNextTransactionId() const noexcept { return nextTransactionId; }

    /** Where numbering goes on from (each program starts at a random one). */
    void setNextTransactionId (int id) noexcept { nextTransactionId = id & 0x3fff; }

private:
    int nextTransactionId = 0;
};
