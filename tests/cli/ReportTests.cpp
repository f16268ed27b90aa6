// --report: one whole JSON line per interface as soon as its outcome is
// known, beside Ctrl+C, another run, a full disk, a link or a stalled pipe;
// in process, on emulated interfaces.

#include "ServiceDeskFiles.h"

#include <juce_cryptography/juce_cryptography.h>

#include <csignal>
#include <thread>

#if ! defined(_WIN32)
#include <chrono>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Runs the update command in process against emulated interfaces and reads back the JSON lines it
// leaves in the report, then works on the writer and the record by themselves. Most runs go
// through CliBench, which returns the exit code and both outputs, while the emulators keep
// transcripts that show what was really sent. The lower-level tests open a ReportFile and then
// append to it, with failures coming back through an error string. Interruption is state shared by
// the whole process, so a test that raises a request must not leave it standing for the next one.
TEST (Report, eachInterfaceGetsOneLineWithItsOutcomeAsSoonAsItIsKnown)
{
    CliBench bench;
    bench.addInterface (6, 1, Mode::bootLoader);
    // Frames count from 0 here: with 99, frames 0 to 98 are accepted and the hundredth is refused.
    // That is why the line below expects 99 frames sent, yet a reason that names frame 100.
    bench.addInterface (6, 2, Mode::bootLoader).faults.nakAtFrame = 99;
    bench.addInterface (6, 3, Mode::application);
    bench.addInterface (13, 4, Mode::bootLoader);
    const auto image = FirmwareFiles::image (6, 1200);
    TempFile firmware (image);
    TempFile report (juce::MemoryBlock {});

    const auto result = bench.run ({ "update", path (firmware), "--all", "--report", path (report) });
    EXPECT_EQ (result.code, CliExit::failed);

    const auto lines = CliBench::reportLines (report.file);
    // An ASSERT, since the next check indexes the first two lines and must not run on a shorter
    // list.
    ASSERT_EQ (lines.size(), 4u) << report.file.loadFileAsString();

    // The ones settled before any frame went come first: the skipped ones.
    EXPECT_EQ (lines[0]["serial"].toString() + " " + lines[1]["serial"].toString(), "00000004 00000003");

    // The fields that differ between the four interfaces. Rows are matched to report lines by
    // serial number, so the order in which the two updates finish does not matter.
    struct Want
    {
        const char* serial;
        const char* productId;
        const char* product;
        int sent, total;
        const char* outcome;
        const char* reason;
    };

    // A skipped interface has 0 for both counts, as no transfer was begun for it, whereas a failed
    // one keeps the full total of 1200 beside the 99 that were accepted.
    const Want wants[] = {
        { "00000001", "0x0006", "Harlune", 1200, 1200, "updated", "updated" },
        { "00000002", "0x0006", "Harlune", 99, 1200, "failed",
          "it refused frame 100 of 1200: run the update again; if it fails again, get a fresh copy of the file" },
        { "00000003", "0x0006", "Harlune", 0, 0, "skipped",
          "it runs its application; add --restart-boot, or restart it into its boot loader first" },
        { "00000004", "0x000D", "Culvast", 0, 0, "skipped", "the file holds no firmware for the Culvast" },
    };

    for (auto& w : wants)
    {
        SCOPED_TRACE (w.serial);
        const auto* line = lineFor (lines, w.serial);
        // Ends the test on a missing serial number before the pointer is dereferenced.
        ASSERT_NE (line, nullptr);
        const auto& l = *line;
        EXPECT_EQ (l["productId"].toString(), w.productId);
        EXPECT_EQ (l["product"].toString(), w.product);
        EXPECT_TRUE (l["input"].toString().startsWith ("Virtual MIDI "));
        EXPECT_EQ (l["input"].toString(), l["output"].toString());
        EXPECT_EQ (l["file"].toString(), firmware.file.getFileName());
        EXPECT_EQ ((juce::int64) l["fileSize"], (juce::int64) image.getSize());
        EXPECT_EQ (l["sha256"].toString(), juce::SHA256 (image).toHexString());
        EXPECT_EQ ((int) l["framesSent"], w.sent);
        EXPECT_EQ ((int) l["framesTotal"], w.total);
        EXPECT_EQ (l["outcome"].toString(), w.outcome);
        EXPECT_EQ (l["reason"].toString(), w.reason);
        EXPECT_FALSE ((bool) l["confirmed"]);
        // Compares two truths, not two numbers: the duration is above zero exactly when frames
        // went. The skipped rows must therefore show 0.
        EXPECT_EQ ((double) l["durationSeconds"] > 0.0, w.sent > 0);

        // Its time is UTC, to the millisecond, within the run.
        const auto time = l["time"].toString();
        // Ten characters of date, the T, twelve of time with milliseconds and the Z make 24, as in
        // 2026-12-17T22:45:58.123Z.
        EXPECT_TRUE (time.endsWith ("Z") && time.length() == 24) << time;
        EXPECT_LT (std::abs ((juce::Time::fromISO8601 (time) - juce::Time::getCurrentTime()).inSeconds()), 60.0) << time;
    }
}

