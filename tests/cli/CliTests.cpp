// fennick-cli's commands in-process, on virtual ports with emulated
// interfaces: what they print, what they return, and what each interface heard.

#include "cli/Interruption.h"
#include "cli/ProgressReport.h"
#include "loop/EngineLoop.h"
#include "service/ServiceBatch.h"
#include "support/CliBench.h"
#include "support/FirmwareFiles.h"
#include "support/PortFaults.h"
#include "support/ReplyFlood.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace
{
using Mode = InterfaceMode;

// Made on the first call and then shared by the tests until the program ends, so none of them may
// change it. Its 1200 frames are above the 1000 a product has to exceed.
TempFile& release6()
{
    static TempFile file (FirmwareFiles::image (6, 1200));
    return file;
}

/** A file of frames for the product whose serial numbers take turns from the list. */
juce::MemoryBlock fileOfSerials (int product, int count, std::vector<uint32_t> serials)
{
    // The frames take the serial numbers by index modulo the list's size, so the list must not be
    // empty. With { 0xabcdef, 0x22 } and 1001 frames the even ones go to the first and the odd
    // ones to the second: 501 and 500.
    std::vector<std::vector<uint8_t>> events;
    for (int i = 0; i < count; ++i)
        events.push_back (FirmwareFiles::sysexEvent (FirmwareFiles::frame (product, i, 8, serials[(size_t) i % serials.size()])));
    return FirmwareFiles::midiFile (events);
}

juce::String path (const TempFile& f)
{
    return f.file.getFullPathName();
}
} // namespace

//==============================================================================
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
        { "update f.mid --serial 123456789", "--serial 123456789 is not a serial number" },
        { "update f.mid --all --product 0x4000", "--product 0x4000 is not a product" },
        { "update f.mid --all --product Harlunes", "--product Harlunes is not a product" },
        { "update f.mid --serial", "--serial needs a value" },
        { "update f.mid --all --all", "--all is given twice" },
        { "update f.mid --all --product 6 --product 7", "--product is given twice" },
        { "restart --all", "restart needs 'app' or 'boot'" },
        { "restart sideways --all", "restart needs 'app' or 'boot'" },
        { "restart boot --all --no-timeout", "'--no-timeout' is not an option of restart" },
        { "monitor --seconds -1", "--seconds -1 is not a number of seconds" },
        { "list --json --json", "--json is given twice" },
        { "inspect", "inspect needs the firmware file" },
        { "inspect --json", "inspect needs the firmware file" },
        { "inspect f.mid --all", "'--all' is not an option of inspect" },
        { "inspect f.mid --report r.jsonl", "'--report' is not an option of inspect" },
        { "update f.mid --all --report", "--report needs the file to append to" },
        { "update f.mid --report --dry-run --all", "--report needs the file to append to" },
        { "update f.mid --all --report --serial 1", "--report needs the file to append to" },
        { "update f.mid --serial --all", "--serial needs a value" },
        { "update f.mid --all --product --dry-run", "--product needs a value" },
        { "monitor --seconds --json", "--seconds needs a value" },
        { "update f.mid --all --verify --verify", "--verify is given twice" },
        { "update f.mid --all --restart-app --verify", "--restart-app and --verify are one option under two names: give one of them" },
        { "update f.mid --all --verify --restart-app", "--restart-app and --verify are one option under two names: give one of them" },
        { "restart app --all --dry-run", "'--dry-run' is not an option of restart" },
        { "list --verify", "'--verify' is not an option of list" },
        { "update f.mid --all --wait 0", "--wait 0 is not a number of seconds (1 to 3600)" },
        { "update f.mid --all --wait 3601", "--wait 3601 is not a number of seconds (1 to 3600)" },
        { "update f.mid --all --wait -5", "--wait -5 is not a number of seconds" },
        { "update f.mid --all --wait 2.5", "--wait 2.5 is not a number of seconds" },
        { "update f.mid --all --wait", "--wait needs a value" },
        { "update f.mid --all --wait 5 --wait 6", "--wait is given twice" },
        { "list --wait 5", "'--wait' is not an option of list" },
        { "monitor --wait 5", "'--wait' is not an option of monitor" },
    };

    for (auto& [line, message] : cases)
    {
        juce::String error;
        EXPECT_FALSE (CliOptions::parse (juce::StringArray::fromTokens (line, " ", ""), error).has_value()) << line;
        EXPECT_TRUE (error.contains (message)) << line << " -> " << error;
    }
}

TEST (CliOptions, anEmptyFileNameIsRefusedAsSuch)
{
    for (const char* command : { "update", "inspect" })
    {
        juce::String error;
        // Given as a list because the empty name has to be an argument of its own. For inspect the
        // --all is wrong as well, yet the message must be about the name, so the name is judged
        // first.
        const juce::StringArray line { command, "", "--all" };
        EXPECT_FALSE (CliOptions::parse (line, error).has_value()) << command;
        EXPECT_TRUE (error.contains (juce::String (command) + " was given an empty file name")) << error;
    }
}

TEST (CliOptions, aReportFileNamedLikeAnOptionIsGivenWithItsFolder)
{
    juce::String error;
    // The leading ./ makes the word a value and not an option: it becomes the report's name and
    // the dry run stays off.
    const auto o = CliOptions::parse ({ "update", "f.mid", "--report", "./--dry-run", "--all" }, error);
    ASSERT_TRUE (o.has_value()) << error;
    EXPECT_EQ (o->reportName, "./--dry-run");
    EXPECT_FALSE (o->dryRun);
    EXPECT_TRUE (o->all);
}

TEST (CliOptions, aSerialNumberIsReadAsFennickWritesItAndAProductByItsNameOrItsId)
{
    const struct
    {
        const char* serial;
        uint32_t value;
    } serials[] = {
        { "00000010", 0x10 }, { "10", 0x10 }, { "0x10", 0x10 }, { "0X10", 0x10 }, { "abcdef01", 0xabcdef01 },
        { "ABCDEF01", 0xabcdef01 }, { "0xFFFFFFFF", 0xffffffff }, { "0", 0 }, { "12345678", 0x12345678 },
    };

    for (auto& c : serials)
    {
        juce::String error;
        const auto o = CliOptions::parse ({ "restart", "boot", "--serial", c.serial }, error);
        ASSERT_TRUE (o.has_value()) << c.serial << ": " << error;
        EXPECT_EQ (o->serialNumbers, std::vector<uint32_t> { c.value }) << c.serial;
    }

    const struct
    {
        const char* product;
        int id;
    } products[] = { { "Harlune", 6 }, { "harlune", 6 }, { "CULVAST", 13 }, { "0x0006", 6 }, { "6", 6 }, { "0x007F", 127 }, { "10", 10 },
                     // As list prints a product without a name, pasted back.
                     { "Product ID 0x0020", 0x20 }, { "product id 0x0020", 0x20 } };

    for (auto& c : products)
    {
        juce::String error;
        const auto o = CliOptions::parse ({ "update", "f.mid", "--all", "--product", c.product }, error);
        ASSERT_TRUE (o.has_value()) << c.product << ": " << error;
        EXPECT_EQ (*o->productId, c.id) << c.product;
    }

    juce::String error;
    const auto o = CliOptions::parse (
        { "update", "f.mid", "--serial", "0x12345678", "--product", "6", "--no-timeout", "--restart-boot", "--restart-app" },
        error);
    ASSERT_TRUE (o.has_value()) << error;
    EXPECT_EQ (o->command, CliOptions::Command::update);
    EXPECT_TRUE (o->noTimeout && o->restartBootFirst && o->restartAppAfter);
    EXPECT_EQ (o->firmwareName, "f.mid");
    EXPECT_EQ (o->firmwarePath, "f.mid");

    for (const auto& [line, seconds] : { std::pair<const char*, int> { "update f.mid --all", 0 },
                                          { "update f.mid --serial 1 --wait 1", 1 },
                                          { "restart boot --all --wait 3600", 3600 } })
    {
        const auto waiting = CliOptions::parse (juce::StringArray::fromTokens (line, " ", ""), error);
        ASSERT_TRUE (waiting.has_value()) << line << ": " << error;
        EXPECT_EQ (waiting->waitSeconds, seconds) << line;
    }

    const auto version = CliOptions::parse ({ "--version" }, error);
    ASSERT_TRUE (version.has_value());
    EXPECT_EQ (version->command, CliOptions::Command::version);
}

