/*
 * Converts between byte vectors and MIDI messages, so that tests can write frames as bytes and
 * compare them as bytes.
 */
#pragma once

#include "protocol/CommandFrame.h"

#include <vector>

/** A MIDI message from bytes. */
inline juce::MidiMessage messageOf (const std::vector<uint8_t>& bytes, double timeStamp = 0.0)
{
    return juce::MidiMessage (bytes.data(), (int) bytes.size(), timeStamp);
}

/** F0, the manufacturer ID and 7E, followed by the given bytes. */
inline std::vector<uint8_t> withHeader (const std::vector<uint8_t>& rest)
{
    std::vector<uint8_t> bytes (Protocol::headerSize + rest.size());
    bytes[0] = Protocol::sysexStart;
    std::copy (Protocol::manufacturerId.begin(), Protocol::manufacturerId.end(), bytes.begin() + 1);
    bytes[4] = Protocol::messageClass;
    std::copy (rest.begin(), rest.end(), bytes.begin() + Protocol::headerSize);
    return bytes;
}

/* Adds no closing F7: a caller that wants a complete frame includes it. */
inline juce::MidiMessage frameOf (const std::vector<uint8_t>& afterHeader)
{
    return messageOf (withHeader (afterHeader));
}

inline std::vector<uint8_t> bytesOf (const juce::MidiMessage& m)
{
    /* Two pointers pick the vector's range constructor, so this copies the whole message. */
    return { m.getRawData(), m.getRawData() + m.getRawDataSize() };
}
