// Several serial numbers and --retry REPORT: the command line's parsing, the
// report read as outside input, and runs on emulated interfaces in process.

#include "ServiceDeskFiles.h"
#include "cli/RetryReport.h"

#include <string>

#if ! defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
/** The fewest frames a usable image holds, and more. */
constexpr int frames = 1001;

// Built on the first call and shared by the tests after it, so the image is made once and stays on
// disk until the program ends. It is for product 6, which is why a Culvast cannot take it.
const TempFile& release()
{
    static TempFile file (FirmwareFiles::image (6, frames));
    return file;
}

// Joins both outputs into one text for failure messages, since the rows go to one and the
// explanations to the other.
juce::String rowsOf (const CliBench::Result& r)
{
    return r.out + "\n--- stderr\n" + r.err;
}

/** A line as --report writes it, with the fields --retry reads. */
std::string reportLine (const char* serial, const char* productId, const char* outcome)
{
    // The three arguments go in as they are, without escaping or checking, so a test can also
    // build lines that must be refused. No line end is added: the caller decides how a line ends,
    // or whether it ends at all.
    return std::string ("{\"time\": \"2027-01-02T10:00:00.000Z\", \"serial\": \"") + serial + "\", \"productId\": \"" + productId
           + "\", \"product\": \"Harlune\", \"input\": \"Virtual MIDI 1\", \"output\": \"Virtual MIDI 1\", \"file\": \"fw.mid\", "
             "\"fileSize\": 100, \"sha256\": \"00\", \"framesSent\": 0, \"framesTotal\": 0, \"outcome\": \""
           + outcome + "\", \"reason\": \"\", \"durationSeconds\": 0.0, \"confirmed\": false}";
}

// Takes the length from the string and not from a terminating zero, so the block holds exactly the
// bytes of the text and no more.
juce::MemoryBlock blockOf (const std::string& text)
{
    return juce::MemoryBlock (text.data(), text.size());
}
} // namespace

//==============================================================================
TEST (CliOptions, severalSerialNumbersAreTakenRepeatedOrAsAListEachOnce)
{
    // Each list holds the numbers in the order they were first named. Digits are hexadecimal with
    // or without 0x, so 10 and 0x10 are the same interface, and "10,2" followed by both again
    // still gives 0x10 and 2.
    const struct
    {
        const char* line;
        std::vector<uint32_t> serials;
    } cases[] = {
        { "update f.mid --serial 1 --serial 2", { 1, 2 } },
        { "update f.mid --serial 1,2 --serial 3", { 1, 2, 3 } },
        { "update f.mid --serial 0xA,b,0000000C", { 0xa, 0xb, 0xc } },
        // Written differently, still one interface: kept where first named.
        { "update f.mid --serial 10,2 --serial 0x10 --serial 00000002", { 0x10, 2 } },
        { "update f.mid --serial 5,5", { 5 } },
        { "restart boot --serial 1 --serial 2,3", { 1, 2, 3 } },
        { "restart app --serial ffffffff,0", { 0xffffffff, 0 } },
    };

    for (auto& c : cases)
    {
        juce::String error;
        // The line is split at spaces with no quote characters set, so an argument in this table
        // cannot contain a space.
        const auto o = CliOptions::parse (juce::StringArray::fromTokens (c.line, " ", ""), error);
        // An ASSERT, because the checks below reach into the optional result, which is empty when
        // parsing fails.
        ASSERT_TRUE (o.has_value()) << c.line << ": " << error;
        EXPECT_EQ (o->serialNumbers, c.serials) << c.line;
        EXPECT_FALSE (o->all) << c.line;
        EXPECT_TRUE (o->retryPath.empty()) << c.line;
    }

    juce::String error;
    // Naming one file for both --retry and --report is allowed. A retry can thus be recorded in
    // the report it came from, and the Retry tests depend on that.
    const auto retry = CliOptions::parse ({ "update", "f.mid", "--retry", "run.jsonl", "--report", "run.jsonl", "--product", "6" }, error);
    ASSERT_TRUE (retry.has_value()) << error;
    EXPECT_EQ (retry->retryPath, "run.jsonl");
    EXPECT_EQ (retry->retryName, "run.jsonl");
    EXPECT_EQ (retry->reportPath, "run.jsonl");
    EXPECT_TRUE (retry->serialNumbers.empty());
    EXPECT_EQ (retry->productId, 6);
}