TEST (CliOptions, aFileNameThatIsNotUtf8KeepsItsBytesAndShowsReplacements)
{
    // The literal is split because a hex escape takes in as many hex digits as follow it: unsplit,
    // the 1 after \xe9 would become part of the escape.
    const char* arguments[] = { "update", "lat\xe9" "1.mid", "--all" };
    juce::String error;
    const auto o = CliOptions::parse (CommandLineArguments::decode (3, arguments), error);

    ASSERT_TRUE (o.has_value()) << error;
    // The path keeps the byte as it was given, or the file could not be opened. The name is only
    // for showing, and there the byte, which is not valid UTF-8 on its own, becomes the
    // replacement character U+FFFD.
    EXPECT_EQ (o->firmwarePath, "lat\xe9" "1.mid");
    EXPECT_EQ (o->firmwareName, juce::String (juce::CharPointer_UTF8 ("lat\xef\xbf\xbd" "1.mid")));
}

//==============================================================================
TEST (Cli, listPrintsEachInterfaceAndItsPortsAsTextAndJson)
{
    CliBench bench;
    bench.addInterface (6, 0x12345678, Mode::bootLoader);
    bench.addInterface (13, 1, Mode::application);

    const auto text = bench.run ({ "list" });
    EXPECT_EQ (text.code, CliExit::done);
    // The fields are separated by tabs for scripts, and the interfaces come in the order of their
    // ports. The serial number 1 is padded to eight digits, the form in which it can be given back
    // to --serial.
    EXPECT_EQ (text.out, "Harlune\tproduct ID 0x0006\tserial 12345678\tboot\tin \"Virtual MIDI 1\"\tout \"Virtual MIDI 1\"\n"
                         "Culvast\tproduct ID 0x000D\tserial 00000001\tapp\tin \"Virtual MIDI 2\"\tout \"Virtual MIDI 2\"\n");

    const auto json = bench.run ({ "list", "--json" });
    EXPECT_EQ (json.code, CliExit::done);
    const auto parsed = juce::JSON::parse (json.out);
    // The parsed value is checked for being an array of two before it is indexed, so a broken
    // output is shown as it is instead of as a row of empty fields.
    ASSERT_TRUE (parsed.isArray()) << json.out;
    ASSERT_EQ (parsed.size(), 2);
    EXPECT_EQ (parsed[0]["product"].toString(), "Harlune");
    EXPECT_EQ (parsed[0]["productId"].toString(), "0x0006") << "as the list and the messages write it";
    EXPECT_EQ (parsed[0]["serial"].toString(), "12345678");
    EXPECT_EQ (parsed[0]["mode"].toString(), "boot");
    EXPECT_EQ (parsed[1]["mode"].toString(), "app");
    EXPECT_EQ (parsed[1]["input"].toString(), "Virtual MIDI 2");
    EXPECT_EQ (parsed[1]["output"].toString(), "Virtual MIDI 2");

    // Runs on the same bench although interfaces are connected: the version must be the only line
    // printed.
    const auto version = bench.run ({ "--version" });
    EXPECT_EQ (version.code, CliExit::done);
    EXPECT_EQ (version.out, juce::String ("fennick-cli ") + FENNICK_VERSION + "\n");
}

TEST (Cli, whenMoreAnswerThanASearchListsTheFirst256AreTakenAndThatIsSaidOnce)
{
    CliBench bench;
    ReplyFlood flood (bench.backend, bench.addPortPairs (1), 3000);
    const juce::String said = "fennick-cli: more than 256 interfaces answered: only the first 256 are taken, the others are "
                              "ignored; disconnect the ones you do not need\n";

    const auto list = bench.run ({ "list" });
    EXPECT_EQ (list.code, CliExit::done);
    const auto lines = juce::StringArray::fromLines (list.out.trimEnd());
    ASSERT_EQ (lines.size(), 256);
    EXPECT_TRUE (lines[255].contains ("serial 00000100")) << "the first 256 to answer" << lines[255];
    EXPECT_EQ (list.err, said);

    const auto update = bench.run ({ "update", path (release6()), "--all", "--dry-run" });
    EXPECT_EQ (update.code, CliExit::done) << update.err;
    EXPECT_EQ (update.err, said);
    EXPECT_EQ (juce::StringArray::fromLines (update.out.trimEnd()).size(), 1 + 256) << "the heading and a row for each taken";
    EXPECT_TRUE (CliBench::rowOf (update.out, 256).endsWith ("would send it 1200 frames")) << update.out;
    EXPECT_TRUE (CliBench::rowOf (update.out, 257).isEmpty());
}

TEST (Cli, nothingFoundEndsWithThreeAndSaysWhatToCheck)
{
    // Two reasons for an empty search: ports that are there but with nothing behind them, and no
    // MIDI system at all. The code is the same for both, but the advice must differ, since
    // checking a cable does not help against a missing sequencer.
    for (bool midiSystemMissing : { false, true })
    {
        CliBench bench;
        bench.addPortPairs (midiSystemMissing ? 0 : 2);
        if (midiSystemMissing)
            bench.midiProblem = "ALSA's MIDI sequencer cannot be opened: No such file or directory";

        for (auto line : { "list", "update FILE --all", "restart boot --serial 1" })
        {
            SCOPED_TRACE (juce::String (line) + (midiSystemMissing ? ", no MIDI system" : ""));
            auto args = juce::StringArray::fromTokens (line, " ", "");
            // The file's path goes in after the splitting because it may hold spaces. For the
            // command list there is no second word, and a StringArray gives an empty string for an
            // index out of range.
            if (args[1] == "FILE")
                args.set (1, path (release6()));
            const auto result = bench.run (args);
            EXPECT_EQ (result.code, CliExit::nothingToDo);
            EXPECT_TRUE (result.err.contains (midiSystemMissing ? "no interface answered: the MIDI system is not available "
                                                                  "(ALSA's MIDI sequencer cannot be opened"
                                                                : "no interface answered: check that it is connected"))
                << result.err;
        }
    }
}

TEST (Cli, aSerialNumberAsTheListShowsItSelectsThatInterfaceOnly)
{
    // 0x10 and 10 (0x0A): the serial the list shows as 00000010 is 0x10.
    for (auto typed : { "00000010", "10", "0x10" })
    {
        SCOPED_TRACE (typed);
        CliBench bench;
        // Sixteen and ten are the pair that a wrong number base would mix up: read as decimal, 10
        // would select the second interface, which the list shows as 0000000A.
        auto& sixteen = bench.addInterface (6, 0x10, Mode::bootLoader);
        auto& ten = bench.addInterface (6, 10, Mode::bootLoader);

        const auto result = bench.run ({ "update", path (release6()), "--serial", typed });

        EXPECT_EQ (result.code, CliExit::done) << result.err;
        EXPECT_EQ (CliBench::heard (sixteen).size(), 1200u);
        // The other interface hears no frame even though the file's frames are addressed to any
        // serial number: it sits on a port pair of its own, which is not used.
        EXPECT_TRUE (CliBench::heard (ten).empty());
        EXPECT_TRUE (CliBench::rowOf (result.out, 0x10).contains ("updated")) << result.out;
    }
}

