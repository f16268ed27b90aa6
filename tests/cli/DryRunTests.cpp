// update --dry-run: what would be done to each interface found, with the code
// the run would start from, and nothing sent but the search.

#include "ServiceDeskFiles.h"

// Runs update --dry-run on a bench of three interfaces, once without and once with --restart-boot,
// and checks the exit code and the row printed for each interface. The option changes the row of
// the interface in application mode, and with it the exit code from failed to done. Afterwards the
// interfaces themselves are asked: their modes must be unchanged and their transcripts must hold
// no received message but getDevice.
TEST (DryRun, saysWhatWouldBeDoneAndSendsNothingButTheSearch)
{
    struct Case
    {
        const char* what;
        juce::StringArray extra;
        int code;
        const char* appRow;
    };

    const Case cases[] = {
        { "without --restart-boot", {}, CliExit::failed,
          "would skip it: it runs its application; add --restart-boot, or restart it into its boot loader first" },
        { "with --restart-boot", { "--restart-boot" }, CliExit::done,
          "would restart it into its boot loader, then send it 1200 frames" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CliBench bench;
        // The image holds frames for product 6, so numbers 1 and 2 match it and differ in mode
        // alone, while number 3 is product 13 and has no firmware in it.
        bench.addInterface (6, 1, Mode::bootLoader);
        bench.addInterface (6, 2, Mode::application);
        bench.addInterface (13, 3, Mode::bootLoader);
        TempFile firmware (FirmwareFiles::image (6, 1200));
        TempFile report (juce::MemoryBlock {});
        juce::StringArray args { "update", path (firmware), "--all", "--dry-run", "--report", path (report) };
        args.addArray (c.extra);

        const auto result = bench.run (args);

        EXPECT_EQ (result.code, c.code) << result.out;
        EXPECT_TRUE (CliBench::rowOf (result.out, 1).endsWith ("would send it 1200 frames")) << result.out;
        EXPECT_TRUE (CliBench::rowOf (result.out, 2).endsWith (c.appRow)) << result.out;
        EXPECT_TRUE (CliBench::rowOf (result.out, 3).endsWith ("would skip it: the file holds no firmware for the Culvast"));
        EXPECT_EQ (report.file.getSize(), 0) << "a dry run records nothing";

        for (auto& e : bench.interfaces)
        {
            // Number 2 must still run its application even with --restart-boot, as the restart is
            // announced and not made.
            EXPECT_EQ (e->getMode(), e->getSerialNumber() == 2 ? Mode::application : Mode::bootLoader);

            for (auto& line : e->getTranscript())
            {
                if (! line.sent)
                {
                    EXPECT_EQ (Protocol::commandOf (line.message), Protocol::getDevice) << "only the search reached it";
                }
            }
        }
    }
}
