// fennick-cli: find, update and restart interfaces from a script, on the
// platform's MIDI ports, on the engine's own loop: no window, not even the
// hidden one JUCE's message loop needs on Windows.

#include "../backends/JuceMidiBackend.h"
#include "CliRunner.h"
#include "../platform/SystemSleepGuard.h"
#include "Interruption.h"
#include "StandardStreams.h"

#include <cstdio>
#include <iostream>

#if JUCE_WINDOWS
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

int main (int argc, char* argv[])
{
    // First: nothing may open a descriptor before the closed ones are filled.
    const auto closedStreams = StandardStreams::reopenClosed();
    Interruption::install();

    juce::String error;
    const auto options = CliOptions::parse (CommandLineArguments::ofProgram (argc, argv), error);

    if (! options.has_value())
    {
        std::cerr << CliOptions::refusalText (error);
        return CliExit::badCommandLine;
    }

    JuceMidiBackend::quietenSystemMessages();
    JuceMidiBackend backend;
    CliRunner runner (backend, std::cout, std::cerr, isatty (fileno (stderr)) != 0);
    runner.makeSleepGuard = [] { return SystemSleepGuard::create(); };
    runner.midiSystemProblem = [] { return JuceMidiBackend::describeProblem(); };
    runner.historyLocation = [] (juce::String& why) { return UpdateHistory::defaultPath (why); };
    const auto code = StandardStreams::settle (runner.run (*options), closedStreams);
    Interruption::finished();
    return code;
}