TEST (CliOptions, aSerialNumberListOrARetryThatCannotBeMeantIsRefusedWithWhy)
{
    // The second text only has to appear somewhere in the error, so wording around it may change.
    // Two rows give --retry and the other option in both orders, as the conflict must be found
    // whichever comes first, and "--retry --dry-run" shows that an option is not taken for the
    // report's name.
    const std::pair<const char*, const char*> cases[] = {
        { "update f.mid --serial 1,,2", "--serial 1,,2 is not a list of serial numbers" },
        { "update f.mid --serial 1,", "--serial 1, is not a list of serial numbers" },
        { "update f.mid --serial ,1", "--serial ,1 is not a list of serial numbers" },
        { "update f.mid --serial 1,twelve", "--serial 1,twelve is not a list of serial numbers (each 1 to 8 hexadecimal digits, as list "
                                            "shows it, separated by commas)" },
        { "update f.mid --serial 1 --serial 123456789", "--serial 123456789 is not a serial number" },
        { "update f.mid --serial 1 --serial", "--serial needs a value" },
        { "update f.mid --serial 1,2 --all", "update needs either --serial N or --all" },
        { "restart app --serial 1 --serial 2 --all", "restart needs either --serial N or --all" },
        { "update f.mid", "update needs either --serial N or --all (or --retry REPORT)" },
        { "update f.mid --retry r.jsonl --all", "--retry takes the interfaces from the report: give it without --all" },
        { "update f.mid --all --retry r.jsonl", "--retry takes the interfaces from the report: give it without --all" },
        { "update f.mid --retry r.jsonl --serial 1", "--retry takes the interfaces from the report: give it without --serial" },
        { "update f.mid --serial 1,2 --retry r.jsonl", "--retry takes the interfaces from the report: give it without --serial" },
        { "update f.mid --retry", "--retry needs the report of the run to retry" },
        { "update f.mid --retry --dry-run", "--retry needs the report of the run to retry" },
        { "update f.mid --retry a.jsonl --retry b.jsonl", "--retry is given twice" },
        { "restart app --retry r.jsonl", "'--retry' is not an option of restart" },
        { "inspect f.mid --retry r.jsonl", "'--retry' is not an option of inspect" },
    };

    for (auto& [line, message] : cases)
    {
        // Declared anew for each row, so a message left by an earlier line cannot satisfy this
        // one.
        juce::String error;
        EXPECT_FALSE (CliOptions::parse (juce::StringArray::fromTokens (line, " ", ""), error).has_value()) << line;
        EXPECT_TRUE (error.contains (message)) << line << " -> " << error;
    }

    // Restart has no --retry: its message does not offer one.
    juce::String error;
    EXPECT_FALSE (CliOptions::parse (juce::StringArray { "restart", "app" }, error).has_value());
    EXPECT_FALSE (error.contains ("--retry")) << error;
}

