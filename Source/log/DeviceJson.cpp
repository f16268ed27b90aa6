/*
 * Sets an interface's keys on an object the caller owns, with the texts made by DeviceNaming;
 * addInterface() goes through addProduct(), so both spell a product the same way.
 */
#include "DeviceJson.h"

namespace DeviceJson
{
void addProduct (juce::DynamicObject& object, int productId)
{
    object.setProperty ("productId", DeviceNaming::productIdText (productId));
    object.setProperty ("product", DeviceNaming::productText (productId));
}

void addInterface (juce::DynamicObject& object, const DeviceEntry& device)
{
    object.setProperty ("serial", DeviceNaming::serialText (device.serialNumber));
    addProduct (object, device.productId);
    object.setProperty ("input", device.inputName);
    object.setProperty ("output", device.outputName);
}
} // namespace DeviceJson