TEST (Cli, restartReachesOnlyTheInterfaceItsSerialNumberAndProductName)
{
    // Two interfaces side by side, of which the options must pick exactly the first.
    struct Case
    {
        std::pair<int, uint32_t> restarted, left; // product ID and serial number of each
        juce::StringArray options;
    };

    // The first case differs in the serial number only, the others in the product only. The last
    // one swaps the roles, so that picking whatever was added first or has the lower product ID
    // cannot pass all of them by chance.
    const Case cases[] = {
        { { 6, 0x10 }, { 6, 10 }, { "--serial", "00000010" } },
        { { 6, 5 }, { 13, 5 }, { "--serial", "5", "--product", "6" } },
        { { 6, 5 }, { 13, 5 }, { "--serial", "5", "--product", "0x0006" } },
        { { 6, 5 }, { 13, 5 }, { "--serial", "5", "--product", "Harlune" } },
        { { 13, 5 }, { 6, 5 }, { "--serial", "5", "--product", "culvast" } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.options.joinIntoString (" "));
        CliBench bench;
        auto& restarted = bench.addInterface (c.restarted.first, c.restarted.second, Mode::application);
        auto& left = bench.addInterface (c.left.first, c.left.second, Mode::application);
        // With no time spent on the restart, the mode can be read as soon as the run returns.
        restarted.faults.restartMs = left.faults.restartMs = 0.0;

        juce::StringArray arguments { "restart", "boot" };
        arguments.addArray (c.options);
        const auto result = bench.run (arguments);

        EXPECT_EQ (result.code, CliExit::done) << result.err;
        EXPECT_EQ (restarted.getMode(), Mode::bootLoader);
        EXPECT_EQ (left.getMode(), Mode::application);
    }

    CliBench bench;
    bench.addInterface (13, 5, Mode::application);
    // The serial number exists but belongs to another product. That is nothing to do and not a
    // failure, and the message names what was found so that the user can correct the option.
    const auto none = bench.run ({ "restart", "boot", "--serial", "5", "--product", "Harlune" });
    EXPECT_EQ (none.code, CliExit::nothingToDo);
    EXPECT_TRUE (none.err.contains ("no Harlune (product ID 0x0006) with serial number 00000005 was found; found: Culvast SN "
                                    "00000005"))
        << none.err;

    // Product ID 0 is a value like any other, not the absence of one. It has no name to show, so
    // the message gives the number instead.
    const auto unnamed = bench.run ({ "restart", "boot", "--all", "--product", "0" });
    EXPECT_EQ (unnamed.code, CliExit::nothingToDo);
    EXPECT_TRUE (unnamed.err.contains ("no interface of product ID 0x0000 was found; found: Culvast SN 00000005")) << unnamed.err;
}

TEST (Cli, aSerialNumberThatTwoProductsShareIsRefusedUntilTheProductIsGiven)
{
    for (const char* command : { "restart", "update" })
    {
        SCOPED_TRACE (command);
        CliBench bench;
        // Both start in their boot loaders, so that a wrongly sent restart into the application
        // would show as a change of mode in the check below.
        auto& harlune = bench.addInterface (6, 1, Mode::bootLoader);
        auto& culvast = bench.addInterface (13, 1, Mode::bootLoader);

        // Each command gets only the options it needs to be complete; the doubtful serial number
        // is then the one reason left to refuse it.
        const auto arguments = juce::String (command) == "restart"
                                   ? juce::StringArray { "restart", "app", "--serial", "1" }
                                   : juce::StringArray { "update", path (release6()), "--serial", "1" };
        const auto result = bench.run (arguments);

        EXPECT_EQ (result.code, CliExit::badCommandLine);
        // The message has the --product value for each candidate ready to be copied, which is all
        // the user needs to settle it.
        EXPECT_TRUE (result.err.contains ("--serial 00000001 names more than one interface: Harlune SN 00000001 (--product "
                                          "0x0006), Culvast SN 00000001 (--product 0x000D); add --product to say which"))
            << result.err;

        for (auto* e : { &harlune, &culvast })
        {
            EXPECT_EQ (e->getMode(), Mode::bootLoader) << "not restarted";
            EXPECT_TRUE (e->getReceivedFirmwareFrames().empty());
        }
    }
}

TEST (Cli, aRestartWhoseAckNeverCameIsLookedForBeforeItIsCalledFailed)
{
    // A leaves the bus as it restarts, before its ACK goes out, and comes back
    // in its boot loader; B never takes the Reset at all. After the Reset's
    // 20 s one search tells them apart.
    CliBench bench;
    auto& a = bench.addInterface (6, 1, Mode::application);
    auto& b = bench.addInterface (6, 2, Mode::application);
    a.faults.restartsBeforeItsAck = true;
    a.faults.restartMs = 0.0;
    // B answers the search and then goes silent when the Reset reaches it, so it is known by name
    // and yet neither acknowledges nor restarts. Silence from the start would have kept it out of
    // the run.
    b.onTranscriptLine = [&b] (const InterfaceEmulator&, const InterfaceEmulator::TranscriptLine& line)
    {
        if (! line.sent && Protocol::isValidFrame (line.message) && Protocol::commandOf (line.message) == Protocol::reset)
            b.faults.silent = true;
    };

    const auto result = bench.run ({ "restart", "boot", "--all" });

    EXPECT_EQ (result.code, CliExit::failed);
    // A missing ACK alone is no failure: A is found in its boot loader and its row says how that
    // is known. The code is failed on account of B.
    EXPECT_EQ (CliBench::rowOf (result.out, 1),
               "00000001  Harlune  restarted into its boot loader (its acknowledgement did not arrive, but a search found it there)");
    EXPECT_TRUE (CliBench::rowOf (result.out, 2).contains ("failed: it did not acknowledge the restart within 20 s"))
        << result.out;
    EXPECT_EQ (a.getMode(), Mode::bootLoader);
}

TEST (Cli, aPortThatStopsTakingMessagesFailsTheStepItEndedAndSaysWhyAtOnce)
{
    // The port gives up after the search's GetDevice, or after five frames.
    const struct
    {
        // The port takes the given count of messages of one command and then refuses. Five frames
        // taken means that frame 6 is the one not sent; one GetDevice taken means that the search
        // succeeds and the message after it is lost, which is Get Settings for an update and the
        // Reset for a restart.
        juce::StringArray arguments;
        Mode mode;
        uint16_t countedCommand;
        int counted;
        const char* row;
    } cases[] = {
        { { "update", path (release6()), "--serial", "1" }, Mode::bootLoader, FirmwareFiles::frameCommand, 5,
          "00000001  Harlune  failed: frame 6 of 1200 was not sent: the MIDI port \"Virtual MIDI 1\" did not take it: the "
          "device was removed; check its cable, then run the update again from the start" },
        { { "update", path (release6()), "--serial", "1" }, Mode::bootLoader, Protocol::getDevice, 1,
          "00000001  Harlune  failed: Get Settings was not sent: the MIDI port \"Virtual MIDI 1\" did not take it: the "
          "device was removed; check its cable, then run the update again" },
        { { "restart", "boot", "--serial", "1" }, Mode::application, Protocol::getDevice, 1,
          "00000001  Harlune  failed: the restart was not sent: the MIDI port \"Virtual MIDI 1\" did not take it: the device "
          "was removed; check its cable, then try again" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.row);
        CliBench bench;
        auto& unit = bench.addInterface (6, 1, c.mode);
        // It works on the bench's own backend and is declared after the bench, so it is destroyed
        // first.
        PortGivesUp port (bench.backend, 0, c.counted, PortGivesUp::command (c.countedCommand));
        const auto started = juce::Time::getMillisecondCounter();

        const auto result = bench.run (c.arguments);

        EXPECT_EQ (result.code, CliExit::failed);
        EXPECT_EQ (CliBench::rowOf (result.out, 1), c.row) << result.out;
        // A refused message is known to be lost at once, so waiting out the 20 s a restart may
        // take to be acknowledged would be pointless. The unsigned difference stays right when the
        // counter wraps around.
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u) << "no time-out was waited for";
        EXPECT_EQ (unit.getMode(), c.mode);
        // Only the case that counts frames lets any through: the five taken before the port gave
        // up. In the other two the run ends before the first frame.
        EXPECT_EQ ((int) CliBench::heard (unit).size(), c.countedCommand == FirmwareFiles::frameCommand ? c.counted : 0);
    }
}

TEST (Cli, updateSendsEveryFrameOnceInOrderToTheOneInterfaceAskedFor)
{
    CliBench bench;
    auto& asked = bench.addInterface (6, 1, Mode::bootLoader);
    auto& other = bench.addInterface (6, 2, Mode::bootLoader);

    const auto result = bench.run ({ "update", path (release6()), "--serial", "1" });

    EXPECT_EQ (result.code, CliExit::done) << result.err;
    // Comparing the whole sequences covers all three claims in one: a frame left out, sent twice
    // or out of its turn would make them differ.
    EXPECT_EQ (CliBench::heard (asked), CliBench::framesOf (6, 1200));
    EXPECT_TRUE (CliBench::heard (other).empty());
    EXPECT_TRUE (CliBench::rowOf (result.out, 1).endsWith ("updated")) << result.out;
    // Progress goes to the error stream and the table to standard output, so redirecting the
    // result does not mix the two.
    EXPECT_TRUE (result.err.contains ("100% (1200 of 1200 frames)")) << result.err;
}

