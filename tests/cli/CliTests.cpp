// fennick-cli's commands in-process, on virtual ports with emulated
// interfaces: what they print, what they return, and what each interface heard.

#include "cli/CliRunner.h"
#include "support/EmulatedBench.h"
#include "support/FirmwareFiles.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
using Mode = InterfaceMode;

/** Emulated interfaces and a way to run a command line against them. */
struct CliBench : EmulatedBench
{
    struct Result
    {
        int code;
        juce::String out, err;
    };

    Result run (const juce::StringArray& arguments)
    {
        juce::String error;
        const auto options = CliOptions::parse (arguments, error);

        if (! options.has_value())
            return { CliExit::badCommandLine, {}, error };

        std::ostringstream out, err;
        CliRunner runner (backend, out, err, false);
        const auto code = runner.run (*options);
        return { code, out.str(), err.str() };
    }

    /** The firmware frames an interface heard, as bytes. */
    static std::vector<std::vector<uint8_t>> heard (const InterfaceEmulator& e)
    {
        std::vector<std::vector<uint8_t>> frames;
        for (auto& m : e.getReceivedFirmwareFrames())
            frames.push_back (bytesOf (m));
        return frames;
    }

    /** The frames of a file for a product, as bytes. */
    static std::vector<std::vector<uint8_t>> framesOf (int product, int count)
    {
        std::vector<std::vector<uint8_t>> frames;
        for (int i = 0; i < count; ++i)
            frames.push_back (FirmwareFiles::frame (product, i));
        return frames;
    }

    /** The table's row for a serial number. */
    static juce::String rowOf (const juce::String& out, uint32_t serial)
    {
        for (auto& line : juce::StringArray::fromLines (out))
            if (line.startsWith (juce::String::formatted ("%08X", (unsigned int) serial)))
                return line;
        return {};
    }
};

TempFile& release6()
{
    static TempFile file (FirmwareFiles::image (6, 1200));
    return file;
}
} // namespace

TEST (CliOptions, badCommandLinesAreRefusedWithWhatIsWrong)
{
    const std::pair<const char*, const char*> cases[] = {
        { "", "no command given" },
        { "frobnicate", "unknown command 'frobnicate'" },
        { "list --all", "'--all' is not an option of list" },
        { "update", "update needs the firmware file" },
        { "update f.mid", "update needs either --serial N or --all" },
        { "update f.mid --serial 1 --all", "update needs either --serial N or --all" },
        { "update f.mid --serial twelve", "--serial twelve is not a serial number" },
        { "update f.mid --serial 0x100000000", "--serial 0x100000000 is not a serial number" },
        { "update f.mid --all --product 0x4000", "--product 0x4000 is not a product ID" },
        { "update f.mid --serial", "--serial needs a value" },
        { "restart --all", "restart needs 'app' or 'boot'" },
        { "restart sideways --all", "restart needs 'app' or 'boot'" },
        { "monitor --seconds -1", "--seconds -1 is not a number of seconds" },
    };

    for (auto& [line, message] : cases)
    {
        juce::String error;
        EXPECT_FALSE (CliOptions::parse (juce::StringArray::fromTokens (line, " ", ""), error).has_value()) << line;
        EXPECT_TRUE (error.contains (message)) << line << " -> " << error;
    }

    juce::String error;
    const auto o = CliOptions::parse (
        { "update", "f.mid", "--serial", "0x12345678", "--product", "6", "--no-timeout", "--restart-boot", "--restart-app" },
        error);
    ASSERT_TRUE (o.has_value()) << error;
    EXPECT_EQ (o->command, CliOptions::Command::update);
    EXPECT_EQ (*o->serialNumber, 0x12345678u);
    EXPECT_EQ (*o->productId, 6);
    EXPECT_TRUE (o->noTimeout && o->restartBootFirst && o->restartAppAfter);
    EXPECT_EQ (o->firmwareFile.getFileName(), "f.mid");
}