TEST (Report, anInterfaceIsWrittenAsListWritesIt)
{
    // One known product and one outside the family: list --json and the
    // report must give each key the same value, so one script reads both.
    CliBench bench;
    bench.addInterface (6, 1, Mode::application);
    bench.addInterface (0x20, 2, Mode::bootLoader);
    TempFile firmware (FirmwareFiles::image (6, 1200));
    TempFile report (juce::MemoryBlock {});

    const auto listed = bench.run ({ "list", "--json" });
    ASSERT_EQ (listed.code, CliExit::done) << listed.err;
    const auto found = juce::JSON::parse (listed.out);
    ASSERT_EQ (found.size(), 2) << listed.out;

    // The exit code is left unchecked because neither interface can be updated: one runs its
    // application and the other is product 0x20, while the file is for product 6. Both must still
    // get a line.
    bench.run ({ "update", path (firmware), "--all", "--report", path (report) });
    const auto lines = CliBench::reportLines (report.file);
    ASSERT_EQ (lines.size(), 2u) << report.file.loadFileAsString();

    for (int i = 0; i < found.size(); ++i)
    {
        const auto& device = found[i];
        SCOPED_TRACE (device["serial"].toString());
        const auto* line = lineFor (lines, device["serial"].toString());
        ASSERT_NE (line, nullptr);

        for (auto* key : { "serial", "productId", "product", "input", "output" })
            EXPECT_EQ ((*line)[key].toString(), device[key].toString()) << key;
    }

    // A product without a known name is shown by its ID in four hexadecimal digits, so 0x20
    // becomes 0x0020. This pins the text itself, which the comparison above would not notice
    // changing in both places.
    EXPECT_EQ (found[1]["product"].toString(), "Product ID 0x0020");
}

TEST (Report, anInterruptedRunRecordsEveryInterfaceItTouched)
{
    CliBench bench;
    // Kept as a reference because the interruption is triggered from this interface's transcript.
    // Both get a delay of 1 ms for each acknowledgement, so that neither can run through its 1200
    // frames before the request arrives.
    auto& a = bench.addInterface (6, 1, Mode::bootLoader);
    bench.addInterface (6, 2, Mode::bootLoader).faults.ackDelayMs = 1.0;
    a.faults.ackDelayMs = 1.0;
    // Raises the request from inside the transfer, at a known frame count instead of after a
    // sleep, so the run is certain to be under way whatever the speed of the computer.
    a.onTranscriptLine = [] (const InterfaceEmulator& e, const InterfaceEmulator::TranscriptLine&)
    {
        if (e.getFirmwareFramesReceived() == 200)
            Interruption::request (CliExit::interrupted);
    };

    TempFile firmware (FirmwareFiles::image (6, 1200));
    TempFile report (juce::MemoryBlock {});
    const auto result = bench.run ({ "update", path (firmware), "--all", "--report", path (report) });

    EXPECT_EQ (result.code, CliExit::interrupted);
    const auto lines = CliBench::reportLines (report.file);
    ASSERT_EQ (lines.size(), 2u);

    for (auto& l : lines)
    {
        SCOPED_TRACE (l["serial"].toString());
        EXPECT_EQ (l["outcome"].toString(), "interrupted");
        EXPECT_TRUE (l["reason"].toString().startsWith ("interrupted after frame ")) << l["reason"].toString();
        // Strictly between 0 and 1200 on both lines: the two transfers were running side by side
        // when the request came, and neither was recorded as finished or as untouched.
        EXPECT_GT ((int) l["framesSent"], 0);
        EXPECT_LT ((int) l["framesSent"], 1200);
    }
}