//==============================================================================
TEST (RetryReport, theLastLineOfEachInterfaceDecidesAndOnlyAReportsLinesAreTaken)
{
    // The reason alone is as long as the limit for a line, so the line as a whole is over it. Its
    // other fields are valid, which leaves the length as the ground for skipping it.
    const std::string tooLong = "{\"serial\": \"00000009\", \"productId\": \"0x0006\", \"outcome\": \"failed\", \"reason\": \""
                                + std::string (RetryReport::lineLimit, 'x') + "\"}";
    // A thousand nested arrays in a field that is not needed. The line must be turned down for its
    // depth, since a parser that calls itself for each level could run out of stack.
    const std::string deep = "{\"serial\": \"00000009\", \"productId\": \"0x0006\", \"outcome\": \"failed\", \"x\": "
                             + std::string (1000, '[') + std::string (1000, ']') + "}";

    // Most of the bad lines name serial number 9, which no good line uses, so one wrongly taken
    // would show up as an extra interface in the result. The good lines repeat 1 and 2 to show
    // that a later line overrules an earlier one, in both directions.
    const std::string text = reportLine ("00000001", "0x0006", "failed") + "\n"
                             + reportLine ("00000002", "0x0006", "updated") + "\n"
                             + reportLine ("00000003", "0x0006", "skipped") + "\n"
                             + reportLine ("00000001", "0x0006", "updated") + "\n" // retried, and done
                             + reportLine ("00000002", "0x0006", "interrupted") + "\r\n" // updated, then interrupted
                             + reportLine ("00000002", "0x000D", "failed") + "\n" // another product's interface
                             + "\n"
                             + "not json\n"
                             + "[1, 2]\n"
                             + "{\"serial\": \"00000009\", \"productId\": \"0x0006\"}\n" // no outcome
                             + reportLine ("00000009", "0x0006", "exploded") + "\n"
                             + reportLine ("twelve", "0x0006", "failed") + "\n"
                             + reportLine ("00000009", "6", "failed") + "\n" // not as --report writes a product
                             + "{\"serial\": 9, \"productId\": \"0x0006\", \"outcome\": \"failed\"}\n"
                             + tooLong + "\n"
                             + deep + "\n"
                             + "{\"serial\": \"0000000\xff\", \"productId\": \"0x0006\", \"outcome\": \"failed\"}\n"
                             // A number longer than 64 bits hold (the parser's integer would overflow); digits in a string are text.
                             + "{\"serial\": \"00000009\", \"productId\": \"0x0006\", \"outcome\": \"failed\", \"fileSize\": 55555555555555555555555}\n"
                             + "{\"serial\": \"00000001\", \"productId\": \"0x0006\", \"outcome\": \"updated\", \"reason\": \"55555555555555555555555\"}\n"
                             + reportLine ("00000004", "0x0006", "failed").substr (0, 60); // cut short by a killed run

    // The size is passed along with the pointer, so the end of the text is known without a line
    // end after the last, cut line.
    const auto contents = RetryReport::parse (text.data(), text.size());

    EXPECT_EQ (contents.status, RetryReport::Status::read);
    // Seven are taken: the six at the top and the one whose reason is a long row of digits. The
    // other twelve are skipped, among them the cut one at the end; the empty line counts as
    // neither.
    EXPECT_EQ (contents.linesTaken, 7);
    EXPECT_EQ (contents.linesSkipped, 12);

    // Interface 1 is gone because its last line says updated, while 2 is back because it was
    // interrupted later. Serial number and product together make an interface, so 2 appears for
    // product 6 and again for 13. The order is that of first mention: 2 comes before 3 although
    // its deciding line stands after 3's.
    const std::vector<RetryReport::Unit> wanted { { 2, 6 }, { 3, 6 }, { 2, 13 } };
    EXPECT_EQ (contents.notUpdated, wanted);

    // An empty report is read without complaint and has nothing to count, neither taken nor
    // skipped.
    const auto empty = RetryReport::parse ("", 0);
    EXPECT_TRUE (empty.notUpdated.empty());
    EXPECT_EQ (empty.linesTaken + empty.linesSkipped, 0);
}

