#include "FirmwareScan.h"

#include "../protocol/CommandFrame.h"

#include <array>
#include <cstring>
#include <optional>

namespace FirmwareScan
{
namespace
{
/** A SysEx event's length takes at most four bytes in a Standard MIDI File. */
constexpr int maxLengthBytes = 4;

/** The first F0 or F7 in [p, end), or end. Frame bytes are 7-bit, so
    eight at a time are passed over while none has its top bit set.
*/
const uint8_t* findStatusByte (const uint8_t* p, const uint8_t* end) noexcept
{
    constexpr uint64_t topBits = 0x8080808080808080ull;

    while (end - p >= 8)
    {
        uint64_t word;
        std::memcpy (&word, p, sizeof (word));

        if ((word & topBits) != 0)
            break;

        p += 8;
    }

    while (p < end && *p != Protocol::sysexStart && *p != Protocol::sysexEnd)
        ++p;

    return p;
}

/** Follows the chunk headers of a Standard MIDI File ("MThd", then "MTrk"
    and the like, each with a 32-bit big-endian length) through the blocks
    the scan reads, to tell whether the file ends where its chunks say.
    A file that does not start with "MThd" is not judged.
*/
class ChunkWalker
{
public:
    void feed (const uint8_t* block, juce::int64 blockStart, int size) noexcept
    {
        const auto blockEnd = blockStart + size;

        while (isMidiFile && nextHeader + have < blockEnd)
        {
            header[(size_t) have] = block[nextHeader + have - blockStart];
            ++have;

            if (nextHeader == 0 && have == 4 && std::memcmp (header.data(), "MThd", 4) != 0)
                isMidiFile = false;

            if (have == (int) header.size())
            {
                const auto length = ((uint32_t) header[4] << 24) | ((uint32_t) header[5] << 16) | ((uint32_t) header[6] << 8)
                                    | (uint32_t) header[7];
                nextHeader += (juce::int64) header.size() + length;
                have = 0;
            }
        }
    }

