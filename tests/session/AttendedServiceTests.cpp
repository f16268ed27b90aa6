// The window's service steps on its own session: Get Settings of an interface
// running its application restarts it into its boot loader first and finds it
// again; a finished update restarts it into its application and finds it there.

#include "session/AttendedService.h"
#include "support/FirmwareFiles.h"
#include "support/SessionRig.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>

namespace
{
using Mode = InterfaceMode;

// Collects the service's reports in the order they come. The test compares the whole found vector,
// so a missing, extra or misordered report fails the case.
struct Found final : AttendedService::Listener
{
    void foundAgain (int row, InterfaceMode mode) override { found.push_back ({ row, mode }); }
    void notFoundAgain (const FailureReport& failure) override { missing.push_back (failure); }

    std::vector<std::pair<int, InterfaceMode>> found;
    std::vector<FailureReport> missing;
};

/** What the interface heard, repeats folded: "GetDevice", "Reset 2", "GetCommandList", "frames". */
std::vector<juce::String> heard (const InterfaceEmulator& unit)
{
    std::vector<juce::String> names;

    for (auto& line : unit.getTranscript())
    {
        // Lines the interface sent are its own replies; what is left is what reached it.
        if (line.sent)
            continue;

        auto name = Protocol::commandName (line.message);
        // The first data byte tells the two restarts apart: the table expects "Reset 2" before the
        // boot loader is found and "Reset 1" before the application is.
        if (Protocol::commandOf (line.message) == Protocol::reset)
            name << " " << (int) Protocol::dataByteOf (line.message, 0);
        else if (name == "unknown")
            name = "frames";

        // Only neighbours fold: 1001 firmware frames become one "frames", and several GetDevice
        // requests in a row count as one, but a GetDevice after a Reset is listed again.
        if (names.empty() || names.back() != name)
            names.push_back (name);
    }

    return names;
}
} // namespace

TEST (AttendedService, eachStepRestartsTheInterfaceFindsItAgainAndGoesOnOrSaysWhyNot)
{
    const struct
    {
        const char* what;
        Mode mode;
        bool restartFirst, restartWhenFinished, staysInBootLoader;
        std::vector<juce::String> heard; // what the interface heard, in order
        // Row and mode of each expected report. The row is 0 throughout, as the rig holds one
        // interface; the list is empty where no restart succeeds or none is needed.
        std::vector<std::pair<int, Mode>> found;
        bool updated; // every frame went, after a Get Settings answered
        std::vector<SessionFailure> failures;
    } cases[] = {
        { "restart first off: refused, as designed", Mode::application, false, false, false, { "GetDevice" }, {}, false,
          { SessionFailure::notInBootLoader } },
        { "restart first: into its boot loader, found, asked", Mode::application, true, false, false,
          { "GetDevice", "Reset 2", "GetDevice", "GetCommandList", "frames" }, { { 0, Mode::bootLoader } }, true, {} },
        { "restart first of one in its boot loader: nothing to restart", Mode::bootLoader, true, false, false,
          { "GetDevice", "GetCommandList", "frames" }, {}, true, {} },
        { "restart when finished: found in its application", Mode::bootLoader, false, true, false,
          { "GetDevice", "GetCommandList", "frames", "Reset 1", "GetDevice" }, { { 0, Mode::application } }, true, {} },
        { "both, in one go", Mode::application, true, true, false,
          { "GetDevice", "Reset 2", "GetDevice", "GetCommandList", "frames", "Reset 1", "GetDevice" },
          { { 0, Mode::bootLoader }, { 0, Mode::application } }, true, {} },
        { "back in its boot loader, not its application", Mode::bootLoader, false, true, true,
          { "GetDevice", "GetCommandList", "frames", "Reset 1", "GetDevice" }, {}, true, { SessionFailure::notFoundAgain } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SessionRig rig;
        auto& unit = rig.addInterface (6, 0x12345678, c.mode);
        unit.faults.staysInBootLoader = c.staysInBootLoader;
        Found found;
        // Declared after the rig and the listener it is given, so it is destroyed before either of
        // them.
        AttendedService service (*rig.session, found);
        service.setRestartFirst (c.restartFirst);
        service.setRestartWhenFinished (c.restartWhenFinished);
        // Well under the 5000 ms waited at the end, so that a failed search is reported before
        // that wait gives up.
        service.timeoutMs = 1500;

        rig.searchAndSelect (0);
        // Asked of the service rather than the session, so that the restart can come before the
        // Get Settings.
        service.requestCommandList();
        // A failure ends the wait too, since the update never becomes available in a refused case.
        pumpUntil ([&] { return rig.session->getUpdateControls().available || ! rig.listener.failures.empty(); }, 5000);

        if (c.updated)
        {
            // A failed ASSERT leaves the whole test, so the cases after this one do not run.
            ASSERT_TRUE (rig.session->getUpdateControls().available);
            TempFile file (FirmwareFiles::image (6, 1001));
            rig.session->loadFirmwareFile (file.file);
            rig.session->toggleUpdate();
            pumpUntil ([&] { return rig.listener.updatesFinished > 0 || ! rig.listener.failures.empty(); }, 10000);
            // The folded transcript hides how many frames went, so the count is checked here
            // against the image's 1001.
            EXPECT_EQ (unit.getFirmwareFramesReceived(), 1001);
        }

        // Whatever follows the update: found again, or the time is up.
        pumpUntil ([&] { return ! service.isBusy() && found.found.size() == c.found.size(); }, 5000);
        rig.settle();

        EXPECT_EQ (heard (unit), c.heard);
        EXPECT_EQ (found.found, c.found);

        // Session failures come first, then the service's, whatever their order in time; no case
        // expects more than one, so this does not matter.
        std::vector<SessionFailure> failures;
        for (auto& f : rig.listener.failures)
            failures.push_back (f.kind);
        for (auto& f : found.missing)
            failures.push_back (f.kind);
        EXPECT_EQ (failures, c.failures);

        if (! found.missing.empty())
        {
            // The serial number is shown in hexadecimal: 0x12345678 reads 12345678.
            EXPECT_EQ (found.missing[0].interfaceName, "Harlune SN: 12345678");
            EXPECT_EQ (found.missing[0].lookedForIn, Mode::application);
        }

        // Found again, it is the selected interface under the entry of its new mode.
        if (! c.found.empty())
        {
            ASSERT_NE (rig.session->getSelectedDevice(), nullptr);
            // The last report counts: with both restarts, the boot loader is found first and the
            // application last, so the selected entry must be in the application.
            EXPECT_EQ (rig.session->getSelectedDevice()->mode, c.found.back().second);
        }
    }
}
