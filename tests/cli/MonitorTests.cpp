// fennick-cli monitor following the computer's inputs: one that goes is said
// once, one that comes is opened and read; what an input could not read is said.

#include "backends/VirtualMidiBackend.h"
#include "cli/CliSupport.h"
#include "cli/MidiMonitor.h"
#include "loop/EngineLoop.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace
{
// Drives a MidiMonitor over backends whose ports the tests add, remove or refuse, and compares
// what it writes with the exact sentences expected. The monitor opens the inputs present when it
// is constructed and looks for changes while the EngineLoop runs, so each test changes the backend
// first and runs the loop afterwards. Notices and received messages go to two separate streams.
// The interval here is short so that many looks fit into a fraction of a second.
constexpr int pollMs = 10;

// Counts by searching again one character after each hit, so a repeated notice gives 2 where a
// plain find would not tell it from one.
int occurrences (const std::string& text, const std::string& line)
{
    int n = 0;
    for (auto at = text.find (line); at != std::string::npos; at = text.find (line, at + 1))
        ++n;
    return n;
}

/** Runs the loop until the condition holds, or for two seconds. */
template <typename Condition>
bool runUntil (EngineLoop& loop, Condition condition)
{
    // The deadline keeps a condition that never comes true from hanging the test. It is asked once
    // more after the loop, so the result tells success from a timeout.
    const auto end = juce::Time::getMillisecondCounterHiRes() + 2000.0;
    loop.runWhile ([&] { return ! condition() && juce::Time::getMillisecondCounterHiRes() < end; }, 5);
    return condition();
}

// Runs the loop for the whole time with no early end, which is what showing that nothing more is
// written needs.
void runFor (EngineLoop& loop, double ms)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    loop.runWhile ([&] { return juce::Time::getMillisecondCounterHiRes() < end; }, 5);
}
} // namespace

TEST (Monitor, anInputThatGoesIsSaidOnceAndOneThatComesIsRead)
{
    VirtualMidiBackend backend;
    const auto first = backend.addPortPair();
    backend.addPortPair();
    EngineLoop loop;
    std::ostringstream out, notices;
    MidiMonitor monitor (backend, loop, out, notices, pollMs);
    ASSERT_EQ (monitor.getNumInputs(), 2);

    backend.removePortPair (first);
    // 20 intervals of 10 ms, so the missing port is looked for many times over and a notice per
    // look would show up.
    runFor (loop, 20 * pollMs);
    EXPECT_EQ (monitor.getNumInputs(), 1);
    EXPECT_EQ (notices.str(), "fennick-cli: input \"Virtual MIDI 1\" went away\n") << "said once, however often it is looked for";

    // A unit back after its restart: another port, which is opened and read without being asked.
    const auto back = backend.addPortPair();
    // The note below can be read only once the new input is open, so the test waits for the count
    // before delivering it.
    ASSERT_TRUE (runUntil (loop, [&] { return monitor.getNumInputs() == 2; }));
    EXPECT_EQ (occurrences (notices.str(), "fennick-cli: input \"Virtual MIDI 3\" appeared: monitoring it\n"), 1);

    backend.deliver (back, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    EXPECT_TRUE (runUntil (loop, [&] { return out.str().find (" R Note on C3") != std::string::npos; })) << out.str();
}

TEST (Monitor, stopEndsTheFollowing)
{
    VirtualMidiBackend backend;
    const auto pair = backend.addPortPair();
    EngineLoop loop;
    std::ostringstream out, notices;
    MidiMonitor monitor (backend, loop, out, notices, pollMs);
    // Stopped before the port is removed: no look follows, so there is no notice and the count
    // stays at 1 although the port is gone.
    monitor.stop();

    backend.removePortPair (pair);
    runFor (loop, 10 * pollMs);
    EXPECT_EQ (notices.str(), "");
    EXPECT_EQ (monitor.getNumInputs(), 1);
}

TEST (Monitor, aSysExAnInputDroppedAsTooLongIsSaidWithItsPort)
{
    // A backend whose one input reports what its reader dropped, from a thread of its own.
    struct Backend final : MidiBackend
    {
        struct Port final : MidiInputPort
        {
            void stop() override {}
        };

        juce::Array<MidiPortInfo> getAvailableInputs() override
        {
            juce::Array<MidiPortInfo> ports;
            // The name holds a quote and an escape character, so the notice has to escape both.
            ports.add ({ "Unit \"A\"\x1b[2J", "20-0" });
            return ports;
        }
        juce::Array<MidiPortInfo> getAvailableOutputs() override { return {}; }
        std::unique_ptr<MidiOutputPort> openOutput (const juce::String&) override { return nullptr; }

        std::unique_ptr<MidiInputPort> openInput (const juce::String&, MidiPortCallback& c) override
        {
            // Kept so that the test can call the monitor as an input's reader would.
            callback = &c;
            return std::make_unique<Port>();
        }

        MidiPortCallback* callback = nullptr;
    } backend;

    EngineLoop loop;
    std::ostringstream out, notices;
    MidiMonitor monitor (backend, loop, out, notices, pollMs);
    ASSERT_NE (backend.callback, nullptr);

    // The port argument is null, so the name in the notice has to come from what the monitor
    // itself knows of the input. The thread has ended before the loop runs again, and runUntil
    // then gives the loop time to write the notice.
    std::thread ([&] { backend.callback->handleOverlongSysex (nullptr); }).join();
    const std::string said = "fennick-cli: a SysEx longer than 65536 bytes on input \"Unit \\\"A\\\"\\x1b[2J\" was dropped\n";
    EXPECT_TRUE (runUntil (loop, [&] { return notices.str() == said; })) << notices.str();
}

TEST (Monitor, portNamesAreQuotedWithWhatATerminalWouldActOnEscaped)
{
    EXPECT_EQ (CliSupport::quoted ("VirMIDI 1-0"), "\"VirMIDI 1-0\"");
    // The quote gets a backslash, while the one before c stays single because it cannot be read as
    // the start of an escape.
    EXPECT_EQ (CliSupport::quoted ("a\"b\\c"), "\"a\\\"b\\c\"");
    EXPECT_EQ (CliSupport::quoted ("x\ny\x1b]0;t\x07"), "\"x\\x0ay\\x1b]0;t\\x07\"");
    EXPECT_EQ (CliSupport::quoted (juce::String::fromUTF8 ("Ger\xc3\xa4t \xc2\x9b")), juce::String::fromUTF8 ("\"Ger\xc3\xa4t \\x9b\""));
}

TEST (Monitor, anInputThatWillNotOpenIsSaidAndNotCounted)
{
    VirtualMidiBackend backend;
    backend.addPortPair (true, false); // another program holds it
    backend.addPortPair();
    EngineLoop loop;
    std::ostringstream out, notices;
    MidiMonitor monitor (backend, loop, out, notices, pollMs);
    // Five more intervals after the constructor's attempt, so a notice repeated at later looks
    // would break the comparison below.
    runFor (loop, 5 * pollMs);

    EXPECT_EQ (monitor.getNumInputs(), 1);
    EXPECT_EQ (notices.str(), "fennick-cli: could not open input \"Virtual MIDI 1\": it may be in use by another program\n")
        << "said once, not at every look";
}