TEST (Cli, listPrintsEachInterfaceAndItsPortsAsTextAndJson)
{
    CliBench bench;
    bench.addInterface (6, 0x12345678, Mode::bootLoader);
    bench.addInterface (13, 1, Mode::application);

    const auto text = bench.run ({ "list" });
    EXPECT_EQ (text.code, CliExit::done);
    EXPECT_EQ (text.out, "Harlune\tproduct ID 0x0006\tserial 12345678\tboot\tin \"Virtual MIDI 1\"\tout \"Virtual MIDI 1\"\n"
                         "Culvast\tproduct ID 0x000D\tserial 00000001\tapp\tin \"Virtual MIDI 2\"\tout \"Virtual MIDI 2\"\n");

    const auto json = bench.run ({ "list", "--json" });
    EXPECT_EQ (json.code, CliExit::done);
    const auto parsed = juce::JSON::parse (json.out);
    ASSERT_TRUE (parsed.isArray()) << json.out;
    ASSERT_EQ (parsed.size(), 2);
    EXPECT_EQ (parsed[0]["product"].toString(), "Harlune");
    EXPECT_EQ ((int) parsed[0]["productId"], 6);
    EXPECT_EQ (parsed[0]["serial"].toString(), "12345678");
    EXPECT_EQ (parsed[0]["mode"].toString(), "boot");
    EXPECT_EQ (parsed[1]["mode"].toString(), "app");
    EXPECT_EQ (parsed[1]["input"].toString(), "Virtual MIDI 2");
    EXPECT_EQ (parsed[1]["output"].toString(), "Virtual MIDI 2");
}

TEST (Cli, nothingFoundEndsWithThreeAndSaysWhatToCheck)
{
    CliBench bench;
    bench.addPortPairs (2);

    for (auto line : { "list", "update FILE --all", "restart boot --serial 1" })
    {
        SCOPED_TRACE (line);
        auto args = juce::StringArray::fromTokens (line, " ", "");
        if (args[1] == "FILE")
            args.set (1, release6().file.getFullPathName());
        const auto result = bench.run (args);
        EXPECT_EQ (result.code, CliExit::nothingToDo);
        EXPECT_TRUE (result.err.contains ("no interface answered: check that it is connected")) << result.err;
    }
}

TEST (Cli, updateSendsEveryFrameOnceInOrderToTheOneInterfaceAskedFor)
{
    CliBench bench;
    auto& asked = bench.addInterface (6, 1, Mode::bootLoader);
    auto& other = bench.addInterface (6, 2, Mode::bootLoader);

    const auto result = bench.run ({ "update", release6().file.getFullPathName(), "--serial", "1" });

    EXPECT_EQ (result.code, CliExit::done) << result.err;
    EXPECT_EQ (CliBench::heard (asked), CliBench::framesOf (6, 1200));
    EXPECT_TRUE (CliBench::heard (other).empty());
    EXPECT_TRUE (CliBench::rowOf (result.out, 1).endsWith ("updated")) << result.out;
    EXPECT_TRUE (result.err.contains ("100% (1200 of 1200 frames)")) << result.err;
}

