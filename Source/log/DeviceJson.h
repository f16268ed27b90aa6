#pragma once

#include "../protocol/DeviceEntry.h"

#include <juce_core/juce_core.h>

/** An interface as the command line's JSON names it: the same keys, each
    meaning the same, in `list --json` and in every line of `--report`, so
    that a script reading one reads the other.
*/
namespace DeviceJson
{
/** Sets, in this order, "serial" ("0000ABCD"), "productId" ("0x0006"),
    "product" (the product's name, or "Product ID 0x0020" for a product
    outside the family: the text the table and `list` show) and the ports,
    "input" and "output", as the system names them. Keys already set keep
    their place.
*/
void addInterface (juce::DynamicObject& object, const DeviceEntry& device);

/** Sets "productId" then "product", as addInterface() writes them. */
void addProduct (juce::DynamicObject& object, int productId);
} // namespace DeviceJson
