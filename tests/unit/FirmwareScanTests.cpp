#include "firmware/FirmwareScan.h"
#include "support/FirmwareFiles.h"
#include "support/ReferenceScan.h"

#include <gtest/gtest.h>

namespace
{
struct Scanned
{
    FirmwareImage image;
    FirmwareScan::Result result;
};

Scanned scanWithResult (const juce::MemoryBlock& file, uint16_t target)
{
    juce::MemoryInputStream stream (file, false);
    Scanned s;
    s.result = FirmwareScan::scan (stream, target, s.image);
    return s;
}

FirmwareImage scanOf (const juce::MemoryBlock& file, uint16_t target)
{
    return scanWithResult (file, target).image;
}

FirmwareImage scanOf (const std::vector<std::vector<uint8_t>>& events, uint16_t target)
{
    return scanOf (FirmwareFiles::midiFile (events), target);
}

// The Reset frame to product 6, serial 0x12345678, transaction 0x0123: 21 bytes.
const auto resetFrame =
    withHeader ({ 0x00, 0x06, 0x01, 0x11, 0x51, 0x2c, 0x78, 0x02, 0x23, 0x40, 0x10, 0x00, 0x01, 0x02, 0x7b, 0xf7 });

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
    // Too small a length leaves the frame broken: it is the target's, so damaged.
    const std::pair<int, int> cases[] = { { 0x14, 1 }, { 0x13, 0 }, { 0x7f, 1 }, { 0x00, 0 }, { 0x01, 0 } };

