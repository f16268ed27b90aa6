// The window's and the page's one presenter, with a view that records what
// it is shown: the words beside the progress bar, from the run's own pace.

#include "presenter/SessionPresenter.h"
#include "support/SessionRig.h"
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
    void showLogLine (const juce::String&) override {}
    void showLogCleared() override {}
    bool isShowingMidiMessages() const override { return false; }

    juce::StringArray progressTexts;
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
