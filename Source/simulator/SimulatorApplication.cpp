// Fennick Simulator: the same application, window and main component, on
// virtual MIDI ports with emulated interfaces behind them.

#include "../app/FennickApplication.h"
#include "SimulatorBench.h"

#include <cstdio>

namespace
{
// Filled by main before JUCE starts. createInstance points to a function without parameters, so
// these two globals carry the parsed options and the open transcript into the application object.
SimulatorOptions options;
std::unique_ptr<juce::FileOutputStream> transcriptStream;

class SimulatorApplication final : public JorvaneApplication
{
public:
    void initialise (const juce::String& commandLine) override
    {
        // The bench comes first because getMidiBackend dereferences it, and the base class may ask
        // for the backend while it initialises.
        buildBench();
        JorvaneApplication::initialise (commandLine);
    }

    void shutdown() override
    {
        // The reverse of initialise: the base class was handed a reference to the bench's backend,
        // so it ends before the bench is destroyed.
        JorvaneApplication::shutdown();
        bench.reset();
    }

protected:
    MidiBackend& getMidiBackend() override { return bench->backend; }
    juce::String getWindowTitle() override { return "Fennick Simulator"; }
    UpdateHistory::Keeper getHistoryKeeper() override { return UpdateHistory::Keeper::simulator; }

private:
    void buildBench()
    {
        bench = std::make_unique<SimulatorBench> (options);
        // Without a transcript path the stream is null here, and writeTranscriptLine then returns
        // without writing.
        bench->writeTranscriptTo (std::move (transcriptStream));
    }

    std::unique_ptr<SimulatorBench> bench;
};

juce::JUCEApplicationBase* createSimulator()
{
    return new SimulatorApplication();
}
} // namespace

int main (int argc, char* argv[])
{
    juce::String error;
    const auto arguments = SimulatorOptions::decodeArguments (argc - 1, argv + 1, error);
    auto parsed = arguments.has_value() ? SimulatorOptions::parse (*arguments, error) : std::nullopt;

    if (! parsed)
    {
        std::fprintf (stderr, "fennick-simulator: %s\n%s", error.toRawUTF8(), SimulatorOptions::usage());
        return 2;
    }

    if (parsed->helpAsked)
    {
        std::fputs (SimulatorOptions::usage(), stdout);
        return 0;
    }

    options = *parsed;

    if (options.transcriptPath.isNotEmpty())
    {
        // Opened before JUCE starts, so a path that cannot be written ends the program with a
        // message and exit code 2 before any window appears.
        transcriptStream = SimulatorBench::openTranscript (options.transcriptPath, error);

        if (transcriptStream == nullptr)
        {
            std::fprintf (stderr, "fennick-simulator: %s\n", error.toRawUTF8());
            return 2;
        }
    }

    juce::JUCEApplicationBase::createInstance = &createSimulator;
#if JUCE_WINDOWS
    // A Windows GUI build's JUCE reads its command line from the system.
    return juce::JUCEApplicationBase::main();
#else
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
#endif
}
