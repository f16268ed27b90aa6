#include "FirmwareFit.h"

#include "../protocol/CommandFrame.h"

#include <algorithm>

namespace FirmwareFit
{
Verdict forInterface (const FirmwareImage& image, const FirmwareScan::Result& result, int productId, uint32_t serialNumber)
{
    if (image.isEmpty() && result.damagedFrames == 0)
        return { Fit::noFrameForProduct, {} };

    // An image that did not come from a scan for this product may hold anything.
    const bool allForProduct = std::all_of (image.begin(), image.end(),
                                            [productId] (const juce::MidiMessage& m)
                                            {
                                                return Protocol::isWellFormedFrame (m.getRawData(), m.getRawDataSize())
                                                       && Protocol::read14 (m.getRawData() + 5) == productId;
                                            });

    if (! allForProduct)
        return { Fit::strayFrame, {} };

    if (! FirmwareScan::isUsable (image, result))
        return { Fit::notWhole, {} };

    if (! FirmwareScan::isAddressedTo (image, serialNumber))
        return { Fit::addressedElsewhere, FirmwareScan::addressedSerials (image) };

    return { Fit::serves, {} };
}

Verdict forInterface (const FirmwareScan::Survey& survey, int productId, uint32_t serialNumber)
{
    const auto* product = survey.find (productId);

    if (product == nullptr)
        return { Fit::noFrameForProduct, {} };

    return forInterface (product->image, survey.resultFor (productId), productId, serialNumber);
}
} // namespace FirmwareFit
