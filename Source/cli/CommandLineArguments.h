#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** A program's arguments as text. */
namespace CommandLineArguments
{
/** The arguments (without the program name) as strings; on one that is not
    well-formed UTF-8, nothing, and "argument N is not UTF-8 text" in error.
*/
std::optional<juce::StringArray> decode (int count, const char* const* arguments, juce::String& error);

/** A whole number in decimal or 0x hexadecimal within [0, max], or nothing. */
std::optional<juce::int64> parseNumber (const juce::String& text, juce::int64 max);
} // namespace CommandLineArguments
