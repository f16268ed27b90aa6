// The watch of the computer's MIDI ports: what it reports as come and gone,
// and what it reports again when its receiver could not act on it yet.

#include "session/PortListWatch.h"
#include "support/EmulatedBench.h"

#include <gtest/gtest.h>

namespace
{
juce::StringArray identifiersOf (const juce::Array<MidiPortInfo>& ports)
{
    juce::StringArray ids;
    for (auto& p : ports)
        ids.add (p.identifier);
    return ids;
}

/** A watch on virtual ports whose receiver records each change and answers with taken. */
struct WatchRig : EmulatedBench
{
    WatchRig() { addPortPairs (2); }

    PortChangeTaken taken = PortChangeTaken::all;
    std::vector<PortListChange> changes;
    PortListWatch watch { backend, scheduler,
                          [this] (const PortListChange& c)
                          {
                              changes.push_back (c);
                              return taken;
                          } };
};
} // namespace

TEST (PortListWatch, reportsThePortsThatCameAndWentSinceItLookedLastAndNothingWhenNoneDid)
{
    WatchRig rig;
    rig.watch.takeInNow();
    rig.watch.lookNow();
    EXPECT_TRUE (rig.changes.empty()) << "nothing changed";

    rig.backend.removePortPair (0);
    rig.addPortPairs (1);
    rig.watch.lookNow();
    ASSERT_EQ (rig.changes.size(), 1u);
    const auto& change = rig.changes[0];
    EXPECT_EQ (identifiersOf (change.inputsAdded), juce::StringArray ("virtual-in-3"));
    EXPECT_EQ (identifiersOf (change.outputsAdded), juce::StringArray ("virtual-out-3"));
    EXPECT_EQ (identifiersOf (change.inputsGone), juce::StringArray ("virtual-in-1"));
    EXPECT_EQ (identifiersOf (change.outputsGone), juce::StringArray ("virtual-out-1"));
    EXPECT_EQ (change.inputsGone[0].name, "Virtual MIDI 1") << "a port gone keeps the name it was listed with";

    rig.watch.lookNow();
    EXPECT_EQ (rig.changes.size(), 1u) << "taken, it is not reported again";
}

TEST (PortListWatch, whatItsReceiverDidNotTakeIsReportedAgainWithWhatCameSince)
{
    const struct
    {
        PortChangeTaken taken;
        int addedAgain, goneAgain; // inputs in the next report
    } cases[] = {
        { PortChangeTaken::nothing, 2, 1 },
        { PortChangeTaken::goneOnly, 2, 0 },
        { PortChangeTaken::all, 1, 0 },
    };

    for (const auto& c : cases)
    {
        WatchRig rig;
        rig.watch.takeInNow();
        rig.backend.removePortPair (1);
        rig.addPortPairs (1); // pair 2
        rig.taken = c.taken;
        rig.watch.lookNow();

        rig.taken = PortChangeTaken::all;
        rig.addPortPairs (1); // pair 3
        rig.watch.lookNow();

        ASSERT_EQ (rig.changes.size(), 2u) << (int) c.taken;
        EXPECT_EQ (rig.changes[1].inputsAdded.size(), c.addedAgain) << (int) c.taken;
        EXPECT_EQ (rig.changes[1].inputsGone.size(), c.goneAgain) << (int) c.taken;
    }
}

TEST (PortListWatch, aPortAnotherProgramHoldsIsStillThereAndAPortBackUnderItsOldNameIsNew)
{
    WatchRig rig;
    rig.watch.takeInNow();

    // Held elsewhere: it does not open, but it is listed, so nothing went.
    rig.backend.setCanOpen (0, false, false);
    rig.watch.lookNow();
    EXPECT_TRUE (rig.changes.empty());

    // Unplugged and plugged in again between two looks: what was there is there.
    rig.backend.removePortPair (1);
    rig.watch.lookNow();
    rig.backend.restorePortPair (1);
    rig.watch.lookNow();
    ASSERT_EQ (rig.changes.size(), 2u);
    EXPECT_EQ (identifiersOf (rig.changes[0].inputsGone), juce::StringArray ("virtual-in-2"));
    EXPECT_EQ (identifiersOf (rig.changes[1].inputsAdded), juce::StringArray ("virtual-in-2"));
}

TEST (PortListWatch, looksOnItsOwnOnceASecondOnTheEngineThreadUntilStopped)
{
    WatchRig rig;
    rig.watch.start();
    EXPECT_TRUE (rig.watch.isWatching());
    rig.addPortPairs (1);
    ASSERT_TRUE (pumpUntil ([&] { return ! rig.changes.empty(); }, 5000));
    EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());

    rig.watch.stop();
    EXPECT_FALSE (rig.watch.isWatching());
    rig.addPortPairs (1);
    pumpMessages (1500);
    EXPECT_EQ (rig.changes.size(), 1u) << "it looked again once stopped";
}
