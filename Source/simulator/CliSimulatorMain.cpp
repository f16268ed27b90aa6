// fennick-cli-simulator: fennick-cli on virtual MIDI ports with emulated
// interfaces behind them, for trying the command line without hardware and
// for its end-to-end tests. The interfaces are described as for
// fennick-simulator; the command line's own arguments follow "--".

#include "../cli/CliRunner.h"
#include "../cli/CommandLineArguments.h"
#include "SimulatorBench.h"

#include <iostream>

int main (int argc, char* argv[])
{
    juce::String error;
    const auto arguments = CommandLineArguments::decode (argc - 1, argv + 1, error);

    if (! arguments.has_value())
    {
        std::cerr << "fennick-cli-simulator: " << error << "\n";
        return CliExit::badCommandLine;
    }

    const auto separator = arguments->indexOf ("--");

    if (separator < 0)
    {
        std::cerr << "usage: fennick-cli-simulator [--interface KEY=VALUE,...]... [--unused-ports N] -- COMMAND [OPTIONS]\n";
        return CliExit::badCommandLine;
    }

    juce::StringArray benchArguments, cliArguments;
    benchArguments.addArray (*arguments, 0, separator);
    cliArguments.addArray (*arguments, separator + 1);

    const auto described = SimulatorOptions::parse (benchArguments, error);

    if (! described.has_value())
    {
        std::cerr << "fennick-cli-simulator: " << error << "\n";
        return CliExit::badCommandLine;
    }

    const auto options = CliOptions::parse (cliArguments, error);

    if (! options.has_value())
    {
        std::cerr << "fennick-cli: " << error << "\n" << CliOptions::usage();
        return CliExit::badCommandLine;
    }

    juce::ScopedJuceInitialiser_GUI messageThread;
    SimulatorBench bench (*described);
    CliRunner runner (bench.backend, std::cout, std::cerr, false);
    return runner.run (*options);
}