#if ! defined(_WIN32)
TEST (RetryReport, aPipeAFolderAMissingOrAnOversizedFileIsNotRead)
{
    TempFile report (juce::MemoryBlock {});
    // Only the free name is wanted here: it first stands for a missing file, then for a FIFO, and
    // at the end for a regular file.
    report.file.deleteFile();
    const auto name = report.file.getFullPathName().toStdString();

    EXPECT_EQ (RetryReport::read (name).status, RetryReport::Status::notOpened);
    EXPECT_TRUE (RetryReport::read (name).reason.isNotEmpty());

    // Opened for reading, a FIFO nobody writes to would hold the read for ever: this returns.
    ASSERT_EQ (::mkfifo (name.c_str(), 0600), 0);
    EXPECT_EQ (RetryReport::read (name).status, RetryReport::Status::notAFile);
    report.file.deleteFile();

    // A folder can be opened for reading on POSIX systems, so a successful open does not prove
    // that there is a file to read.
    EXPECT_EQ (RetryReport::read (report.folder.getFullPathName().toStdString()).status, RetryReport::Status::notAFile);
    // This device never comes to an end, so reading until the end would not finish and its size
    // would give no warning.
    EXPECT_EQ (RetryReport::read ("/dev/zero").status, RetryReport::Status::notAFile);

    // One byte past the limit (sparse: no disk is used).
    report.file.create();
    // Truncating to a greater length extends the file. One byte over is the smallest size that
    // must be refused.
    ASSERT_EQ (::truncate (name.c_str(), (off_t) RetryReport::sizeLimit + 1), 0);
    EXPECT_EQ (RetryReport::read (name).status, RetryReport::Status::tooLarge);

    ASSERT_EQ (::truncate (name.c_str(), 0), 0);
    // The same path now holds a proper report, which shows that the refusals above were about what
    // stood there and not about the name.
    report.file.replaceWithText (juce::String (reportLine ("00000007", "0x0006", "failed")) + "\n");
    const auto read = RetryReport::read (name);
    ASSERT_EQ (read.status, RetryReport::Status::read);
    EXPECT_EQ (read.notUpdated, (std::vector<RetryReport::Unit> { { 7, 6 } }));
}
#endif

//==============================================================================
TEST (Retry, onlyTheFailedAreUpdatedAgainAndTheRunSucceedsOnceTheyAre)
{
    CliBench bench;
    auto& first = bench.addInterface (6, 1, Mode::bootLoader);
    auto& refusing = bench.addInterface (6, 2, Mode::bootLoader);
    auto& third = bench.addInterface (6, 3, Mode::bootLoader);
    // Frames 0 to 39 are accepted and frame 40 is refused, so this interface hears 41 frames in
    // the first run. The counts further down build on that.
    refusing.faults.nakAtFrame = 40;
    const auto& firmware = release();
    TempFile report (juce::MemoryBlock {}, "run.jsonl");

    const auto all = bench.run ({ "update", path (firmware), "--all", "--report", path (report) });
    ASSERT_EQ (all.code, CliExit::failed) << rowsOf (all);
    ASSERT_EQ (CliBench::reportLines (report.file).size(), 3u);

    // Fixed (another cable): the retry, recorded in the same report.
    refusing.faults.nakAtFrame = -1;
    // Taken between the two runs, so that the comparison after the retry shows whether the updated
    // interfaces heard even one more frame.
    const auto heardBefore = std::make_pair (CliBench::heard (first).size(), CliBench::heard (third).size());
    // The same file is read for what to retry and then gets the new line, so it must be read in
    // full before anything is appended.
    const auto retry = bench.run ({ "update", path (firmware), "--retry", path (report), "--report", path (report) });

    EXPECT_EQ (retry.code, CliExit::done) << rowsOf (retry);
    EXPECT_TRUE (retry.err.contains ("retrying 1 interface not updated in " + path (report) + ": Harlune SN 00000002")) << retry.err;
    EXPECT_TRUE (CliBench::rowOf (retry.out, 2).contains ("updated")) << retry.out;
    // No row for interfaces 1 and 3: those already updated are left out of the table altogether,
    // not listed as skipped.
    EXPECT_TRUE (CliBench::rowOf (retry.out, 1).isEmpty()) << retry.out;
    EXPECT_TRUE (CliBench::rowOf (retry.out, 3).isEmpty()) << retry.out;
    EXPECT_EQ (std::make_pair (CliBench::heard (first).size(), CliBench::heard (third).size()), heardBefore) << "the updated are left alone";
    // The 41 frames of the refused attempt and then the full 1001: a retry starts again at the
    // first frame and does not resume where the last one stopped.
    EXPECT_EQ (CliBench::heard (refusing).size(), 41u + (size_t) frames);

    // Read whole before its line was added: the line follows the first run's.
    const auto lines = CliBench::reportLines (report.file);
    ASSERT_EQ (lines.size(), 4u);
    EXPECT_EQ (lines[3]["serial"].toString(), "00000002");
    EXPECT_EQ (lines[3]["outcome"].toString(), "updated");

    // Every one updated now: nothing to retry, and nothing is sent.
    const auto again = bench.run ({ "update", path (firmware), "--retry", path (report) });
    EXPECT_EQ (again.code, CliExit::nothingToDo) << rowsOf (again);
    EXPECT_TRUE (again.err.contains ("the report " + path (report) + " names no interface whose last line is other than updated (4 lines "
                                     "read): nothing to retry"))
        << again.err;
    // The same count as before, so the run with nothing to retry sent no firmware.
    EXPECT_EQ (CliBench::heard (refusing).size(), 41u + (size_t) frames);
}

