#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <optional>

/** What an interface is running: its application or its boot loader, where
    a firmware update must start.
*/
enum class InterfaceMode
{
    application,
    bootLoader
};

/** The SysEx command protocol spoken by the interfaces.

    A command frame is F0, the manufacturer ID, 7E, product ID (14-bit pair),
    serial number (32 bits in five 7-bit groups), transaction ID, command
    number and data length (14-bit pairs), the data, a 7-bit checksum and F7:
    20 bytes plus the data.
*/
namespace Protocol
{
/** The manufacturer ID that heads every frame, in the three-byte form. */
inline constexpr std::array<uint8_t, 3> manufacturerId { 0x00, 0x5f, 0x2e };

inline constexpr uint8_t sysexStart = 0xf0;
inline constexpr uint8_t sysexEnd = 0xf7;
inline constexpr uint8_t messageClass = 0x7e;

inline constexpr int headerSize = 5;
inline constexpr int frameOverhead = 20; // frame size without data
inline constexpr int dataOffset = 18;

/** Bit 13 marks a request from the tool; replies carry it clear. */
inline constexpr uint16_t requestFlag = 0x2000;

enum Command : uint16_t
{
    retDevice = 0x0002,
    retCommandList = 0x0004,
    ack = 0x000f,
    getDevice = 0x2001,
    getCommandList = 0x2003,
    reset = 0x2010
};

/** Data byte of Reset: what the interface restarts into. RetDevice's data
    byte 1 reports the running mode with the same values.
*/
enum class ResetType : uint8_t
{
    restartApplication = 1,
    restartBootLoader = 2
};

/** The Reset that restarts an interface into the mode, and the byte that reports it. */
constexpr ResetType resetInto (InterfaceMode mode) noexcept
{
    return mode == InterfaceMode::bootLoader ? ResetType::restartBootLoader : ResetType::restartApplication;
}

/** The mode a Reset leads to. */
constexpr InterfaceMode modeAfter (ResetType type) noexcept
{
    return type == ResetType::restartBootLoader ? InterfaceMode::bootLoader : InterfaceMode::application;
}

/** The mode RetDevice's data byte 1 reports; nothing for any other value. */
std::optional<InterfaceMode> modeOfReportByte (uint8_t byte) noexcept;

/** Writes v as two 7-bit groups, high group first. */
void write14 (uint8_t* dest, int v) noexcept;
int read14 (const uint8_t* src) noexcept;

void writeSerial (uint8_t* dest, uint32_t serial) noexcept;
uint32_t readSerial (const uint8_t* src) noexcept;

/** (-sum) & 0x7F over the given bytes: appended, it makes the 7-bit sum zero. */
uint8_t checksumOf (const uint8_t* bytes, int count) noexcept;

/** True when the header (F0, manufacturer ID, 7E) stands at the start. */
bool hasFrameHeader (const uint8_t* bytes, int size) noexcept;

/** One of the six commands the tool sends, accepts or names. */
bool isKnownCommand (int command) noexcept;

/** Name of a command number, or "unknown". */
const char* nameOfCommand (int command) noexcept;

/** Header, a length field that matches the size, the closing F7 and a
    checksum that makes the 7-bit sum zero: a frame of any command.
*/
bool isWellFormedFrame (const uint8_t* bytes, int size) noexcept;

/** A well-formed frame of a known command. */
bool isValidFrame (const juce::MidiMessage& message) noexcept;

/** The command's name for the log; does not check the frame. */
juce::String commandName (const juce::MidiMessage& message);

/** Field readers; the message must have passed isValidFrame. */
int productIdOf (const juce::MidiMessage& frame) noexcept;
uint32_t serialNumberOf (const juce::MidiMessage& frame) noexcept;
int transactionIdOf (const juce::MidiMessage& frame) noexcept;
int commandOf (const juce::MidiMessage& frame) noexcept;
int dataLengthOf (const juce::MidiMessage& frame) noexcept;
uint8_t dataByteOf (const juce::MidiMessage& frame, int index) noexcept;
} // namespace Protocol

//==============================================================================
/** The header of one command frame: where it goes, its number and its command. */
struct FrameHeader
{
    uint16_t productId = 0; // 14 bits; 0: any product
    uint32_t serialNumber = 0; // 0: any interface of the product
    int transactionId = 0; // 14 bits
    uint16_t command = 0; // with the request flag where the frame is a request
};

/** Assembles command frames: a pure function of the header and the data. */
struct CommandFrameBuilder
{
    static constexpr int frameBufferSize = 512;
    static constexpr int maxDataLength = frameBufferSize - Protocol::frameOverhead; // 492

    /** One frame. Data beyond maxDataLength is refused: the result is then a
        message that is no frame.
    */
    static juce::MidiMessage buildCommandFrame (const FrameHeader& header, const uint8_t* data = nullptr, uint16_t length = 0);
};
