// fennick-cli's command line: any arguments (the input split at NUL bytes,
// as argv gives them) are either refused with a message or give options that
// hold together.

#include "cli/CliOptions.h"
#include "cli/CommandLineArguments.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    std::vector<char> bytes (data, data + size);
    bytes.push_back (0);
    std::vector<const char*> argv { bytes.data() };

    for (size_t i = 0; i < size; ++i)
        if (bytes[i] == 0)
            argv.push_back (bytes.data() + i + 1);

    juce::String error;
    const auto arguments = CommandLineArguments::decode ((int) argv.size(), argv.data(), error);

    if (! arguments.has_value())
    {
        if (error.isEmpty())
            std::abort();
        return 0;
    }

    const auto options = CliOptions::parse (*arguments, error);

    if (! options.has_value())
    {
        if (error.isEmpty())
            std::abort();
        return 0;
    }

    using Command = CliOptions::Command;
    const bool targets = options->command == Command::update || options->command == Command::restart;

    if (error.isNotEmpty() || (targets && options->all == options->serialNumber.has_value())
        || (options->productId.has_value() && (*options->productId < 0 || *options->productId > 0x3fff)) || options->seconds < 0
        || options->seconds > 86400)
        std::abort();

    return 0;
}
