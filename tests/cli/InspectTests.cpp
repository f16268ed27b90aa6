// fennick-cli inspect: what a service desk learns of a file before using it,
// per product, read with the update's own scan; in process.

#include "ServiceDeskFiles.h"

#include <juce_cryptography/juce_cryptography.h>

// Writes small firmware files, runs inspect on them in process and compares its report with the
// frames that were put in. One test reads the JSON for a table of files, whole, damaged, mixed and
// cut short; the other reads the plain text and the refusals. Together they fix how the exit code
// follows from the products: done as soon as one is usable, fileUnusable when none is.
TEST (Inspect, eachProductInAFileIsReportedAsTheUpdateReadsIt)
{
    struct Product
    {
        const char* productId;
        int accepted, damaged;
        // Expected as eight hex digits each, in the order reported; 00000000 stands for frames
        // addressed to any unit.
        juce::StringArray serials;
        bool usable;
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
        int code;
        bool truncated;
        std::vector<Product> products;
    };

    // One of the 1200 frames is spoilt, so 1199 are accepted and 1 is damaged. That is still above
    // the 1000 needed, yet the product is not usable: a single damaged frame rules it out.
    const auto damaged = FirmwareFiles::imageWithDamagedFrame (6, 1200, 600);

    // Losing the last 100 bytes leaves 1196 accepted frames and 1 damaged one; the other 3 of the
    // 1200 are not counted at all, which is why the truncated flag is checked as well.
    auto cutShort = FirmwareFiles::image (6, 1200);
    cutShort.setSize (cutShort.getSize() - 100);

    // Frames are counted per product and not per serial number: 600 for 12345678 and 601 for A
    // make 1201, which is enough. The serials come back in ascending order, although the file has
    // the larger one first.
    const Case cases[] = {
        { "one product, whole", fileOf ({ { 6, 1200, 0 } }), CliExit::done, false, { { "0x0006", 1200, 0, { "00000000" }, true } } },
        { "two products, one too short", fileOf ({ { 6, 1200, 0 }, { 13, 500, 0 } }), CliExit::done, false,
          { { "0x0006", 1200, 0, { "00000000" }, true }, { "0x000D", 500, 0, { "00000000" }, false } } },
        { "a damaged frame", damaged, CliExit::fileUnusable, false, { { "0x0006", 1199, 1, { "00000000" }, false } } },
        { "frames for two serial numbers", fileOf ({ { 6, 600, 0x12345678 }, { 6, 601, 0xA } }), CliExit::done, false,
          { { "0x0006", 1201, 0, { "0000000A", "12345678" }, true } } },
        { "no frame at all", FirmwareFiles::midiFile ({}), CliExit::fileUnusable, false, {} },
        { "cut short", cutShort, CliExit::fileUnusable, true, { { "0x0006", 1196, 1, { "00000000" }, false } } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFile file (c.file);
        CliBench bench;
        const auto result = bench.run ({ "inspect", path (file), "--json" });
        EXPECT_EQ (result.code, c.code) << result.err;

        juce::var json;
        ASSERT_TRUE (juce::JSON::parse (result.out, json).wasOk()) << result.out;
        EXPECT_EQ ((juce::int64) json["size"], (juce::int64) c.file.getSize());
        EXPECT_EQ (json["sha256"].toString(), juce::SHA256 (c.file).toHexString());
        EXPECT_EQ ((bool) json["truncated"], c.truncated);

        const auto* products = json["products"].getArray();
        // The assertions on the array and its size end the test here, before the loop below would
        // index products that are not there.
        ASSERT_NE (products, nullptr);
        ASSERT_EQ ((size_t) products->size(), c.products.size()) << result.out;

        for (size_t i = 0; i < c.products.size(); ++i)
        {
            const auto& got = products->getReference ((int) i);
            const auto& want = c.products[i];
            EXPECT_EQ (got["productId"].toString(), want.productId);
            EXPECT_EQ ((int) got["framesAccepted"], want.accepted);
            EXPECT_EQ ((int) got["framesDamaged"], want.damaged);
            juce::StringArray serials;
            for (auto& s : *got["serials"].getArray())
                serials.add (s.toString());
            EXPECT_EQ (serials, want.serials);
            EXPECT_EQ ((bool) got["usable"], want.usable);
        }
    }
}

TEST (Inspect, theTextSaysWhyAProductIsNotUsableAndBadInputIsRefusedAsUpdateRefusesIt)
{
    // The second product is too short at 500 frames, but the first is usable, so the exit code
    // stays done while the text gives the reason for the second.
    TempFile file (fileOf ({ { 6, 1200, 0 }, { 13, 500, 0 } }));
    CliBench bench;
    const auto result = bench.run ({ "inspect", path (file) });

    EXPECT_EQ (result.code, CliExit::done);
    EXPECT_TRUE (result.out.contains ("Harlune (product ID 0x0006)\n  frames accepted  1200\n  frames damaged   0\n"
                                      "  addressed to     00000000 (any)\n  usable\n"))
        << result.out;
    EXPECT_TRUE (result.out.contains ("Culvast (product ID 0x000D)")) << result.out;
    EXPECT_TRUE (result.out.contains ("not usable: 500 frames, more than 1000 are needed")) << result.out;
    EXPECT_TRUE (result.out.contains ("sha256   " + juce::SHA256 (file.file).toHexString())) << result.out;

    const auto missing = bench.run ({ "inspect", path (file) + ".missing" });
    EXPECT_EQ (missing.code, CliExit::fileUnusable);
    EXPECT_TRUE (missing.err.contains ("could not be read")) << missing.err;
    EXPECT_TRUE (missing.out.isEmpty());

    // A folder exists but is no file to read, and gets the same exit code as a missing path.
    const auto folder = bench.run ({ "inspect", file.folder.getFullPathName() });
    EXPECT_EQ (folder.code, CliExit::fileUnusable);
}
