#pragma once

#include "FirmwareScan.h"

#include <cstdint>
#include <vector>

/** What a firmware file holds, product by product, as the update reads it:
    the same scan, so that what inspect calls usable is what update uses.
*/
namespace FirmwareInspection
{
struct Product
{
    int productId = 0;
    int framesAccepted = 0;
    int framesDamaged = 0;
    int framesUnsendable = 0; // of the damaged: in a form Fennick cannot send

    /** The serial numbers its whole frames are addressed to, ascending; 0 addresses any. */
    std::vector<uint32_t> serials;

    bool usable = false;
};

struct Report
{
    int64_t size = 0;
    juce::String sha256; // 64 lowercase hex digits

    /** What its chunks say: cut short, or a track's length wrong, makes no product usable. */
    FirmwareScan::FileShape shape;

    std::vector<Product> products; // by product ID, ascending

    bool isUsableForAny() const noexcept;
};

/** "e3b0c442...": the SHA-256 of the bytes, as sha256sum writes it. */
juce::String sha256Of (const juce::MemoryBlock& bytes);

/** The file's bytes, surveyed; survey: what FirmwareScan::survey found in them. */
Report inspect (const juce::MemoryBlock& bytes, const FirmwareScan::Survey& survey);

/** The same, surveying the bytes itself. */
Report inspect (const juce::MemoryBlock& bytes);
} // namespace FirmwareInspection
