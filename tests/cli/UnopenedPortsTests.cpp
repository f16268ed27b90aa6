// The MIDI ports a search could not open: each named once per run, and the
// reason nothing was found; in process, on emulated interfaces.

#include "ServiceDeskFiles.h"

#include <thread>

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

TEST (Ports, anInterfaceWhosePortsWentAwayAfterTheSearchIsToldFromOneWhosePortsAreHeld)
{
    // Each interface answers the search, then: its ports leave the computer
    // (a loose cable, a USB interface off the bus), or another program takes
    // them before the update opens them. Each gets its own remedy.
    const struct
    {
        const char* what;
        bool gone;
        const char* row;
    } cases[] = {
        { "ports gone", true,
          "failed: its MIDI ports are no longer there (it was unplugged or switched off, or left the bus): check its cable "
          "and that it is on, then run the update again" },
        { "ports held", false,
          "failed: its MIDI ports could not be opened: close other programs that use them, or unplug it and plug it in "
          "again, then run the update again" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CliBench bench;
        const auto pair = bench.backend.addPortPair();
        bench.addInterfaceOn (6, 1, Mode::bootLoader, { pair });
        TempFile firmware (FirmwareFiles::image (6, 1200));

        // While the search still listens (its window is 500 ms), after the answer went.
        std::thread meanwhile (
            [&]
            {
                juce::Thread::sleep (150);
                if (c.gone)
                    bench.backend.removePortPair (pair);
                else
                    bench.backend.setCanOpen (pair, false, false);
            });
        const auto result = bench.run ({ "update", path (firmware), "--serial", "1" });
        meanwhile.join();

        EXPECT_EQ (result.code, CliExit::failed) << result.out << result.err;
        EXPECT_TRUE (CliBench::rowOf (result.out, 1).endsWith (c.row)) << result.out;
    }
}
