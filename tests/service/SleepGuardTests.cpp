// The sleep guard of the service: held from a run's first frame through its
// restart into its application and the search there, while any run of a
// batch needs it, let go once none does; a guard that cannot be had is said
// once and changes nothing of the update.

#include "service/ServiceBatch.h"
#include "service/SessionService.h"
#include "service/SleepGuard.h"
#include "support/FirmwareFiles.h"
#include "support/FoundInterfaces.h"
#include "support/SessionRig.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using Mode = InterfaceMode;

/** Counts its holds and releases; whatever is to be seen then is looked at by onHold and onRelease. */
struct FakeGuard final : SleepGuard
{
    // A refused hold still counts in holds but leaves held false. So holds is the number of tries,
    // and a release after a refusal fails the expectation in release().
    juce::Result hold() override
    {
        EXPECT_FALSE (held) << "held twice";
        ++holds;
        held = answer.wasOk();

        // Runs before the caller gets its answer, so a callback reads the state as it was when the
        // hold was asked for, such as the frames heard until then.
        if (onHold)
            onHold();

        return answer;
    }

    void release() override
    {
        EXPECT_TRUE (held) << "released without a hold";
        ++releases;
        held = false;

        // Called with held already false, but still inside the caller's step, so a callback sees
        // the runs' stages at the moment of letting go.
        if (onRelease)
            onRelease();
    }

    juce::Result answer = juce::Result::ok();
    std::function<void()> onHold, onRelease;
    bool held = false;
    int holds = 0, releases = 0;
};
} // namespace

TEST (SleepHold, followsWhetherItIsNeededAndSaysOnceWhyItCannotHold)
{
    struct Case
    {
        const char* name;
        std::vector<bool> needed; // told in turn
        bool guardRefuses;
        int holds, releases, said;
    };

    // The refused row, traced: the first true is tried and said (1 hold, 1 said), the second is
    // the same need and not tried again, false has nothing to release, the next true is a new need
    // and tried (2 holds) but not said again, and the last false releases nothing: 2, 0, 1.
    const Case cases[] = {
        { "needed, then not", { true, false }, false, 1, 1, 0 },
        { "told again what it knows", { true, true, false, false }, false, 1, 1, 0 },
        { "needed twice over", { true, false, true, false }, false, 2, 2, 0 },
        { "still needed at its end", { true }, false, 1, 1, 0 }, // the holder's end lets it go
        { "never needed", { false, false }, false, 0, 0, 0 },
        { "refused: tried once per need, said once", { true, true, false, true, false }, true, 2, 0, 1 },
    };

    for (const auto& c : cases)
    {
        // Guard and messages live outside the inner block, so they outlast the SleepHold that uses
        // them.
        FakeGuard guard;
        guard.answer = c.guardRefuses ? juce::Result::fail ("no logind") : juce::Result::ok();
        std::vector<juce::String> said;

        {
            // The inner block ends the SleepHold before the counts are read. The row with a lone
            // true gets its one release only from that end.
            SleepHold hold;
            hold.onUnavailable = [&] (const juce::String& why) { said.push_back (why); };
            hold.setGuard (&guard);

            for (bool n : c.needed)
            {
                hold.setNeeded (n);
                EXPECT_EQ (hold.isHeld(), n && ! c.guardRefuses) << c.name;
            }
        }

        EXPECT_EQ (guard.holds, c.holds) << c.name;
        EXPECT_EQ (guard.releases, c.releases) << c.name;
        EXPECT_EQ ((int) said.size(), c.said) << c.name;
        EXPECT_FALSE (guard.held) << c.name;

        if (! said.empty())
        {
            EXPECT_EQ (said.front(), "no logind") << c.name;
        }
    }
}

TEST (SleepHold, theStagesThatKeepTheComputerAwakeAreThoseFromTheFirstFrameToTheEnd)
{
    using Stage = ServiceRun::Stage;
    // Both findingAgain and confirming are searches, but the first follows the restart into the
    // boot loader, before a frame has been written, so only the second keeps the computer awake.
    const std::map<Stage, bool> awake {
        { Stage::waiting, false },      { Stage::restarting, false },      { Stage::findingAgain, false },
        { Stage::askingSettings, false }, { Stage::waitingForFile, false }, { Stage::updating, true },
        { Stage::stopping, true },      { Stage::restartingApplication, true }, { Stage::confirming, true },
        { Stage::ended, false },
    };

    for (const auto& [stage, keeps] : awake)
        EXPECT_EQ (SleepHold::keepsAwake (stage), keeps) << (int) stage;
}