TEST (Retry, aFailedRetryFailsTheRunAndAnUnfoundOneIsNamedInItsRow)
{
    CliBench bench;
    auto& updated = bench.addInterface (6, 1, Mode::bootLoader);
    auto& refusing = bench.addInterface (6, 2, Mode::bootLoader);
    refusing.faults.nakAtFrame = 10;
    const auto& firmware = release();
    // One line for each course a retry can take: updated and left alone, failed and tried again,
    // interrupted but no longer connected, and a line that is no report line at all.
    const auto lines = reportLine ("00000001", "0x0006", "updated") + "\n" + reportLine ("00000002", "0x0006", "failed") + "\n"
                       + reportLine ("00000005", "0x0006", "interrupted") + "\n" + "garbage\n";
    TempFile report (blockOf (lines), "run.jsonl");

    const auto retry = bench.run ({ "update", path (firmware), "--retry", path (report) });

    // Two reasons to fail at once: interface 2 refuses again and 5 is not there. The skipped
    // garbage line brings a warning and does not stop the retry.
    EXPECT_EQ (retry.code, CliExit::failed) << rowsOf (retry);
    EXPECT_TRUE (retry.err.contains ("1 line of the report " + path (report) + " skipped: not a line that --report writes")) << retry.err;
    EXPECT_TRUE (retry.err.contains ("not found: Harlune SN 00000005")) << retry.err;
    EXPECT_TRUE (CliBench::rowOf (retry.out, 2).contains ("failed: it refused frame 11")) << retry.out;
    // The product can be named although the interface never answered, because the report's line
    // carries its product ID.
    EXPECT_TRUE (CliBench::rowOf (retry.out, 5).contains ("Harlune  failed: not found: it did not answer the search")) << retry.out;
    EXPECT_TRUE (CliBench::heard (updated).empty());

    // --product narrows the report's interfaces: none of the Culvast's are in it.
    const auto culvast = bench.run ({ "update", path (firmware), "--retry", path (report), "--product", "Culvast" });
    EXPECT_EQ (culvast.code, CliExit::nothingToDo) << rowsOf (culvast);
    EXPECT_TRUE (culvast.err.contains ("names no interface of the Culvast whose last line is other than updated")) << culvast.err;
}

