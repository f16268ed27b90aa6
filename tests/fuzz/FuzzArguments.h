#pragma once

#include "cli/CommandLineArguments.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

/** A fuzz input as argv gives a command line: split at NUL bytes into
    NUL-terminated strings, the program's name first.
*/
struct FuzzArgv
{
    FuzzArgv (const uint8_t* data, size_t size)
        : bytes (data, data + size)
    {
        bytes.push_back (0);
        argv.push_back (name);

        argv.push_back (bytes.data());
        for (size_t i = 0; i < size; ++i)
            if (bytes[i] == 0)
                argv.push_back (bytes.data() + i + 1);
    }

    int count() const { return (int) argv.size(); }
    char** values() { return argv.data(); }

    std::vector<char> bytes;
    char name[12] = "fuzz-target";
    std::vector<char*> argv;
};

/** The arguments decoded strictly, as the simulators take theirs: nothing
    when the decoding refuses them, which it must do with a message.
*/
inline std::optional<juce::StringArray> strictArgumentsFrom (const uint8_t* data, size_t size)
{
    FuzzArgv argv (data, size);
    juce::String error;
    auto arguments = CommandLineArguments::decodeStrictly (argv.count() - 1, argv.values() + 1, error);

    if (! arguments.has_value() && error.isEmpty())
        std::abort();

    return arguments;
}

/** The arguments as fennick-cli takes them: every one, its bytes kept and its
    text well-formed (what is not UTF-8 replaced).
*/
inline std::vector<CommandLineArguments::Argument> programArgumentsFrom (const uint8_t* data, size_t size)
{
    FuzzArgv argv (data, size);
    auto arguments = CommandLineArguments::ofProgram (argv.count(), argv.values());

    if ((int) arguments.size() != argv.count() - 1)
        std::abort();

    for (size_t i = 0; i < arguments.size(); ++i)
        if (arguments[i].bytes != argv.values()[i + 1]
            || ! CommandLineArguments::isWellFormedUtf8 (arguments[i].text.toStdString()))
            std::abort();

    return arguments;
}
