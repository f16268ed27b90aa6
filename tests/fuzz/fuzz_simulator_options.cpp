// The simulator's command line: any arguments (the input split at NUL bytes,
// as argv gives them) are either refused with a message or give options
// within their ranges.

#include "FuzzArguments.h"
#include "simulator/SimulatorOptions.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto arguments = strictArgumentsFrom (data, size);

    if (! arguments.has_value())
        return 0;

    juce::String error;
    const auto options = SimulatorOptions::parse (*arguments, error);

    if (! options.has_value())
    {
        if (error.isEmpty())
            std::abort();

        return 0;
    }

    if (error.isNotEmpty() || options->unusedPorts < 0 || options->unusedPorts > 256 || options->failingOutputs < 0
        || options->failingOutputs > 256 || (int) options->interfaces.size() > arguments->size())
        std::abort();

    for (auto& i : options->interfaces)
        if (i.productId < 0 || i.productId > 0x3fff || i.ports < 1 || i.ports > 256 || i.delayMs < 0 || i.delayMs > 60000 || i.ackDelayMs < 0 || i.ackDelayMs > 60000
            || i.restartMs < 0 || i.restartMs > 600000)
            std::abort();

    return 0;
}
