/*
 * Feeds FirmwareScan MIDI files and loose bytes built in memory and checks which SysEx frames it
 * keeps for a target product and how it judges the file. A scan opens a candidate at F0, closes it
 * at F7 and drops it when it grows too long. The image holds the accepted frames in file order;
 * the result counts damaged and unsendable ones and tells whether chunks are cut short or their
 * lengths wrong. isUsable joins both into one answer, and survey must find for each product what a
 * scan for it finds. Random input comes from constant seeds, so a failure repeats.
 */
#include "firmware/FirmwareScan.h"
#include "support/FirmwareFiles.h"
#include "support/ReferenceScan.h"

#include <gtest/gtest.h>

namespace
{
// Image and result travel together because a broken frame leaves its trace in the result, not in
// the image.
struct Scanned
{
    FirmwareImage image;
    FirmwareScan::Result result;
};

Scanned scanWithResult (const juce::MemoryBlock& file, uint16_t target)
{
    // false makes the stream read the block in place; the caller's block outlives the stream,
    // which ends with this call.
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
    // F0, one length byte, then the frame without its F0: 21 bytes become 22, and the length 0x14
    // = 20 counts what follows it.
    const auto event = FirmwareFiles::sysexEvent (resetFrame);
    ASSERT_EQ (event.size(), 22u);
    ASSERT_EQ (event[1], 0x14);

    const auto forSix = scanOf ({ event }, 6);
    ASSERT_EQ (forSix.size(), 1);
    EXPECT_EQ (bytesOf (forSix[0]), resetFrame);
    EXPECT_EQ (forSix[0].getTimeStamp(), 0.0);

    // Target 0 is no wildcard: a frame for product 6 is not kept for it.
    EXPECT_EQ (scanOf ({ event }, 7).size(), 0);
    EXPECT_EQ (scanOf ({ event }, 0).size(), 0);
}

TEST (FirmwareScan, theLengthByteMustCoverTheEvent)
{
    // Too small a length leaves the frame broken: it is the target's, so damaged.
    const std::pair<int, int> cases[] = { { 0x14, 1 }, { 0x13, 0 }, { 0x7f, 1 }, { 0x00, 0 }, { 0x01, 0 } };

    // A length larger than needed is accepted: 0x7f claims 127 bytes, the frame has 20, and its F7
    // ends it. 0x13 is one short and costs the frame, which then counts as damaged.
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

    // Products 6 and 9 alternate, so the frames kept are numbers 0, 2 and 4.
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

    // Damage is charged to the target only while the header is whole and names it. A changed
    // product ID, 6 to 7, makes the frame another product's, and a changed message class leaves no
    // header to go by.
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
        // Set between two good frames, the broken one must cost only itself: the second good frame
        // is still found as image[1].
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
    // Twelve bytes are F0, the length and the next ten of the frame, enough to include the product
    // ID, so the loss can be charged to product 6.
    EXPECT_EQ (scanWithResult ({ tail.data(), tail.size() }, 6).result.damagedFrames, 1);

    // Reaching the 320-byte limit: a target header followed by 7-bit bytes and no F7.
    std::vector<uint8_t> endless (good.begin(), good.begin() + 10);
    // The eight bytes kept after the length reach past the product ID. 400 more pass the limit,
    // and the next F0 opens a new candidate that is accepted.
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
    // The header chunk takes 14 bytes and the track's chunk header 8; the tempo event with its
    // delta time takes 7.
    const size_t headerAndTempo = 22 + 7;

    struct Case
    {
        const char* what;
        size_t size;
        bool truncated;
        int damaged;
    };

    // Twelve bytes into the next event are its 2-byte delta time and 10 bytes from F0 on, so a
    // target frame is open when the file ends. At 18 bytes the file stops within the track's chunk
    // header, bytes 14 to 21.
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

    // A second track, announced, whose length runs past the end.
    juce::MemoryBlock twoTracks (whole);
    // Byte 11 is the low byte of the header's track count. The added track announces 9 bytes and
    // has 4.
    twoTracks[11] = 2;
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
    // 129 is written 0x81 0x01: the high bit says that another byte follows, and 1 * 128 + 1 =
    // 129.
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

    // 1199 good frames would be enough by number; the one damaged frame makes the file unusable.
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

        // Products 2 to 5 occur and 0 to 7 are asked for, so some are surely absent. Data lengths
        // run to 119, past the 108 that fit a one-byte length.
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
            // The survey lists a product only if it has a good frame or a damaged one, so find()
            // gives null for the rest.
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

    // A bare header chunk with no track behind it. true makes the stream copy the block, which is
    // a temporary and gone after this line.
    juce::MemoryInputStream nothing (juce::MemoryBlock ("MThd\0\0\0\6\0\0\0\1\1\xe0", 14), true);
    EXPECT_FALSE (FirmwareScan::survey (nothing).holdsAnyFrame());
}

TEST (FirmwareScan, candidatesRestartOnF0AndEndAtTheLimit)
{
    // Each case below ends with this frame, so a count of 1 shows that the scan recovered and took
    // nothing else.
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
    // Without its F0 this frame belongs to the dropped run; if it were taken, the count would be
    // 2.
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

    // Both images are whole, so the number of frames alone decides: more than 1000 are needed.
    EXPECT_FALSE (usable (FirmwareFiles::image (6, 1000)));
    EXPECT_TRUE (usable (FirmwareFiles::image (6, 1001)));
    EXPECT_EQ (scanOf (FirmwareFiles::image (6, 1001), 7).size(), 0);
}

TEST (FirmwareScan, readingInSmallPiecesGivesTheSameImage)
{
    const auto file = FirmwareFiles::image (6, 40);
    const auto whole = scanOf (file, 6);

    // With 1 byte per read each frame is spread over many reads, so the open candidate has to
    // survive from one read to the next.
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
    // Totals over all rounds; the checks at the end keep the comparison from passing on input with
    // nothing in it.
    int accepted = 0, damaged = 0;

    for (int round = 0; round < 400; ++round)
    {
        std::vector<uint8_t> bytes;

        while (bytes.size() < 3000)
        {
            // Six equal chances: whole frames get two of them, the other kinds one each.
            switch (random.nextInt (6))
            {
                case 0:
                case 1:
                {
                    // At most 108 data bytes, which make a frame of 128 bytes, whose length of 127
                    // still fits one byte.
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
                    // 300 to 339 bytes after F0 fall on both sides of the 319 that fill the limit,
                    // so runs just short of it and just past it can occur.
                    for (int i = 300 + random.nextInt (40); --i >= 0;)
                        bytes.push_back ((uint8_t) random.nextInt (128));
                    break;
                case 4: // a frame cut short by a new F0
                {
                    auto e = FirmwareFiles::sysexEvent (FirmwareFiles::frame (6, 1));
                    // Leaves from 1 byte up to all but the last: F0 stays and F7 is gone.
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
        // Pieces of 1 to 700 bytes vary the read boundaries from round to round.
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

    // The read fails 15 bytes into the event after the tenth: 2 of delta time and 13 from F0 on,
    // enough to include the product ID.
    ChunkedStream stream (file, 7, header + eventSize * 10 + 15);
    FirmwareImage image;
    const auto result = FirmwareScan::scan (stream, 6, image);

    // Ten whole frames stay in the image, but truncated keeps a caller from taking them for the
    // whole file.
    EXPECT_EQ (image.size(), 10);
    EXPECT_TRUE (result.truncated);
    EXPECT_EQ (result.damagedFrames, 1) << "frame 10 was cut off by the failed read";
}

TEST (FirmwareScan, anImageServesOnlyTheSerialNumbersItsFramesAreAddressedTo)
{
    struct Case
    {
        const char* what;
        std::vector<uint32_t> frameSerials;
        uint32_t unit;
        bool serves;
        std::vector<uint32_t> addressed;
    };

    // Serial 0 in a frame fits any unit, and a single frame to another serial rules the image out.
    // A unit whose own serial is 0 is no such wildcard: frames to 00C0FFEE do not serve it. The
    // addressed list leaves 0 out and names each serial once, in order of first appearance.
    const Case cases[] = {
        { "every frame to serial 0", { 0, 0, 0 }, 0xabcdef, true, {} },
        { "every frame to the unit", { 0xabcdef, 0xabcdef }, 0xabcdef, true, { 0xabcdef } },
        { "the unit's and 0 mixed", { 0, 0xabcdef, 0 }, 0xabcdef, true, { 0xabcdef } },
        { "every frame to another", { 0xc0ffee, 0xc0ffee }, 0xabcdef, false, { 0xc0ffee } },
        { "alternating between two units", { 1, 2, 1, 2 }, 1, false, { 1, 2 } },
        { "one stray frame among the unit's", { 0xabcdef, 0xabcdef, 0x80000000 }, 0xabcdef, false, { 0xabcdef, 0x80000000 } },
        { "to 0 but the unit is serial 0 too", { 0xc0ffee }, 0, false, { 0xc0ffee } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<std::vector<uint8_t>> events;

        for (size_t i = 0; i < c.frameSerials.size(); ++i)
            events.push_back (FirmwareFiles::sysexEvent (FirmwareFiles::frame (6, (int) i, 8, c.frameSerials[i])));

        const auto image = scanOf (events, 6);
        ASSERT_EQ ((size_t) image.size(), c.frameSerials.size());
        EXPECT_EQ (FirmwareScan::isAddressedTo (image, c.unit), c.serves);
        EXPECT_EQ (FirmwareScan::addressedSerials (image), c.addressed);
    }
}

TEST (FirmwareScan, theChunksJudgeTheFileByTheTracksItsHeaderAnnounces)
{
    // Bytes after the last announced track are no fault; a file that ends
    // before a track does, or whose track length ends inside its data, is one.
    const auto whole = FirmwareFiles::image (6, 1001);
    // Hides the helper of the same name within this test: here it copies a whole block into bytes
    // that can be changed.
    const auto bytesOf = [] (const juce::MemoryBlock& b) { return std::vector<uint8_t> ((const uint8_t*) b.getData(), (const uint8_t*) b.getData() + b.getSize()); };
    const auto withTail = [&] (std::vector<uint8_t> tail)
    {
        auto b = bytesOf (whole);
        b.insert (b.end(), tail.begin(), tail.end());
        return b;
    };
    // The track length is big-endian in bytes 18 to 21, behind the 14-byte header chunk and the
    // four letters MTrk.
    const auto withTrackLength = [&] (int delta)
    {
        auto b = bytesOf (whole);
        auto length = ((uint32_t) b[18] << 24) | ((uint32_t) b[19] << 16) | ((uint32_t) b[20] << 8) | b[21];
        // The sum is made in int so that a negative delta shortens the length.
        length = (uint32_t) ((int) length + delta);
        b[18] = (uint8_t) (length >> 24), b[19] = (uint8_t) (length >> 16), b[20] = (uint8_t) (length >> 8), b[21] = (uint8_t) length;
        return b;
    };
    auto twoAnnounced = bytesOf (whole);
    twoAnnounced[11] = 2;
    auto firstOfTwoShort = withTrackLength (-100); // what follows the first track's end is no chunk header
    firstOfTwoShort[11] = 2;
    // The added track is whole, so only the first one's length is wrong.
    firstOfTwoShort.insert (firstOfTwoShort.end(), { 'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xff, 0x2f, 0x00 });
    auto cut = bytesOf (whole);
    // 100 bytes are the 4-byte end of track and 96 before it, which reach into the fourth frame
    // from the end: 1001 - 4 = 997.
    cut.resize (cut.size() - 100);
    auto notMidi = bytesOf (whole);
    notMidi[0] = 'X';

    struct Case
    {
        const char* what;
        std::vector<uint8_t> file;
        bool truncated, lengthWrong;
        int frames;
    };

    // A file that ends too early is truncated, a length that ends inside the data is wrong; no
    // case here is both. The frames are found without regard to chunk lengths, so a wrong length
    // still gives 1001.
    const Case cases[] = {
        { "whole", bytesOf (whole), false, false, 1001 },
        { "one zero byte after the track", withTail ({ 0 }), false, false, 1001 },
        { "128 zero bytes after the track", withTail (std::vector<uint8_t> (128, 0)), false, false, 1001 },
        { "bytes of no chunk after the track", withTail ({ 0xff, 0x90, 0x3c, 0x64, 0x01 }), false, false, 1001 },
        { "another chunk after, cut short: past what the header announces", withTail ({ 'M', 'T', 'r', 'k', 0, 0, 9, 0 }), false,
          false, 1001 },
        { "cut inside the track", cut, true, false, 997 },
        { "a second track announced, none there", twoAnnounced, true, false, 1001 },
        { "the track's length shorter than its data", withTrackLength (-100), false, true, 1001 },
        { "the track's length longer than the file", withTrackLength (+100), true, false, 1001 },
        { "the first of two tracks' length shorter than its data", firstOfTwoShort, false, true, 1001 },
        { "no Standard MIDI File: not judged", notMidi, false, false, 1001 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Read whole, and a byte at a time: the track count arrives after the header chunk's header.
        for (const int piece : { 1 << 16, 1 })
        {
            // Made anew for each piece size, so both scans begin at the start.
            juce::MemoryInputStream bytes (c.file.data(), c.file.size(), false);
            struct Trickle : juce::InputStream
            {
                Trickle (juce::InputStream& s, int n) : source (s), piece (n) {}
                juce::int64 getTotalLength() override { return source.getTotalLength(); }
                bool isExhausted() override { return source.isExhausted(); }
                // May return less than was asked for with more still to come, which the scan must
                // not take for the end of the file.
                int read (void* dest, int bytes) override { return source.read (dest, juce::jmin (bytes, piece)); }
                juce::int64 getPosition() override { return source.getPosition(); }
                bool setPosition (juce::int64 p) override { return source.setPosition (p); }
                juce::InputStream& source;
                int piece;
            } stream (bytes, piece);

            FirmwareImage image;
            const auto result = FirmwareScan::scan (stream, 6, image);
            EXPECT_EQ (result.truncated, c.truncated) << "read in pieces of " << piece;
            EXPECT_EQ (result.chunkLengthWrong, c.lengthWrong) << "read in pieces of " << piece;
            EXPECT_EQ (image.size(), c.frames);
            EXPECT_EQ (FirmwareScan::isUsable (image, result), ! c.truncated && ! c.lengthWrong && c.frames > 1000);
        }
    }
}

TEST (FirmwareScan, framesInAFormItCannotSendAreToldFromDamagedOnes)
{
    const auto good = FirmwareFiles::frame (6, 1);

    // Split over two SysEx events: F0, a length, the frame's first 10 bytes
    // (no F7); a delta time; F7, a length, the rest with its F7.
    std::vector<uint8_t> split { 0xf0, 10 };
    split.insert (split.end(), good.begin() + 1, good.begin() + 11);
    split.insert (split.end(), { 0x81, 0x00, 0xf7, (uint8_t) (good.size() - 11) });
    split.insert (split.end(), good.begin() + 11, good.end());

    // The length in two bytes (a frame of this size needs one).
    std::vector<uint8_t> longLength { 0xf0, 0x80, (uint8_t) (good.size() - 1) };
    // 0x80 adds only zero bits in front, so the length is still the right number; it is the extra
    // byte the scan cannot take.
    longLength.insert (longLength.end(), good.begin() + 1, good.end());

    auto badChecksum = good;
    badChecksum[badChecksum.size() - 2] ^= 1;

    struct Case
    {
        const char* what;
        std::vector<uint8_t> event;
        int damaged, unsendable;
    };

    // An unsendable frame is counted as damaged too: its bytes are whole, but the scan does not
    // take the form they have in the file. A wrong checksum or a short length is damage alone. The
    // short length here, size - 5, is 4 less than the size - 1 needed.
    const Case cases[] = {
        { "split over two SysEx events", split, 1, 1 },
        { "its length in two bytes", longLength, 1, 1 },
        { "a wrong checksum", FirmwareFiles::sysexEvent (badChecksum), 1, 0 },
        { "a length byte too small", FirmwareFiles::sysexEvent (good, (int) good.size() - 5), 1, 0 },
        { "whole", FirmwareFiles::sysexEvent (good), 0, 0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = FirmwareFiles::midiFile ({ c.event, FirmwareFiles::sysexEvent (FirmwareFiles::frame (6, 2)) });
        const auto s = scanWithResult (file, 6);
        EXPECT_EQ (s.result.damagedFrames, c.damaged);
        EXPECT_EQ (s.result.unsendableFrames, c.unsendable);

        // The scan read from a stream of its own, so the survey gets a new one that starts at the
        // first byte.
        juce::MemoryInputStream stream (file, false);
        const auto survey = FirmwareScan::survey (stream);
        EXPECT_EQ (survey.resultFor (6).unsendableFrames, c.unsendable) << "the survey tells them apart alike";
    }
}
