/*
 * Checks the requests an InterfaceLink builds and the Protocol functions that validate and decode
 * frames, byte for byte. A frame is F0, three manufacturer bytes and a message class, then product
 * ID, serial number, transaction ID, command, data length, data, checksum and F7. withHeader puts
 * the first five bytes in front, so the byte lists here start at the product ID. Tests that build
 * requests each make their own InterfaceLink, because the link counts transaction IDs from one
 * request to the next.
 */
#include "protocol/Transaction.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

namespace
{
// The empty address gives product 0 and serial 0, so two of these frames from one link differ in
// the transaction ID and the checksum.
juce::MidiMessage buildGetDevice (InterfaceLink& link)
{
    return link.request ({}, Protocol::getDevice, AwaitedReply::deviceReplies, 0).frame;
}

// Valid RetDevice from product 6, serial 0x12345678, boot loader, transaction 0x0123.
const std::vector<uint8_t> retDevice { 0x00, 0x06, 0x01, 0x11, 0x51, 0x2c, 0x78, 0x02, 0x23, 0x00,
                                       0x02, 0x00, 0x04, 0x00, 0x02, 0x00, 0x00, 0x46, 0xf7 };

// Valid ACK of Reset with status 0.
const std::vector<uint8_t> resetAck { 0x00, 0x06, 0x01, 0x11, 0x51, 0x2c, 0x78, 0x02, 0x23,
                                      0x00, 0x0f, 0x00, 0x03, 0x40, 0x10, 0x00, 0x6c, 0xf7 };
} // namespace

TEST (CommandFrame, theFirstGetDeviceIsTwentyBytesWithTransactionZero)
{
    InterfaceLink link;
    const auto frame = buildGetDevice (link);

    // The checksum brings the 7-bit sum from the product ID on to zero: 0x40 + 0x01 = 0x41, and
    // 0x80 - 0x41 = 0x3f.
    EXPECT_EQ (bytesOf (frame), withHeader ({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x01, 0, 0, 0x3f, 0xf7 }));
    EXPECT_EQ (frame.getTimeStamp(), 0.0);
    EXPECT_EQ (link.getNextTransactionId(), 1);
}

TEST (CommandFrame, theNextGetDeviceTakesTheNextTransactionIdAndItsChecksum)
{
    InterfaceLink link;
    buildGetDevice (link);
    const auto frame = buildGetDevice (link);

    EXPECT_EQ (bytesOf (frame), withHeader ({ 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x40, 0x01, 0, 0, 0x3e, 0xf7 }));
}

TEST (CommandFrame, aResetCarriesTargetSerialTransactionAndItsDataByteAndWhatAnswersIt)
{
    InterfaceLink link;
    // The ID goes out as two 7-bit bytes, high first: 0x0123 becomes 0x02 0x23.
    link.setNextTransactionId (0x0123);
    const auto bootLoader = (uint8_t) Protocol::ResetType::restartBootLoader;
    const auto reset = link.request ({ 6, 0x12345678 }, Protocol::reset, AwaitedReply::resetAck, 20000, &bootLoader, 1);

    // The serial's 32 bits fill five bytes, 4 bits and then four times 7: 0x12345678 becomes 01 11
    // 51 2c 78. The sum is 0x185, whose low seven bits are 5, so the checksum is 0x7b.
    EXPECT_EQ (bytesOf (reset.frame),
               withHeader ({ 0x00, 0x06, 0x01, 0x11, 0x51, 0x2c, 0x78, 0x02, 0x23, 0x40, 0x10, 0x00, 0x01, 0x02, 0x7b, 0xf7 }));

    // The answer it expects travels with it: nothing is left behind for the next request to change.
    EXPECT_EQ (reset.expects.awaited, AwaitedReply::resetAck);
    EXPECT_EQ (reset.expects.peer.productId, 6);
    EXPECT_EQ (reset.expects.peer.serialNumber, 0x12345678u);
    EXPECT_EQ (reset.expects.timeoutMs, 20000);

    const auto next = link.request ({}, Protocol::getDevice, AwaitedReply::deviceReplies, 0);
    EXPECT_EQ (Protocol::serialNumberOf (next.frame), 0u) << "the Reset's address did not stay for the next request";
    EXPECT_EQ (Protocol::transactionIdOf (next.frame), 0x0124);
}

