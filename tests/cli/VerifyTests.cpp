// The confirmation after an update (--restart-app, --verify): an interface
// counts as updated and confirmed only when it answers in its application
// again; in process, on emulated interfaces.

#include "ServiceDeskFiles.h"

// Each case updates two interfaces in one run and puts its fault on serial 1 alone. Serial 2 must
// come out confirmed every time, so a failed confirmation may change the exit code of the run but
// not its neighbour's row or report line.
TEST (Verify, anUpdatedInterfaceIsConfirmedOnlyWhenItAnswersInItsApplicationAgain)
{
    struct Case
    {
        const char* what;
        const char* option;
        // Applied to the emulator before the run starts; an empty lambda leaves the interface
        // healthy.
        std::function<void (InterfaceEmulator&)> fault;
        int code;
        const char* row;
        bool confirmed;
    };

    // The first two cases expect the same result from either option. The last two reach one row by
    // different ways: an interface that answers in the wrong mode counts the same as one that
    // stays silent.
    const Case cases[] = {
        { "it comes back", "--restart-app", [] (InterfaceEmulator&) {}, CliExit::done, "updated, running its application", true },
        { "the same, asked by --verify", "--verify", [] (InterfaceEmulator&) {}, CliExit::done,
          "updated, running its application", true },
        { "it comes back in its boot loader", "--verify", [] (InterfaceEmulator& e) { e.faults.staysInBootLoader = true; },
          CliExit::failed, "updated, but it did not come back in its application within 2 s", false },
        { "it never answers again", "--restart-app", [] (InterfaceEmulator& e) { e.faults.restartMs = 1.0e9; },
          CliExit::failed, "updated, but it did not come back in its application within 2 s", false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CliBench bench;
        // The "within 2 s" of the expected rows is this timeout, so the two change together.
        bench.rediscoveryTimeoutMs = 2000;
        auto& e = bench.addInterface (6, 1, Mode::bootLoader);
        auto& other = bench.addInterface (6, 2, Mode::bootLoader); // updated beside it, and confirmed
        c.fault (e);
        TempFile firmware (FirmwareFiles::image (6, 1200));
        TempFile report (juce::MemoryBlock {});

        const auto result = bench.run ({ "update", path (firmware), "--all", c.option, "--report", path (report) });

        EXPECT_EQ (result.code, c.code) << result.out << result.err;
        // Compares everything after the product's name, not just the ending. A row without the
        // name gives an empty string here and fails too.
        EXPECT_EQ (CliBench::rowOf (result.out, 1).fromFirstOccurrenceOf ("Harlune  ", false, false), c.row) << result.out;
        EXPECT_EQ (CliBench::rowOf (result.out, 2).fromFirstOccurrenceOf ("Harlune  ", false, false),
                   "updated, running its application");
        // Holds in the failing cases as well: all 1200 frames arrived, and only the confirmation
        // is missing.
        EXPECT_EQ (CliBench::heard (e).size(), 1200u);
        EXPECT_EQ (other.getMode(), Mode::application);

        const auto lines = CliBench::reportLines (report.file);
        ASSERT_EQ (lines.size(), 2u);
        // Asserted because lineFor returns null for a serial that has no line, and the checks
        // below dereference it.
        ASSERT_NE (lineFor (lines, "00000001"), nullptr);
        EXPECT_EQ ((bool) (*lineFor (lines, "00000001"))["confirmed"], c.confirmed);
        // The outcome is "updated" in all four cases; what tells them apart in the report is
        // "confirmed" and the reason.
        EXPECT_EQ ((*lineFor (lines, "00000001"))["outcome"].toString(), "updated");
        EXPECT_EQ ((*lineFor (lines, "00000001"))["reason"].toString(), c.row) << "the table's words, a whole sentence";
        EXPECT_TRUE ((bool) (*lineFor (lines, "00000002"))["confirmed"]);
    }
}

TEST (Verify, anInterruptionWhileTheUpdatedIsLookedForIsRecordedInAWholeSentence)
{
    CliBench bench;
    auto& e = bench.addInterface (6, 1, Mode::bootLoader);
    // 1.0e9 ms is more than eleven days, so the interface cannot return first and only the
    // interruption or the timeout can end the search.
    e.faults.restartMs = 1.0e9; // it does not come back while it is looked for
    // Ctrl+C at the first search for it after its restart was asked for.
    e.onTranscriptLine = [restarted = std::make_shared<bool> (false)] (const InterfaceEmulator&,
                                                                       const InterfaceEmulator::TranscriptLine& line)
    {
        // Only what reaches the interface counts; its own replies are passed over.
        if (line.sent)
            return;

        // A GetDevice also arrives in the search before the update. Without the flag the
        // interruption would come there, with nothing updated yet; after the reset, the next
        // GetDevice belongs to the search for the restarted interface.
        if (Protocol::commandOf (line.message) == Protocol::reset)
            *restarted = true;
        else if (*restarted && Protocol::commandOf (line.message) == Protocol::getDevice)
            Interruption::request (CliExit::interrupted);
    };
    TempFile firmware (FirmwareFiles::image (6, 1200));
    TempFile report (juce::MemoryBlock {});

    const auto result = bench.run ({ "update", path (firmware), "--serial", "1", "--verify", "--report", path (report) });

    EXPECT_EQ (result.code, CliExit::interrupted) << result.out << result.err;
    const auto row = CliBench::rowOf (result.out, 1).fromFirstOccurrenceOf ("Harlune  ", false, false);
    EXPECT_EQ (row, "updated, but interrupted before it was found running its application") << result.out;

    const auto lines = CliBench::reportLines (report.file);
    ASSERT_EQ (lines.size(), 1u);
    // The interruption does not take back the finished update: the outcome stays "updated", and
    // only the confirmation is withheld.
    EXPECT_EQ (lines[0]["outcome"].toString(), "updated");
    EXPECT_EQ (lines[0]["reason"].toString(), row);
    EXPECT_FALSE ((bool) lines[0]["confirmed"]);
}

TEST (Verify, theSearchForTheRestartedFindsEveryPortFreeEvenOfAFailedUpdate)
{
    CliBench bench;
    auto& updated = bench.addInterface (6, 1, Mode::bootLoader);
    // Serial 2 refuses a frame partway, so one job fails while the other goes on to its restart
    // and the search that confirms it.
    bench.addInterface (6, 2, Mode::bootLoader).faults.nakAtFrame = 10;
    TempFile firmware (FirmwareFiles::image (6, 1200));

    const auto result = bench.run ({ "update", path (firmware), "--all", "--verify" });

    EXPECT_EQ (result.code, CliExit::failed);
    EXPECT_TRUE (CliBench::rowOf (result.out, 1).endsWith ("updated, running its application")) << result.out;
    // Serial 1 could be confirmed through its own port even if another were still held, so the
    // error output is checked as well as the row.
    EXPECT_FALSE (result.err.contains ("could not open")) << "a port still held by the failed update's job: " << result.err;
    EXPECT_EQ (updated.getMode(), Mode::application);
}
