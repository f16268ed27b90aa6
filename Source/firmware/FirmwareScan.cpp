#include "FirmwareScan.h"

#include "../protocol/CommandFrame.h"

#include <array>
#include <cstring>

namespace FirmwareScan
{
namespace
{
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
} // namespace

bool checkFirmwareFrame (uint8_t* buffer, uint16_t count, uint16_t targetProductId)
{
    // The SMF length byte follows F0; shifting the bytes after it down by one
    // turns the event back into the frame. A wrong length leaves the tail
    // unmoved and the checks below fail. At most 255 bytes move, within the
    // 320-byte buffer.
    const int declaredLength = buffer[1];

    if (declaredLength > 0)
        std::memmove (buffer + 1, buffer + 2, (size_t) declaredLength);

    // The frame is now buffer[0] .. buffer[count - 2]; its command is not examined.
    return Protocol::isWellFormedFrame (buffer, count - 1) && Protocol::read14 (buffer + 5) == targetProductId;
}

void scan (juce::InputStream& stream, uint16_t targetProductId, FirmwareImage& image)
{
    // Equivalent to taking one byte at a time: F0 starts a candidate, F7
    // closes an open one, any other byte joins an open one, and a candidate
    // that reaches the limit is dropped along with every byte up to the next
    // F0. Runs of plain bytes are found and copied in one go.
    std::array<uint8_t, candidateLimit> candidate {};
    std::vector<uint8_t> readBuffer (64 * 1024);
    int count = 0;
    bool collecting = false;

    // Room for a file made of nothing but large frames; more grows as usual.
    if (const auto length = stream.getTotalLength(); length > 0)
        image.ensureStorageAllocated (image.size() + (int) juce::jmin<juce::int64> (length / 128, 1 << 20));

    for (;;)
    {
        const auto bytesRead = stream.read (readBuffer.data(), (int) readBuffer.size());

        if (bytesRead <= 0)
            break;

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
            const auto* q = p;

            q = findStatusByte (q, stop);

            std::memcpy (candidate.data() + count, p, (size_t) (q - p));
            count += (int) (q - p);
            p = q;

            if (count >= candidateLimit)
            {
                collecting = false;
                continue;
            }

            if (p == end)
                break;

            if (*p == Protocol::sysexStart)
            {
                count = 1; // an F0 inside a candidate starts a new one
                ++p;
                continue;
            }

            candidate[(size_t) count++] = *p++;
            collecting = false;

            if (checkFirmwareFrame (candidate.data(), (uint16_t) count, targetProductId))
                image.add (juce::MidiMessage (candidate.data(), count - 1, 0.0));
        }
    }
}
} // namespace FirmwareScan
