/*
 * Builds command frames and checks and reads received ones, using fixed byte positions: product ID
 * at 5, serial number at 7, transaction ID at 12, command at 14, data length at 16, data from 18.
 * Builder and readers share write14, read14 and the serial pair, so a change of layout has to be
 * made on both sides. The field readers do no checking; isValidFrame must have accepted the
 * message before they are called. The checksum covers everything after the five header bytes up to
 * the closing byte.
 */
#include "CommandFrame.h"

#include <algorithm>
#include <cstring>

namespace Protocol
{
namespace
{
/** The sum of the bytes, eight at a time in 16-bit lanes; the lanes are
        emptied every 64 words, before any can overflow.
    */
unsigned int sumOfBytes (const uint8_t* p, int count) noexcept
{
    // Picks every other byte, leaving each in a 16-bit lane with room to add. One word adds at
    // most 2 x 255 = 510 to a lane, so 64 words reach at most 32640, below the 65535 a lane can
    // hold.
    constexpr uint64_t evenBytes = 0x00ff00ff00ff00ffull;
    unsigned int sum = 0;
    int i = 0;

    while (i + 8 <= count)
    {
        uint64_t lanes = 0;

        for (int words = 0; words < 64 && i + 8 <= count; ++words, i += 8)
        {
            uint64_t word;
            // Copied because p + i need not be aligned for a 64-bit read. Byte order does not
            // matter, since all eight bytes are summed.
            std::memcpy (&word, p + i, sizeof (word));
            lanes += (word & evenBytes) + ((word >> 8) & evenBytes);
        }

        for (int lane = 0; lane < 4; ++lane)
            sum += (unsigned int) ((lanes >> (16 * lane)) & 0xffff);
    }

    // The last bytes, fewer than eight. In a frame without data 14 bytes are summed: one word
    // above and six here.
    for (; i < count; ++i)
        sum += p[i];

    return sum;
}
} // namespace

void write14 (uint8_t* dest, int v) noexcept
{
    // 300 becomes 2 and 44, and read14 gives 2 x 128 + 44 = 300 back. Bits above the 14th are
    // dropped.
    dest[0] = (uint8_t) ((v >> 7) & 0x7f);
    dest[1] = (uint8_t) (v & 0x7f);
}

int read14 (const uint8_t* src) noexcept
{
    return ((src[0] & 0x7f) << 7) | (src[1] & 0x7f);
}

void writeSerial (uint8_t* dest, uint32_t serial) noexcept
{
    // Only four bits are left for the first group, so it needs no mask. 0x12345678 is written as
    // 01 11 51 2C 78.
    dest[0] = (uint8_t) (serial >> 28);
    dest[1] = (uint8_t) ((serial >> 21) & 0x7f);
    dest[2] = (uint8_t) ((serial >> 14) & 0x7f);
    dest[3] = (uint8_t) ((serial >> 7) & 0x7f);
    dest[4] = (uint8_t) (serial & 0x7f);
}

uint32_t readSerial (const uint8_t* src) noexcept
{
    // The casts come before the shifts so that the top bits are moved in unsigned arithmetic.
    return ((uint32_t) src[0] << 28) | ((uint32_t) (src[1] & 0x7f) << 21) | ((uint32_t) (src[2] & 0x7f) << 14)
           | ((uint32_t) (src[3] & 0x7f) << 7) | (uint32_t) (src[4] & 0x7f);
}

uint8_t checksumOf (const uint8_t* bytes, int count) noexcept
{
    // Wrapping at 256 does no harm, as 256 is a multiple of 128. Bytes that add up to 300 leave 44
    // here and give the checksum 84; 300 + 84 = 384 is 3 x 128.
    uint8_t sum = 0;

    for (int i = 0; i < count; ++i)
        sum = (uint8_t) (sum + bytes[i]);

    return (uint8_t) ((0u - sum) & 0x7f);
}

bool hasFrameHeader (const uint8_t* bytes, int size) noexcept
{
    // The size is tested first, so a short message is never read past its end.
    return size >= headerSize && bytes[0] == sysexStart && std::equal (manufacturerId.begin(), manufacturerId.end(), bytes + 1)
           && bytes[4] == messageClass;
}

bool isKnownCommand (int command) noexcept
{
    // Keep these cases in step with nameOfCommand: a command missing here fails isValidFrame even
    // if it has a name there.
    switch (command)
    {
        case getDevice:
        case getCommandList:
        case reset:
        case retDevice:
        case retCommandList:
        case ack: return true;
        default: return false;
    }
}

const char* nameOfCommand (int command) noexcept
{
    switch (command)
    {
        case getDevice: return "GetDevice";
        case getCommandList: return "GetCommandList";
        case reset: return "Reset";
        case retDevice: return "RetDevice";
        case retCommandList: return "RetCommandList";
        case ack: return "ACK";
        default: return "unknown";
    }
}

bool isWellFormedFrame (const uint8_t* bytes, int size) noexcept
{
    // The minimum size makes the reads of the length field and the last byte below valid.
    if (size < frameOverhead || ! hasFrameHeader (bytes, size))
        return false;

    if (read14 (bytes + 16) != size - frameOverhead || bytes[size - 1] != sysexEnd)
        return false;

    // Runs from byte 5 through the checksum itself, leaving out the five header bytes and the
    // final F7, hence size - 6. With the checksum included, the low seven bits must come out as
    // zero.
    return (sumOfBytes (bytes + 5, size - 6) & 0x7f) == 0;
}

bool isValidFrame (const juce::MidiMessage& message) noexcept
{
    const auto* bytes = message.getRawData();
    const auto size = message.getRawDataSize();

    return isWellFormedFrame (bytes, size) && isKnownCommand (read14 (bytes + 14));
}

juce::String commandName (const juce::MidiMessage& message)
{
    if (message.getRawDataSize() < frameOverhead)
        return "unknown";

    return nameOfCommand (read14 (message.getRawData() + 14));
}

int productIdOf (const juce::MidiMessage& frame) noexcept
{
    return read14 (frame.getRawData() + 5);
}
uint32_t serialNumberOf (const juce::MidiMessage& frame) noexcept
{
    return readSerial (frame.getRawData() + 7);
}
int transactionIdOf (const juce::MidiMessage& frame) noexcept
{
    return read14 (frame.getRawData() + 12);
}
int commandOf (const juce::MidiMessage& frame) noexcept
{
    return read14 (frame.getRawData() + 14);
}
int dataLengthOf (const juce::MidiMessage& frame) noexcept
{
    return read14 (frame.getRawData() + 16);
}
uint8_t dataByteOf (const juce::MidiMessage& frame, int index) noexcept
{
    // index must be below dataLengthOf (frame); at that value it would read the checksum.
    return frame.getRawData()[dataOffset + index];
}

std::optional<InterfaceMode> modeOfReportByte (uint8_t byte) noexcept
{
    switch (byte)
    {
        case (uint8_t) ResetType::restartBootLoader: return InterfaceMode::bootLoader;
        case (uint8_t) ResetType::restartApplication: return InterfaceMode::application;
        default: return std::nullopt;
    }
}
} // namespace Protocol

