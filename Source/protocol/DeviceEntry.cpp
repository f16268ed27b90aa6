/*
 * Writes product IDs and serial numbers as the texts an interface is shown by, and sorts
 * discovered interfaces into groups that share MIDI ports. Product names come from one table, read
 * by ID or searched by name. Grouping compares the interfaces two by two and merges groups as
 * links turn up, so two interfaces with no port in common still share a group when a third
 * connects them. Nothing here keeps state between calls.
 */
#include "DeviceEntry.h"

#include <algorithm>

namespace DeviceNaming
{
namespace
{
constexpr const char* names[] = { "Ostrel",  "Brakka", "Quendle", "Vossik",  "Harlune", "Pembrak",
                                  "Tiravel", "Sodrin", "Galloch", "Wendrix", "Morvane", "Culvast" };
// ID of the first name, so the twelve names cover IDs 2 to 13: ID 6 reads names[4], "Harlune".
// Reordering the table would therefore rename products.
constexpr int firstNamedId = 2;
} // namespace

juce::String productName (int productId)
{
    if (productId < firstNamedId || productId >= firstNamedId + (int) std::size (names))
        return {};

    return names[productId - firstNamedId];
}

juce::String productText (int productId)
{
    const auto name = productName (productId);
    return name.isNotEmpty() ? name : "Product ID " + productIdText (productId);
}

std::optional<int> productIdOf (const juce::String& name)
{
    for (int i = 0; i < (int) std::size (names); ++i)
        if (name.equalsIgnoreCase (names[i]))
            return firstNamedId + i;

    return std::nullopt;
}

juce::String productIdText (int productId)
{
    return juce::String::formatted ("0x%04X", productId);
}

juce::String serialText (uint32_t serialNumber)
{
    return juce::String::formatted ("%08X", (unsigned int) serialNumber);
}

juce::String serialNumbersText (const std::vector<uint32_t>& serialNumbers)
{
    juce::String text (serialNumbers.size() == 1 ? "serial number " : "serial numbers ");

    for (size_t i = 0; i < serialNumbers.size(); ++i)
    {
        // With three numbers, ", " goes before the second and " and " before the third; a lone
        // number gets neither.
        if (i > 0)
            text << (i + 1 == serialNumbers.size() ? " and " : ", ");

        text << serialText (serialNumbers[i]);
    }

    return text;
}

juce::String displayName (int productId, uint32_t serialNumber, InterfaceMode mode)
{
    auto name = productName (productId);

    if (name.isEmpty())
        name = "Product ID: " + juce::String::formatted ("%04X", productId);

    name << " SN: " << serialText (serialNumber);

    if (mode == InterfaceMode::bootLoader)
        name << " [Boot]";

    return name;
}
} // namespace DeviceNaming

bool DeviceEntry::sharesPortWith (const DeviceEntry& other) const noexcept
{
    // An entry made by hand (no search) stands on its own pair.
    const std::vector<PortPair> mineAlone { { inputIdentifier, outputIdentifier } };
    const std::vector<PortPair> theirsAlone { { other.inputIdentifier, other.outputIdentifier } };
    const auto& mine = answeredOn.empty() ? mineAlone : answeredOn;
    const auto& theirs = other.answeredOn.empty() ? theirsAlone : other.answeredOn;

    for (auto& a : mine)
        for (auto& b : theirs)
            if (a.inputIdentifier == b.inputIdentifier || a.outputIdentifier == b.outputIdentifier)
                return true;

    return false;
}

std::vector<std::vector<size_t>> groupBySharedPorts (const std::vector<DeviceEntry>& devices)
{
    std::vector<std::vector<size_t>> groups;
    std::vector<int> groupOf (devices.size(), -1);

    auto shares = [] (const DeviceEntry& a, const DeviceEntry& b) { return a.sharesPortWith (b); };

    for (size_t i = 0; i < devices.size(); ++i)
    {
        // Joins the group of the first earlier interface it shares a port with;
        // groups that it links are merged into that one.
        int joined = -1;

        for (size_t j = 0; j < i; ++j)
        {
            // Every earlier interface has a group by now, so groupOf[j] is never -1 and the second
            // test cannot skip the first match.
            if (! shares (devices[i], devices[j]) || groupOf[j] == joined)
                continue;

            if (joined < 0)
            {
                joined = groupOf[j];
                continue;
            }

            const auto from = groupOf[j];

            for (auto k : groups[(size_t) from])
            {
                groups[(size_t) joined].push_back (k);
                groupOf[k] = joined;
            }

            // Emptied but not erased, since groupOf holds positions in groups and erasing would
            // shift the later ones.
            groups[(size_t) from].clear();
        }

        if (joined < 0)
        {
            joined = (int) groups.size();
            groups.emplace_back();
        }

        groups[(size_t) joined].push_back (i);
        groupOf[i] = joined;
    }

    groups.erase (std::remove_if (groups.begin(), groups.end(), [] (auto& g) { return g.empty(); }), groups.end());

    // Merging appends, so indices can be out of order: if 2 shares with 0, and 3 with 1 and 2, the
    // group of 1 takes in 0 and 2 and reads 1, 0, 2, 3 before sorting.
    for (auto& g : groups)
        std::sort (g.begin(), g.end());

    return groups;
}