TEST (Cli, updateAllUpdatesEachAtOnceAndOneFailingStopsNoOther)
{
    // A fault for the second of three interfaces, and the reason its row must give for it.
    struct Case
    {
        const char* what;
        std::function<void (InterfaceEmulator&)> spoil;
        const char* reason;
    };

    // The faults count from 0 and the messages from 1, so a fault at 300 is reported as frame 301.
    // A refusal is an answer; silence and vanished ports are noticed by the answer that does not
    // come.
    const Case cases[] = {
        { "a negative ACK at frame 300", [] (auto& e) { e.faults.nakAtFrame = 300; }, "failed: it refused frame 301 of 1200" },
        { "silence from frame 300", [] (auto& e) { e.faults.silentAtFrame = 300; },
          "failed: it did not acknowledge frame 301 of 1200 within 1 s: check its cable" },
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
        // Slower than its neighbours, so it is still being updated when the second one fails: that
        // failure must not take it down.
        slow.faults.replyDelayMs = 1.0;
        bench.addInterface (13, 4, Mode::bootLoader); // a product the file does not serve
        c.spoil (b);

        const auto result = bench.run ({ "update", path (release6()), "--all" });

        EXPECT_EQ (result.code, CliExit::failed);
        EXPECT_EQ (CliBench::heard (a), CliBench::framesOf (6, 1200));
        EXPECT_EQ (CliBench::heard (slow), CliBench::framesOf (6, 1200));
        // The frame that failed was heard as well: 0 to 300 makes 301 frames, and none is repeated
        // or sent after it.
        EXPECT_EQ (CliBench::heard (b), CliBench::framesOf (6, 301)) << "up to the frame that failed";
        EXPECT_TRUE (CliBench::rowOf (result.out, 1).endsWith ("updated"));
        EXPECT_TRUE (CliBench::rowOf (result.out, 3).endsWith ("updated"));
        EXPECT_TRUE (CliBench::rowOf (result.out, 2).contains (c.reason)) << result.out;
        // The row says skipped and not failed: an interface of another product is left out without
        // counting against the run.
        EXPECT_TRUE (CliBench::rowOf (result.out, 4).contains ("skipped: the file holds no firmware for the Culvast"));
    }
}

TEST (Cli, updateAllSucceedsOnlyWhenEveryInterfaceTheFileServesWasUpdated)
{
    // The code depends on the interfaces the file serves. If one of them is not updated the run
    // has failed; those of other products do not count; and if no one is served there was nothing
    // to do.
    struct Case
    {
        const char* what;
        std::vector<std::tuple<int, uint32_t, Mode>> interfaces;
        int code;
    };

    // The second and the third case both update one and skip one, yet their codes differ: a
    // skipped Harlune could have been updated, a skipped Culvast could not.
    const Case cases[] = {
        { "one Harlune in its application", { { 6, 1, Mode::application } }, CliExit::failed },
        { "one updated, one in its application", { { 6, 1, Mode::bootLoader }, { 6, 2, Mode::application } }, CliExit::failed },
        { "one updated, a Culvast the file does not serve", { { 6, 1, Mode::bootLoader }, { 13, 2, Mode::bootLoader } },
          CliExit::done },
        { "only a Culvast the file does not serve", { { 13, 2, Mode::bootLoader } }, CliExit::nothingToDo },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CliBench bench;
        for (auto& [product, serial, mode] : c.interfaces)
            bench.addInterface (product, serial, mode);

        const auto result = bench.run ({ "update", path (release6()), "--all" });
        EXPECT_EQ (result.code, c.code) << result.out << result.err;

        for (size_t i = 0; i < c.interfaces.size(); ++i)
        {
            const auto [product, serial, mode] = c.interfaces[i];
            const auto row = CliBench::rowOf (result.out, serial);
            // A run may end without a row for an interface, so an empty one is let through; a row
            // that is there must give the right reason. The product is asked about first, since an
            // interface of another product is skipped for that whatever its mode.
            EXPECT_TRUE (row.isEmpty() || row.contains (product != 6 ? "skipped: the file holds no firmware"
                                                        : mode == Mode::application ? "skipped: it runs its application"
                                                                                    : "updated"))
                << row;
            // The bench keeps its interfaces in the order they were added, so index i is the
            // interface of the case's entry i.
            EXPECT_EQ (CliBench::heard (*bench.interfaces[i]).size(), product == 6 && mode == Mode::bootLoader ? 1200u : 0u);
        }
    }
}

TEST (Cli, anInterfaceInItsApplicationIsSkippedOrRestartedIntoItsBootLoaderFirst)
{
    {
        CliBench bench;
        auto& e = bench.addInterface (6, 1, Mode::application);
        const auto result = bench.run ({ "update", path (release6()), "--serial", "1" });
        EXPECT_EQ (result.code, CliExit::failed);
        EXPECT_TRUE (CliBench::rowOf (result.out, 1).contains ("skipped: it runs its application; add --restart-boot"));
        EXPECT_TRUE (CliBench::heard (e).empty());
    }

    CliBench bench;
    auto& e = bench.addInterface (6, 1, Mode::application);
    e.faults.restartMs = 300.0; // not found again at once
    const auto result = bench.run ({ "update", path (release6()), "--serial", "1", "--restart-boot", "--restart-app" });

    EXPECT_EQ (result.code, CliExit::done) << result.out << result.err;
    EXPECT_EQ (CliBench::heard (e), CliBench::framesOf (6, 1200));
    EXPECT_TRUE (CliBench::rowOf (result.out, 1).endsWith ("updated, running its application")) << result.out;
    EXPECT_TRUE (result.err.contains ("restarting Harlune SN 00000001 into its boot loader: up to 20 s for it to acknowledge, "
                                      "then up to 30 s for it to be found again"))
        << result.err;
    EXPECT_TRUE (result.err.contains ("waiting up to 30 s for Harlune SN 00000001 to be found again in its boot loader"))
        << result.err;
    // Its progress begins with its update, after the wait: not a 0% before the restart.
    EXPECT_GT (result.err.indexOf ("% ("), result.err.indexOf ("to be found again in its boot loader\n")) << result.err;
    juce::Thread::sleep (350);
    EXPECT_EQ (e.getMode(), Mode::application);
}

TEST (Cli, anUpdateWithoutARestartAfterSaysTheInterfaceRunsItsBootLoaderAndWhatStartsItsNewFirmware)
{
    for (const bool restartAfter : { false, true })
    {
        SCOPED_TRACE (restartAfter ? "--restart-app" : "no restart after");
        CliBench bench;
        bench.addInterface (6, 1, Mode::bootLoader);
        juce::StringArray arguments { "update", path (release6()), "--serial", "1" };
        if (restartAfter)
            arguments.add ("--restart-app");

        const auto result = bench.run (arguments);

        EXPECT_EQ (result.code, CliExit::done) << result.err;
        EXPECT_EQ (result.err.contains ("fennick-cli: Harlune SN 00000001 runs its boot loader, its new firmware not started: "
                                        "'fennick-cli restart app --serial 00000001' starts it (or add --restart-app to the update)"),
                   ! restartAfter)
            << result.err;
    }
}

TEST (Cli, anUpdatedInterfaceWhoseRestartAckNeverCameIsLookedForInItsApplicationAndConfirmedThere)
{
    // It leaves the bus as it restarts into its application, before its ACK
    // goes out (as over the USB MIDI class driver), and answers there: after
    // the Reset's 20 s one search finds it, and the update is confirmed.
    CliBench bench;
    auto& e = bench.addInterface (6, 1, Mode::bootLoader);
    e.faults.restartMs = 0.0;
    e.onTranscriptLine = [&e] (const InterfaceEmulator&, const InterfaceEmulator::TranscriptLine&)
    {
        if (e.getFirmwareFramesReceived() > 0)
            e.faults.restartsBeforeItsAck = true;
    };
    TempFile report (juce::MemoryBlock {});

    const auto result = bench.run ({ "update", path (release6()), "--serial", "1", "--restart-app", "--report", path (report) });

    EXPECT_EQ (result.code, CliExit::done) << result.out << result.err;
    EXPECT_TRUE (CliBench::rowOf (result.out, 1).endsWith ("updated, running its application (the restart's acknowledgement did "
                                                           "not arrive, but a search found it there)"))
        << result.out;
    const auto lines = CliBench::reportLines (report.file);
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_EQ (lines[0]["outcome"].toString(), "updated");
    EXPECT_TRUE ((bool) lines[0]["confirmed"]);
    EXPECT_EQ (e.getMode(), Mode::application);
}

