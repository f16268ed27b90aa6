// The window's and the page's service run on their own session: Get Settings
// of an interface running its application restarts it into its boot loader
// first and finds it again; a finished update restarts it into its
// application and finds it there; a restart whose ACK never came is looked for.

#include "service/SessionService.h"
#include "texts/AlertTexts.h"
#include "support/FirmwareFiles.h"
#include "support/SessionRig.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>

namespace
{
using Mode = InterfaceMode;

struct Found final : SessionService::Listener
{
    void foundAgain (int row, InterfaceMode mode) override { found.push_back ({ row, mode }); }
    void runEnded (const ServiceRun& run) override
    {
        endings.push_back (run.getEnding());
        if (auto alert = AlertTexts::forRun (run))
            alerts.push_back (*alert);
    }

    std::vector<std::pair<int, InterfaceMode>> found;
    std::vector<ServiceRun::Ending> endings;
    std::vector<AlertTexts::Alert> alerts;
};

/** What the interface heard, repeats folded: "GetDevice", "Reset 2", "GetCommandList", "frames". */
std::vector<juce::String> heard (const InterfaceEmulator& unit)
{
    std::vector<juce::String> names;

    for (auto& line : unit.getTranscript())
    {
        if (line.sent)
            continue;

        auto name = Protocol::commandName (line.message);
        if (Protocol::commandOf (line.message) == Protocol::reset)
            name << " " << (int) Protocol::dataByteOf (line.message, 0);
        else if (name == "unknown")
            name = "frames";

        if (names.empty() || names.back() != name)
            names.push_back (name);
    }

    return names;
}
} // namespace

