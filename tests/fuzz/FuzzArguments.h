#pragma once

#include "cli/CommandLineArguments.h"

#include <cstdlib>
#include <optional>
#include <vector>

/** A fuzz input as a command line: split at NUL bytes into NUL-terminated
    strings, as argv gives them, and decoded as the programs decode theirs.
    Nothing when the decoding refuses them, which it must do with a message.
*/
inline std::optional<juce::StringArray> argumentsFrom (const uint8_t* data, size_t size)
{
    std::vector<char> bytes (data, data + size);
    bytes.push_back (0);
    std::vector<const char*> argv { bytes.data() };

    for (size_t i = 0; i < size; ++i)
        if (bytes[i] == 0)
            argv.push_back (bytes.data() + i + 1);

    juce::String error;
    auto arguments = CommandLineArguments::decode ((int) argv.size(), argv.data(), error);

    if (! arguments.has_value() && error.isEmpty())
        std::abort();

    return arguments;
}