TEST (CommandFrame, theCounterWrapsAfter3FFF)
{
    InterfaceLink link;
    // Two 7-bit bytes hold 14 bits, so 0x3fff is the last number before 0.
    link.setNextTransactionId (0x3fff);

    EXPECT_EQ (Protocol::transactionIdOf (buildGetDevice (link)), 0x3fff);
    EXPECT_EQ (Protocol::transactionIdOf (buildGetDevice (link)), 0);
}

TEST (CommandFrame, serialNumbersWithTheTopBitsSetSurviveTheRoundTrip)
{
    // 0xffffffff becomes 0f 7f 7f 7f 7f; a serial that lost its top four bits on the way would not
    // come back equal.
    for (uint32_t serial : { 0xffffffffu, 0x80000000u, 0xf0000001u, 0x0fffffffu, 0u })
    {
        InterfaceLink link;
        const auto frame = link.request ({ 0x3fff, serial }, Protocol::getCommandList, AwaitedReply::commandList, 500).frame;

        ASSERT_TRUE (Protocol::isValidFrame (frame)) << std::hex << serial;
        EXPECT_EQ (Protocol::serialNumberOf (frame), serial);
        EXPECT_EQ (Protocol::productIdOf (frame), 0x3fff);

        // Starts behind F0 and the header and stops before F7: a byte of 0x80 or more in between
        // would be a status byte and break the SysEx message.
        for (int i = 5; i < frame.getRawDataSize() - 1; ++i)
            EXPECT_LT (frame.getRawData()[i], 0x80) << "byte " << i << " of serial " << std::hex << serial;
    }
}

TEST (CommandFrame, moreDataThanTheBufferHoldsIsRefusedWithoutWriting)
{
    InterfaceLink link;
    std::vector<uint8_t> data (CommandFrameBuilder::maxDataLength + 1, 0x11);

    // A refused request still returns a message, which isValidFrame turns down; the counter stays
    // at 0, so the refusal leaves no gap in the numbers.
    const auto refused = link.request ({}, Protocol::reset, AwaitedReply::resetAck, 0, data.data(), (uint16_t) data.size()).frame;
    EXPECT_FALSE (Protocol::isValidFrame (refused));
    EXPECT_EQ (link.getNextTransactionId(), 0) << "no number taken";

    const auto largest = link.request ({}, Protocol::reset, AwaitedReply::resetAck, 0, data.data(), CommandFrameBuilder::maxDataLength).frame;
    EXPECT_EQ (largest.getRawDataSize(), CommandFrameBuilder::frameBufferSize);
    EXPECT_TRUE (Protocol::isValidFrame (largest));
}

TEST (CommandFrame, repliesFromTheInterfacesDecode)
{
    const auto frame = frameOf (retDevice);

    ASSERT_TRUE (Protocol::isValidFrame (frame));
    EXPECT_EQ (Protocol::commandName (frame), "RetDevice");
    EXPECT_EQ (Protocol::productIdOf (frame), 6);
    EXPECT_EQ (Protocol::serialNumberOf (frame), 0x12345678u);
    EXPECT_EQ (Protocol::transactionIdOf (frame), 0x0123);
    EXPECT_EQ (Protocol::dataLengthOf (frame), 4);
    EXPECT_EQ (Protocol::dataByteOf (frame, 1), 2);

    const auto ack = frameOf (resetAck);
    ASSERT_TRUE (Protocol::isValidFrame (ack));
    EXPECT_EQ (Protocol::commandName (ack), "ACK");
    // The ACK's first two data bytes name the command it answers: 0x40 0x10 is 0x40 * 128 + 0x10 =
    // 0x2010, Reset. The third is the status.
    EXPECT_EQ (Protocol::read14 (ack.getRawData() + Protocol::dataOffset), Protocol::reset);
    EXPECT_EQ (Protocol::dataByteOf (ack, 2), 0);
}

