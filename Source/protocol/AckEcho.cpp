#include "AckEcho.h"

#include "CommandFrame.h"

namespace
{
int acknowledgedCommandOf (const juce::MidiMessage& ack) noexcept
{
    return Protocol::read14 (ack.getRawData() + Protocol::dataOffset);
}
} // namespace

void AckEcho::reset() noexcept
{
    transactionId = {};
    command = {};
}

AckEcho::Verdict AckEcho::Field::judge (int fromAck, int fromFrame) const noexcept
{
    switch (state)
    {
        case State::echoed: return fromAck == fromFrame ? Verdict::answer : Verdict::otherFrame;

        // The frame's value moved on and the ACK kept the one matched: a
        // constant of the unit's, or the earlier ACK delivered again.
        case State::matchedOnce:
            return fromAck != fromFrame && fromAck == matchedValue ? Verdict::ambiguous : Verdict::answer;

        case State::unknown:
        case State::notEchoed: break;
    }

    return Verdict::answer;
}

void AckEcho::Field::learn (int fromAck, int fromFrame) noexcept
{
    switch (state)
    {
        case State::unknown:
            state = fromAck == fromFrame ? State::matchedOnce : State::notEchoed;
            matchedValue = fromFrame;
            break;

        case State::matchedOnce:
            if (fromAck != fromFrame)
                state = State::notEchoed;
            else if (fromFrame != matchedValue)
                state = State::echoed;
            break;

        case State::echoed:
        case State::notEchoed: break;
    }
}

AckEcho::Verdict AckEcho::judge (const juce::MidiMessage& ack, const juce::MidiMessage& sentFrame) const noexcept
{
    const auto byTransaction = transactionId.judge (Protocol::transactionIdOf (ack), Protocol::transactionIdOf (sentFrame));
    const auto byCommand = command.judge (acknowledgedCommandOf (ack), Protocol::commandOf (sentFrame));

    if (byTransaction == Verdict::otherFrame || byCommand == Verdict::otherFrame)
        return Verdict::otherFrame;

    if (byTransaction == Verdict::ambiguous || byCommand == Verdict::ambiguous)
        return Verdict::ambiguous;

    return Verdict::answer;
}

void AckEcho::learn (const juce::MidiMessage& ack, const juce::MidiMessage& sentFrame) noexcept
{
    transactionId.learn (Protocol::transactionIdOf (ack), Protocol::transactionIdOf (sentFrame));
    command.learn (acknowledgedCommandOf (ack), Protocol::commandOf (sentFrame));
}