TEST (Cli, anInterfaceComingBackFromItsRestartIsKnownByItsProductAndItsSerialNumber)
{
    // The Culvast with the same serial number is in its boot loader already,
    // and found long before the restarting Harlune is back.
    CliBench bench;
    auto& harlune = bench.addInterface (6, 5, Mode::application);
    auto& culvast = bench.addInterface (13, 5, Mode::bootLoader);
    // Long enough for the search to be repeated while only the Culvast answers with serial number
    // 5. Matching on the number alone would take it for the Harlune and begin the update too
    // early.
    harlune.faults.restartMs = 1200.0;

    const auto result = bench.run ({ "update", path (release6()), "--serial", "5", "--product", "Harlune", "--restart-boot" });

    EXPECT_EQ (result.code, CliExit::done) << result.out << result.err;
    EXPECT_EQ (CliBench::heard (harlune), CliBench::framesOf (6, 1200));
    // The Culvast stays out of it for two reasons the run has to keep apart from its number: it is
    // not the product asked for, and the file holds nothing for it.
    EXPECT_TRUE (CliBench::heard (culvast).empty());
}

TEST (Cli, theFileDecidesBetweenCannotBeUsedAndNothingToDo)
{
    TempFile empty (juce::MemoryBlock (1));
    // Emptied after it was made with one byte; the create that follows makes sure that a file of
    // length 0 is there, so the case is an empty file and not a missing one.
    empty.file.replaceWithText ({});
    empty.file.create();
    // A well-formed SysEx event: the length 5 counts the bytes after f0, up to and with the
    // closing f7. It is valid MIDI but no frame of this protocol, so the file can be read and
    // still holds nothing to send.
    TempFile noFrames (FirmwareFiles::midiFile ({ { 0xf0, 0x05, 0x7e, 0x7f, 0x06, 0x01, 0xf7 } }));
    // Right on the limit: more than 1000 frames are needed, so exactly 1000 are one too few.
    TempFile tooShort (FirmwareFiles::image (6, 1000));
    TempFile forCulvast (FirmwareFiles::image (13, 1200));

    struct Case
    {
        const char* what;
        juce::String file;
        int code;
        const char* says;
    };

    // The last two cases share a message but not a code. Too few frames for this product is a
    // fault of the file; a good file for another product leaves nothing to do here. The endless
    // device shows that reading stops at a limit instead of waiting for an end that never comes.
    const Case cases[] = {
        { "a file that is not there", "/nonexistent/update.mid", CliExit::fileUnusable, "could not be read" },
        { "a folder", empty.folder.getFullPathName(), CliExit::fileUnusable, "could not be read (it is a folder)" },
        { "an empty file", path (empty), CliExit::fileUnusable, "cannot be used: it holds no firmware frame" },
        { "a MIDI file without a frame of the protocol", path (noFrames), CliExit::fileUnusable,
          "cannot be used: it holds no firmware frame" },
#if JUCE_LINUX
        { "an endless device", "/dev/zero", CliExit::fileUnusable, "cannot be used: it holds more than 64 MiB" },
#endif
        { "too few frames for the product", path (tooShort), CliExit::fileUnusable,
          "cannot be used to update Harlune SN 00000001" },
        { "a release for another product only", path (forCulvast), CliExit::nothingToDo,
          "cannot be used to update Harlune SN 00000001" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CliBench bench;
        auto& e = bench.addInterface (6, 1, Mode::bootLoader);

        const auto result = bench.run ({ "update", c.file, "--serial", "1" });
        EXPECT_EQ (result.code, c.code);
        EXPECT_TRUE (result.err.contains (c.says)) << result.err;
        // Holds for all the cases: the file is judged before the first frame goes out, so a bad
        // one cannot leave an interface half updated.
        EXPECT_TRUE (CliBench::heard (e).empty());
    }

    CliBench bench;
    bench.addInterface (6, 1, Mode::bootLoader);
    // The file is good and one interface is there, but not the one asked for. The message lists
    // what was found, so a mistyped number is easy to spot.
    const auto otherSerial = bench.run ({ "update", path (release6()), "--serial", "0x99" });
    EXPECT_EQ (otherSerial.code, CliExit::nothingToDo);
    EXPECT_TRUE (otherSerial.err.contains ("no interface with serial number 00000099 was found; found: Harlune SN 00000001"))
        << otherSerial.err;
}

TEST (Cli, aFileThatCannotUpdateTheProductSaysWhyOnceAndTheUnitIsSkippedUntouched)
{
    const auto bytes = [] (const juce::MemoryBlock& b) { return std::vector<uint8_t> ((const uint8_t*) b.getData(), (const uint8_t*) b.getData() + b.getSize()); };
    const auto block = [] (const std::vector<uint8_t>& v) { return juce::MemoryBlock (v.data(), v.size()); };
    const auto release = bytes (FirmwareFiles::image (6, 1200));

    auto padded = release;
    padded.push_back (0);
    auto cutShort = release;
    cutShort.resize (cutShort.size() - 100);
    auto shortTrack = release; // the track's length, bytes 18 to 21, 50 short of its data
    const auto length = (((uint32_t) release[18] << 24) | ((uint32_t) release[19] << 16) | ((uint32_t) release[20] << 8) | release[21]) - 50;
    for (int i = 0; i < 4; ++i)
        shortTrack[(size_t) (18 + i)] = (uint8_t) (length >> (24 - 8 * i));

    const auto damaged = FirmwareFiles::imageWithDamagedFrame (6, 1200, 600);

    std::vector<std::vector<uint8_t>> events;
    for (int i = 0; i < 1200; ++i) // every frame split over two SysEx events
    {
        const auto frame = FirmwareFiles::frame (6, i);
        std::vector<uint8_t> split { 0xf0, 10 };
        split.insert (split.end(), frame.begin() + 1, frame.begin() + 11);
        split.insert (split.end(), { 0x81, 0x00, 0xf7, (uint8_t) (frame.size() - 11) });
        split.insert (split.end(), frame.begin() + 11, frame.end());
        events.push_back (split);
    }
    const auto split = FirmwareFiles::midiFile (events);

    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
        int code;
        const char* why; // empty: updated
    };

    const Case cases[] = {
        { "a zero byte after the track", block (padded), CliExit::done, "" },
        { "cut short", block (cutShort), CliExit::fileUnusable,
          "the file is cut short, it ends before the MIDI tracks its header announces; get a fresh copy of the file" },
        { "a track length shorter than its data", block (shortTrack), CliExit::fileUnusable,
          "a MIDI track's length in the file does not match its data; get a fresh copy of the file" },
        { "a damaged frame", damaged, CliExit::fileUnusable, "1 damaged frame; get a fresh copy of the file" },
        { "every frame split over two SysEx events", split, CliExit::fileUnusable,
          "1200 frames in a form Fennick cannot send (split over SysEx events, or longer than a one-byte length can say); get "
          "the file as its release was published" },
        { "exactly 1000 whole frames", FirmwareFiles::image (6, 1000), CliExit::fileUnusable,
          "1000 frames, more than 1000 are needed; choose the firmware file for its product" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFile file (c.file);
        CliBench bench;
        auto& e = bench.addInterface (6, 1, Mode::bootLoader);

        const auto result = bench.run ({ "update", path (file), "--serial", "1" });

        EXPECT_EQ (result.code, c.code) << result.out << result.err;

        if (juce::String (c.why).isEmpty())
        {
            EXPECT_EQ (CliBench::heard (e).size(), 1200u);
            continue;
        }

        const auto why = "the file's firmware for the Harlune is not usable: " + juce::String (c.why);
        EXPECT_EQ (CliBench::rowOf (result.out, 1).fromFirstOccurrenceOf ("Harlune  ", false, false), "skipped: " + why) << result.out;
        EXPECT_EQ (result.err, "fennick-cli: " + path (file) + " cannot be used to update Harlune SN 00000001: " + why + "\n");
        EXPECT_TRUE (CliBench::heard (e).empty());
    }
}

TEST (Cli, aFileAddressedToOtherSerialNumbersTouchesNoInterfaceItDoesNotServe)
{
    // The units answer only frames addressed to their own serial number or to
    // 0: a unit the file is not addressed to is skipped before any Reset or
    // frame, in the dry run as in the real one; one it is addressed to is updated.
    TempFile forCoffee (FirmwareFiles::image (6, 1001, 0xc0ffee));
    // Each unit is addressed by about half of the frames. The 1001 in total are enough for the
    // product, but neither unit would accept them all, so the file is no use to either.
    TempFile alternating (fileOfSerials (6, 1001, { 0xabcdef, 0x22 }));

    struct Case
    {
        const char* what;
        const TempFile& file;
        bool withCoffee, dryRun;
        int code;
        const char* addressed;
    };

    // With the addressed unit present the run is done although two others are skipped, since the
    // file does not serve those. Without it there is nothing to do. The serial numbers in the
    // message are sorted, 00000022 before 00ABCDEF, whatever their order in the file.
    const Case cases[] = {
        { "none of them, for real", forCoffee, false, false, CliExit::nothingToDo, "serial number 00C0FFEE" },
        { "none of them, dry run", forCoffee, false, true, CliExit::nothingToDo, "serial number 00C0FFEE" },
        { "one of three, for real", forCoffee, true, false, CliExit::done, "serial number 00C0FFEE" },
        { "frames alternating between two units", alternating, false, false, CliExit::nothingToDo,
          "serial numbers 00000022 and 00ABCDEF" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CliBench bench;
        // It runs its application and the command allows a restart into the boot loader, so this
        // is the unit that would be taken out of service if the address were checked too late.
        auto& abcdef = bench.addInterface (6, 0xabcdef, Mode::application);
        auto& twentyTwo = bench.addInterface (6, 0x22, Mode::bootLoader);
        // Null when the case leaves this unit out, which the checks at the end use to tell the two
        // kinds of case apart.
        auto* coffee = c.withCoffee ? &bench.addInterface (6, 0xc0ffee, Mode::application) : nullptr;

        juce::StringArray args { "update", path (c.file), "--all", "--restart-boot" };
        if (c.dryRun)
            args.add ("--dry-run");
        const auto result = bench.run (args);

        EXPECT_EQ (result.code, c.code) << result.out << result.err;

        for (auto* e : { &abcdef, &twentyTwo })
        {
            // The dry run and the real run differ only in the words before the reason, so both are
            // held to the same text after them.
            EXPECT_TRUE (CliBench::rowOf (result.out, e->getSerialNumber())
                             .contains (juce::String (c.dryRun ? "would skip it: " : "skipped: ") + "the file's frames are addressed to "
                                        + c.addressed + ", not to this one's: use the file made for this interface"))
                << result.out;

            // Nothing but the search reached it: no Reset, no Get Settings, no frame.
            const auto& transcript = e->getTranscript();
            EXPECT_TRUE (std::all_of (transcript.begin(), transcript.end(), [] (auto& l)
                                      { return l.sent || Protocol::commandOf (l.message) == Protocol::getDevice; }))
                << "it heard a search, nothing else";
        }

        EXPECT_EQ (abcdef.getMode(), Mode::application) << "a working unit stays in service";

        if (coffee != nullptr)
        {
            // All 1001 frames, after a restart into the boot loader: the skipped neighbours do not
            // keep the right unit from its update.
            EXPECT_EQ (CliBench::heard (*coffee).size(), 1001u);
            EXPECT_TRUE (CliBench::rowOf (result.out, 0xc0ffee).contains ("updated")) << result.out;
        }
        else
        {
            // When no one can be updated the reason also goes to the error stream, for a user who
            // does not keep the table.
            EXPECT_TRUE (result.err.contains ("cannot be used to update any interface found: the file's frames are addressed to "
                                              + juce::String (c.addressed) + ", not to this one's"))
                << result.err;
        }
    }
}

TEST (Cli, interfacesBehindOnePortAreUpdatedOneAfterTheOtherEachOnItsOwnAcks)
{
    // A chain: both answer on the same port pair, and the file's frames
    // (serial 0) reach both. Each job goes on its own interface's ACKs only:
    // when the first holds back its ACK of frame 6, the second's ACK of that
    // frame must not send the first's frame 7.
    for (bool firstHoldsAnAck : { false, true })
    {
        SCOPED_TRACE (firstHoldsAnAck ? "the first holds its ACK of frame 6" : "both answer");
        CliBench bench;
        const auto pair = bench.addPortPairs (1);
        // Both are given the same pair, so whatever is sent to one is heard by the other, and an
        // ACK from either arrives at the same input.
        auto& first = bench.addInterfaceOn (6, 1, Mode::bootLoader, { pair });
        auto& second = bench.addInterfaceOn (6, 2, Mode::bootLoader, { pair });

        if (firstHoldsAnAck)
            first.faults.holdAckAtFrame = 5;

        const auto result = bench.run ({ "update", path (release6()), "--all" });

        EXPECT_EQ (result.code, firstHoldsAnAck ? CliExit::failed : CliExit::done) << result.out << result.err;
        EXPECT_TRUE (CliBench::rowOf (result.out, 1)
                         .contains (firstHoldsAnAck ? "failed: it did not acknowledge frame 6 of 1200" : "updated"))
            << result.out;
        // The second starts only after the first has ended, and it must start even when the first
        // has failed.
        EXPECT_TRUE (CliBench::rowOf (result.out, 2).endsWith ("updated")) << result.out;

        // The second heard the first's frames too (they are addressed to any serial), then its own, in that order.
        const auto heardBySecond = CliBench::heard (second);
        // When the first holds its ACK, its job ends with 6 frames sent, and the second then hears
        // 6 + 1200 = 1206 in all. If the second's ACK had been taken for the first's, frame 7
        // would have gone out and the count would be higher.
        const auto firstRun = firstHoldsAnAck ? 6 : 1200;
        ASSERT_EQ (heardBySecond.size(), (size_t) firstRun + 1200);
        // Skipping the first run's frames leaves the second's own update, which must be complete
        // and in order from frame 0, whatever was heard before it.
        EXPECT_TRUE (std::equal (heardBySecond.begin() + firstRun, heardBySecond.end(), CliBench::framesOf (6, 1200).begin()));
    }
}

//==============================================================================
TEST (Cli, anInterruptionLetsTheFrameInFlightBeAnsweredAndSaysWhereEachStopped)
{
    CliBench bench;
    auto& a = bench.addInterface (6, 1, Mode::bootLoader);
    auto& b = bench.addInterface (6, 2, Mode::bootLoader);
    const auto pair = bench.addPortPairs (1); // a chain: the second of it waits for the first
    auto& chained = bench.addInterfaceOn (6, 3, Mode::bootLoader, { pair });
    auto& waiting = bench.addInterfaceOn (6, 4, Mode::bootLoader, { pair });
    // At 2 ms or more for each ACK, 1200 frames need over two seconds, so none of the three
    // running updates is near its end when the first reaches frame 300.
    a.faults.ackDelayMs = b.faults.ackDelayMs = chained.faults.ackDelayMs = waiting.faults.ackDelayMs = 2.0;

    // Ctrl+C once the first interface has heard frame 300.
    a.onTranscriptLine = [] (const InterfaceEmulator& e, const InterfaceEmulator::TranscriptLine&)
    {
        if (e.getFirmwareFramesReceived() == 300)
            Interruption::request (CliExit::interrupted);
    };

    TempFile report (juce::MemoryBlock {});
    const auto result = bench.run ({ "update", path (release6()), "--all", "--report", path (report) });

    EXPECT_EQ (result.code, CliExit::interrupted);
    const auto lines = CliBench::reportLines (report.file);

    // The fourth is left out: it waits behind the third on the same pair, so its update never
    // began, and it is checked by itself at the end.
    for (auto* e : { &a, &b, &chained })
    {
        const auto row = CliBench::rowOf (result.out, e->getSerialNumber());
        const auto heard = (int) CliBench::heard (*e).size();
        // The number in the row is the count of frames the interface itself heard. They agree only
        // because the frame in flight was waited for: one sent and not answered would make the row
        // one lower.
        EXPECT_TRUE (row.contains ("interrupted after frame " + juce::String (heard) + " of 1200 was acknowledged: it stays "
                                   "in its boot loader; run the update again"))
            << row << " (" << heard << " frames heard)";
        EXPECT_LT (heard, 1200);

        // No frame went out after the interruption but the one then in flight: each was answered.
        const auto& transcript = e->getTranscript();
        ASSERT_FALSE (transcript.empty());
        EXPECT_TRUE (transcript.back().sent) << "the last frame's ACK came, and nothing followed it";

        // One count: the frames it acknowledged, in the table and the report alike.
        const auto acks = std::count_if (transcript.begin(), transcript.end(), [] (auto& line)
                                         { return line.sent && Protocol::commandOf (line.message) == Protocol::ack; });
        // The report writes serial numbers as eight upper-case hex digits, so the emulator's
        // number is put in that form before it is compared.
        const auto line = std::find_if (lines.begin(), lines.end(), [&] (const juce::var& l)
                                        { return l["serial"].toString() == juce::String::formatted ("%08X", e->getSerialNumber()); });
        ASSERT_NE (line, lines.end());
        EXPECT_EQ ((int) (*line)["framesSent"], heard);
        EXPECT_EQ (acks, heard) << "one ACK per frame heard, each with status 0";
    }

    // A row that speaks of no frame at all, not of frame 0: this interface needs no new update to
    // be usable, as it was not touched.
    EXPECT_TRUE (CliBench::rowOf (result.out, 4).contains ("interrupted before its update started: no frame was sent to it"))
        << result.out;
}

TEST (Cli, aSecondInterruptionWaitsForNoFrameButLeavesTheRecordOfWhatWasInFlight)
{
    CliBench bench;
    auto& e = bench.addInterface (6, 1, Mode::bootLoader);
    e.faults.holdAckAtFrame = 49; // the 50th frame's ACK never comes

    // Ctrl+C twice while the 50th frame is in flight.
    e.onTranscriptLine = [] (const InterfaceEmulator& who, const InterfaceEmulator::TranscriptLine& line)
    {
        // The count is still 49 when the line for the 50th frame comes in. The ACK of the 49th is
        // seen at the same count, but that line was sent by the interface and is left out, so the
        // interruption falls on the frame in flight.
        if (! line.sent && who.getFirmwareFramesReceived() == 49) // recorded before it is counted
        {
            Interruption::request (CliExit::interrupted);
            // The request stands for the first Ctrl+C, which would wait for the answer, and this
            // call for the second, which gives up the wait. Without it the run would go on until
            // the missing ACK timed out.
            Interruption::hurry();
        }
    };

    TempFile report (juce::MemoryBlock {});
    const auto result = bench.run ({ "update", path (release6()), "--all", "--report", path (report) });

    EXPECT_EQ (result.code, CliExit::interrupted);
    EXPECT_TRUE (result.err.contains ("fennick-cli: interrupted again: not waiting for the answer to frame 50 of 1200 to "
                                      "Harlune SN 00000001\n"))
        << result.err;
    EXPECT_TRUE (CliBench::rowOf (result.out, 1).endsWith ("interrupted after frame 49 of 1200 was acknowledged; the answer to "
                                                           "frame 50 was not waited for: it stays in its boot loader; run the "
                                                           "update again"))
        << result.out;

    const auto lines = CliBench::reportLines (report.file);
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_EQ (lines[0]["outcome"].toString(), "interrupted");
    // The interface heard 50 frames but only 49 were acknowledged, and the report counts what was
    // acknowledged. Nobody can say whether the last one was taken, so it is named in the row and
    // not counted.
    EXPECT_EQ ((int) lines[0]["framesSent"], 49);
    EXPECT_EQ (CliBench::heard (e).size(), 50u) << "nothing went out after the interruption";
}

namespace
{
/** The screen a terminal shows for what was written: the cursor's moves up,
    to the line's start, and the clearing of a line or of all below.
*/
std::vector<std::string> screenOf (const std::string& text)
{
    std::vector<std::string> screen (1);
    size_t row = 0;

    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text.compare (i, 2, "\x1b[") == 0)
        {
            size_t n = 0;
            i += 2;
            while (std::isdigit ((unsigned char) text[i]))
                n = n * 10 + (size_t) (text[i++] - '0');

            if (text[i] == 'A')
                row -= std::min (row, n);
            else if (text[i] == 'K')
                screen[row].clear();
            else if (text[i] == 'J')
                screen.resize (row + 1), screen[row].clear();
        }
        else if (text[i] == '\n')
        {
            if (++row == screen.size())
                screen.emplace_back();
        }
        else if (text[i] != '\r')
        {
            screen[row] += text[i];
        }
    }

    return screen;
}

/** Runs of these interfaces, none started, as a batch hands them to the progress. */
struct ProgressBench
{
    explicit ProgressBench (int count)
    {
        std::vector<DeviceEntry> devices ((size_t) count);

        for (size_t i = 0; i < devices.size(); ++i)
        {
            devices[i].productId = 6;
            devices[i].serialNumber = (uint32_t) i + 1;
            devices[i].mode = InterfaceMode::bootLoader;
        }

        batch = std::make_unique<ServiceBatch> (backend, loop, devices,
                                                [this] (const DeviceEntry& d) { return ServicePlan::update (d, image, true, false); });
    }

    VirtualMidiBackend backend;
    EngineLoop loop;
    const FirmwareImage image;
    std::unique_ptr<ServiceBatch> batch;
};
} // namespace