// A name needs only a readable command, validity needs the whole frame: one with a bad checksum is
// still called RetDevice.
TEST (CommandFrame, validityAndNameOfMalformedFrames)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool valid;
        const char* name;
    };

    // Takes the bytes by value, so good stays as it was for the next case; at() throws on an index
    // past the end.
    auto changed = [] (std::vector<uint8_t> bytes, size_t index, uint8_t value)
    {
        bytes.at (index) = value;
        return bytes;
    };

    const auto good = withHeader (retDevice); // 24 bytes, checksum 0x46 at 22

    // 0x0005 instead of 0x0002: the checksum moves from 0x46 to 0x43.
    const auto unknownCommand = changed (changed (good, 15, 0x05), 22, 0x43);

    // Length field 5 with 4 data bytes; the checksum still sums right.
    const auto lengthOff = changed (changed (good, 17, 0x05), 22, 0x45);

    const Case cases[] = {
        { "the valid RetDevice", good, true, "RetDevice" },
        { "19 bytes", std::vector<uint8_t> (good.begin(), good.begin() + 19), false, "unknown" },
        { "unknown command 0x0005", unknownCommand, false, "unknown" },
        { "checksum off by one", changed (good, 22, 0x47), false, "RetDevice" },
        { "length field off", lengthOff, false, "RetDevice" },
        { "missing F7", changed (good, 23, 0x7f), false, "RetDevice" },
        { "wrong message class", changed (good, 4, 0x7d), false, "RetDevice" },
        { "wrong manufacturer byte", changed (good, 2, (uint8_t) (Protocol::manufacturerId[1] + 1)), false, "RetDevice" },
        { "no F0", changed (good, 0, 0xf1), false, "RetDevice" },
    };

    for (auto& c : cases)
    {
        const auto m = messageOf (c.bytes);
        EXPECT_EQ (Protocol::isValidFrame (m), c.valid) << c.what;
        EXPECT_EQ (Protocol::commandName (m), c.name) << c.what;
    }
}

TEST (CommandFrame, everyRequestTheToolBuildsIsValidAndNamed)
{
    InterfaceLink link;
    const auto app = (uint8_t) Protocol::ResetType::restartApplication;

    EXPECT_EQ (Protocol::commandName (link.request ({}, Protocol::getDevice, AwaitedReply::deviceReplies, 0).frame), "GetDevice");
    EXPECT_EQ (Protocol::commandName (link.request ({}, Protocol::getCommandList, AwaitedReply::commandList, 0).frame),
               "GetCommandList");

    const auto reset = link.request ({}, Protocol::reset, AwaitedReply::resetAck, 0, &app, 1).frame;
    EXPECT_TRUE (Protocol::isValidFrame (reset));
    EXPECT_EQ (Protocol::commandName (reset), "Reset");
    EXPECT_EQ (Protocol::commandOf (reset), 0x2010);
}

TEST (CommandFrame, theChecksumHoldsForTheLongestFrameTheLengthFieldAllows)
{
    // 16,383 data bytes of 0x7f: far more than a byte-lane sum can hold at once.
    std::vector<uint8_t> rest { 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0f, 0x7f, 0x7f };
    // The length field 7f 7f says 0x3fff, the most that 14 bits hold, so the data alone sums to
    // 16383 * 127 = 2,080,641.
    rest.insert (rest.end(), 0x3fff, 0x7f);
    rest.push_back (Protocol::checksumOf (rest.data(), (int) rest.size()));
    rest.push_back (0xf7);
    auto frame = withHeader (rest);

    EXPECT_TRUE (Protocol::isValidFrame (messageOf (frame)));

    // The mask keeps the changed checksum a 7-bit byte, so the frame fails by its sum and not by a
    // stray status byte.
    frame[frame.size() - 2] = (uint8_t) ((frame[frame.size() - 2] + 1) & 0x7f);
    EXPECT_FALSE (Protocol::isValidFrame (messageOf (frame)));
}

TEST (CommandFrame, theModeByteOfRetDeviceUsesTheValuesOfReset)
{
    // The report byte is the reset type that leads into the mode, 1 or 2; 0, 3 and 0x7f give no
    // mode at all.
    const std::pair<uint8_t, std::optional<InterfaceMode>> cases[] = {
        { 1, InterfaceMode::application },
        { 2, InterfaceMode::bootLoader },
        { 0, std::nullopt },
        { 3, std::nullopt },
        { 0x7f, std::nullopt },
    };

    for (auto [byte, mode] : cases)
        EXPECT_EQ (Protocol::modeOfReportByte (byte), mode) << (int) byte;

    for (auto mode : { InterfaceMode::application, InterfaceMode::bootLoader })
    {
        EXPECT_EQ (Protocol::modeOfReportByte ((uint8_t) Protocol::resetInto (mode)), mode);
        EXPECT_EQ (Protocol::modeAfter (Protocol::resetInto (mode)), mode);
    }

    EXPECT_EQ ((int) Protocol::resetInto (InterfaceMode::bootLoader), 2);
    EXPECT_EQ ((int) Protocol::resetInto (InterfaceMode::application), 1);
}