TEST (ServiceBatch, holdsTheSleepGuardFromTheFirstFrameWhileAnyRunNeedsItAndLetsItGoWhenAllHaveEnded)
{
    // A in its boot loader, slow to answer, updated and restarted into its
    // application; B restarted into its boot loader first: its update begins
    // while A's goes on, and ends before A's search.
    SessionRig rig;
    auto& a = rig.addInterface (6, 1, Mode::bootLoader);
    auto& b = rig.addInterface (6, 2, Mode::application);
    // With 2 ms for each ACK, A's 1001 frames take at least about 2 s, which leaves B time to
    // restart and to write its own within A's update.
    a.faults.ackDelayMs = 2.0;
    FoundInterfaces found (rig);
    ASSERT_EQ (found.devices.size(), 2u);

    // The last argument is true for serial number 1 alone, which is A: its run is the one expected
    // to end confirmed below.
    ServiceBatch batch (rig.backend, rig.scheduler, found.devices,
                        [&] (const DeviceEntry& d)
                        { return ServicePlan::update (d, found.images[d.serialNumber], true, d.serialNumber == 1); });

    FakeGuard guard;
    // Starts at -1 so that a hold that never came cannot pass for one taken at 0 frames.
    int framesHeardAtHold = -1;
    std::vector<ServiceRun::Stage> stagesAtRelease;
    // Counts the frames of both interfaces, as the hold must come before the first frame of
    // whichever run writes first.
    guard.onHold = [&] { framesHeardAtHold = a.getFirmwareFramesReceived() + b.getFirmwareFramesReceived(); };
    guard.onRelease = [&]
    {
        for (auto* run : batch.getRuns())
            stagesAtRelease.push_back (run->getStage());
    };
    batch.setSleepGuard (&guard);
    EXPECT_EQ (guard.holds, 0) << "nothing is written yet";

    batch.start();
    bool unguardedWrite = false, heldIdle = false;
    pumpUntil (
        [&]
        {
            // The result is kept rather than returned at once, so the last step, in which the runs
            // end and the guard goes, is checked as well.
            const bool more = batch.step();
            bool needed = false;

            for (auto* run : batch.getRuns())
                needed = needed || SleepHold::keepsAwake (run->getStage());

            // Both flags stay set once a step has gone wrong, so a lapse between two good steps
            // still shows at the end.
            unguardedWrite = unguardedWrite || (needed && ! guard.held);
            heldIdle = heldIdle || (! needed && guard.held);
            return ! more;
        },
        30000);

    for (auto* run : batch.getRuns())
        EXPECT_EQ (run->getOutcome(), ServiceRun::Outcome::updated) << run->getDevice().serialNumber;

    EXPECT_EQ (batch.getRuns()[0]->getEnding(), ServiceRun::Ending::confirmed);
    EXPECT_EQ (guard.holds, 1) << "one hold through both updates";
    EXPECT_EQ (guard.releases, 1);
    EXPECT_EQ (framesHeardAtHold, 0) << "a frame went out before the hold";
    // Each release adds the stage of both runs, so exactly two entries, both ended, also means
    // that it was let go once and only after the last run.
    EXPECT_EQ (stagesAtRelease, (std::vector<ServiceRun::Stage> { ServiceRun::Stage::ended, ServiceRun::Stage::ended }))
        << "let go while a run still wrote or searched";
    EXPECT_FALSE (unguardedWrite) << "a run wrote its interface without the guard";
    EXPECT_FALSE (heldIdle) << "the guard was held while no run needed it";
    EXPECT_FALSE (batch.isKeepingAwake());
}

