#pragma once

// What the command line's service-desk tests share: the emulated bench, a
// firmware file of several products, and the report line of one interface.

#include "cli/Interruption.h"
#include "support/CliBench.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>

namespace
{
using Mode = InterfaceMode;

inline juce::String path (const TempFile& f)
{
    return f.file.getFullPathName();
}

/** A file of frames for the products, in this order: (product, count, serial). */
inline juce::MemoryBlock fileOf (std::initializer_list<std::tuple<int, int, uint32_t>> parts)
{
    std::vector<std::vector<uint8_t>> events;

    for (auto [product, count, serial] : parts)
        for (int i = 0; i < count; ++i)
            events.push_back (FirmwareFiles::sysexEvent (FirmwareFiles::frame (product, i, 8, serial)));

    return FirmwareFiles::midiFile (events);
}

inline const juce::var* lineFor (const std::vector<juce::var>& lines, const juce::String& serial)
{
    for (auto& l : lines)
        if (l["serial"].toString() == serial)
            return &l;
    return nullptr;
}
} // namespace