TEST (ProgressReport, aLineSaidBetweenLiveDrawingsStaysOnTheTerminal)
{
    ProgressBench bench (2);
    std::ostringstream out;
    ProgressReport progress (out, true, bench.batch->getRuns());
    progress.terminalSize = [] { return ProgressReport::TerminalSize { 24, 80 }; };
    progress.show (true);
    progress.say ("fennick-cli: interrupted again");
    progress.show (true);

    const auto text = out.str();
    const auto screen = screenOf (text);
    ASSERT_GE (screen.size(), 3u) << text;
    EXPECT_EQ (screen[0], "fennick-cli: interrupted again");
    EXPECT_TRUE (juce::String (screen[1]).startsWith ("Harlune SN 00000001  0/0")) << screen[1];
    EXPECT_TRUE (juce::String (screen[2]).startsWith ("Harlune SN 00000002  0/0")) << screen[2];
}

TEST (ProgressReport, theLiveLinesFitTheTerminalAndManyInterfacesBecomeOneLine)
{
    // 20 interfaces in an 80x12 pane (the issue's): one line, drawn over
    // itself; a pane narrower than a line: each cut to its width. Whatever
    // is drawn, the screen holds no more lines than the terminal has rows.
    const struct
    {
        int interfaces, rows, columns;
        size_t lines; // live lines on the screen after several drawings
        const char* first;
    } cases[] = {
        { 20, 12, 80, 1, "20 interfaces: 0 updating, 0 ended, 20 waiting  0%  0 frames/s  0 s left" },
        { 3, 12, 80, 3, "Harlune SN 00000001  0/0  0%  0 frames/s  0 s left" },
        { 3, 12, 24, 3, "Harlune SN 00000001  0/" },
        { 20, 0, 0, 20, "Harlune SN 00000001  0/0  0%  0 frames/s  0 s left" }, // not known: every line, uncut
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.interfaces) + " interfaces, " + juce::String (c.rows) + "x" + juce::String (c.columns));
        ProgressBench bench (c.interfaces);
        std::ostringstream out;
        ProgressReport progress (out, true, bench.batch->getRuns());
        progress.terminalSize = [&c] { return ProgressReport::TerminalSize { c.rows, c.columns }; };

        for (int i = 0; i < 5; ++i)
            progress.show (true);

        auto screen = screenOf (out.str());
        if (! screen.empty() && screen.back().empty())
            screen.pop_back(); // the cursor's row

        ASSERT_EQ (screen.size(), c.lines) << out.str();
        EXPECT_EQ (screen[0], c.first);

        for (auto& line : screen)
            EXPECT_TRUE (c.columns == 0 || (int) line.size() < c.columns) << line;
    }
}

