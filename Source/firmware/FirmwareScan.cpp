#include "FirmwareScan.h"

#include "../protocol/CommandFrame.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <set>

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
    the scan reads, to tell whether the file holds the tracks its header
    announces, whole: each within the file and ending, where its length
    says, with its end-of-track event (FF 2F 00). Bytes after the last of
    them (padding, anything) are not its concern. A file that does not start
    with "MThd" is not judged.
*/
class ChunkWalker
{
public:
    void feed (const uint8_t* block, juce::int64 blockStart, int size) noexcept
    {
        const auto blockEnd = blockStart + size;
        copyFrom (block, blockStart, blockEnd, 10, trackCountBytes); // the header chunk's track count

        while (state == State::walking && ! lengthWrong && nextHeader + have < blockEnd)
        {
            if (have == 0 && ! chunkStarts())
                break;

            header[(size_t) have] = block[nextHeader + have - blockStart];
            ++have;

            if (have == 4 && nextHeader == 0 && std::memcmp (header.data(), "MThd", 4) != 0)
                state = State::notJudged;
            else if (have == 4 && ! isChunkType (header.data()))
            {
                lengthWrong = true; // the chunk before ends inside its own data
                break;
            }
            else if (have == (int) header.size())
                chunkComplete();
        }

        if (trackEnd > 0)
            copyFrom (block, blockStart, blockEnd, trackEnd - 3, trackEndBytes);
    }

    /** True when a track the header announces, or a chunk before it, runs
        past the end of the file, or the file ends before such a track.
    */
    bool endsEarly (juce::int64 fileSize) const noexcept
    {
        if (state == State::notJudged || lengthWrong)
            return false;

        if (state == State::allTracks)
            return nextHeader > fileSize;

        // Only the header chunk was read, and it announced no track.
        if (countPending && have == 0 && announcedCount() == 0)
            return nextHeader > fileSize;

        return ! (nextHeader == 0 && have < 4); // a file of under four bytes is not judged
    }

    /** True when what follows a chunk is no chunk header, or bytes follow
        the last track and it does not end, where its length says, with its
        end-of-track event: a length that does not match the data. (A last
        track without that event that ends the file is taken as it is.)
        fileSize: the bytes fed in all.
    */
    bool hasWrongLength (juce::int64 fileSize) const noexcept
    {
        if (state == State::notJudged)
            return false;

        return lengthWrong || (trackEnd > 0 && trackEnd < fileSize && ! endsWithEndOfTrack());
    }

private:
    enum class State
    {
        walking,
        allTracks, // every announced track's header was read; nextHeader is the end of the last
        notJudged
    };

    /** Chunk types are four printable ASCII characters. */
    static bool isChunkType (const uint8_t* type) noexcept
    {
        return std::all_of (type, type + 4, [] (uint8_t c) { return c >= 0x20 && c <= 0x7e; });
    }

    /** Copies the bytes of [from, from + N) that this block holds. */
    template <size_t N>
    static void copyFrom (const uint8_t* block, juce::int64 blockStart, juce::int64 blockEnd, juce::int64 from,
                          std::array<uint8_t, N>& into) noexcept
    {
        for (auto at = juce::jmax (blockStart, from); at < juce::jmin (blockEnd, from + (juce::int64) N); ++at)
            into[(size_t) (at - from)] = block[at - blockStart];
    }

    bool endsWithEndOfTrack() const noexcept { return trackEndBytes == std::array<uint8_t, 3> { 0xff, 0x2f, 0x00 }; }

    int announcedCount() const noexcept { return ((int) trackCountBytes[0] << 8) | trackCountBytes[1]; }

    /** A chunk header begins at nextHeader (the header chunk's track count
        is in by now). False when the walk ends there.
    */
    bool chunkStarts() noexcept
    {
        trackEnd = 0; // a chunk header follows the track: its length was right

        if (countPending)
        {
            countPending = false;
            tracksAnnounced = announcedCount();
        }

        if (tracksAnnounced >= 0 && tracksSeen >= tracksAnnounced)
            state = State::allTracks;

        return state == State::walking;
    }

    void chunkComplete() noexcept
    {
        const auto length = ((uint32_t) header[4] << 24) | ((uint32_t) header[5] << 16) | ((uint32_t) header[6] << 8)
                            | (uint32_t) header[7];
        const bool isHeaderChunk = nextHeader == 0;
        const bool isTrack = std::memcmp (header.data(), "MTrk", 4) == 0;

        nextHeader += (juce::int64) header.size() + length;
        have = 0;

        // The track count stands in the header chunk's data, read once the
        // next chunk starts. A header chunk too short to hold it announces
        // none that can be counted: then every chunk to the end of the file is walked.
        if (isHeaderChunk)
        {
            countPending = length >= 6;
            return;
        }

        if (isTrack)
        {
            ++tracksSeen;
            trackEnd = nextHeader;
            trackEndBytes = {};
        }

        if (tracksAnnounced >= 0 && tracksSeen >= tracksAnnounced)
            state = State::allTracks;
    }