TEST (Report, twoWritersAppendWholeLinesThatNeverInterleave)
{
    TempFile file (juce::MemoryBlock {});
    constexpr int linesEach = 400, lineLength = 5000; // longer than a pipe's atomic write

    // Each thread opens a ReportFile of its own on the same path, as two separate runs would, and
    // reports through its own error string, so the threads share nothing but the file.
    auto writer = [&] (char fill, juce::String* error)
    {
        ReportFile report;
        if (! report.open (file.file.getFullPathName().toStdString(), *error))
            return;
        for (int i = 0; i < linesEach; ++i)
            if (! report.append (juce::String::repeatedString (juce::String::charToString (fill), lineLength), *error))
                return;
    };

    juce::String errorA, errorB;
    std::thread a (writer, 'a', &errorA), b (writer, 'b', &errorB);
    // Both joins must come before the error strings and the file are read, as the threads write to
    // them until they end.
    a.join();
    b.join();
    ASSERT_TRUE (errorA.isEmpty() && errorB.isEmpty()) << errorA << errorB;

    // The last line end is trimmed first, so that it cannot add an empty entry to the 800
    // expected.
    const auto lines = juce::StringArray::fromLines (file.file.loadFileAsString().trimEnd());
    ASSERT_EQ (lines.size(), 2 * linesEach);
    int countA = 0;

    for (auto& line : lines)
    {
        // A line broken in two or joined to another fails on its length, and one with bytes of
        // both writers fails on its letters. Together the two checks cover every way of
        // interleaving.
        ASSERT_EQ (line.length(), lineLength);
        ASSERT_TRUE (line.containsOnly ("a") || line.containsOnly ("b")) << "two lines' bytes mixed";
        countA += line[0] == 'a' ? 1 : 0;
    }

    EXPECT_EQ (countA, linesEach);
}

TEST (Report, aNameOutsideAsciiIsTheFileTheLinesGoTo)
{
    // A service desk's folders carry people's names: the name must reach the
    // file system as the user wrote it, not as some other file beside it.
    TempFile file (juce::MemoryBlock {}, juce::CharPointer_UTF8 ("Wartung Zo\xc3\xab \xe2\x84\x96 7.jsonl"));
    // Removed so that open has to create the file itself under this name. With the file already
    // there, a wrongly converted name could go unnoticed until the folder is counted.
    file.file.deleteFile();

    ReportFile report;
    juce::String error;
    ASSERT_TRUE (report.open (file.file.getFullPathName().toStdString(), error)) << error;
    ASSERT_TRUE (report.append ("{\"serial\": \"00000001\"}", error)) << error;

    EXPECT_EQ (file.file.loadFileAsString(), "{\"serial\": \"00000001\"}\n");
    EXPECT_EQ (file.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "no file of another name";
}

TEST (Report, aLineCutShortBeforeIsEndedSoThatTheNextStandsOnItsOwn)
{
    // An earlier run killed mid-write (or on a full disk) left half a line.
    const juce::String torn ("{\"serial\": \"00000001\", \"outc");
    // Built from the bytes alone, with no line end, which is how the file looks after a write that
    // stopped half way.
    TempFile file (juce::MemoryBlock (torn.toRawUTF8(), torn.getNumBytesAsUTF8()), "service.jsonl");

    ReportFile report;
    juce::String error;
    ASSERT_TRUE (report.open (file.file.getFullPathName().toStdString(), error)) << error;
    ASSERT_TRUE (report.append ("{\"serial\": \"00000002\"}", error)) << error;
    ASSERT_TRUE (report.append ("{\"serial\": \"00000003\"}", error)) << error;

    // The torn text gets its missing line end once, before the first new line. The second append
    // finds a finished line and adds nothing in front.
    EXPECT_EQ (file.file.loadFileAsString(), torn + "\n{\"serial\": \"00000002\"}\n{\"serial\": \"00000003\"}\n")
        << "each new line whole on a line of its own, and no empty line between them";
}

#if ! defined(_WIN32)
TEST (Report, aLineTheFileSystemTakesOnlyInPartIsTakenBackWhole)
{
    // The file size limit stands for a full disk: the write stops part-way.
    const juce::String first ("{\"serial\": \"00000001\"}\n");
    TempFile file (juce::MemoryBlock (first.toRawUTF8(), first.getNumBytesAsUTF8()), "service.jsonl");
    ReportFile report;
    juce::String error;
    ASSERT_TRUE (report.open (file.file.getFullPathName().toStdString(), error)) << error;

    struct rlimit before {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &before), 0);
    // The default action of SIGXFSZ ends the process. Ignored, the signal lets the write past the
    // limit fail with an error that append can handle.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    struct rlimit limited = before;
    // Leaves room for 100 more bytes, while the line below needs 514 and its line end, so the file
    // system takes a part and refuses the rest. Only the soft limit is lowered, which lets it be
    // raised again afterwards.
    limited.rlim_cur = (rlim_t) first.getNumBytesAsUTF8() + 100;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &limited), 0);

    const bool appended = report.append ("{\"reason\": \"" + juce::String::repeatedString ("x", 500) + "\"}", error);

    ::setrlimit (RLIMIT_FSIZE, &before);
    // The limit and the handler apply to the whole process, so both are put back before the first
    // expectation: a failing check could otherwise leave later tests running under them.
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (appended);
    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_EQ (file.file.loadFileAsString(), first) << "the part that went was taken back";

    // The same open ReportFile must still work after the failure, and the file then holds two
    // lines that parse.
    ASSERT_TRUE (report.append ("{\"serial\": \"00000002\"}", error)) << error;
    EXPECT_EQ (CliBench::reportLines (file.file).size(), 2u);
}
#endif

