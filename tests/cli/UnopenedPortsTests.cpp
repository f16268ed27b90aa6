// The MIDI ports a search could not open: each named once per run, and the
// reason nothing was found; in process, on emulated interfaces.

#include "ServiceDeskFiles.h"

TEST (Ports, thePortsASearchCouldNotOpenAreNamedOnceAndExplainNothingFound)
{
    {
        CliBench bench;
        bench.backend.addPortPair (false); // its output held by another program
        bench.backend.addPortPair (true, false); // its input held
        const auto result = bench.run ({ "list" });

        EXPECT_EQ (result.code, CliExit::nothingToDo);
        EXPECT_TRUE (result.err.contains ("fennick-cli: could not open output \"Virtual MIDI 1\": it may be in use by another "
                                          "program\n"))
            << result.err;
        EXPECT_TRUE (result.err.contains ("could not open input \"Virtual MIDI 2\": it may be in use by another program"));
        EXPECT_TRUE (result.err.contains ("no interface answered, and 2 MIDI ports could not be used (named above)"))
            << result.err;
    }

    // An update searches more than once (here: for the restarted interface): each port is named once.
    CliBench bench;
    bench.backend.addPortPair (false);
    auto& e = bench.addInterface (6, 1, Mode::application);
    TempFile firmware (FirmwareFiles::image (6, 1200));
    const auto result = bench.run ({ "update", path (firmware), "--all", "--restart-boot" });

    EXPECT_EQ (result.code, CliExit::done) << result.err;
    EXPECT_EQ (result.err.indexOf ("could not open output \"Virtual MIDI 1\""),
               result.err.lastIndexOf ("could not open output \"Virtual MIDI 1\""))
        << result.err;
    EXPECT_NE (result.err.indexOf ("could not open output \"Virtual MIDI 1\""), -1) << result.err;
    EXPECT_EQ (CliBench::heard (e).size(), 1200u);
}
