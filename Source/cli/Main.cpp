// fennick-cli: find, update and restart interfaces from a script, on the
// platform's MIDI ports, with JUCE's message loop and no window.

#include "../midi/JuceMidiBackend.h"
#include "CliRunner.h"
#include "Interruption.h"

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
    Interruption::install();

    juce::String error;
    const auto options = CliOptions::parse (CommandLineArguments::ofProgram (argc, argv), error);

    if (! options.has_value())
    {
        std::cerr << "fennick-cli: " << error << "\n" << CliOptions::usage();
        return CliExit::badCommandLine;
    }

    JuceMidiBackend::quietenSystemMessages();
    juce::ScopedJuceInitialiser_GUI messageThread;
    JuceMidiBackend backend;
    CliRunner runner (backend, std::cout, std::cerr, isatty (fileno (stderr)) != 0);
    runner.midiSystemProblem = [] { return JuceMidiBackend::describeProblem(); };
    const auto code = runner.run (*options);
    Interruption::finished();
    return code;
}
