/*
 * Turns a firmware file's bytes and their survey into a report: size and hash come from the bytes,
 * the rest from the survey, so both must describe the same file.
 */
#include "FirmwareInspection.h"

#include "../protocol/CommandFrame.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <set>

namespace FirmwareInspection
{
bool Report::isUsableForAny() const noexcept
{
    // False when the file addresses no product at all.
    return std::any_of (products.begin(), products.end(), [] (const Product& p) { return p.usable; });
}

juce::String sha256Of (const juce::MemoryBlock& bytes)
{
    return juce::SHA256 (bytes).toHexString().toLowerCase();
}

Report inspect (const juce::MemoryBlock& bytes, const FirmwareScan::Survey& survey)
{
    Report report;
    report.size = (int64_t) bytes.getSize();
    report.sha256 = sha256Of (bytes);
    report.shape = survey.shape;

    for (const auto& [productId, found] : survey.products)
    {
        Product product;
        product.productId = productId;
        product.framesAccepted = found.image.size();
        product.framesDamaged = found.damagedFrames;
        product.framesUnsendable = found.unsendableFrames;
        // Weighs the file's shape too, so undamaged frames alone do not suffice.
        product.usable = survey.isUsableFor (productId);

        // Sorts and drops repeats: frames for 5, 0 and 5 give 0, 5. A product with only damaged
        // frames gets an empty list.
        std::set<uint32_t> serials;

        for (const auto& frame : found.image)
            serials.insert (Protocol::serialNumberOf (frame));

        product.serials.assign (serials.begin(), serials.end());
        report.products.push_back (std::move (product));
    }

    return report;
}

Report inspect (const juce::MemoryBlock& bytes)
{
    // false: the stream reads the caller's block in place, without copying it.
    juce::MemoryInputStream stream (bytes, false);
    return inspect (bytes, FirmwareScan::survey (stream));
}
} // namespace FirmwareInspection
