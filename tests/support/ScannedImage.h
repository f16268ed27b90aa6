#pragma once

// The image a front end hands a service run: a generated file, read with the
// update's own scan for one product.

#include "firmware/FirmwareScan.h"
#include "support/FirmwareFiles.h"

namespace
{
inline FirmwareImage imageOf (int product, int count, uint32_t serial = 0)
{
    juce::MemoryInputStream stream (FirmwareFiles::image (product, count, serial), true);
    FirmwareImage image;
    FirmwareScan::scan (stream, (uint16_t) product, image);
    return image;
}
} // namespace
