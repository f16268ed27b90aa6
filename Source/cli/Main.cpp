// fennick-cli: find, update and restart interfaces from a script, on the
// platform's MIDI ports, with JUCE's message loop and no window.

#include "../backends/JuceMidiBackend.h"
#include "CliRunner.h"
#include "Interruption.h"
#include "StandardStreams.h"

#include <cstdio>
#include <iostream>

#if JUCE_WINDOWS
#include "../platform/WindowsHeader.h"
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace
{
/** Why JUCE's message loop cannot run here, or nothing. On Windows the loop
    lives in a hidden top-level window, as the one made here; Windows gives one
    to any program on a desktop, but wine without an X display cannot, and the
    loop would then wait for ever.
*/
juce::String messageLoopProblem()
{
#if JUCE_WINDOWS
    const auto window = CreateWindowExW (0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);

    if (window == nullptr)
        return "the system gave it no message window; under wine, DISPLAY must name a running X server";

    DestroyWindow (window);
#endif
    return {};
}
} // namespace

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

    if (const auto problem = messageLoopProblem(); problem.isNotEmpty())
    {
        std::cerr << "fennick-cli: " << problem << "\n";
        return CliExit::failed;
    }

    JuceMidiBackend::quietenSystemMessages();
    juce::ScopedJuceInitialiser_GUI messageThread;
    JuceMidiBackend backend;
    CliRunner runner (backend, std::cout, std::cerr, isatty (fileno (stderr)) != 0);
    runner.midiSystemProblem = [] { return JuceMidiBackend::describeProblem(); };
    const auto code = StandardStreams::settle (runner.run (*options), closedStreams);
    Interruption::finished();
    return code;
}
