#include "DeviceList.h"

#include <algorithm>

void DeviceList::add (DeviceEntry entry, PairKinship kinship)
{
    const DeviceEntry::PortPair pair { entry.inputIdentifier, entry.outputIdentifier };
    const auto key = keyOf (entry);
    const auto found = indexOf.find (key);

    if (found == indexOf.end())
    {
        if ((int) devices.size() >= maxListed)
        {
            cut = true;
            return;
        }

        // Its own pair first; an entry another session found keeps the others it had.
        entry.answeredOn.erase (std::remove (entry.answeredOn.begin(), entry.answeredOn.end(), pair), entry.answeredOn.end());
        entry.answeredOn.insert (entry.answeredOn.begin(), pair);

        indexOf.emplace (key, devices.size());
        devices.push_back (std::move (entry));
        listedKinship.push_back (kinship);
        return;
    }

    auto& listed = devices[found->second];
    auto pairs = std::move (listed.answeredOn);

    // A reply that came in on another device's input than the output it
    // answers (a chain, a merger, or a program on another port answering with
    // a transaction ID it guessed) is kept, but not listed over one whose
    // input and output are one device's.
    if (kinship > listedKinship[found->second])
    {
        listed = std::move (entry);
        listedKinship[found->second] = kinship;
        pairs.erase (std::remove (pairs.begin(), pairs.end(), pair), pairs.end());
        pairs.insert (pairs.begin(), pair);
    }
    else if (std::find (pairs.begin(), pairs.end(), pair) == pairs.end())
    {
        pairs.push_back (pair);
    }

    listed.answeredOn = std::move (pairs);
}

void DeviceList::clear()
{
    devices.clear();
    listedKinship.clear();
    indexOf.clear();
    cut = false;
}

size_t DeviceList::keepOnly (const std::function<bool (const DeviceEntry&)>& keep)
{
    std::vector<DeviceEntry> kept;
    std::vector<PairKinship> keptKinship;

    for (size_t i = 0; i < devices.size(); ++i)
    {
        if (keep (devices[i]))
        {
            kept.push_back (std::move (devices[i]));
            keptKinship.push_back (listedKinship[i]);
        }
    }

    const auto removed = devices.size() - kept.size();
    devices = std::move (kept);
    listedKinship = std::move (keptKinship);
    indexOf.clear();

    for (size_t i = 0; i < devices.size(); ++i)
        indexOf.emplace (keyOf (devices[i]), i);

    return removed;
}
