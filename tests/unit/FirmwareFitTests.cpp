/*
 * Builds firmware files in memory and checks whether each serves an interface of a given product
 * and serial number. A file reaches its verdict by two ways, scanned for one product or surveyed
 * for all of them, and both must agree. A refusal carries one reason, and a file meant for other
 * units also names their serial numbers. Where several reasons hold, their order counts. The last
 * test hands over images that do not match their scan result.
 */
#include "firmware/FirmwareFit.h"
#include "support/FirmwareFiles.h"

#include <gtest/gtest.h>

namespace
{
using FirmwareFit::Fit;

constexpr int harlune = 6, culvast = 13;
// One over the threshold, because a count equal to it is still refused: enough - 1 frames give
// notWhole.
constexpr int enough = FirmwareScan::usableFrameThreshold + 1;

/** count frames for the product, each addressed to the serial number its index picks from serials. */
std::vector<std::vector<uint8_t>> events (int productId, int count, const std::vector<uint32_t>& serials = { 0 })
{
    std::vector<std::vector<uint8_t>> list;

    // The serial numbers are dealt out in turn: { 0, 2, 0, 1 } addresses frames 0 to 4 to 0, 2, 0,
    // 1 and 0. A frame addressed to 0 is for any unit of the product.
    for (int i = 0; i < count; ++i)
        list.push_back (FirmwareFiles::sysexEvent (FirmwareFiles::frame (productId, i, 8, serials[(size_t) i % serials.size()])));

    return list;
}

// Works on its own copy of the list; index must lie within it.
std::vector<std::vector<uint8_t>> withDamagedFrame (std::vector<std::vector<uint8_t>> list, size_t index)
{
    auto& e = list[index];
    // Flipping the lowest bit is certain to change the value, yet keeps a data byte below 0x80, so
    // the message stays well formed and only its checksum is wrong.
    e[e.size() - 2] ^= 1; // its checksum
    return list;
}

// Lets a failed comparison print the verdict's name instead of a number.
const char* nameOf (Fit fit)
{
    switch (fit)
    {
        case Fit::serves: return "serves";
        case Fit::noFrameForProduct: return "noFrameForProduct";
        case Fit::strayFrame: return "strayFrame";
        case Fit::notWhole: return "notWhole";
        case Fit::addressedElsewhere: return "addressedElsewhere";
    }

    return "?";
}
} // namespace

TEST (FirmwareFit, aFileServesAnInterfaceOnlyWithAWholeImageAddressedToIt)
{
    auto cutShort = FirmwareFiles::midiFile (events (harlune, enough));
    // The first case's file without its last 40 bytes.
    cutShort.setSize (cutShort.getSize() - 40);

    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
        int productId;
        uint32_t serial;
        Fit fit;
        std::vector<uint32_t> addressedTo;
    };

    // The damaged files have enough + 1 frames, so enough good ones remain and the refusal is for
    // the damage, not the count. In the case of { 0, 2, 0, 1 }, unit 1 has frames of its own, but
    // those for unit 2 spoil the file; both numbers are reported, in ascending order and without
    // the 0.
    const Case cases[] = {
        { "a release for any Harlune", FirmwareFiles::midiFile (events (harlune, enough)), harlune, 0x1234, Fit::serves, {} },
        { "and no frame for the Culvast", FirmwareFiles::midiFile (events (harlune, enough)), culvast, 0x1234, Fit::noFrameForProduct, {} },
        { "no frame at all", FirmwareFiles::midiFile ({}), harlune, 1, Fit::noFrameForProduct, {} },
        { "1000 frames", FirmwareFiles::midiFile (events (harlune, enough - 1)), harlune, 1, Fit::notWhole, {} },
        { "one damaged frame", FirmwareFiles::midiFile (withDamagedFrame (events (harlune, enough + 1), 500)), harlune, 1, Fit::notWhole, {} },
        { "only damaged frames", FirmwareFiles::midiFile (withDamagedFrame (events (harlune, 1), 0)), harlune, 1, Fit::notWhole, {} },
        { "cut short", cutShort, harlune, 1, Fit::notWhole, {} },
        { "made for this unit", FirmwareFiles::midiFile (events (harlune, enough, { 0xC0FFEE })), harlune, 0xC0FFEE, Fit::serves, {} },
        { "made for another", FirmwareFiles::midiFile (events (harlune, enough, { 0xC0FFEE })), harlune, 0xABCDEF, Fit::addressedElsewhere, { 0xC0FFEE } },
        { "its frames and another's", FirmwareFiles::midiFile (events (harlune, enough, { 0, 2, 0, 1 })), harlune, 1, Fit::addressedElsewhere, { 1, 2 } },
        // Damaged and addressed elsewhere: the damage is said first (a fresh copy may be the right one).
        { "damaged, for another", FirmwareFiles::midiFile (withDamagedFrame (events (harlune, enough + 1, { 7 }), 3)), harlune, 1, Fit::notWhole, {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // As the window scans it for its interface's product...
        juce::MemoryInputStream one (c.file, false);
        FirmwareImage image;
        // Scanning fills the image and returns the result; the verdict needs the two together.
        const auto result = FirmwareScan::scan (one, (uint16_t) c.productId, image);
        const auto scanned = FirmwareFit::forInterface (image, result, c.productId, c.serial);
        EXPECT_STREQ (nameOf (scanned.fit), nameOf (c.fit));
        EXPECT_EQ (scanned.addressedTo, c.addressedTo);
        EXPECT_EQ (scanned.serves(), c.fit == Fit::serves);

        // ... and as the command line surveys it for every product at once: the same verdict.
        juce::MemoryInputStream all (c.file, false);
        const auto surveyed = FirmwareFit::forInterface (FirmwareScan::survey (all), c.productId, c.serial);
        EXPECT_STREQ (nameOf (surveyed.fit), nameOf (c.fit));
        EXPECT_EQ (surveyed.addressedTo, c.addressedTo);
    }
}

TEST (FirmwareFit, anImageNotScannedForTheProductIsRefusedForAStrayFrame)
{
    // With true the stream keeps a copy of its own: the file is a temporary, gone at the end of
    // this statement, and the scan reads it only afterwards.
    juce::MemoryInputStream stream (FirmwareFiles::midiFile (events (harlune, enough)), true);
    FirmwareImage image;
    const auto result = FirmwareScan::scan (stream, harlune, image);
    // The untouched image serves, so the refusals below come from what each of them changes.
    ASSERT_TRUE (FirmwareFit::forInterface (image, result, harlune, 1).serves());

    // Another product's whole image, handed over as this one's.
    EXPECT_EQ (FirmwareFit::forInterface (image, result, culvast, 1).fit, Fit::strayFrame);

    // A message that is no frame among the Harlune's.
    auto mixed = image;
    // Put in among the frames, far from either end, while the result still describes the good
    // scan: the refusal can come only from looking at the messages themselves.
    mixed.insert (700, juce::MidiMessage (0x90, 0x3c, 0x64));
    EXPECT_EQ (FirmwareFit::forInterface (mixed, result, harlune, 1).fit, Fit::strayFrame);
}