#if ! defined(_WIN32)
TEST (Report, aSymbolicLinkOfAnotherUserInASharedFolderIsNotFollowed)
{
    // As the kernel's protected_symlinks (off on some computers): in a sticky
    // folder every user may write, a link is followed only when it is this
    // user's or the folder owner's.
    if (::geteuid() != 0)
        GTEST_SKIP() << "links of another user are needed: run as root";

    constexpr uid_t nobody = 65534;

    struct Case
    {
        const char* what;
        mode_t folderMode;
        uid_t folderOwner, linkOwner;
        bool followed;
    };

    // Mode 01777 is sticky and writable by everyone, which is where the rule applies; 0755 lets
    // the owner alone write, so there even a foreign link is followed. The third row is allowed
    // because link and folder have the same owner, although neither belongs to this user.
    const Case cases[] = {
        { "another user's link, shared folder", 01777, 0, nobody, false },
        { "this user's link, shared folder", 01777, 0, 0, true },
        { "the folder owner's link, shared folder", 01777, nobody, nobody, true },
        { "another user's link, a folder of this user", 0755, 0, nobody, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFile target (juce::MemoryBlock ("kept\n", 5), "target.txt");
        const auto shared = target.folder.getChildFile ("shared");
        ASSERT_TRUE (shared.createDirectory());
        // Set with chmod after the folder is made, because the mode a new folder gets is reduced
        // by the process's umask.
        ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), c.folderMode), 0);
        ASSERT_EQ (::chown (shared.getFullPathName().toRawUTF8(), c.folderOwner, c.folderOwner), 0);
        const auto link = shared.getChildFile ("report.jsonl");
        ASSERT_EQ (::symlink (target.file.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
        // lchown changes the owner of the link itself; chown would go through it and change the
        // target file.
        ASSERT_EQ (::lchown (link.getFullPathName().toRawUTF8(), c.linkOwner, c.linkOwner), 0);

        ReportFile report;
        juce::String error;
        // A refused open skips the append, so the target's contents below show whether the link
        // was followed at all.
        const bool opened = report.open (link.getFullPathName().toStdString(), error) && report.append ("{}", error);

        EXPECT_EQ (opened, c.followed) << error;
        EXPECT_EQ (target.file.loadFileAsString(), c.followed ? "kept\n{}\n" : "kept\n");

        if (! c.followed)
        {
            EXPECT_TRUE (error.contains ("symbolic link another user made")) << error;
        }
    }
}

TEST (Report, aPipeWhoseReaderStoppedGivesTheLineUpSoonAfterARequestToEnd)
{
    // The reader holds the pipe open and reads nothing; the pipe is full.
    TempFile scratch (juce::MemoryBlock (1));
    const auto fifo = scratch.folder.getChildFile ("report.fifo").getFullPathName().toStdString();
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    // The reader comes first and does not block: opening a FIFO for reading this way returns at
    // once, and it gives the writers opened later the reader they need.
    const int reader = ::open (fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE (reader, 0);

    ReportFile report;
    report.setStopAsked ([] { return Interruption::requested() != 0; });
    juce::String error;
    ASSERT_TRUE (report.open (fifo, error)) << error;

    const int filler = ::open (fifo.c_str(), O_WRONLY | O_NONBLOCK);
    const std::string block (4096, 'x');
    // Writes until the pipe takes no more. The descriptor does not block, so a full pipe makes the
    // call fail and ends the loop instead of hanging the test.
    while (::write (filler, block.data(), block.size()) > 0)
    {
    }

    Interruption::clear();
    // The request has to come from another thread, as this one is held inside append. The 200 ms
    // give append time to start waiting on the full pipe.
    std::thread requester ([] { std::this_thread::sleep_for (std::chrono::milliseconds (200)); Interruption::request (CliExit::terminated); });
    const auto began = std::chrono::steady_clock::now();
    const bool appended = report.append ("{\"serial\": \"00000001\"}", error);
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - began).count();
    // Joined before the request is cleared; in the other order a late request could outlive the
    // clear and interrupt a later test.
    requester.join();
    Interruption::clear();
    ::close (filler);
    ::close (reader);

    EXPECT_FALSE (appended);
    EXPECT_TRUE (error.contains ("asked to end")) << error;
    EXPECT_LT (tookMs, 3000) << "the first request to end must end the wait";
}
#endif