    std::array<uint8_t, 8> header {};
    std::array<uint8_t, 2> trackCountBytes {};
    std::array<uint8_t, 3> trackEndBytes {};
    juce::int64 nextHeader = 0;
    juce::int64 trackEnd = 0; // the end of the track read last, while no chunk header follows it
    int have = 0;
    int tracksAnnounced = -1; // -1: not known
    int tracksSeen = 0;
    bool countPending = false, lengthWrong = false;
    State state = State::walking;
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

bool isUnsendableForm (const uint8_t* event, int count) noexcept
{
    if (count < 3 || event[0] != Protocol::sysexStart)
        return false;

    // Every frame of the file comes here: one whose event ends where its
    // one-byte length says, as a whole frame's does, is passed at once.
    const bool longLength = (event[1] & 0x80) != 0;

    if ((! longLength && 2 + event[1] >= count) || ! addressedProduct (event, count).has_value())
        return false;

    // A length of more than one byte: the frame is over 128 bytes, or its
    // length was written with needless leading bytes.
    if (longLength)
        return true;

    // The first packet of a split SysEx: the F0 event ends (its length says
    // so) without an F7 of its own, and all that follows it up to the F7
    // that closed the candidate is one delta time: that F7 is the status of
    // the event that continues it. A length byte merely wrong leaves frame
    // bytes there instead.
    const int declared = event[1];
    const int deltaStart = 2 + declared, deltaEnd = count - 1; // [deltaStart, deltaEnd)

    if (declared == 0 || event[1 + declared] == Protocol::sysexEnd || deltaEnd - deltaStart < 1 || deltaEnd - deltaStart > 4)
        return false;

    for (int i = deltaStart; i < deltaEnd; ++i)
        if (((event[i] & 0x80) != 0) != (i + 1 < deltaEnd)) // a variable-length quantity: the top bit set on all but its last byte
            return false;

    return true;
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
    dropped. Returns what the file's chunks say of it.
*/
template <typename Closed, typename Dropped>
FileShape walkCandidates (juce::InputStream& stream, Closed&& closed, Dropped&& dropped)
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

    FileShape shape;
    shape.truncated = chunks.endsEarly (position) || (totalLength >= 0 && position < totalLength);
    shape.chunkLengthWrong = chunks.hasWrongLength (position);
    return shape;
}
} // namespace

Result scan (juce::InputStream& stream, uint16_t targetProductId, FirmwareImage& image)
{
    Result result;
    const auto totalLength = stream.getTotalLength();

    // Room for a file made of nothing but large frames; more grows as usual.
    if (totalLength > 0)
        image.ensureStorageAllocated (image.size() + (int) juce::jmin<juce::int64> (totalLength / 128, 1 << 20));

    static_cast<FileShape&> (result) = walkCandidates (
        stream,
        [&] (uint8_t* candidate, int count)
        {
            const bool unsendable = isUnsendableForm (candidate, count); // before the check moves its bytes

            switch (checkFirmwareFrame (candidate, (uint16_t) count, targetProductId))
            {
                case Verdict::accepted: image.add (juce::MidiMessage (candidate, count - 1, 0.0)); break;
                case Verdict::damaged:
                    ++result.damagedFrames;
                    result.unsendableFrames += unsendable ? 1 : 0;
                    break;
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

    found.shape = walkCandidates (
        stream,
        [&] (uint8_t* candidate, int count)
        {
            const auto product = addressedProduct (candidate, count);

            if (! product.has_value())
                return;

            auto& frames = found.products[*product];
            const bool unsendable = isUnsendableForm (candidate, count); // before the check moves its bytes

            if (checkFirmwareFrame (candidate, (uint16_t) count, *product) == Verdict::accepted)
            {
                frames.image.add (juce::MidiMessage (candidate, count - 1, 0.0));
            }
            else
            {
                ++frames.damagedFrames;
                frames.unsendableFrames += unsendable ? 1 : 0;
            }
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
    static_cast<FileShape&> (result) = shape;

    if (const auto* p = find (productId))
    {
        result.damagedFrames = p->damagedFrames;
        result.unsendableFrames = p->unsendableFrames;
    }

    return result;
}

bool Survey::isUsableFor (int productId) const
{
    const auto* p = find (productId);
    return p != nullptr && isUsable (p->image, resultFor (productId));
}

bool isAddressedTo (const FirmwareImage& image, uint32_t serialNumber)
{
    return std::all_of (image.begin(), image.end(),
                        [serialNumber] (const juce::MidiMessage& frame)
                        {
                            const auto addressed = Protocol::serialNumberOf (frame);
                            return addressed == 0 || addressed == serialNumber;
                        });
}

std::vector<uint32_t> addressedSerials (const FirmwareImage& image)
{
    std::set<uint32_t> serials;

    for (const auto& frame : image)
        if (const auto addressed = Protocol::serialNumberOf (frame); addressed != 0)
            serials.insert (addressed);

    return { serials.begin(), serials.end() };
}
} // namespace FirmwareScan
