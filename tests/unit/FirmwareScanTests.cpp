#include "firmware/FirmwareScan.h"
#include "support/FirmwareFiles.h"

#include <gtest/gtest.h>

namespace
{
FirmwareImage scanOf (const juce::MemoryBlock& file, uint16_t target)
{
    juce::MemoryInputStream stream (file, false);
    FirmwareImage image;
    FirmwareScan::scan (stream, target, image);
    return image;
}

FirmwareImage scanOf (const std::vector<std::vector<uint8_t>>& events, uint16_t target)
{
    return scanOf (FirmwareFiles::midiFile (events), target);
}

// The Reset frame to product 6, serial 0x12345678, transaction 0x0123: 21 bytes.
const auto resetFrame =
    withHeader ({ 0x00, 0x06, 0x01, 0x11, 0x51, 0x2c, 0x78, 0x02, 0x23, 0x40, 0x10, 0x00, 0x01, 0x02, 0x7b, 0xf7 });

/** Delivers a few bytes per read and fails after a given count. */
class TrickleStream final : public juce::InputStream
{
public:
    TrickleStream (const juce::MemoryBlock& b, int chunk, int failAfter)
        : data (b),
          chunkSize (chunk),
          limit (failAfter)
    {
    }

    juce::int64 getTotalLength() override { return (juce::int64) data.getSize(); }
    bool isExhausted() override { return position >= (int) data.getSize(); }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64) override { return false; }

    int read (void* dest, int wanted) override
    {
        const auto n = juce::jmin (wanted, chunkSize, (int) data.getSize() - position, limit - position);

        if (n <= 0)
            return 0;

        memcpy (dest, static_cast<const char*> (data.getData()) + position, (size_t) n);
        position += n;
        return n;
    }

private:
    const juce::MemoryBlock& data;
    int chunkSize, limit, position = 0;
};
} // namespace

TEST (FirmwareScan, theTwentyTwoByteEventYieldsTheFrameOnlyForItsProduct)
{
    const auto event = FirmwareFiles::sysexEvent (resetFrame);
    ASSERT_EQ (event.size(), 22u);
    ASSERT_EQ (event[1], 0x14);

    const auto forSix = scanOf ({ event }, 6);
    ASSERT_EQ (forSix.size(), 1);
    EXPECT_EQ (bytesOf (forSix[0]), resetFrame);
    EXPECT_EQ (forSix[0].getTimeStamp(), 0.0);

    EXPECT_EQ (scanOf ({ event }, 7).size(), 0);
    EXPECT_EQ (scanOf ({ event }, 0).size(), 0);
}

TEST (FirmwareScan, theLengthByteMustCoverTheEvent)
{
    const std::pair<int, int> cases[] = { { 0x14, 1 }, { 0x13, 0 }, { 0x7f, 1 }, { 0x00, 0 }, { 0x01, 0 } };

    for (auto [lengthByte, accepted] : cases)
        EXPECT_EQ (scanOf ({ FirmwareFiles::sysexEvent (resetFrame, lengthByte) }, 6).size(), accepted) << lengthByte;
}

TEST (FirmwareScan, onlyTheTargetsFramesAreKeptInFileOrder)
{
    std::vector<std::vector<uint8_t>> events;

    for (int i = 0; i < 6; ++i)
        events.push_back (FirmwareFiles::sysexEvent (FirmwareFiles::frame (i % 2 == 0 ? 6 : 9, i)));

    const auto image = scanOf (events, 6);
    ASSERT_EQ (image.size(), 3);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (bytesOf (image[i]), FirmwareFiles::frame (6, i * 2));
}

TEST (FirmwareScan, damagedFramesAreSkippedAndTheRestKept)
{
    auto damaged = [] (size_t index, int delta)
    {
        auto f = FirmwareFiles::frame (6, 99);
        f[index] = (uint8_t) (f[index] + delta);
        return FirmwareFiles::sysexEvent (f);
    };

    const auto size = FirmwareFiles::frame (6, 0).size();
    const std::vector<std::vector<uint8_t>> events = {
        FirmwareFiles::sysexEvent (FirmwareFiles::frame (6, 0)),
        damaged (size - 2, 1), // checksum
        damaged (17, 1), // length field
        damaged (4, 1), // message class
        damaged (1, 1), // manufacturer ID
        FirmwareFiles::sysexEvent (FirmwareFiles::frame (6, 1)),
    };

    const auto image = scanOf (events, 6);
    ASSERT_EQ (image.size(), 2);
    EXPECT_EQ (bytesOf (image[1]), FirmwareFiles::frame (6, 1));
}

TEST (FirmwareScan, aTwoByteSysexLengthIsNeverAccepted)
{
    // A frame of 130 bytes: the SMF writes its length, 129, in two bytes.
    const auto big = FirmwareFiles::frame (6, 0, 110);
    std::vector<uint8_t> event { 0xf0, 0x81, 0x01 };
    event.insert (event.end(), big.begin() + 1, big.end());

    EXPECT_EQ (scanOf ({ event }, 6).size(), 0);

    // The largest frame a one-byte length allows is accepted.
    EXPECT_EQ (scanOf ({ FirmwareFiles::sysexEvent (FirmwareFiles::frame (6, 0, 108)) }, 6).size(), 1);
}

