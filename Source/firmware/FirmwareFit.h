#pragma once

#include "FirmwareScan.h"

#include <cstdint>
#include <vector>

/** Whether a firmware image can update one interface, named by its product
    and serial number, and if not, why: the one rule the window's update and
    the command line's both follow before a frame is sent.
*/
namespace FirmwareFit
{
enum class Fit
{
    serves,
    noFrameForProduct, // the file holds no frame of the protocol, whole or damaged, for the product
    strayFrame, // the image holds a frame that is not a whole frame for the product
    notWhole, // a frame for it damaged or missing, the file cut short, or 1000 frames or fewer
    addressedElsewhere // frames addressed to other serial numbers: the interface would leave them unanswered
};

struct Verdict
{
    Fit fit = Fit::serves;

    /** With addressedElsewhere: the serial numbers other than 0 its frames are addressed to, ascending. */
    std::vector<uint32_t> addressedTo;

    bool serves() const noexcept { return fit == Fit::serves; }
};

/** The image as a scan for productId kept it (result: what else the scan
    found), judged for the interface of that product and serial number.
    The first reason that holds, in the order of Fit, is the one given.
*/
Verdict forInterface (const FirmwareImage& image, const FirmwareScan::Result& result, int productId, uint32_t serialNumber);

/** The same for the product's image in a survey of the whole file. */
Verdict forInterface (const FirmwareScan::Survey& survey, int productId, uint32_t serialNumber);
} // namespace FirmwareFit