TEST (SessionService, eachStepRestartsTheInterfaceFindsItAgainAndGoesOnOrSaysWhyNot)
{
    const struct
    {
        const char* what;
        Mode mode;
        bool restartFirst, restartWhenFinished, staysInBootLoader;
        std::vector<juce::String> heard; // what the interface heard, in order
        std::vector<std::pair<int, Mode>> found;
        bool updated; // every frame went, after a Get Settings answered
        std::vector<SessionFailure> failures; // the session's, shown as they come
        bool restartAlert; // the run's own alert as it ends: it did not come back
    } cases[] = {
        { "restart first off: refused, as designed", Mode::application, false, false, false, { "GetDevice" }, {}, false,
          { SessionFailure::notInBootLoader }, false },
        { "restart first: into its boot loader, found, asked", Mode::application, true, false, false,
          { "GetDevice", "Reset 2", "GetDevice", "GetCommandList", "frames" }, { { 0, Mode::bootLoader } }, true, {}, false },
        { "restart first of one in its boot loader: nothing to restart", Mode::bootLoader, true, false, false,
          { "GetDevice", "GetCommandList", "frames" }, {}, true, {}, false },
        { "restart when finished: found in its application", Mode::bootLoader, false, true, false,
          { "GetDevice", "GetCommandList", "frames", "Reset 1", "GetDevice" }, { { 0, Mode::application } }, true, {}, false },
        { "both, in one go", Mode::application, true, true, false,
          { "GetDevice", "Reset 2", "GetDevice", "GetCommandList", "frames", "Reset 1", "GetDevice" },
          { { 0, Mode::bootLoader }, { 0, Mode::application } }, true, {}, false },
        { "back in its boot loader, not its application", Mode::bootLoader, false, true, true,
          { "GetDevice", "GetCommandList", "frames", "Reset 1", "GetDevice" }, {}, true, {}, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SessionRig rig;
        auto& unit = rig.addInterface (6, 0x12345678, c.mode);
        unit.faults.staysInBootLoader = c.staysInBootLoader;
        Found found;
        SessionService service (*rig.session, found);
        service.setRestartFirst (c.restartFirst);
        service.setRestartWhenFinished (c.restartWhenFinished);
        service.findAgainMs = 1500;

        rig.searchAndSelect (0);
        service.requestCommandList();
        // While it is off the bus the interface stays claimed (within one
        // program a claim is shared: one taken here that nobody else holds is
        // this test's alone), where the session's own claim went with the Reset's ACK.
        bool unclaimedWhileRestarting = false;
        const auto claimHeld = [&]
        {
            if (service.getRun() != nullptr && service.getRun()->getStage() == ServiceRun::Stage::findingAgain)
                unclaimedWhileRestarting = unclaimedWhileRestarting
                                           || InterfaceClaims::of (rig.backend)
                                                      .take (InterfaceClaims::interfaceKey (6, 0x12345678), InterfaceClaims::Access::exclusive)
                                                      .claim.use_count()
                                                  == 1;
        };
        pumpUntil (
            [&]
            {
                claimHeld();
                return rig.session->getUpdateControls().available || ! rig.listener.failures.empty();
            },
            5000);
        EXPECT_FALSE (unclaimedWhileRestarting);

        if (c.updated)
        {
            ASSERT_TRUE (rig.session->getUpdateControls().available);
            TempFile file (FirmwareFiles::image (6, 1001));
            rig.session->loadFirmwareFile (file.file);
            rig.session->toggleUpdate();
            pumpUntil ([&] { return rig.listener.updatesFinished > 0 || ! rig.listener.failures.empty(); }, 10000);
            EXPECT_EQ (unit.getFirmwareFramesReceived(), 1001);
        }

        // Whatever follows the update: found again, or the time is up.
        pumpUntil ([&] { return ! service.isBusy() && found.found.size() == c.found.size(); }, 5000);
        rig.settle();

        EXPECT_EQ (heard (unit), c.heard);
        EXPECT_EQ (found.found, c.found);

        std::vector<SessionFailure> failures;
        for (auto& f : rig.listener.failures)
            failures.push_back (f.kind);
        EXPECT_EQ (failures, c.failures);

        ASSERT_EQ (found.alerts.size(), c.restartAlert ? 1u : 0u);
        if (c.restartAlert)
        {
            EXPECT_EQ (found.alerts[0].title, AlertTexts::restartErrorTitle);
            EXPECT_EQ (found.alerts[0].message, "Harlune SN: 12345678 did not come back in its application within 30 seconds. "
                                                "Search again; if it is not listed, switch it off and on again.");
        }

        // Found again, it is the selected interface under the entry of its new mode.
        if (! c.found.empty())
        {
            ASSERT_NE (rig.session->getSelectedDevice(), nullptr);
            EXPECT_EQ (rig.session->getSelectedDevice()->mode, c.found.back().second);
        }
    }
}

TEST (SessionService, aRestartWhoseAckNeverCameIsLookedForOnceAndTheUpdateGoesOnWhenItIsThere)
{
    // Restart first of an interface that leaves the bus before its ACK goes
    // out: after the Reset's 20 s one search finds it in its boot loader, and
    // the window goes on to Get Settings with no Time Out alert. One that never
    // took the Reset gets the design's time-out alert, once, as the run ends.
    for (const bool restarts : { true, false })
    {
        SCOPED_TRACE (restarts ? "it restarted" : "it never took the Reset");
        SessionRig rig;
        auto& unit = rig.addInterface (6, 0x12345678, Mode::application);
        unit.faults.restartsBeforeItsAck = true;
        unit.faults.restartMs = 0.0;
        if (! restarts)
            unit.onTranscriptLine = [&unit] (const InterfaceEmulator&, const InterfaceEmulator::TranscriptLine& line)
            {
                if (! line.sent && Protocol::isValidFrame (line.message) && Protocol::commandOf (line.message) == Protocol::reset)
                    unit.faults.silent = true;
            };

        Found found;
        SessionService service (*rig.session, found);
        service.setRestartFirst (true);

        // What a window asks as each failure is reported: show it, or leave it to the run.
        struct Window final : SessionListener
        {
            explicit Window (const SessionService& s) : service (s) {}
            void failed (const FailureReport& f) override { leftToTheRun.push_back (service.speaksFor (f)); }
            const SessionService& service;
            std::vector<bool> leftToTheRun;
        } window (service);
        rig.session->addListener (&window);
        rig.searchAndSelect (0);
        service.requestCommandList();

        ASSERT_TRUE (pumpUntil ([&] { return rig.session->getUpdateControls().available || ! found.endings.empty(); },
                                InterfaceSession::resetAckTimeoutMs + 5000));

        std::vector<SessionFailure> failures;
        for (auto& f : rig.listener.failures)
            failures.push_back (f.kind);

        if (restarts)
        {
            EXPECT_TRUE (rig.session->getUpdateControls().available);
            EXPECT_TRUE (found.endings.empty());
            ASSERT_NE (service.getRun(), nullptr);
            EXPECT_TRUE (service.getRun()->isAckMissing());
            EXPECT_EQ (found.found, (std::vector<std::pair<int, Mode>> { { 0, Mode::bootLoader } }));
            EXPECT_TRUE (found.alerts.empty());
        }
        else
        {
            EXPECT_EQ (found.endings, (std::vector<ServiceRun::Ending> { ServiceRun::Ending::restartUnanswered }));
            ASSERT_EQ (found.alerts.size(), 1u);
            EXPECT_EQ (found.alerts[0].title, AlertTexts::timeOutTitle);
        }

        // The session reported the Reset's time-out either way; as it did, the window was told to leave it to the run.
        ASSERT_EQ (failures, (std::vector<SessionFailure> { SessionFailure::noReply }));
        EXPECT_EQ (window.leftToTheRun, (std::vector<bool> { true }));
        rig.session->removeListener (&window);
    }
}