TEST (Retry, aReportThatIsNoFileOrNamesNoneSendsNothing)
{
    CliBench bench;
    auto& unit = bench.addInterface (6, 1, Mode::bootLoader);
    const auto& firmware = release();
    // The second line is valid JSON but has none of the fields that --retry needs, so it is
    // skipped just like the first.
    TempFile junk (blockOf ("not a report\n{\"a\": 1}\n"), "junk.jsonl");

    const auto none = bench.run ({ "update", path (firmware), "--retry", path (junk) });
    // The file could be read, so the command line was right and there is simply nothing to do. The
    // cases below, where no report can be read, count as a bad command line instead.
    EXPECT_EQ (none.code, CliExit::nothingToDo) << rowsOf (none);
    EXPECT_TRUE (none.err.contains ("2 lines of the report " + path (junk) + " skipped")) << none.err;
    EXPECT_TRUE (none.err.contains ("(0 lines read): nothing to retry")) << none.err;

    const auto missing = bench.run ({ "update", path (firmware), "--retry", path (junk) + ".gone" });
    EXPECT_EQ (missing.code, CliExit::badCommandLine) << rowsOf (missing);
    EXPECT_TRUE (missing.err.contains ("could not be read")) << missing.err;

    const auto folder = bench.run ({ "update", path (firmware), "--retry", junk.folder.getFullPathName() });
    EXPECT_EQ (folder.code, CliExit::badCommandLine) << rowsOf (folder);
    EXPECT_TRUE (folder.err.contains ("is not a file (a folder, a pipe or a device): it is not read")) << folder.err;

#if ! defined(_WIN32)
    const auto fifo = junk.folder.getChildFile ("fifo").getFullPathName();
    // Nobody writes to this FIFO, so a run that opened it and waited for data would hang here and
    // not return a code.
    ASSERT_EQ (::mkfifo (fifo.toRawUTF8(), 0600), 0);
    const auto pipe = bench.run ({ "update", path (firmware), "--retry", fifo });
    EXPECT_EQ (pipe.code, CliExit::badCommandLine) << rowsOf (pipe);
    EXPECT_TRUE (pipe.err.contains ("is not a file")) << pipe.err;
#endif

    // Checked once at the end, which covers the runs above together: none of them sent a frame to
    // the interface that was ready for one.
    EXPECT_TRUE (CliBench::heard (unit).empty());
}

//==============================================================================
TEST (Cli, severalSerialNumbersUpdateEachNamedAndAMissingOneFailsTheRunInItsRow)
{
    CliBench bench;
    auto& one = bench.addInterface (6, 1, Mode::bootLoader);
    auto& two = bench.addInterface (6, 0x1a, Mode::bootLoader);
    auto& left = bench.addInterface (6, 3, Mode::bootLoader);
    const auto& firmware = release();

    // Interface 1a is named twice, in different options and different case, and 1 is named after
    // it. The checks below show one update for each, and rows in the order of the search, not of
    // the command line.
    const auto both = bench.run ({ "update", path (firmware), "--serial", "1a", "--serial", "0x1,1A" });
    EXPECT_EQ (both.code, CliExit::done) << rowsOf (both);
    EXPECT_EQ (CliBench::heard (one).size(), (size_t) frames);
    EXPECT_EQ (CliBench::heard (two).size(), (size_t) frames) << "named twice, updated once";
    EXPECT_TRUE (CliBench::heard (left).empty());
    // In the order found.
    EXPECT_LT (both.out.indexOf ("00000001"), both.out.indexOf ("0000001A")) << both.out;

    const auto withMissing = bench.run ({ "update", path (firmware), "--serial", "1,7" });
    // One interface is updated and the run still fails: whoever names a serial number expects it
    // to be done, so a missing one may not pass as success.
    EXPECT_EQ (withMissing.code, CliExit::failed) << rowsOf (withMissing);
    EXPECT_TRUE (CliBench::rowOf (withMissing.out, 1).contains ("updated")) << withMissing.out;
    // The dash stands in the product column, since a bare serial number does not tell the product.
    // A retry can fill it in from the report.
    EXPECT_TRUE (CliBench::rowOf (withMissing.out, 7).contains ("-        failed: not found: it did not answer the search"))
        << withMissing.out;
    EXPECT_TRUE (withMissing.err.contains ("fennick-cli: not found: serial number 00000007 (it did not answer the search); found: "
                                           "Harlune SN 00000001, Harlune SN 0000001A, Harlune SN 00000003"))
        << withMissing.err;
    // Twice 1001 frames: the interface that was found got its full update although the other one
    // named was missing.
    EXPECT_EQ (CliBench::heard (one).size(), 2u * frames);

    const auto noneFound = bench.run ({ "update", path (firmware), "--serial", "7", "--serial", "8", "--product", "6" });
    // When none of those named is found the run ends with nothing to do, unlike the one above,
    // where a part was done and a part was not.
    EXPECT_EQ (noneFound.code, CliExit::nothingToDo) << rowsOf (noneFound);
    // With --product 6 the product of the missing ones is known, so they are called Harlune here
    // and not just by serial number.
    EXPECT_TRUE (noneFound.err.contains ("none of the interfaces named was found (Harlune SN 00000007, Harlune SN 00000008)"))
        << noneFound.err;
}