//==============================================================================
juce::MidiMessage CommandFrameBuilder::buildCommandFrame (const FrameHeader& header, const uint8_t* data, uint16_t length)
{
    // No request of the tool carries more than one data byte; a longer block
    // would not fit a frame the interfaces take, so it is refused rather than cut short.
    if (length > maxDataLength)
        return {};

    std::array<uint8_t, frameBufferSize> frame {};
    frame[0] = Protocol::sysexStart;
    std::copy (Protocol::manufacturerId.begin(), Protocol::manufacturerId.end(), frame.begin() + 1);
    frame[4] = Protocol::messageClass;

    // The data is copied unchanged, so the caller must supply bytes below 0x80, as SysEx requires.
    if (length > 0)
        std::memcpy (frame.data() + Protocol::dataOffset, data, length);

    Protocol::write14 (frame.data() + 5, header.productId & 0x3fff);
    Protocol::writeSerial (frame.data() + 7, header.serialNumber);
    // A transaction ID beyond 14 bits wraps: 16384 is sent as 0.
    Protocol::write14 (frame.data() + 12, header.transactionId & 0x3fff);
    Protocol::write14 (frame.data() + 14, header.command);
    Protocol::write14 (frame.data() + 16, length);

    // Written after the fields and the data because it covers them: 13 bytes from product ID to
    // length, plus the data. With one data byte the checksum is at 19, F7 at 20, and the frame has
    // 21 bytes.
    frame[(size_t) (Protocol::dataOffset + length)] = Protocol::checksumOf (frame.data() + 5, 13 + length);
    frame[(size_t) (Protocol::dataOffset + length + 1)] = Protocol::sysexEnd;

    return juce::MidiMessage (frame.data(), Protocol::frameOverhead + length, 0.0);
}