TEST (Report, aReportThatCannotBeWrittenStopsTheRunBeforeAnythingIsSent)
{
    CliBench bench;
    auto& e = bench.addInterface (6, 1, Mode::bootLoader);
    TempFile firmware (FirmwareFiles::image (6, 1200));

    const auto result = bench.run (
        { "update", path (firmware), "--all", "--report", firmware.folder.getChildFile ("no such folder/r.jsonl").getFullPathName() });

    EXPECT_EQ (result.code, CliExit::badCommandLine);
    EXPECT_TRUE (result.err.contains ("cannot be written")) << result.err;
    // Why, in the system's words: a bare error number tells a user nothing.
    const auto why = result.err.fromFirstOccurrenceOf ("cannot be written (", false, false).upToFirstOccurrenceOf (")", false, false);
    // Lower-case letters must appear between the brackets and the word "error" must not, which
    // tells a readable reason from a bare code without fixing the system's wording.
    EXPECT_TRUE (why.containsAnyOf ("abcdefghijklmnopqrstuvwxyz") && ! why.contains ("error")) << result.err;
    EXPECT_TRUE (e.getTranscript().empty()) << "not even the search";
}

TEST (Report, theFirmwareFileUnderAnyNameIsNeverTheReport)
{
    CliBench bench;
    auto& e = bench.addInterface (6, 1, Mode::bootLoader);
    TempFile firmware (FirmwareFiles::image (6, 1200));
    const auto before = firmware.file.loadFileAsString();

    // The second spelling is joined as text because getChildFile would resolve the ".." and give
    // the first spelling again. The folder "sub" is created below so that the path can be
    // followed.
    juce::StringArray spellings { path (firmware),
                                  firmware.folder.getChildFile ("sub").getFullPathName() + "/../" + firmware.file.getFileName() };
    firmware.folder.getChildFile ("sub").createDirectory();
#if ! defined(_WIN32)
    const auto link = firmware.folder.getChildFile ("link.jsonl");
    ASSERT_TRUE (firmware.file.createSymbolicLink (link, true));
    spellings.add (link.getFullPathName());
#endif

    for (auto& report : spellings)
    {
        SCOPED_TRACE (report);
        const auto result = bench.run ({ "update", path (firmware), "--all", "--report", report });

        EXPECT_EQ (result.code, CliExit::badCommandLine);
        EXPECT_TRUE (result.err.contains ("is the firmware file")) << result.err;
        EXPECT_EQ (firmware.file.loadFileAsString(), before) << "not a byte added";
        EXPECT_TRUE (e.getTranscript().empty()) << "not even the search";
    }
}

TEST (UpdateRecord, aLineHoldsEveryFieldInItsOrder)
{
    UpdateRecord r;
    // The last argument says the fields are not local time, so the expected text holds the same
    // hour in any time zone.
    r.time = juce::Time (2026, 11, 17, 22, 45, 58, 123, false); // months count from 0
    r.device.productId = 6;
    r.device.serialNumber = 0x12AB;
    r.device.inputName = "In \"1\"";
    r.device.outputName = "Out 1";
    r.fileName = "release.mid";
    r.fileSize = 46533;
    r.fileSha256 = "ab";
    r.framesSent = 7;
    r.framesTotal = 1200;
    r.outcome = UpdateRecord::Outcome::interrupted;
    r.reason = "interrupted after frame 8 of 1200";
    r.durationSeconds = 1.23456;

    // Compared as one string, so the order of the keys and the spacing are fixed too. The quotes
    // in the input name come out escaped, 0x12AB is filled up to eight digits, and 1.23456 seconds
    // are rounded to 1.235.
    EXPECT_EQ (r.toJsonLine(),
               "{\"time\": \"2026-12-17T22:45:58.123Z\", \"serial\": \"000012AB\", \"productId\": \"0x0006\", "
               "\"product\": \"Harlune\", \"input\": \"In \\\"1\\\"\", \"output\": \"Out 1\", \"file\": \"release.mid\", "
               "\"fileSize\": 46533, \"sha256\": \"ab\", \"framesSent\": 7, \"framesTotal\": 1200, "
               "\"outcome\": \"interrupted\", \"reason\": \"interrupted after frame 8 of 1200\", "
               "\"durationSeconds\": 1.235, \"confirmed\": false}");
}
