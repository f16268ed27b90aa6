#pragma once

#include "support/Bytes.h"

#include <juce_core/juce_core.h>

/** Builds firmware files the way a release would carry them: a Standard MIDI
    File with one track whose SysEx events are ready-made command frames.
*/
namespace FirmwareFiles
{
/** A firmware frame for a product: command 0x2040, serial 0 (any) unless
        another is given, data that tells frames apart.
    */
/** The command of the frames these files hold. */
inline constexpr uint16_t frameCommand = 0x0040;

inline std::vector<uint8_t> frame (int productId, int index, int dataLength = 8, uint32_t serial = 0)
{
    const FrameHeader header { (uint16_t) productId, serial, index & 0x3fff, (uint16_t) (frameCommand | Protocol::requestFlag) };

    std::vector<uint8_t> data ((size_t) dataLength);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (uint8_t) ((index * 7 + (int) i) & 0x7f);

    return bytesOf (CommandFrameBuilder::buildCommandFrame (header, data.data(), (uint16_t) data.size()));
}

/** The SysEx event of a frame: F0, one length byte, the rest of the frame. */
inline std::vector<uint8_t> sysexEvent (const std::vector<uint8_t>& frameBytes, int lengthByteOverride = -1)
{
    std::vector<uint8_t> event { 0xf0 };
    event.push_back ((uint8_t) (lengthByteOverride >= 0 ? lengthByteOverride : (int) frameBytes.size() - 1));
    event.insert (event.end(), frameBytes.begin() + 1, frameBytes.end());
    return event;
}

/** An SMF (format 0, one track) holding the events, each after a delta
        time of 0x81 0x00 (128 ticks, two bytes), with a tempo meta event
        first and the end-of-track event last.
    */
inline juce::MemoryBlock midiFile (const std::vector<std::vector<uint8_t>>& events)
{
    std::vector<uint8_t> track { 0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20 };

    for (auto& e : events)
    {
        track.push_back (0x81);
        track.push_back (0x00);
        track.insert (track.end(), e.begin(), e.end());
    }

    track.insert (track.end(), { 0x00, 0xff, 0x2f, 0x00 });

    std::vector<uint8_t> file { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0, 'M', 'T', 'r', 'k' };
    const auto size = (uint32_t) track.size();
    file.insert (file.end(), { (uint8_t) (size >> 24), (uint8_t) (size >> 16), (uint8_t) (size >> 8), (uint8_t) size });
    file.insert (file.end(), track.begin(), track.end());
    return { file.data(), file.size() };
}

/** A file of frameCount frames for the product, addressed to the serial number (0: every interface). */
inline juce::MemoryBlock image (int productId, int frameCount, uint32_t serial = 0)
{
    std::vector<std::vector<uint8_t>> events;

    for (int i = 0; i < frameCount; ++i)
        events.push_back (sysexEvent (frame (productId, i, 8, serial)));

    return midiFile (events);
}

/** The same with one frame's checksum wrong: a frame damaged on its way into the file. */
inline juce::MemoryBlock imageWithDamagedFrame (int productId, int frameCount, int damagedIndex)
{
    std::vector<std::vector<uint8_t>> events;

    for (int i = 0; i < frameCount; ++i)
    {
        auto bytes = frame (productId, i);

        if (i == damagedIndex)
            bytes[bytes.size() - 2] ^= 0x01; // its checksum

        events.push_back (sysexEvent (bytes));
    }

    return midiFile (events);
}
} // namespace FirmwareFiles
