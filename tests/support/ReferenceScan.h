#pragma once

#include "firmware/FirmwareScan.h"

#include <climits>
#include <cstring>
#include <vector>

/** The firmware scan's rules one byte at a time, as plainly as they can be
    written: the reference the real (block-wise) scan must agree with. A
    dropped candidate that carries the target's header counts as damaged.
    Whether an SMF's chunks run past its end is not judged here.
*/
struct ReferenceScan
{
    FirmwareImage image;
    int damagedFrames = 0;

    ReferenceScan (const uint8_t* bytes, size_t size, uint16_t target)
    {
        uint8_t buffer[FirmwareScan::candidateLimit] {};
        uint16_t count = 0;
        bool collecting = false;

        auto drop = [&]
        {
            if (collecting && FirmwareScan::carriesTargetHeader (buffer, count, target))
                ++damagedFrames;
            collecting = false;
        };

        for (size_t i = 0; i < size; ++i)
        {
            const auto b = bytes[i];

            if (b == 0xf0)
            {
                drop();
                buffer[0] = b;
                count = 1;
                collecting = true;
            }
            else if (b == 0xf7)
            {
                if (collecting)
                {
                    buffer[count++] = b;
                    collecting = false;
                    const auto verdict = FirmwareScan::checkFirmwareFrame (buffer, count, target);
                    if (verdict == FirmwareScan::Verdict::accepted)
                        image.add (juce::MidiMessage (buffer, count - 1, 0.0));
                    else if (verdict == FirmwareScan::Verdict::damaged)
                        ++damagedFrames;
                }
            }
            else if (collecting)
            {
                buffer[count++] = b;
            }

            if (collecting && count >= FirmwareScan::candidateLimit)
                drop();
        }

        drop();
    }
};

/** Hands out the bytes in reads of the given sizes, taken in turn, and fails
    (reads nothing more) after failAfter bytes.
*/
class ChunkedStream final : public juce::InputStream
{
public:
    ChunkedStream (const uint8_t* bytes, size_t size, std::vector<int> chunkSizes, int failAfter = INT_MAX)
        : data (bytes),
          dataSize ((int) size),
          chunks (std::move (chunkSizes)),
          limit (failAfter)
    {
        if (chunks.empty())
            chunks.push_back (1);
    }

    ChunkedStream (const juce::MemoryBlock& block, int chunkSize, int failAfter = INT_MAX)
        : ChunkedStream (static_cast<const uint8_t*> (block.getData()), block.getSize(), { chunkSize }, failAfter)
    {
    }

    juce::int64 getTotalLength() override { return dataSize; }
    bool isExhausted() override { return position >= dataSize; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64) override { return false; }

    int read (void* dest, int wanted) override
    {
        const auto chunk = juce::jmax (1, chunks[next++ % chunks.size()]);
        const auto n = juce::jmin (wanted, chunk, dataSize - position, limit - position);

        if (n <= 0)
            return 0;

        std::memcpy (dest, data + position, (size_t) n);
        position += n;
        return n;
    }

private:
    const uint8_t* data;
    int dataSize;
    std::vector<int> chunks;
    size_t next = 0;
    int limit, position = 0;
};
