// What a unit's ACKs echo of the frames they answer, learnt ACK by ACK, and
// which ACKs can therefore be the answer to the frame in flight.

#include "protocol/AckEcho.h"
#include "protocol/CommandFrame.h"

#include <gtest/gtest.h>

namespace
{
using Verdict = AckEcho::Verdict;

constexpr uint16_t frameCommand = 0x2040;

juce::MidiMessage frameNumbered (int transactionId, uint16_t command = frameCommand)
{
    const uint8_t data[] = { 1, 2, 3, 4 };
    return CommandFrameBuilder::buildCommandFrame ({ 6, 0x12345678, transactionId, command }, data, sizeof (data));
}

juce::MidiMessage ackCarrying (int transactionId, int acknowledgedCommand, uint8_t status = 0)
{
    const uint8_t data[] = { (uint8_t) ((acknowledgedCommand >> 7) & 0x7f), (uint8_t) (acknowledgedCommand & 0x7f), status };
    return CommandFrameBuilder::buildCommandFrame ({ 6, 0x12345678, transactionId, Protocol::ack }, data, sizeof (data));
}
} // namespace

TEST (AckEcho, theAckBytesItReadsAreTheFramesOwn)
{
    // A byte-exact ACK: transaction ID 0x0123 at bytes 12-13, acknowledged command 0x2040 in data bytes 0-1.
    const auto ack = ackCarrying (0x0123, 0x2040);
    const std::vector<uint8_t> expected { 0xf0, 0x00, 0x5f, 0x2e, 0x7e, 0x00, 0x06, 0x01, 0x11, 0x51, 0x2c,
                                          0x78, 0x02, 0x23, 0x00, 0x0f, 0x00, 0x03, 0x40, 0x40, 0x00 };
    ASSERT_GE (ack.getRawDataSize(), (int) expected.size());
    EXPECT_EQ (std::vector<uint8_t> (ack.getRawData(), ack.getRawData() + expected.size()), expected);

    AckEcho echo;
    EXPECT_EQ (echo.judge (ack, frameNumbered (0x0123)), Verdict::answer);
    echo.learn (ack, frameNumbered (0x0123));
    echo.learn (ackCarrying (0x0124, 0x2040), frameNumbered (0x0124));
    EXPECT_TRUE (echo.echoesTransactionId());
    EXPECT_EQ (echo.judge (ackCarrying (0x0124, 0x2040), frameNumbered (0x0125)), Verdict::otherFrame);
}

TEST (AckEcho, eachKindOfUnitIsJudgedByWhatItsEarlierAcksShowed)
{
    // Frames numbered 0, 1, 2, ... all of one command; each case answers the
    // first frames as the unit would, then offers one ACK for the next frame.
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, int>> answered; // transaction ID and command of the ACKs taken, for frames 0, 1, ...
        std::pair<int, int> offered; // the next ACK, for frame answered.size()
        Verdict verdict;
        bool echoesTransaction;
    };

    const int c = frameCommand;
    const Case cases[] = {
        { "nothing known: anything answers", {}, { 99, 7 }, Verdict::answer, false },
        { "echoes: its own frame's ACK", { { 0, c }, { 1, c } }, { 2, c }, Verdict::answer, true },
        { "echoes: the last frame's ACK again", { { 0, c }, { 1, c } }, { 1, c }, Verdict::otherFrame, true },
        { "echoes: a later frame's (another program ahead)", { { 0, c }, { 1, c } }, { 5, c }, Verdict::otherFrame, true },
        { "constant 0, its first frame 0: once is no echo", { { 0, 0 } }, { 0, 0 }, Verdict::ambiguous, false },
        { "constant 0 seen twice: no echo, taken", { { 0, 0 }, { 0, 0 } }, { 0, 0 }, Verdict::answer, false },
        { "constant 0x1234: never matched", { { 0x1234, c } }, { 0x1234, c }, Verdict::answer, false },
        { "random values: taken", { { 4000, 17 }, { 12, 3 } }, { 9000, 5 }, Verdict::answer, false },
        { "matched once, then a new value that is not the frame's", { { 0, c } }, { 77, c }, Verdict::answer, false },
        { "echoes the transaction, names no command", { { 0, 0 }, { 1, 0 } }, { 1, 0 }, Verdict::otherFrame, true },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        AckEcho echo;
        int frame = 0;

        for (const auto& [transaction, command] : k.answered)
        {
            const auto ack = ackCarrying (transaction, command);
            ASSERT_NE (echo.judge (ack, frameNumbered (frame)), Verdict::otherFrame);
            echo.learn (ack, frameNumbered (frame++));
        }

        EXPECT_EQ (echo.judge (ackCarrying (k.offered.first, k.offered.second), frameNumbered (frame)), k.verdict);
        EXPECT_EQ (echo.echoesTransactionId(), k.echoesTransaction);
    }
}

TEST (AckEcho, anEchoOfTheCommandIsBelievedOnlyThroughAChange)
{
    // A file whose first frame has a command of its own: the command is an
    // echo once the ACKs follow it to the next command.
    AckEcho echo;
    echo.learn (ackCarrying (0, 0x2041), frameNumbered (0, 0x2041));
    EXPECT_FALSE (echo.echoesCommand());
    echo.learn (ackCarrying (0, 0x2040), frameNumbered (0, 0x2040));
    EXPECT_TRUE (echo.echoesCommand());
    EXPECT_EQ (echo.judge (ackCarrying (0, 0x2041), frameNumbered (0, 0x2040)), Verdict::otherFrame);

    echo.reset();
    EXPECT_FALSE (echo.echoesCommand());
    EXPECT_EQ (echo.judge (ackCarrying (0, 0x2041), frameNumbered (0, 0x2040)), Verdict::answer);
}
