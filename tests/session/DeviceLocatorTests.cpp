// Finding an interface again after its restart, by product ID and serial
// number, wherever and whenever it comes back within the time given.

#include "session/DeviceLocator.h"
#include "support/SessionRig.h"

#include <gtest/gtest.h>

namespace
{
using Mode = InterfaceMode;
} // namespace

TEST (DeviceLocator, findsAnInterfaceBackUnderOtherPortsInTheModeAskedAndKeepsLookingUntilTheTimeIsUp)
{
    SessionRig rig;
    rig.addInterface (6, 1, Mode::application); // pair 0: it restarts and leaves the bus
    rig.addInterface (6, 2, Mode::application); // pair 1: answers, but not in the mode asked
    rig.session.reset();
    rig.backend.removePortPair (0);

    DeviceLocator locator (rig.backend, rig.scheduler, { { 6, 1 }, { 6, 2 }, { 13, 1 } }, Mode::bootLoader, 2500);
    std::vector<DeviceEntry> found;
    locator.onFound = [&found] (const DeviceEntry& d) { found.push_back (d); };

    const auto started = juce::Time::getMillisecondCounterHiRes();
    bool back = false;
    pumpUntil (
        [&]
        {
            // Back in its boot loader 0.7 s later, on a port pair of its own ("Virtual MIDI 3").
            if (! back && juce::Time::getMillisecondCounterHiRes() - started > 700)
            {
                rig.addInterface (6, 1, Mode::bootLoader);
                back = true;
            }
            return ! locator.step();
        },
        10000);
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;

    ASSERT_EQ (found.size(), 1u);
    EXPECT_TRUE (found[0].id() == (DeviceId { 6, 1 }));
    EXPECT_EQ (found[0].mode, Mode::bootLoader);
    EXPECT_EQ (found[0].inputName, "Virtual MIDI 3");
    EXPECT_TRUE (locator.getMissing() == (std::vector<DeviceId> { { 6, 2 }, { 13, 1 } }));
    EXPECT_GE (tookMs, 2500.0) << "it looked for the others until the time was up";
    EXPECT_LT (tookMs, 2500.0 + 2000.0) << "and no longer than a search past it";
}
