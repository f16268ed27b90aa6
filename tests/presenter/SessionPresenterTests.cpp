// The window's and the page's one presenter, with a view that records what
// it is shown: the words beside the progress bar, from the run's own pace.

#include "firmware/FirmwareInspection.h"
#include "presenter/SessionPresenter.h"
#include "support/FirmwareFiles.h"
#include "support/SessionRig.h"
#include "support/TempFile.h"
#include "texts/StatusTexts.h"

#include <gtest/gtest.h>

namespace
{
struct RecordingView final : SessionView
{
    void showRows (const std::vector<DeviceEntry>&) override {}
    void showSelectedRow (int) override {}
    void showControls (const UpdateControls&, bool) override {}
    void showProgress (int, int, const juce::String& text) override { progressTexts.add (text); }
    void showStatus (const juce::String&) override {}
    void showFile (const juce::String&) override {}
    void showAlert (const juce::String&, const juce::String&) override {}
    void showLogLine (const juce::String& line) override { logLines.add (line); }
    void showLogCleared() override {}
    bool isShowingMidiMessages() const override { return false; }

    juce::StringArray progressTexts, logLines;
};

/** The history's lines as parsed; the first refused when asked, as a full disk would. */
struct RecordingHistory final : HistorySink
{
    bool append (const juce::String& line, juce::String& error) override
    {
        if (refuseNext)
        {
            refuseNext = false;
            error = "No space left on device";
            return false;
        }

        lines.push_back (juce::JSON::parse (line));
        return true;
    }

    bool refuseNext = false;
    std::vector<juce::var> lines;
};
} // namespace

TEST (ProgressText, saysThePercentageAndWithAPaceTheTimeLeft)
{
    const struct
    {
        int index, count;
        double elapsedMs;
        const char* text;
    } cases[] = {
        { 0, 1000, 0.0, "" }, // nothing sent yet
        { 5, 0, 100.0, "" }, // no image
        { 250, 1000, 0.0, "25%" }, // no pace yet
        { 250, 1000, 1000.0, "25%  3 s left" }, // 250 frames a second, 750 to go
        { 999, 1000, 10000.0, "99%  1 s left" }, // under a second: never "0 s left" before the end
        { 1000, 1000, 4000.0, "100%" },
        { 1200, 1000, 4000.0, "100%" }, // past the end (a late report): no more than all
    };

    for (const auto& c : cases)
        EXPECT_EQ (progressText (c.index, c.count, c.elapsedMs), c.text) << c.index << " of " << c.count;
}

TEST (SessionPresenter, showsTheWordsBesideTheBarFromTheUpdatesOwnPace)
{
    SessionRig rig;
    RecordingView view;
    SessionPresenter presenter (*rig.session, rig.backend, view);
    SessionListener& fromSession = presenter;

    fromSession.statusChanged (UpdateStatus::inProgress);
    fromSession.progressChanged (1, 1000);
    juce::Thread::sleep (200);
    fromSession.progressChanged (101, 1000);
    fromSession.progressChanged (1000, 1000);

    ASSERT_EQ (view.progressTexts.size(), 3);
    EXPECT_EQ (view.progressTexts[0], "0%");
    EXPECT_TRUE (view.progressTexts[1].startsWith ("10%  ") && view.progressTexts[1].endsWith (" s left")) << view.progressTexts[1];
    EXPECT_EQ (view.progressTexts[2], "100%");

    // Finished with no restart to follow: it runs its boot loader, and the words say what starts it.
    fromSession.statusChanged (UpdateStatus::finished);
    EXPECT_EQ (view.progressTexts[view.progressTexts.size() - 1], "100%  It runs its boot loader: Restart App starts the new firmware");

    // A run started again counts its own pace: its first frame has none yet.
    fromSession.statusChanged (UpdateStatus::cancelled);
    fromSession.statusChanged (UpdateStatus::inProgress);
    fromSession.progressChanged (1, 1000);
    EXPECT_EQ (view.progressTexts[view.progressTexts.size() - 1], "0%");
}

TEST (SessionPresenter, addsALineToTheHistoryForEachUpdateTheUserStartedOnceItHasEnded)
{
    SessionRig rig;
    auto& unit = rig.addInterface (6, 0x12345678, InterfaceMode::bootLoader);
    unit.faults.nakAtFrame = 300;
    RecordingView view;
    RecordingHistory history;
    SessionPresenter presenter (*rig.session, rig.backend, view);
    presenter.setHistory (&history);

    rig.searchAndSelect (0);
    presenter.getSettings();
    pumpUntil ([&] { return rig.session->getUpdateControls().available; }, 5000);
    ASSERT_TRUE (rig.session->getUpdateControls().available);
    EXPECT_TRUE (history.lines.empty()) << "Get Settings alone is no update";

    const auto bytes = FirmwareFiles::image (6, 1001);
    TempFile file (bytes);
    rig.session->loadFirmwareFile (file.file);
    pumpUntil ([&] { return rig.session->isFirmwareLoaded(); }, 5000);

    // Refused at frame 300, with a history that cannot take the line: said in the log.
    history.refuseNext = true;
    presenter.toggleUpdate();
    pumpUntil ([&] { return ! view.logLines.isEmpty(); }, 10000);
    ASSERT_EQ (view.logLines.size(), 1);
    EXPECT_TRUE (view.logLines[0].contains ("No space left on device")) << view.logLines[0];
    EXPECT_TRUE (history.lines.empty());

    // Refused again: the run goes on, and the user may start it once more.
    presenter.toggleUpdate();
    pumpUntil ([&] { return ! history.lines.empty(); }, 10000);
    ASSERT_EQ (history.lines.size(), 1u);
    const auto& refused = history.lines[0];
    EXPECT_EQ (refused["outcome"].toString(), "failed");
    EXPECT_EQ ((int) refused["framesSent"], 300); // acknowledged before the refused one
    EXPECT_EQ ((int) refused["framesTotal"], 1001);
    EXPECT_TRUE (refused["reason"].toString().isNotEmpty());
    EXPECT_EQ (refused["serial"].toString(), "12345678");
    EXPECT_EQ (refused["file"].toString(), file.file.getFileName());
    EXPECT_EQ ((juce::int64) refused["fileSize"], (juce::int64) bytes.getSize());
    EXPECT_EQ (refused["sha256"].toString(), FirmwareInspection::sha256Of (bytes));

    // To its end: the finished update's line, every frame sent.
    unit.faults.nakAtFrame = -1;
    presenter.toggleUpdate();
    pumpUntil ([&] { return history.lines.size() == 2; }, 10000);
    ASSERT_EQ (history.lines.size(), 2u);
    EXPECT_EQ (history.lines[1]["outcome"].toString(), "updated");
    EXPECT_EQ ((int) history.lines[1]["framesSent"], 1001);
    EXPECT_FALSE ((bool) history.lines[1]["confirmed"]);
    EXPECT_EQ (view.logLines.size(), 1);
}
