#include "DeviceEntry.h"

namespace DeviceNaming
{
juce::String productName (int productId)
{
    static constexpr const char* names[] = { "Ostrel",  "Brakka", "Quendle", "Vossik",  "Harlune", "Pembrak",
                                             "Tiravel", "Sodrin", "Galloch", "Wendrix", "Morvane", "Culvast" };
    constexpr int firstNamedId = 2;

    if (productId < firstNamedId || productId >= firstNamedId + (int) std::size (names))
        return {};

    return names[productId - firstNamedId];
}

juce::String displayName (int productId, uint32_t serialNumber, InterfaceMode mode)
{
    auto name = productName (productId);

    if (name.isEmpty())
        name = "Product ID: " + juce::String::formatted ("%04X", productId);

    name << " SN: " << juce::String::formatted ("%08X", (unsigned int) serialNumber);

    if (mode == InterfaceMode::bootLoader)
        name << " [Boot]";

    return name;
}
} // namespace DeviceNaming