TEST (FirmwareScan, candidatesRestartOnF0AndEndAtTheLimit)
{
    const auto good = FirmwareFiles::sysexEvent (FirmwareFiles::frame (6, 5));

    // An F0 inside a candidate drops it and starts again.
    std::vector<uint8_t> interrupted { 0xf0, 0x14, 0x00, 0x5f, 0x11 };
    interrupted.insert (interrupted.end(), good.begin(), good.end());
    EXPECT_EQ (scanOf ({ interrupted }, 6).size(), 1);

    // A stray F7 with nothing open is ignored.
    std::vector<uint8_t> stray { 0xf7, 0xf7 };
    stray.insert (stray.end(), good.begin(), good.end());
    EXPECT_EQ (scanOf ({ stray }, 6).size(), 1);

    // 319 bytes after F0 without F7 reach the 320-byte limit: the candidate and every
    // byte up to the next F0 are dropped, the F7 that follows included.
    std::vector<uint8_t> overlong { 0xf0 };
    overlong.insert (overlong.end(), 319, 0x01);
    overlong.insert (overlong.end(), good.begin() + 1, good.end());
    overlong.insert (overlong.end(), good.begin(), good.end());
    EXPECT_EQ (scanOf ({ overlong }, 6).size(), 1);
}

TEST (FirmwareScan, aThousandFramesAreNotEnoughAndOneMoreIs)
{
    EXPECT_FALSE (FirmwareScan::isUsable (scanOf (FirmwareFiles::image (6, 1000), 6)));
    EXPECT_TRUE (FirmwareScan::isUsable (scanOf (FirmwareFiles::image (6, 1001), 6)));
    EXPECT_EQ (scanOf (FirmwareFiles::image (6, 1001), 7).size(), 0);
}

TEST (FirmwareScan, readingInSmallPiecesGivesTheSameImage)
{
    const auto file = FirmwareFiles::image (6, 40);
    const auto whole = scanOf (file, 6);

    for (int chunk : { 1, 3, 22, 4096 })
    {
        TrickleStream stream (file, chunk, (int) file.getSize());
        FirmwareImage image;
        FirmwareScan::scan (stream, 6, image);

        ASSERT_EQ (image.size(), whole.size()) << chunk;
        for (int i = 0; i < image.size(); ++i)
            EXPECT_EQ (bytesOf (image[i]), bytesOf (whole[i]));
    }
}

TEST (FirmwareScan, behavesExactlyAsAByteByByteScan)
{
    // The rules, one byte at a time, as the reference.
    auto reference = [] (const std::vector<uint8_t>& bytes, uint16_t target)
    {
        uint8_t buffer[FirmwareScan::candidateLimit] {};
        uint16_t count = 0;
        bool collecting = false;
        FirmwareImage image;

        for (auto b : bytes)
        {
            if (b == 0xf0)
            {
                buffer[0] = b;
                count = 1;
                collecting = true;
            }
            else if (b == 0xf7)
            {
                if (collecting)
                {
                    buffer[count++] = b;
                    collecting = false;
                    if (FirmwareScan::checkFirmwareFrame (buffer, count, target))
                        image.add (juce::MidiMessage (buffer, count - 1, 0.0));
                }
            }
            else if (collecting)
            {
                buffer[count++] = b;
            }

            if (count >= FirmwareScan::candidateLimit)
                collecting = false;
        }

        return image;
    };

    juce::Random random (20261216);
    int accepted = 0;

    for (int round = 0; round < 400; ++round)
    {
        std::vector<uint8_t> bytes;

        while (bytes.size() < 3000)
        {
            switch (random.nextInt (6))
            {
                case 0:
                case 1:
                {
                    const auto e = FirmwareFiles::sysexEvent (
                        FirmwareFiles::frame (random.nextBool() ? 6 : 7, random.nextInt (50), random.nextInt (109)));
                    bytes.insert (bytes.end(), e.begin(), e.end());
                    break;
                }
                case 2: // noise, with status bytes among it
                    for (int i = random.nextInt (40); --i >= 0;)
                        bytes.push_back ((uint8_t) (random.nextInt (3) == 0 ? 0xf0 + random.nextInt (16) : random.nextInt (256)));
                    break;
                case 3: // a long run with no F7: the candidate reaches the limit
                    bytes.push_back (0xf0);
                    for (int i = 300 + random.nextInt (40); --i >= 0;)
                        bytes.push_back ((uint8_t) random.nextInt (128));
                    break;
                case 4: // a frame cut short by a new F0
                {
                    auto e = FirmwareFiles::sysexEvent (FirmwareFiles::frame (6, 1));
                    e.resize ((size_t) random.nextInt ((int) e.size() - 1) + 1);
                    bytes.insert (bytes.end(), e.begin(), e.end());
                    break;
                }
                default: bytes.push_back (0xf7); break;
            }
        }

        const auto expected = reference (bytes, 6);
        accepted += expected.size();
        const juce::MemoryBlock file (bytes.data(), bytes.size());
        TrickleStream stream (file, 1 + random.nextInt (700), (int) file.getSize());
        FirmwareImage image;
        FirmwareScan::scan (stream, 6, image);

        ASSERT_EQ (image.size(), expected.size()) << "round " << round;
        for (int i = 0; i < image.size(); ++i)
            ASSERT_EQ (bytesOf (image[i]), bytesOf (expected[i])) << "round " << round << ", frame " << i;
    }

    EXPECT_GT (accepted, 2000) << "the soup must hold frames to find";
}

TEST (FirmwareScan, aReadErrorEndsTheScanWithWhatWasAccepted)
{
    const auto file = FirmwareFiles::image (6, 40);
    const auto eventSize = (int) FirmwareFiles::sysexEvent (FirmwareFiles::frame (6, 0)).size() + 2;
    const auto header = 22 + 7;

    TrickleStream stream (file, 7, header + eventSize * 10 + 5);
    FirmwareImage image;
    FirmwareScan::scan (stream, 6, image);

    EXPECT_EQ (image.size(), 10);
}