    for (auto [lengthByte, accepted] : cases)
    {
        const auto s = scanWithResult (FirmwareFiles::midiFile ({ FirmwareFiles::sysexEvent (resetFrame, lengthByte) }), 6);
        EXPECT_EQ (s.image.size(), accepted) << lengthByte;
        EXPECT_EQ (s.result.damagedFrames, 1 - accepted) << lengthByte;
    }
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

TEST (FirmwareScan, aBrokenFrameForTheTargetIsDamagedAndOneWithoutItsHeaderIsSkipped)
{
    const auto size = FirmwareFiles::frame (6, 0).size();

    struct Case
    {
        const char* what;
        size_t index;
        int delta;
        int target;
        bool damaged;
    };

    const Case cases[] = {
        { "checksum", size - 2, 1, 6, true },
        { "length field", 17, 1, 6, true },
        { "a data byte", 20, 1, 6, true },
        { "message class", 4, 1, 6, false },
        { "manufacturer ID", 1, 1, 6, false },
        { "product ID", 6, 1, 6, false }, // now another product's frame
        { "checksum of another product's frame", size - 2, 1, 9, false },
    };

    for (auto& c : cases)
    {
        auto broken = FirmwareFiles::frame (c.target, 99);
        broken[c.index] = (uint8_t) (broken[c.index] + c.delta);

        const auto s = scanWithResult (FirmwareFiles::midiFile ({ FirmwareFiles::sysexEvent (FirmwareFiles::frame (6, 0)),
                                                                  FirmwareFiles::sysexEvent (broken),
                                                                  FirmwareFiles::sysexEvent (FirmwareFiles::frame (6, 1)) }),
                                       6);

        ASSERT_EQ (s.image.size(), 2) << c.what;
        EXPECT_EQ (bytesOf (s.image[1]), FirmwareFiles::frame (6, 1)) << c.what;
        EXPECT_EQ (s.result.damagedFrames, c.damaged ? 1 : 0) << c.what;
        EXPECT_FALSE (s.result.truncated) << c.what;
    }
}

TEST (FirmwareScan, aTargetFrameCutShortIsDamagedWhereverItEnds)
{
    const auto good = FirmwareFiles::sysexEvent (FirmwareFiles::frame (6, 1));
    const auto other = FirmwareFiles::sysexEvent (FirmwareFiles::frame (9, 1));

    // Without its F7 the frame runs into the next event's F0.
    auto noEnd = FirmwareFiles::sysexEvent (FirmwareFiles::frame (6, 0));
    noEnd.pop_back();
    EXPECT_EQ (scanWithResult (FirmwareFiles::midiFile ({ noEnd, good }), 6).result.damagedFrames, 1);

    // The same for another product is only skipped.
    auto otherNoEnd = other;
    otherNoEnd.pop_back();
    EXPECT_EQ (scanWithResult (FirmwareFiles::midiFile ({ otherNoEnd, good }), 6).result.damagedFrames, 0);

    // Open at the end of the bytes (no SMF around them).
    std::vector<uint8_t> tail (good.begin(), good.begin() + 12);
    EXPECT_EQ (scanWithResult ({ tail.data(), tail.size() }, 6).result.damagedFrames, 1);

    // Reaching the 320-byte limit: a target header followed by 7-bit bytes and no F7.
    std::vector<uint8_t> endless (good.begin(), good.begin() + 10);
    endless.insert (endless.end(), 400, 0x01);
    endless.insert (endless.end(), good.begin(), good.end());
    const auto s = scanWithResult ({ endless.data(), endless.size() }, 6);
    EXPECT_EQ (s.result.damagedFrames, 1);
    EXPECT_EQ (s.image.size(), 1);
}

TEST (FirmwareScan, aFileCutShortOfItsChunksIsTruncated)
{
    const auto whole = FirmwareFiles::image (6, 30);
    const auto eventSize = FirmwareFiles::sysexEvent (FirmwareFiles::frame (6, 0)).size() + 2; // with its delta time
    const size_t headerAndTempo = 22 + 7;

    struct Case
    {
        const char* what;
        size_t size;
        bool truncated;
        int damaged;
    };

    const Case cases[] = {
        { "whole", whole.getSize(), false, 0 },
        { "inside frame 20", headerAndTempo + eventSize * 20 + 12, true, 1 },
        { "between frames 20 and 21", headerAndTempo + eventSize * 20, true, 0 },
        { "before the end-of-track event", whole.getSize() - 4, true, 0 },
        { "inside the track's chunk header", 18, true, 0 },
    };

    for (auto& c : cases)
    {
        const auto s = scanWithResult ({ whole.getData(), c.size }, 6);
        EXPECT_EQ (s.result.truncated, c.truncated) << c.what;
        EXPECT_EQ (s.result.damagedFrames, c.damaged) << c.what;
        EXPECT_EQ (s.result.isIntact(), ! c.truncated && c.damaged == 0) << c.what;
    }

    // A second track whose length runs past the end.
    juce::MemoryBlock twoTracks (whole);
    const uint8_t secondTrack[] = { 'M', 'T', 'r', 'k', 0, 0, 0, 9, 0x00, 0xff, 0x2f, 0x00 };
    twoTracks.append (secondTrack, sizeof (secondTrack));
    EXPECT_TRUE (scanWithResult (twoTracks, 6).result.truncated);

    // Bytes that are no Standard MIDI File are not judged by chunks.
    const auto frames = FirmwareFiles::sysexEvent (FirmwareFiles::frame (6, 0));
    const auto bare = scanWithResult ({ frames.data(), frames.size() }, 6);
    EXPECT_FALSE (bare.result.truncated);
    EXPECT_EQ (bare.image.size(), 1);
}

TEST (FirmwareScan, aFrameWhoseLengthTakesTwoBytesIsNeverAcceptedAndMakesTheFileUnusable)
{
    // A frame of 130 bytes: the SMF writes its length, 129, in two bytes.
    const auto big = FirmwareFiles::frame (6, 0, 110);
    std::vector<uint8_t> event { 0xf0, 0x81, 0x01 };
    event.insert (event.end(), big.begin() + 1, big.end());

    const auto alone = scanWithResult (FirmwareFiles::midiFile ({ event }), 6);
    EXPECT_EQ (alone.image.size(), 0);
    EXPECT_EQ (alone.result.damagedFrames, 1) << "it is the product's frame, and it cannot be taken";
    EXPECT_EQ (scanWithResult (FirmwareFiles::midiFile ({ event }), 7).result.damagedFrames, 0) << "another product's";

    // Among more than a thousand short ones it would leave a hole: the file cannot be used.
    std::vector<std::vector<uint8_t>> events;
    for (int i = 0; i < 1200; ++i)
        events.push_back (i == 600 ? event : FirmwareFiles::sysexEvent (FirmwareFiles::frame (6, i)));

    const auto mixed = scanWithResult (FirmwareFiles::midiFile (events), 6);
    EXPECT_EQ (mixed.image.size(), 1199);
    EXPECT_FALSE (FirmwareScan::isUsable (mixed.image, mixed.result));

    // The largest frame a one-byte length allows is accepted.
    EXPECT_EQ (scanOf ({ FirmwareFiles::sysexEvent (FirmwareFiles::frame (6, 0, 108)) }, 6).size(), 1);
}

TEST (FirmwareScan, aSurveyFindsForEachProductWhatAScanForItFinds)
{
    juce::Random random (20261217);

    for (int round = 0; round < 100; ++round)
    {
        std::vector<std::vector<uint8_t>> events;

        for (int i = random.nextInt (60); --i >= 0;)
        {
            auto e = FirmwareFiles::sysexEvent (FirmwareFiles::frame (2 + random.nextInt (4), i, random.nextInt (120)));

            if (random.nextInt (8) == 0)
                e[(size_t) random.nextInt ((int) e.size())] ^= 0x01; // damaged, or no longer a frame at all

            events.push_back (e);
        }

        const auto file = FirmwareFiles::midiFile (events);
        juce::MemoryInputStream stream (file, false);
        const auto survey = FirmwareScan::survey (stream);

        for (int product = 0; product < 8; ++product)
        {
            SCOPED_TRACE (juce::String (round) + ", product " + juce::String (product));
            const auto expected = scanWithResult (file, (uint16_t) product);
            const auto* found = survey.find (product);
            const auto foundAny = ! expected.image.isEmpty() || expected.result.damagedFrames > 0;

            ASSERT_EQ (found != nullptr, foundAny);
            EXPECT_EQ (survey.resultFor (product).damagedFrames, expected.result.damagedFrames);
            EXPECT_EQ (survey.resultFor (product).truncated, expected.result.truncated);

            if (found != nullptr)
            {
                ASSERT_EQ (found->image.size(), expected.image.size());
                for (int i = 0; i < found->image.size(); ++i)
                    EXPECT_EQ (bytesOf (found->image[i]), bytesOf (expected.image[i]));
            }
        }
    }

    juce::MemoryInputStream nothing (juce::MemoryBlock ("MThd\0\0\0\6\0\0\0\1\1\xe0", 14), true);
    EXPECT_FALSE (FirmwareScan::survey (nothing).holdsAnyFrame());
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
    auto usable = [] (const juce::MemoryBlock& file)
    {
        const auto s = scanWithResult (file, 6);
        return FirmwareScan::isUsable (s.image, s.result);
    };

    EXPECT_FALSE (usable (FirmwareFiles::image (6, 1000)));
    EXPECT_TRUE (usable (FirmwareFiles::image (6, 1001)));
    EXPECT_EQ (scanOf (FirmwareFiles::image (6, 1001), 7).size(), 0);
}

TEST (FirmwareScan, readingInSmallPiecesGivesTheSameImage)
{
    const auto file = FirmwareFiles::image (6, 40);
    const auto whole = scanOf (file, 6);

    for (int chunk : { 1, 3, 22, 4096 })
    {
        ChunkedStream stream (file, chunk);
        FirmwareImage image;
        FirmwareScan::scan (stream, 6, image);

        ASSERT_EQ (image.size(), whole.size()) << chunk;
        for (int i = 0; i < image.size(); ++i)
            EXPECT_EQ (bytesOf (image[i]), bytesOf (whole[i]));
    }
}

TEST (FirmwareScan, behavesExactlyAsAByteByByteScan)
{
    juce::Random random (20261216);
    int accepted = 0, damaged = 0;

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

        const ReferenceScan expected (bytes.data(), bytes.size(), 6);
        accepted += expected.image.size();
        damaged += expected.damagedFrames;
        const juce::MemoryBlock file (bytes.data(), bytes.size());
        ChunkedStream stream (file, 1 + random.nextInt (700));
        FirmwareImage image;
        const auto result = FirmwareScan::scan (stream, 6, image);

        ASSERT_EQ (result.damagedFrames, expected.damagedFrames) << "round " << round;
        ASSERT_EQ (image.size(), expected.image.size()) << "round " << round;
        for (int i = 0; i < image.size(); ++i)
            ASSERT_EQ (bytesOf (image[i]), bytesOf (expected.image[i])) << "round " << round << ", frame " << i;
    }

    EXPECT_GT (accepted, 2000) << "the soup must hold frames to find";
    EXPECT_GT (damaged, 100) << "and frames cut short";
}

TEST (FirmwareScan, aReadErrorEndsTheScanWithWhatWasAcceptedAndCountsAsTruncated)
{
    const auto file = FirmwareFiles::image (6, 40);
    const auto eventSize = (int) FirmwareFiles::sysexEvent (FirmwareFiles::frame (6, 0)).size() + 2;
    const auto header = 22 + 7;

    ChunkedStream stream (file, 7, header + eventSize * 10 + 15);
    FirmwareImage image;
    const auto result = FirmwareScan::scan (stream, 6, image);

    EXPECT_EQ (image.size(), 10);
    EXPECT_TRUE (result.truncated);
    EXPECT_EQ (result.damagedFrames, 1) << "frame 10 was cut off by the failed read";
}
