// fennick-cli's command line: any arguments (the input split at NUL bytes,
// as argv gives them, UTF-8 or not) are either refused with a message or give
// options that hold together, the firmware file's path byte for byte as given.

#include "FuzzArguments.h"
#include "cli/CliOptions.h"

#include <cstdlib>
#include <set>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto arguments = programArgumentsFrom (data, size);

    juce::String error;
    const auto options = CliOptions::parse (arguments, error);

    if (! options.has_value())
    {
        if (error.isEmpty())
            std::abort();
        return 0;
    }

    using Command = CliOptions::Command;
    const bool targets = options->command == Command::update || options->command == Command::restart;

    // A command that targets interfaces names them one way: --all, --serial (each once), or --retry.
    const int ways = (options->all ? 1 : 0) + (options->serialNumbers.empty() ? 0 : 1) + (options->retryPath.empty() ? 0 : 1);
    const std::set<uint32_t> distinct (options->serialNumbers.begin(), options->serialNumbers.end());

    if (error.isNotEmpty() || (targets && ways != 1) || distinct.size() != options->serialNumbers.size()
        || (options->productId.has_value() && (*options->productId < 0 || *options->productId > 0x3fff)) || options->seconds < 0
        || options->seconds > 86400)
        std::abort();

    // history shows one interface's at most; an expected hash is 64 digits in lower case.
    if ((options->command == Command::history && options->serialNumbers.size() > 1)
        || (options->expectedSha256.isNotEmpty()
            && (options->expectedSha256.length() != 64 || ! options->expectedSha256.containsOnly ("0123456789abcdef"))))
        std::abort();

    if (options->command == Command::update
        && (arguments.size() < 2 || options->firmwarePath != arguments[1].bytes || options->firmwareName != arguments[1].text))
        std::abort();

    return 0;
}
