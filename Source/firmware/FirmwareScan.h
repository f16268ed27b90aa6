#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

/** The frames of a firmware file meant for one product, in file order, each
    exactly as it goes on the wire.
*/
using FirmwareImage = juce::Array<juce::MidiMessage>;

namespace FirmwareScan
{
/** Longest candidate, F0 to F7 inclusive, that the scan examines. */
inline constexpr int candidateLimit = 320;

/** A file is usable with more frames than this. */
inline constexpr int usableFrameThreshold = 1000;

/** Takes the event's length byte out of one candidate, in place, and says
        whether the frame that remains (count - 1 bytes) is a frame for the
        target product: header, product ID, length field, F7 and checksum.
    */
bool checkFirmwareFrame (uint8_t* buffer, uint16_t count, uint16_t targetProductId);

/** Scans a Standard MIDI File as a byte stream for SysEx events carrying
        frames for the target and appends them to the image. Reads through a
        buffer but behaves exactly as byte by byte; a read error ends the scan.
    */
void scan (juce::InputStream& stream, uint16_t targetProductId, FirmwareImage& image);

inline bool isUsable (const FirmwareImage& image)
{
    return image.size() > usableFrameThreshold;
}
} // namespace FirmwareScan
