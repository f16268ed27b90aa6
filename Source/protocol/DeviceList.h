#pragma once

#include "../midi/MidiBackend.h"
#include "DeviceEntry.h"

#include <functional>
#include <unordered_map>
#include <vector>

/** The interfaces one search found, in the order they first answered: each
    once, looked up by its DeviceId in constant time, and no more than
    maxListed of them, so that a port that answers with endless made-up
    serial numbers cannot grow the list, the time per reply or what a
    command then does with every row.
*/
class DeviceList
{
public:
    /** More than any bench of interfaces; the window's list and an update of
        all of them stay usable.
    */
    static constexpr int maxListed = 256;

    /** Adds one answer: entry as its reply gave it (its pair, product, serial
        number, mode), kinship that of its pair. A new interface is listed
        while there is room; one listed already keeps every pair it answered
        on, and is listed with the surest of them (an input and an output of
        one device), the first of those that answered.
    */
    void add (DeviceEntry entry, PairKinship kinship);

    /** An interface answered that was not listed, the list being full. */
    bool wasCut() const noexcept { return cut; }

    void clear();

    /** Keeps only the entries keep says yes to, in their order; returns how many went. */
    size_t keepOnly (const std::function<bool (const DeviceEntry&)>& keep);

    const std::vector<DeviceEntry>& entries() const noexcept { return devices; }
    size_t size() const noexcept { return devices.size(); }
    bool empty() const noexcept { return devices.empty(); }
    const DeviceEntry& operator[] (size_t index) const { return devices[index]; }

private:
    static uint64_t keyOf (const DeviceEntry& e) noexcept { return ((uint64_t) e.productId << 32) | e.serialNumber; }

    std::vector<DeviceEntry> devices;
    std::vector<PairKinship> listedKinship; // of each entry's listed pair
    std::unordered_map<uint64_t, size_t> indexOf; // by product ID and serial number
    bool cut = false;
};
