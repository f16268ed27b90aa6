#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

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

/** What one candidate, F0 to F7, turned out to be. */
enum class Verdict
{
    accepted, // a whole frame for the target
    skipped, // no frame for the target: another product's, or no frame at all
    damaged // it carries the target's frame header but fails another check
};

/** Takes the event's length byte out of one candidate, in place, and judges
    the frame that remains (count - 1 bytes): accepted when header, product
    ID, length field, F7 and checksum all hold.
*/
Verdict checkFirmwareFrame (uint8_t* buffer, uint16_t count, uint16_t targetProductId);

/** The product ID an event (F0, its length, then the frame's bytes) is
    addressed to, when the frame header follows its length; nothing for an
    event that carries no frame. The length may take one byte or, for a
    frame over 128 bytes, more: such a frame is never accepted, but it is
    recognised as the product's (and so as damaged).
*/
std::optional<uint16_t> addressedProduct (const uint8_t* event, int count) noexcept;

/** True when an event, length still in place, starts with the frame header
    and the target's product ID: a frame meant for the target.
*/
bool carriesTargetHeader (const uint8_t* event, int count, uint16_t targetProductId) noexcept;

/** What the file's Standard MIDI File chunks say of it, besides its frames. */
struct FileShape
{
    /** The file ends before a track its header announces, or inside one; or
        a read failed before its end. Bytes after the last track are no fault.
    */
    bool truncated = false;

    /** A track's length field ends it inside its data (what follows is no
        chunk header): the file was written wrongly, and what it holds cannot
        be told whole.
    */
    bool chunkLengthWrong = false;

    bool isWhole() const noexcept { return ! truncated && ! chunkLengthWrong; }
};

/** What a scan found besides the frames it kept. */
struct Result : FileShape
{
    /** Events for the target that are not whole frames: a wrong checksum,
        length field or end byte, or cut short by another F0, the candidate
        limit or the end of the file.
    */
    int damagedFrames = 0;

    /** Of the damaged frames, those in a form Fennick cannot send, intact or
        not: a frame split over SysEx packets (an F0 event without its F7,
        continued by an F7 event), or one whose length takes more than one byte.
    */
    int unsendableFrames = 0;

    /** Every frame for the target came through whole. */
    bool isIntact() const noexcept { return damagedFrames == 0 && isWhole(); }
};

/** True when a candidate (F0 to F7, the SMF length still in) holds a frame
    in a form Fennick cannot send: see Result::unsendableFrames.
*/
bool isUnsendableForm (const uint8_t* event, int count) noexcept;

/** Scans a Standard MIDI File as a byte stream for SysEx events carrying
    frames for the target and appends the whole ones to the image. Reads
    through a buffer but behaves exactly as byte by byte; a read error ends
    the scan and counts as a truncated file.
*/
Result scan (juce::InputStream& stream, uint16_t targetProductId, FirmwareImage& image);

/** A file can update the interface only with more than 1000 frames and no
    hole: nothing damaged, nothing cut off.
*/
inline bool isUsable (const FirmwareImage& image, const Result& result)
{
    return image.size() > usableFrameThreshold && result.isIntact();
}

/** An interface takes only the frames addressed to its own serial number or
    to 0 (every interface of the product): the image serves the interface
    when each of its frames is one of those.
*/
bool isAddressedTo (const FirmwareImage& image, uint32_t serialNumber);

/** The serial numbers other than 0 that the image's frames are addressed to, ascending. */
std::vector<uint32_t> addressedSerials (const FirmwareImage& image);

/** What a file holds for every product at once: one pass, the same rules
    as scan() with each frame judged for the product it is addressed to.
*/
struct Survey
{
    struct Product
    {
        FirmwareImage image; // its whole frames, in file order
        int damagedFrames = 0;
        int unsendableFrames = 0; // of the damaged ones
    };

    std::map<int, Product> products; // by product ID
    FileShape shape;

    /** True when the file holds a frame of the protocol, whole or damaged, for any product. */
    bool holdsAnyFrame() const noexcept { return ! products.empty(); }

    /** The product's frames, or nullptr when the file holds none for it. */
    const Product* find (int productId) const;

    /** What scan() would have found besides the frames, for this product. */
    Result resultFor (int productId) const;

    /** The file can update an interface of this product. */
    bool isUsableFor (int productId) const;
};

/** Scans the stream once for the frames of every product. */
Survey survey (juce::InputStream& stream);
} // namespace FirmwareScan
