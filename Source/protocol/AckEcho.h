#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** What a unit's firmware ACKs echo of the frame they answer, learnt over
    one update, and whether an ACK can be the answer to the frame in flight.

    An ACK carries a transaction ID and names a command, and units differ in
    what they put there: some echo the frame's own, others send a constant
    (often 0), a counter of their own, or anything at all. Only an echo tells
    one frame's ACK from another's, so an echo is believed only once it is
    seen to follow the frames through a change of value: a unit whose ACKs
    carry 0 matches a first frame numbered 0 by coincidence, and a constant is
    not an echo. For a unit that does not echo, every ACK is taken for the
    frame in flight; what that cannot tell apart is left to the count of ACKs
    (UpdateRun confirms before it calls an update finished).

    A pure value, the engine's thread only.
*/
class AckEcho
{
public:
    enum class Verdict
    {
        answer, // it can be the answer to the frame in flight
        otherFrame, // it names another frame, by a field the unit was seen to echo
        ambiguous // it repeats the value the one ACK so far matched: the unit's constant, or that ACK again
    };

    /** A new update: nothing is known of the unit. */
    void reset() noexcept;

    /** What this ACK can be, for the frame sent, as far as this run's ACKs tell. */
    Verdict judge (const juce::MidiMessage& ack, const juce::MidiMessage& sentFrame) const noexcept;

    /** The ACK was taken as the answer to the frame sent: learnt from. */
    void learn (const juce::MidiMessage& ack, const juce::MidiMessage& sentFrame) noexcept;

    /** Whether the unit was seen to echo the transaction ID, or the command. */
    bool echoesTransactionId() const noexcept { return transactionId.state == State::echoed; }
    bool echoesCommand() const noexcept { return command.state == State::echoed; }

private:
    enum class State
    {
        unknown, // no ACK taken yet
        matchedOnce, // every ACK taken carried the frame's value, which has not changed yet
        echoed, // it carried the frame's value through a change: an echo
        notEchoed // an ACK taken carried another value
    };

    struct Field
    {
        State state = State::unknown;
        int matchedValue = 0; // while matchedOnce: the value matched

        Verdict judge (int fromAck, int fromFrame) const noexcept;
        void learn (int fromAck, int fromFrame) noexcept;
    };

    Field transactionId, command;
};
