#include "FirmwareScan.h"

#include "../protocol/CommandFrame.h"

#include <array>
#include <cstring>

namespace FirmwareScan
{
bool checkFirmwareFrame (uint8_t* buffer, uint16_t count, uint16_t targetProductId)
{
    // The SMF length byte follows F0; shifting the bytes after it down by one
    // turns the event back into the frame. A wrong length leaves the tail
    // unmoved and the checks below fail. At most 255 bytes move, within the
    // 320-byte buffer.
    const int declaredLength = buffer[1];

    if (declaredLength > 0)
        std::memmove (buffer + 1, buffer + 2, (size_t) declaredLength);

    const uint8_t* m = buffer;
    const int n = count - 1;

    if (n < Protocol::frameOverhead || ! Protocol::hasFrameHeader (m, n))
        return false;

    if (Protocol::read14 (m + 5) != targetProductId)
        return false;

    if (n - Protocol::frameOverhead != Protocol::read14 (m + 16))
        return false;

    if (m[n - 1] != Protocol::sysexEnd)
        return false;

    uint8_t sum = 0;

    for (int i = 5; i <= n - 2; ++i)
        sum = (uint8_t) (sum + m[i]);

    return (sum & 0x7f) == 0;
}

void scan (juce::InputStream& stream, uint16_t targetProductId, FirmwareImage& image)
{
    std::array<uint8_t, candidateLimit> candidate {};
    std::array<uint8_t, 64 * 1024> readBuffer;
    uint16_t count = 0;
    bool collecting = false;

    for (;;)
    {
        const auto bytesRead = stream.read (readBuffer.data(), (int) readBuffer.size());

        if (bytesRead <= 0)
            break;

        for (int i = 0; i < bytesRead; ++i)
        {
            const auto b = readBuffer[(size_t) i];

            if (b == Protocol::sysexStart)
            {
                candidate[0] = b;
                count = 1;
                collecting = true;
            }
            else if (b == Protocol::sysexEnd)
            {
                if (collecting)
                {
                    candidate[count++] = b;
                    collecting = false;

                    if (checkFirmwareFrame (candidate.data(), count, targetProductId))
                        image.add (juce::MidiMessage (candidate.data(), count - 1, 0.0));
                }
            }
            else if (collecting)
            {
                candidate[count++] = b;
            }

            if (count >= candidateLimit)
                collecting = false;
        }
    }
}
} // namespace FirmwareScan
