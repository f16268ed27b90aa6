#pragma once

#include "CommandFrame.h"

/** The one reply the tool waits for; a reply of any other kind is ignored. */
enum class AwaitedReply : uint8_t
{
    nothing = 0,
    deviceReplies = 1, // RetDevice, during the discovery window
    commandList = 2, // RetCommandList after Get Settings
    firmwareAck = 3, // the ACK of the firmware frame in flight
    resetAck = 5 // the ACK of a Reset
};

/** The one request in flight: which reply it awaits, from which interface,
    and how long that reply may take. Every wait of the tool begins and ends
    here, and here alone a received frame is judged to be the reply.

    A pure value: the session starts its timer from getTimeoutMs().
*/
class ReplyWait
{
public:
    /** The interface a request went to; 0 in a field stands for any, as in a frame's address. */
    struct Peer
    {
        int productId = 0;
        uint32_t serialNumber = 0;
    };

    /** What a request expects back: the reply's kind (its command, and for an
        ACK the command it must or must not name), from which interface, and
        how long it may take (0: no limit). Built with the request (Transaction).
    */
    struct Expectation
    {
        AwaitedReply awaited = AwaitedReply::nothing;
        Peer peer;
        int timeoutMs = 0;
    };

    /** A new request replaces whatever was awaited before. timeoutMs 0: no time-out. */
    void begin (AwaitedReply kind, Peer from, int timeoutMs) noexcept;
    void begin (const Expectation& expected) noexcept { begin (expected.awaited, expected.peer, expected.timeoutMs); }

    /** Nothing is awaited any more. */
    void end() noexcept;

    AwaitedReply getAwaited() const noexcept { return awaited; }
    bool isAwaiting (AwaitedReply kind) const noexcept { return awaited == kind; }
    const Peer& getPeer() const noexcept { return peer; }

    /** How long the reply may take, in milliseconds; 0 for no limit. */
    int getTimeoutMs() const noexcept { return timeoutMs; }

    /** True when a frame that passed isValidFrame is the awaited reply: the
        command and data length of its kind (RetCommandList with 4 or more
        data bytes; ACK with exactly 3, naming the Reset for a Reset's and
        not naming it for a firmware frame's), from the interface asked. During
        discovery every valid frame is handed on: discovery pairs the replies
        with its requests itself.

        "From the interface asked": the product ID and serial number in the
        reply's header are the interface's own, or 0. Two interfaces behind
        one port hear each other's requests; this is how one's ACK is told
        from the other's.
    */
    bool accepts (const juce::MidiMessage& frame) const noexcept;

private:
    AwaitedReply awaited = AwaitedReply::nothing;
    Peer peer;
    int timeoutMs = 0;
};
