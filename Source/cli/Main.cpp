// fennick-cli: find, update and restart interfaces from a script, on the
// platform's MIDI ports, with JUCE's message loop and no window.

#include "../midi/JuceMidiBackend.h"
#include "CliRunner.h"
#include "CommandLineArguments.h"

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
    juce::String error;
    const auto arguments = CommandLineArguments::decode (argc - 1, argv + 1, error);
    const auto options = arguments.has_value() ? CliOptions::parse (*arguments, error) : std::nullopt;

    if (! options.has_value())
    {
        std::cerr << "fennick-cli: " << error << "\n" << CliOptions::usage();
        return CliExit::badCommandLine;
    }

    juce::ScopedJuceInitialiser_GUI messageThread;
    JuceMidiBackend backend;
    CliRunner runner (backend, std::cout, std::cerr, isatty (fileno (stderr)) != 0);
    return runner.run (*options);
}