TEST (Cli, aNamedInterfaceTheFileCannotUpdateIsNotDone)
{
    CliBench bench;
    auto& harlune = bench.addInterface (6, 1, Mode::bootLoader);
    // Product 13 is not in the file, so this interface cannot be updated in either run; what
    // differs is whether the user asked for it.
    bench.addInterface (13, 4, Mode::bootLoader);
    const auto& firmware = release();

    // Under --all the Culvast is not meant; named, it is.
    EXPECT_EQ (bench.run ({ "update", path (firmware), "--all" }).code, CliExit::done);
    const auto named = bench.run ({ "update", path (firmware), "--serial", "1,4" });
    // The same two interfaces as in the run before, which ended as done. Naming number 4 turns its
    // skipped row into a failure of the run.
    EXPECT_EQ (named.code, CliExit::failed) << rowsOf (named);
    EXPECT_TRUE (CliBench::rowOf (named.out, 4).contains ("skipped: the file holds no firmware for the Culvast")) << named.out;
    // Two full transfers, one from each run: the interface the file does fit is updated even when
    // the run as a whole fails.
    EXPECT_EQ (CliBench::heard (harlune).size(), 2u * frames);
}

TEST (Cli, severalSerialNumbersRestartEachNamedAndNoOther)
{
    CliBench bench;
    auto& a = bench.addInterface (6, 1, Mode::application);
    auto& b = bench.addInterface (13, 2, Mode::application);
    auto& c = bench.addInterface (6, 3, Mode::application);
    for (auto* e : { &a, &b, &c })
        e->faults.restartMs = 0.0;

    // The two named are of different products, as a restart needs no firmware file that would have
    // to fit them.
    const auto result = bench.run ({ "restart", "boot", "--serial", "1", "--serial", "2" });
    EXPECT_EQ (result.code, CliExit::done) << rowsOf (result);
    EXPECT_EQ (a.getMode(), Mode::bootLoader);
    EXPECT_EQ (b.getMode(), Mode::bootLoader);
    EXPECT_EQ (c.getMode(), Mode::application);

    // Interface 1 is sent back to its application although 9 does not exist. As with update, the
    // missing one fails the run without holding up the one that was found.
    const auto missing = bench.run ({ "restart", "app", "--serial", "1,9" });
    EXPECT_EQ (missing.code, CliExit::failed) << rowsOf (missing);
    EXPECT_EQ (a.getMode(), Mode::application);
    EXPECT_TRUE (CliBench::rowOf (missing.out, 9).contains ("not found")) << missing.out;
}