    /** True when a chunk, or a chunk header, runs past the end of the file. */
    bool endsEarly (juce::int64 fileSize) const noexcept
    {
        if (! isMidiFile || (nextHeader == 0 && have < 4))
            return false;

        return have > 0 || nextHeader > fileSize;
    }

private:
    std::array<uint8_t, 8> header {};
    juce::int64 nextHeader = 0;
    int have = 0;
    bool isMidiFile = true;
};
} // namespace

std::optional<uint16_t> addressedProduct (const uint8_t* event, int count) noexcept
{
    if (count < 2 || event[0] != Protocol::sysexStart)
        return std::nullopt;

    // The frame's header (the manufacturer ID, 7E, then the product ID) at an offset.
    auto headerAt = [&] (int offset) -> std::optional<uint16_t>
    {
        if (count < offset + (int) Protocol::manufacturerId.size() + 3
            || std::memcmp (event + offset, Protocol::manufacturerId.data(), Protocol::manufacturerId.size()) != 0
            || event[offset + 3] != Protocol::messageClass)
            return std::nullopt;

        return (uint16_t) Protocol::read14 (event + offset + 4);
    };

    // After one length byte, as the frame check reads it, whatever its value.
    if (const auto product = headerAt (2))
        return product;

    // The event's length is a variable-length quantity: more bytes, with the
    // top bit set before the last, for a frame over 128 bytes.
    int header = 1;

    while (header < count && header < maxLengthBytes && (event[header] & 0x80) != 0)
        ++header;

    return header > 1 ? headerAt (header + 1) : std::nullopt;
}

bool carriesTargetHeader (const uint8_t* event, int count, uint16_t targetProductId) noexcept
{
    const auto product = addressedProduct (event, count);
    return product.has_value() && *product == targetProductId;
}

Verdict checkFirmwareFrame (uint8_t* buffer, uint16_t count, uint16_t targetProductId)
{
    const auto addressed = carriesTargetHeader (buffer, count, targetProductId);

    // The SMF length byte follows F0; shifting the bytes after it down by one
    // turns the event back into the frame. A wrong length leaves the tail
    // unmoved and the checks below fail; so does a length written in two
    // bytes, and the frame behind it counts as damaged. At most 255 bytes
    // move, within the 320-byte buffer.
    const int declaredLength = buffer[1];

    if (declaredLength > 0)
        std::memmove (buffer + 1, buffer + 2, (size_t) declaredLength);

    // The frame is now buffer[0] .. buffer[count - 2]; its command is not examined.
    if (Protocol::isWellFormedFrame (buffer, count - 1) && Protocol::read14 (buffer + 5) == targetProductId)
        return Verdict::accepted;

    return addressed ? Verdict::damaged : Verdict::skipped;
}

namespace
{
/** The scan's walk through the stream, equivalent to taking one byte at a
    time: F0 starts a candidate, F7 closes an open one, any other byte joins
    an open one, and a candidate that reaches the limit is dropped along with
    every byte up to the next F0. Runs of plain bytes are found and copied in
    one go. Each closed candidate (F0 to F7, count bytes, length byte still
    in) goes to closed; each dropped one, and one still open at the end, to
    dropped. Returns true when the file is cut short.
*/
template <typename Closed, typename Dropped>
bool walkCandidates (juce::InputStream& stream, Closed&& closed, Dropped&& dropped)
{
    std::array<uint8_t, candidateLimit> candidate {};
    std::vector<uint8_t> readBuffer (64 * 1024);
    int count = 0;
    bool collecting = false;
    ChunkWalker chunks;
    juce::int64 position = 0;
    const auto totalLength = stream.getTotalLength();

    for (;;)
    {
        const auto bytesRead = stream.read (readBuffer.data(), (int) readBuffer.size());

        if (bytesRead <= 0)
            break;

        chunks.feed (readBuffer.data(), position, bytesRead);
        position += bytesRead;

        const uint8_t* p = readBuffer.data();
        const uint8_t* const end = p + bytesRead;

        while (p < end)
        {
            if (! collecting)
            {
                p = static_cast<const uint8_t*> (std::memchr (p, Protocol::sysexStart, (size_t) (end - p)));

                if (p == nullptr)
                    break;

                candidate[0] = *p++;
                count = 1;
                collecting = true;
                continue;
            }

            const auto* stop = p + juce::jmin ((ptrdiff_t) (candidateLimit - count), end - p);
            const auto* q = findStatusByte (p, stop);

            std::memcpy (candidate.data() + count, p, (size_t) (q - p));
            count += (int) (q - p);
            p = q;

            if (count >= candidateLimit)
            {
                collecting = false;
                dropped (candidate.data(), count);
                continue;
            }

            if (p == end)
                break;

            if (*p == Protocol::sysexStart)
            {
                dropped (candidate.data(), count);
                count = 1; // an F0 inside a candidate starts a new one
                ++p;
                continue;
            }

            candidate[(size_t) count++] = *p++;
            collecting = false;
            closed (candidate.data(), count);
        }
    }

    if (collecting)
        dropped (candidate.data(), count); // cut off by the end of the file

    return chunks.endsEarly (position) || (totalLength >= 0 && position < totalLength);
}
} // namespace

Result scan (juce::InputStream& stream, uint16_t targetProductId, FirmwareImage& image)
{
    Result result;
    const auto totalLength = stream.getTotalLength();

    // Room for a file made of nothing but large frames; more grows as usual.
    if (totalLength > 0)
        image.ensureStorageAllocated (image.size() + (int) juce::jmin<juce::int64> (totalLength / 128, 1 << 20));

    result.truncated = walkCandidates (
        stream,
        [&] (uint8_t* candidate, int count)
        {
            switch (checkFirmwareFrame (candidate, (uint16_t) count, targetProductId))
            {
                case Verdict::accepted: image.add (juce::MidiMessage (candidate, count - 1, 0.0)); break;
                case Verdict::damaged: ++result.damagedFrames; break;
                case Verdict::skipped: break;
            }
        },
        [&] (const uint8_t* candidate, int count)
        {
            if (carriesTargetHeader (candidate, count, targetProductId))
                ++result.damagedFrames;
        });

    return result;
}

Survey survey (juce::InputStream& stream)
{
    Survey found;

    found.truncated = walkCandidates (
        stream,
        [&] (uint8_t* candidate, int count)
        {
            const auto product = addressedProduct (candidate, count);

            if (! product.has_value())
                return;

            auto& frames = found.products[*product];

            if (checkFirmwareFrame (candidate, (uint16_t) count, *product) == Verdict::accepted)
                frames.image.add (juce::MidiMessage (candidate, count - 1, 0.0));
            else
                ++frames.damagedFrames;
        },
        [&] (const uint8_t* candidate, int count)
        {
            if (const auto product = addressedProduct (candidate, count))
                ++found.products[*product].damagedFrames;
        });

    return found;
}

const Survey::Product* Survey::find (int productId) const
{
    const auto it = products.find (productId);
    return it != products.end() ? &it->second : nullptr;
}

Result Survey::resultFor (int productId) const
{
    Result result;
    result.truncated = truncated;

    if (const auto* p = find (productId))
        result.damagedFrames = p->damagedFrames;

    return result;
}

bool Survey::isUsableFor (int productId) const
{
    const auto* p = find (productId);
    return p != nullptr && isUsable (p->image, resultFor (productId));
}
} // namespace FirmwareScan
