// The firmware scan over any bytes, read in any chunk sizes, against the plain
// byte-at-a-time reference: the same frames in the same order, the same count
// of damaged ones, and every frame kept a whole frame for the target. The file's
// chunks are judged alike whatever the read sizes. The
// survey of every product in one pass finds the same for the target, and
// inspect reports it so.
//
// Input: target product ID (2 bytes, 14 bits), n (1 byte), n chunk sizes
// (2 bytes each), then the file.

#include "firmware/FirmwareInspection.h"
#include "protocol/CommandFrame.h"
#include "support/ReferenceScan.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;

    const auto target = (uint16_t) (((data[0] << 8) | data[1]) & 0x3fff);
    const auto chunkCount = 1 + data[2] % 8;
    size_t at = 3;
    std::vector<int> chunks;

    for (int i = 0; i < chunkCount && at + 2 <= size; ++i, at += 2)
        chunks.push_back (1 + (((data[at] << 8) | data[at + 1]) % 5000));

    const auto* file = data + at;
    const auto fileSize = size - at;

    ChunkedStream stream (file, fileSize, chunks);
    FirmwareImage image;
    const auto result = FirmwareScan::scan (stream, target, image);
    const ReferenceScan expected (file, fileSize, target);

    if (image.size() != expected.image.size() || result.damagedFrames != expected.damagedFrames)
        std::abort();

    for (int i = 0; i < image.size(); ++i)
    {
        const auto& got = image.getReference (i);
        const auto& want = expected.image.getReference (i);

        if (got.getRawDataSize() != want.getRawDataSize()
            || std::memcmp (got.getRawData(), want.getRawData(), (size_t) got.getRawDataSize()) != 0)
            std::abort();

        if (! Protocol::isWellFormedFrame (got.getRawData(), got.getRawDataSize()) || Protocol::productIdOf (got) != target)
            std::abort();
    }

    juce::MemoryInputStream whole (file, fileSize, false);
    const auto survey = FirmwareScan::survey (whole);
    const auto* surveyed = survey.find (target);
    const auto surveyedFrames = surveyed != nullptr ? surveyed->image.size() : 0;

    // The chunks are judged alike however the file is read; a frame in a
    // form that cannot be sent is counted among the damaged.
    const auto surveyedResult = survey.resultFor (target);

    if (surveyedFrames != image.size() || surveyedResult.damagedFrames != result.damagedFrames
        || surveyedResult.unsendableFrames != result.unsendableFrames || result.unsendableFrames > result.damagedFrames
        || survey.shape.truncated != result.truncated || survey.shape.chunkLengthWrong != result.chunkLengthWrong)
        std::abort();

    for (int i = 0; i < surveyedFrames; ++i)
        if (surveyed->image.getReference (i).getRawDataSize() != image.getReference (i).getRawDataSize()
            || std::memcmp (surveyed->image.getReference (i).getRawData(), image.getReference (i).getRawData(),
                            (size_t) image.getReference (i).getRawDataSize())
                   != 0)
            std::abort();

    // What inspect says of the file is what the update would use: for the
    // target, the same counts, usable exactly when the update would take it,
    // and every serial number named is one a kept frame is addressed to.
    const juce::MemoryBlock bytes (file, fileSize);
    const auto report = FirmwareInspection::inspect (bytes, survey);

    if (report.size != (int64_t) fileSize || report.sha256.length() != 64 || report.products.size() != survey.products.size())
        std::abort();

    for (auto& p : report.products)
    {
        if (p.productId != target)
            continue;

        if (p.framesAccepted != image.size() || p.framesDamaged != result.damagedFrames
            || p.usable != FirmwareScan::isUsable (image, result) || (image.isEmpty() != p.serials.empty()))
            std::abort();

        for (auto serial : p.serials)
            if (std::none_of (image.begin(), image.end(), [serial] (auto& m) { return Protocol::serialNumberOf (m) == serial; }))
                std::abort();
    }

    return 0;
}