TEST (Cli, anInterruptionWhileAnInterfaceRestartsStartsNoUpdate)
{
    CliBench bench;
    auto& e = bench.addInterface (6, 1, Mode::application);
    // Longer than the 2500 ms the run may take below, so passing that check proves that it did not
    // wait for the interface.
    e.faults.restartMs = 3000.0;

    // Ctrl+C as the interface takes its Reset.
    e.onTranscriptLine = [] (const InterfaceEmulator&, const InterfaceEmulator::TranscriptLine& line)
    {
        // The termination code is used here in place of the usual one, which also shows that the
        // run returns the code that was requested and not a fixed one.
        if (! line.sent && Protocol::isValidFrame (line.message) && Protocol::commandOf (line.message) == Protocol::reset)
            Interruption::request (CliExit::terminated);
    };

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto result = bench.run ({ "update", path (release6()), "--all", "--restart-boot" });

    EXPECT_EQ (result.code, CliExit::terminated);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2500.0) << "no wait for the interface to come back";
    EXPECT_TRUE (CliBench::rowOf (result.out, 1).contains ("interrupted")) << result.out;
    // The interface is on its way into its boot loader, but no update may start after the
    // interruption, even if it comes back in time.
    EXPECT_TRUE (CliBench::heard (e).empty());
}