TEST (Cli, updateAllUpdatesEachAtOnceAndOneFailingStopsNoOther)
{
    struct Case
    {
        const char* what;
        std::function<void (InterfaceEmulator&)> spoil;
        const char* reason;
    };

    const Case cases[] = {
        { "a negative ACK at frame 300", [] (auto& e) { e.faults.nakAtFrame = 300; }, "failed: it refused frame 301 of 1200" },
        { "silence from frame 300", [] (auto& e) { e.faults.silentAtFrame = 300; },
          "failed: it did not acknowledge frame 301 of 1200 within 1 s" },
        { "its ports vanishing at frame 300", [] (auto& e) { e.faults.vanishAtFrame = 300; },
          "failed: it did not acknowledge frame 301 of 1200" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CliBench bench;
        auto& a = bench.addInterface (6, 1, Mode::bootLoader);
        auto& b = bench.addInterface (6, 2, Mode::bootLoader);
        auto& slow = bench.addInterface (6, 3, Mode::bootLoader);
        slow.faults.replyDelayMs = 1.0;
        bench.addInterface (13, 4, Mode::bootLoader); // a product the file does not serve
        c.spoil (b);

        const auto result = bench.run ({ "update", release6().file.getFullPathName(), "--all" });

        EXPECT_EQ (result.code, CliExit::failed);
        EXPECT_EQ (CliBench::heard (a), CliBench::framesOf (6, 1200));
        EXPECT_EQ (CliBench::heard (slow), CliBench::framesOf (6, 1200));
        const auto bHeard = CliBench::heard (b);
        EXPECT_EQ (bHeard, std::vector<std::vector<uint8_t>> (CliBench::framesOf (6, 301))) << "up to the frame that failed";
        EXPECT_TRUE (CliBench::rowOf (result.out, 1).endsWith ("updated"));
        EXPECT_TRUE (CliBench::rowOf (result.out, 3).endsWith ("updated"));
        EXPECT_TRUE (CliBench::rowOf (result.out, 2).contains (c.reason)) << result.out;
        EXPECT_TRUE (CliBench::rowOf (result.out, 4).contains ("skipped: the file holds no usable firmware for the Culvast"));
    }
}

TEST (Cli, anInterfaceInItsApplicationIsSkippedOrRestartedIntoItsBootLoaderFirst)
{
    {
        CliBench bench;
        auto& e = bench.addInterface (6, 1, Mode::application);
        const auto result = bench.run ({ "update", release6().file.getFullPathName(), "--serial", "1" });
        EXPECT_EQ (result.code, CliExit::failed);
        EXPECT_TRUE (CliBench::rowOf (result.out, 1).contains ("skipped: it runs its application; add --restart-boot"));
        EXPECT_TRUE (CliBench::heard (e).empty());
    }

    CliBench bench;
    auto& e = bench.addInterface (6, 1, Mode::application);
    e.faults.restartMs = 300.0; // not found again at once
    const auto result =
        bench.run ({ "update", release6().file.getFullPathName(), "--serial", "1", "--restart-boot", "--restart-app" });

    EXPECT_EQ (result.code, CliExit::done) << result.out << result.err;
    EXPECT_EQ (CliBench::heard (e), CliBench::framesOf (6, 1200));
    EXPECT_TRUE (CliBench::rowOf (result.out, 1).endsWith ("updated, its application was restarted")) << result.out;
    juce::Thread::sleep (350);
    EXPECT_EQ (e.getMode(), Mode::application);
}

TEST (Cli, aFileThatCannotBeUsedEndsWithFourAndAnUnknownSerialWithThree)
{
    CliBench bench;
    bench.addInterface (6, 1, Mode::bootLoader);
    TempFile tooShort (FirmwareFiles::image (6, 1000));

    const auto missing = bench.run ({ "update", "/nonexistent/update.mid", "--all" });
    EXPECT_EQ (missing.code, CliExit::fileUnusable);
    EXPECT_TRUE (missing.err.contains ("could not be read")) << missing.err;

    const auto folder = bench.run ({ "update", tooShort.folder.getFullPathName(), "--all" });
    EXPECT_EQ (folder.code, CliExit::fileUnusable);

    const auto shortFile = bench.run ({ "update", tooShort.file.getFullPathName(), "--serial", "1" });
    EXPECT_EQ (shortFile.code, CliExit::fileUnusable);
    EXPECT_TRUE (shortFile.err.contains ("cannot be used to update Harlune SN 00000001")) << shortFile.err;

    const auto otherSerial = bench.run ({ "update", release6().file.getFullPathName(), "--serial", "0x99" });
    EXPECT_EQ (otherSerial.code, CliExit::nothingToDo);
    EXPECT_TRUE (otherSerial.err.contains ("no interface with serial number 00000099 was found; found: Harlune SN 00000001"))
        << otherSerial.err;
}

TEST (Cli, restartPutsEachInterfaceIntoTheModeAskedFor)
{
    CliBench bench;
    auto& a = bench.addInterface (6, 1, Mode::application);
    auto& b = bench.addInterface (13, 2, Mode::application);
    a.faults.restartMs = b.faults.restartMs = 0.0;

    const auto result = bench.run ({ "restart", "boot", "--all" });

    EXPECT_EQ (result.code, CliExit::done) << result.err;
    EXPECT_EQ (a.getMode(), Mode::bootLoader);
    EXPECT_EQ (b.getMode(), Mode::bootLoader);
    EXPECT_TRUE (CliBench::rowOf (result.out, 2).endsWith ("restarted into its boot loader")) << result.out;
}

TEST (Cli, monitorPrintsEveryMessageAsTheLogDoes)
{
    CliBench bench;
    const auto pair = bench.addPortPairs (1);

    std::ostringstream out, err;
    CliRunner runner (bench.backend, out, err, false);
    CliOptions options;
    options.command = CliOptions::Command::monitor;
    options.seconds = 1;

    bench.backend.deliver (pair, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 300.0);
    bench.backend.deliver (pair, juce::MidiMessage::midiClock(), 310.0);
    EXPECT_EQ (runner.run (options), CliExit::done);

    const auto lines = juce::StringArray::fromLines (juce::String (out.str()).trim());
    ASSERT_EQ (lines.size(), 2) << out.str();
    EXPECT_TRUE (lines[0].startsWith ("1 - ") && lines[0].endsWith (" R Note on C3")) << lines[0];
    EXPECT_TRUE (lines[1].startsWith ("2 - ") && lines[1].endsWith (" R f8")) << lines[1];
}