TEST (ServiceBatch, aSleepGuardThatCannotBeHadIsSaidOnceAndTheUpdatesGoOn)
{
    SessionRig rig;
    auto& a = rig.addInterface (6, 1, Mode::bootLoader);
    auto& b = rig.addInterface (6, 2, Mode::bootLoader);
    FoundInterfaces found (rig);
    ServiceBatch batch (rig.backend, rig.scheduler, found.devices, found.plans (false));
    FakeGuard guard;
    guard.answer = juce::Result::fail ("the bus is not there");
    std::vector<juce::String> said;
    batch.setSleepGuard (&guard, [&] (const juce::String& why) { said.push_back (why); });

    batch.start();
    pumpUntil ([&] { return ! batch.step(); }, 20000);

    for (auto* run : batch.getRuns())
        EXPECT_EQ (run->getEnding(), ServiceRun::Ending::updated) << run->getDevice().serialNumber;

    // Both images in full, 1001 + 1001 frames: the refusal cost none of them.
    EXPECT_EQ (a.getFirmwareFramesReceived() + b.getFirmwareFramesReceived(), 2002);
    // Two runs need the guard, yet one message is expected for the batch, not one for each run.
    EXPECT_EQ (said, (std::vector<juce::String> { "the bus is not there" }));
    EXPECT_EQ (guard.releases, 0);
}

TEST (SessionService, holdsTheSleepGuardFromTheUsersStartUpdateThroughTheRestartAfterAndLetsItGoWhenStopped)
{
    enum class Then
    {
        finishes, // updated, restarted into its application, found there
        userStops, // Stop mid-update: back to waiting for Start Update
        userSearches // something else with the interface: the run ends
    };

    const struct
    {
        const char* what;
        Then then;
    } cases[] = { { "to its end", Then::finishes }, { "stopped", Then::userStops }, { "searched", Then::userSearches } };

    // The test reads the run and the guard directly, so the callbacks have nothing to do.
    struct Quiet final : SessionService::Listener
    {
        void foundAgain (int, InterfaceMode) override {}
        void runEnded (const ServiceRun&) override {}
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SessionRig rig;
        auto& unit = rig.addInterface (6, 0x12345678, Mode::bootLoader);
        // The cases cut short need an update still going at frame 100: 2 ms for each ACK stretches
        // 1001 frames to about 2 s. The one that runs to its end needs no delay.
        unit.faults.ackDelayMs = c.then == Then::finishes ? 0.0 : 2.0;
        Quiet quiet;
        SessionService service (*rig.session, quiet);
        service.setRestartWhenFinished (true);
        service.findAgainMs = 1500;
        FakeGuard guard;
        int framesHeardAtHold = -1;
        guard.onHold = [&] { framesHeardAtHold = unit.getFirmwareFramesReceived(); };
        service.setSleepGuard (&guard);

        rig.searchAndSelect (0);
        service.requestCommandList();
        pumpUntil ([&] { return rig.session->getUpdateControls().available; }, 5000);
        EXPECT_EQ (guard.holds, 0) << "held while the user chooses a file";

        TempFile file (FirmwareFiles::image (6, 1001));
        rig.session->loadFirmwareFile (file.file);
        rig.session->toggleUpdate();
        bool unguarded = false;
        const auto watch = [&]
        {
            const auto* run = service.getRun();
            unguarded = unguarded || (run != nullptr && SleepHold::keepsAwake (run->getStage()) && ! guard.held);
        };

        if (c.then == Then::finishes)
        {
            pumpUntil (
                [&]
                {
                    watch();
                    return service.getRun()->isDone();
                },
                10000);
            EXPECT_EQ (service.getRun()->getEnding(), ServiceRun::Ending::confirmed);
        }
        else
        {
            pumpUntil (
                [&]
                {
                    watch();
                    return unit.getFirmwareFramesReceived() >= 100;
                },
                10000);
            EXPECT_TRUE (guard.held) << "not held mid-update";

            if (c.then == Then::userStops)
            {
                // The call that started the update now stops it. The stop takes effect while the
                // loop is pumped, so the stage is read only once running is false.
                rig.session->toggleUpdate();
                pumpUntil ([&] { return ! rig.session->getUpdateControls().running; }, 5000);
                // The run has not ended here, it waits for another start, and the guard must be
                // let go all the same.
                EXPECT_EQ (service.getRun()->getStage(), ServiceRun::Stage::waitingForFile);
            }
            else
            {
                // Nothing is pumped after this call, so the release counted below has to happen
                // within it.
                service.cancel(); // as the window does before the user's own search
            }
        }

        // One frame may be heard before the hold here, where the batch allows none. The initial -1
        // would pass too, but the count of holds below rules that out.
        EXPECT_LE (framesHeardAtHold, 1) << "held long after the first frame";
        EXPECT_FALSE (unguarded) << "the interface was written or restarted without the guard";
        EXPECT_EQ (guard.holds, 1);
        EXPECT_EQ (guard.releases, 1);
        EXPECT_FALSE (service.isKeepingAwake());
    }
}