TEST (Cli, anInterruptionAroundGetSettingsSendsNoFrame)
{
    // Ctrl+C as the interface hears Get Settings, or as it answers it (the
    // update would begin on that answer): no frame goes, and the table says so.
    const std::pair<const char*, bool> cases[] = { { "as it hears Get Settings", false }, { "as it answers it", true } };

    for (auto [what, onAnswer] : cases)
    {
        SCOPED_TRACE (what);
        CliBench bench;
        auto& e = bench.addInterface (6, 1, Mode::bootLoader);
        // The flag is captured under its own name with an initialiser because a structured binding
        // cannot be captured directly in every C++ version that has them.
        e.onTranscriptLine = [onAnswer = onAnswer] (const InterfaceEmulator&, const InterfaceEmulator::TranscriptLine& line)
        {
            // The direction and the command go together: the question is a line the interface
            // received, the answer one it sent. With onAnswer false the first is waited for, with
            // true the second.
            const auto wanted = onAnswer ? Protocol::retCommandList : Protocol::getCommandList;
            if (line.sent == onAnswer && Protocol::isValidFrame (line.message) && Protocol::commandOf (line.message) == wanted)
                Interruption::request (CliExit::interrupted);
        };

        TempFile report (juce::MemoryBlock {});
        const auto result = bench.run ({ "update", path (release6()), "--serial", "1", "--report", path (report) });

        EXPECT_EQ (result.code, CliExit::interrupted);
        EXPECT_TRUE (CliBench::rowOf (result.out, 1).endsWith ("interrupted before its update started: no frame was sent to it"))
            << result.out;
        EXPECT_TRUE (CliBench::heard (e).empty());

        const auto lines = CliBench::reportLines (report.file);
        ASSERT_EQ (lines.size(), 1u);
        // Even an interface that got no frame has its line in the report, since the run had
        // already turned to it and its settings were asked for.
        EXPECT_EQ ((int) lines[0]["framesSent"], 0);
    }
}

TEST (Cli, aFailedWriteOfTheResultIsNeverSilent)
{
    CliBench bench;
    bench.addInterface (6, 1, Mode::bootLoader);
    RefusingBuffer refusing;
    // A stream over this buffer stands for a closed or full standard output; the bench writes the
    // result there, while errors still go to its own stream.
    std::ostream closed (&refusing);

    const auto result = bench.run ({ "update", path (release6()), "--serial", "1" }, &closed);

    // The update succeeded, but the user has no table to tell them so. A code of done would hide
    // that, so the failed write takes its place.
    EXPECT_EQ (result.code, CliExit::outputFailed);
    EXPECT_TRUE (result.err.contains ("could not write to standard output (closed or full)")) << result.err;
    EXPECT_EQ (CliBench::heard (*bench.interfaces[0]).size(), 1200u) << "the update itself was done";
}

TEST (Cli, theTableSizesEachColumnToItsLongestValue)
{
    std::ostringstream out;
    // The widest product has 17 characters, so that column is 19 wide with its gap of two, and the
    // heading and Harlune are padded to match. The last column is not padded, so no line ends in
    // spaces.
    CliSupport::printTable (out, { { "0000007F", "Product ID 0x007F", "updated" }, { "00000001", "Harlune", "skipped: x" } });

    EXPECT_EQ (out.str(), "serial    product            outcome\n"
                          "0000007F  Product ID 0x007F  updated\n"
                          "00000001  Harlune            skipped: x\n");
}

TEST (Cli, interfacesThatShareAPortAreGroupedToGoOneAfterTheOther)
{
    // Only the identifiers are set: the grouping is by ports, not by names, products or serial
    // numbers.
    auto device = [] (const char* in, const char* out)
    {
        DeviceEntry d;
        d.inputIdentifier = in;
        d.outputIdentifier = out;
        return d;
    };

    // Entries 0 and 2 share both ports, 1 and 3 only the output o2, which is enough. Entry 4
    // shares nothing and gets a group of its own, free to run beside the others.
    const std::vector<DeviceEntry> devices { device ("i1", "o1"), device ("i2", "o2"), device ("i1", "o1"),
                                             device ("i3", "o2"), device ("i4", "o4") };
    const std::vector<std::vector<size_t>> expected { { 0, 2 }, { 1, 3 }, { 4 } };
    EXPECT_EQ (groupBySharedPorts (devices), expected);

    // One that links two groups joins them.
    const std::vector<DeviceEntry> linked { device ("i1", "o1"), device ("i2", "o2"), device ("i1", "o2") };
    // The third has its input in common with the first and its output with the second, so all
    // three end up in one group although the first two share nothing.
    EXPECT_EQ (groupBySharedPorts (linked), (std::vector<std::vector<size_t>> { { 0, 1, 2 } }));

    // Listed with its first pair only, an interface that also answered on
    // another's pair is behind that port too.
    auto chained = device ("i1", "o1");
    // Its own ports are i1 and o1 alone; the list of all pairs it answered on is what ties it to
    // the second device. Judged by the first pair only, the two would be updated at the same time.
    chained.answeredOn = { { "i1", "o1" }, { "i2", "o2" } };
    const std::vector<DeviceEntry> chain { chained, device ("i2", "o2"), device ("i3", "o3") };
    EXPECT_EQ (groupBySharedPorts (chain), (std::vector<std::vector<size_t>> { { 0, 1 }, { 2 } }));
}

TEST (Cli, anInterfaceThatAnswersOnAnothersPortIsUpdatedBeforeOrAfterItNeverAtOnce)
{
    // X answers on pairs 0 and 1, Y on pair 1: frames to serial number 0
    // sent to Y reach X as well, so the two updates must not overlap.
    CliBench bench;
    // The last argument gives it two pairs, which become 0 and 1; Y is then put on the second of
    // them.
    auto& x = bench.addInterface (6, 1, Mode::bootLoader, 2);
    auto& y = bench.addInterfaceOn (6, 2, Mode::bootLoader, { 1 });
    // The delay stretches each update to over half a second, so if the two were started together
    // they would certainly overlap.
    x.faults.ackDelayMs = 0.5;
    y.faults.ackDelayMs = 0.5;

    const auto result = bench.run ({ "update", path (release6()), "--all" });
    ASSERT_EQ (result.code, CliExit::done) << result.out << result.err;

    const auto frames = CliBench::framesOf (6, 1200);
    // X is updated through its first pair, where Y is not listening, so nothing of X's update
    // reaches Y.
    EXPECT_EQ (CliBench::heard (y), frames) << "Y heard its own update alone";

    // X heard its own update and, behind Y's port, Y's: one whole after the other.
    auto twice = frames;
    // Both updates carry the same frames, so it does not matter which went first. Had they
    // overlapped, the frame numbers would not run through twice in order and the comparison would
    // fail.
    twice.insert (twice.end(), frames.begin(), frames.end());
    EXPECT_EQ (CliBench::heard (x), twice);
}

TEST (Cli, monitorPrintsEveryMessageAsTheLogDoes)
{
    CliBench bench;
    const auto pair = bench.addPortPairs (1);

    std::ostringstream out, err;
    // The runner is used directly here, with options filled in by hand, so the test is about what
    // monitor prints and not about how its command line is read.
    CliRunner runner (bench.backend, out, err, false);
    CliOptions options;
    options.command = CliOptions::Command::monitor;
    // The monitor ends by itself after this one second; run does not return before that.
    options.seconds = 1;

    // Both messages are handed over before the run because it occupies this thread until it is
    // over.
    bench.backend.deliver (pair, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 300.0);
    bench.backend.deliver (pair, juce::MidiMessage::midiClock(), 310.0);
    EXPECT_EQ (runner.run (options), CliExit::done);

    const auto lines = juce::StringArray::fromLines (juce::String (out.str()).trim());
    ASSERT_EQ (lines.size(), 2) << out.str();
    // The lines are numbered from 1. Note 60 is written as C3, after the convention that gives
    // middle C the octave 3; the time in the middle varies, so only the start and the end are
    // checked.
    EXPECT_TRUE (lines[0].startsWith ("1 - ") && lines[0].endsWith (" R Note on C3")) << lines[0];
    // A clock message is the single byte f8 and is shown as that. It must not be filtered out,
    // though a clock sends many of them.
    EXPECT_TRUE (lines[1].startsWith ("2 - ") && lines[1].endsWith (" R f8")) << lines[1];
}
