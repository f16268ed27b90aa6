// fennick-cli-simulator: fennick-cli on virtual MIDI ports with emulated
// interfaces behind them, for trying the command line without hardware and
// for its end-to-end tests. The interfaces are described as for
// fennick-simulator; the command line's own arguments follow "--".

#include "../cli/CliRunner.h"
#include "../platform/SystemSleepGuard.h"
#include "../cli/Interruption.h"
#include "../cli/StandardStreams.h"
#include "SimulatorBench.h"

#include <iostream>

#if JUCE_WINDOWS
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace
{
const char* const usage = "usage: fennick-cli-simulator [--interface KEY=VALUE,...]... [--unused-ports N] [--failing-output N]\n"
                          "                             [--transcript FILE] -- COMMAND [OPTIONS]\n"
                          "The interfaces and ports as for fennick-simulator (fennick-simulator --help);\n"
                          "COMMAND and OPTIONS as for fennick-cli (fennick-cli --help).\n";
} // namespace

int main (int argc, char* argv[])
{
    // First: nothing may open a descriptor before the closed ones are filled.
    const auto closedStreams = StandardStreams::reopenClosed();
    Interruption::install();

    const auto arguments = CommandLineArguments::ofProgram (argc, argv);
    const auto separator = std::find_if (arguments.begin(), arguments.end(), [] (auto& a) { return a.text == "--"; });

    // The bench's arguments as strict text, as fennick-simulator takes them;
    // the command line's as fennick-cli takes them (a file name need not be UTF-8).
    juce::String error;
    juce::StringArray benchArguments;

    for (auto it = arguments.begin(); it != separator; ++it)
    {
        if (! CommandLineArguments::isWellFormedUtf8 (it->bytes))
        {
            std::cerr << "fennick-cli-simulator: argument " << (it - arguments.begin() + 1) << " is not UTF-8 text\n";
            return CliExit::badCommandLine;
        }

        benchArguments.add (it->text);
    }

    const auto described = SimulatorOptions::parse (benchArguments, error);

    if (described.has_value() && described->helpAsked)
    {
        std::cout << usage;
        return CliExit::done;
    }

    if (separator == arguments.end())
    {
        std::cerr << usage;
        return CliExit::badCommandLine;
    }

    if (! described.has_value())
    {
        std::cerr << "fennick-cli-simulator: " << error << "\n";
        return CliExit::badCommandLine;
    }

    const auto options = CliOptions::parse ({ separator + 1, arguments.end() }, error);

    if (! options.has_value())
    {
        std::cerr << CliOptions::refusalText (error);
        return CliExit::badCommandLine;
    }

    std::unique_ptr<juce::FileOutputStream> transcript;

    if (described->transcriptPath.isNotEmpty())
    {
        transcript = SimulatorBench::openTranscript (described->transcriptPath, error);

        if (transcript == nullptr)
        {
            std::cerr << "fennick-cli-simulator: " << error << "\n";
            return CliExit::badCommandLine;
        }
    }

    SimulatorBench bench (*described);
    bench.writeTranscriptTo (std::move (transcript));
    CliRunner runner (bench.backend, std::cout, std::cerr, isatty (fileno (stderr)) != 0);
    runner.makeSleepGuard = [] { return SystemSleepGuard::create(); };
    // Updates of emulated interfaces are kept apart from the user's real ones.
    runner.historyLocation = [] (juce::String& why) { return UpdateHistory::defaultPath (why, UpdateHistory::Keeper::simulator); };
    const auto code = StandardStreams::settle (runner.run (*options), closedStreams);
    Interruption::finished();
    return code;
}
