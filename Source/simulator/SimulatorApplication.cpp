// Fennick Simulator: the same application, window and main component, on
// virtual MIDI ports with emulated interfaces behind them.

#include "../app/FennickApplication.h"
#include "SimulatorBench.h"

#include <cstdio>

namespace
{
SimulatorOptions options;
std::unique_ptr<juce::FileOutputStream> transcriptStream;

/** Opens the transcript file, emptied, before any window: a folder, or a
    path that cannot be written, is refused and left as it is.
*/
std::unique_ptr<juce::FileOutputStream> openTranscript (const juce::String& path, juce::String& error)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);

    if (file.isDirectory())
    {
        error = "--transcript " + path + " is a folder; give the name of a file to write";
        return nullptr;
    }

    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk() || ! stream->setPosition (0) || stream->truncate().failed())
    {
        error = "--transcript " + path + " cannot be written: " + stream->getStatus().getErrorMessage();
        return nullptr;
    }

    return stream;
}

class SimulatorApplication final : public JorvaneApplication
{
public:
    void initialise (const juce::String& commandLine) override
    {
        buildBench();
        JorvaneApplication::initialise (commandLine);
    }

    void shutdown() override
    {
        JorvaneApplication::shutdown();
        bench.reset();
    }

protected:
    MidiBackend& getMidiBackend() override { return bench->backend; }
    juce::String getWindowTitle() override { return "Fennick Simulator"; }

private:
    void buildBench()
    {
        transcript = std::move (transcriptStream);
        bench = std::make_unique<SimulatorBench> (options);

        for (auto& e : bench->interfaces)
            e->onTranscriptLine = [this] (const InterfaceEmulator& who, const InterfaceEmulator::TranscriptLine& line)
            { writeTranscriptLine (who, line); };
    }

    // The message thread: emulators hear and answer there.
    void writeTranscriptLine (const InterfaceEmulator& who, const InterfaceEmulator::TranscriptLine& line)
    {
        if (transcript == nullptr)
            return;

        const auto& m = line.message;
        *transcript << juce::String::toHexString (who.getProductId()).paddedLeft ('0', 4) << ":"
                    << juce::String::toHexString ((juce::int64) who.getSerialNumber()).paddedLeft ('0', 8)
                    << (line.sent ? " S " : " R ") << juce::String::toHexString (m.getRawData(), m.getRawDataSize(), 1) << "\n";
        transcript->flush();
    }

    std::unique_ptr<SimulatorBench> bench;
    std::unique_ptr<juce::FileOutputStream> transcript;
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

    options = *parsed;

    if (options.transcriptPath.isNotEmpty())
    {
        transcriptStream = openTranscript (options.transcriptPath, error);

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
