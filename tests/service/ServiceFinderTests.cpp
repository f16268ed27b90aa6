// Finding interfaces again after their restart, by product ID and serial
// number, wherever and whenever each comes back within its time, and a
// restart without its ACK looked for in one search.

#include "service/ServiceBatch.h"
#include "support/SessionRig.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using Mode = InterfaceMode;
} // namespace

TEST (ServiceFinder, findsAnInterfaceBackUnderOtherPortsInTheModeAskedAndKeepsLookingUntilEachRunsTimeIsUp)
{
    SessionRig rig;
    rig.addInterface (6, 1, Mode::application); // pair 0: it restarts and leaves the bus
    rig.addInterface (6, 2, Mode::application); // pair 1: answers, but not in the mode asked
    rig.searchAndList();
    const auto devices = rig.session->getDevices();
    rig.session.reset();
    rig.backend.removePortPair (0);

    // Runs not started: the finder is asked for each by hand, as a run would after its restart.
    InterfaceSession search (rig.backend, rig.scheduler);
    ServiceFinder finder (search);
    OwnSession source (rig.backend, rig.scheduler);
    const auto planOf = [] (int ms) { auto p = ServicePlan::restart (Protocol::ResetType::restartBootLoader); p.findAgainMs = ms; return p; };
    DeviceEntry absent = devices[0];
    absent.productId = 13;

    ServiceRun back (source, finder, devices[0], planOf (2500)), wrongMode (source, finder, devices[1], planOf (1500)),
        never (source, finder, absent, planOf (2500)), once (source, finder, absent, planOf (2500));

    finder.lookFor (back, Mode::bootLoader, false, 2500);
    finder.lookFor (wrongMode, Mode::bootLoader, false, 1500);
    finder.lookFor (never, Mode::bootLoader, false, 2500);
    finder.lookFor (once, Mode::bootLoader, true, 2500);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    bool added = false;
    std::map<const ServiceRun*, double> settledMs;
    pumpUntil (
        [&]
        {
            // Back in its boot loader 0.7 s later, on a port pair of its own ("Virtual MIDI 3").
            if (! added && juce::Time::getMillisecondCounterHiRes() - started > 700)
            {
                rig.addInterface (6, 1, Mode::bootLoader);
                added = true;
            }

            for (auto* r : { &back, &wrongMode, &never, &once })
                if (! finder.isWaiting (*r) && settledMs.count (r) == 0)
                    settledMs[r] = juce::Time::getMillisecondCounterHiRes() - started;

            return settledMs.size() == 4;
        },
        10000);

    ASSERT_EQ (settledMs.size(), 4u);
    // Not started, a run told takes no step of its own: where each was told is in the times.
    EXPECT_GE (settledMs[&back], 700.0);
    EXPECT_LT (settledMs[&back], 2500.0) << "found as soon as it answered";
    EXPECT_LT (settledMs[&once], 1500.0) << "one search, not a wait";
    EXPECT_GE (settledMs[&wrongMode], 1500.0) << "an answer in the other mode is not it";
    EXPECT_GE (settledMs[&never], 2500.0) << "looked for until its time was up";
    EXPECT_LT (settledMs[&never], 2500.0 + 2000.0) << "and no longer than a search past it";
}
