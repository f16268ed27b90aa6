// The window's and the page's list following the computer's MIDI ports: an
// interface plugged in is listed without a Search, one unplugged leaves the
// list, and neither happens under an update, a wait for a reply or a
// restart, but once that is over.

#include "presenter/SessionPresenter.h"
#include "support/FirmwareFiles.h"
#include "support/SessionRig.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>

namespace
{
struct ListView final : SessionView
{
    void showRows (const std::vector<DeviceEntry>& devices) override
    {
        rows.clear();
        for (auto& d : devices)
            rows.add (d.displayName);
        selected = -1;
    }
    void showSelectedRow (int row) override { selected = row; }
    void showControls (const UpdateControls&, bool) override {}
    void showProgress (int, int, const juce::String&) override {}
    void showStatus (const juce::String& text) override { statuses.add (text); }
    void showFile (const juce::String& text) override { fileLine = text; }
    void showAlert (const juce::String& title, const juce::String&) override { alerts.add (title); }
    void showLogLine (const juce::String& line) override { log.add (line); }
    void showLogCleared() override {}
    bool isShowingMidiMessages() const override { return true; }

    juce::StringArray rows, statuses, alerts, log;
    juce::String fileLine;
    int selected = -1;

    int logLinesContaining (const juce::String& text) const
    {
        int n = 0;
        for (auto& line : log)
            n += line.contains (text) ? 1 : 0;
        return n;
    }
};

const juce::String harlune = "Harlune SN: 12345678 [Boot]", culvast = "Culvast SN: 00000001",
                   other = "Harlune SN: 00000002 [Boot]";

/** A presenter on emulated interfaces, following the ports. */
struct FollowingRig : SessionRig
{
    FollowingRig()
    {
        addInterface (6, 0x12345678, InterfaceMode::bootLoader); // pair 0
        addInterface (13, 1, InterfaceMode::application); // pair 1
        session->addListener (&requests);
    }

    /** The user's Search, to its end. */
    void searchToTheEnd()
    {
        const auto before = listener.searchesFinished;
        presenter.search();
        ASSERT_TRUE (pumpUntil ([&] { return listener.searchesFinished > before; }));
    }

    /** A search to its end, this row chosen and the ports followed from then on; false if the row was refused. */
    bool followWithRowSelected (int row)
    {
        searchToTheEnd();

        if (! presenter.selectRow (row))
            return false;

        presenter.followPorts();
        return true;
    }

    /** The Harlune chosen, its settings in and a file of 1001 frames loaded, the ports followed: Start Update is next. */
    bool readyToUpdate (const TempFile& file)
    {
        searchToTheEnd();

        if (! presenter.selectRow (0))
            return false;

        presenter.getSettings();

        if (! pumpUntil ([&] { return listener.updatesAvailable == 1; }))
            return false;

        presenter.followPorts();
        session->loadFirmwareFile (file.file);
        return true;
    }

    ~FollowingRig() { session->removeListener (&requests); }

    /** Counts the GetDevice requests sent: each one a search asked an output. */
    struct RequestCount final : SessionListener
    {
        void messageTransferred (const juce::MidiMessage& m, bool sent) override
        {
            getDevice += sent && Protocol::commandOf (m) == Protocol::getDevice ? 1 : 0;
        }

        int getDevice = 0;
    };

    int sentGetDevice() const { return requests.getDevice; }

    RequestCount requests;
    ListView view;
    SessionPresenter presenter { *session, backend, view };
};
} // namespace

TEST (PortFollowing, anInterfacePluggedInIsListedWithoutASearchAndTheSelectedOneStaysSelected)
{
    FollowingRig rig;
    rig.searchToTheEnd();
    ASSERT_EQ (rig.view.rows, juce::StringArray (harlune, culvast));
    ASSERT_TRUE (rig.presenter.selectRow (1));
    rig.presenter.followPorts();
    const auto statusesBefore = rig.view.statuses;

    rig.addInterface (6, 2, InterfaceMode::bootLoader); // pair 2, plugged in

    ASSERT_TRUE (pumpUntil ([&] { return rig.view.rows.size() == 3; }, 5000)) << rig.view.rows.joinIntoString ("|");
    EXPECT_EQ (rig.view.rows, juce::StringArray (harlune, culvast, other));
    EXPECT_EQ (rig.view.selected, 1);
    ASSERT_NE (rig.session->getSelectedDevice(), nullptr);
    EXPECT_EQ (rig.session->getSelectedDevice()->serialNumber, 1u);
    EXPECT_TRUE (rig.probe().selectedRow() == 1);
    EXPECT_EQ (rig.view.logLinesContaining ("port \"Virtual MIDI 3\" appeared: searching"), 1)
        << rig.view.log.joinIntoString ("\n");
    EXPECT_TRUE (rig.view.alerts.isEmpty());

    // One search for it, and none again while nothing changes; the status says nothing of it.
    const auto searches = rig.listener.searchesFinished;
    pumpMessages (2500);
    EXPECT_EQ (rig.listener.searchesFinished, searches);
    EXPECT_EQ (rig.view.statuses, statusesBefore);
}

TEST (PortFollowing, anInterfaceUnpluggedLeavesTheListTheSelectionMovingWithItsRowOrGoingWithIt)
{
    FollowingRig rig;
    ASSERT_TRUE (rig.followWithRowSelected (1));
    const auto searches = rig.listener.searchesFinished;

    // Another row goes: the Culvast is still selected, in the row it moved to, its ports open.
    rig.backend.removePortPair (0);
    ASSERT_TRUE (pumpUntil ([&] { return rig.view.rows.size() == 1; }, 5000));
    EXPECT_EQ (rig.view.rows, juce::StringArray (culvast));
    EXPECT_EQ (rig.view.selected, 0);
    EXPECT_EQ (rig.session->getSelectedRow(), 0);
    EXPECT_EQ (rig.backend.getNumOpenInputs(), 1) << "the selected interface's input, open";
    EXPECT_EQ (rig.view.logLinesContaining ("port \"Virtual MIDI 1\" is gone"), 1) << rig.view.log.joinIntoString ("\n");

    // The selected one goes: nothing is selected, and nothing was searched for either.
    rig.backend.removePortPair (1);
    ASSERT_TRUE (pumpUntil ([&] { return rig.view.rows.isEmpty(); }, 5000));
    EXPECT_EQ (rig.session->getSelectedRow(), -1);
    EXPECT_EQ (rig.session->getSelectedDevice(), nullptr);
    EXPECT_EQ (rig.listener.searchesFinished, searches);
}

TEST (PortFollowing, aChangeUnderAWaitForAReplyIsActedOnOnceTheWaitEnds)
{
    FollowingRig rig;
    ASSERT_TRUE (rig.followWithRowSelected (0));
    rig.probe().await (AwaitedReply::commandList, 0); // asked, and not answered yet
    const auto sentBefore = rig.sentGetDevice();

    rig.addInterface (6, 2, InterfaceMode::bootLoader);
    rig.backend.removePortPair (1);
    pumpMessages (2500);
    EXPECT_EQ (rig.view.rows, juce::StringArray (harlune, culvast)) << "acted on under the wait";
    EXPECT_EQ (rig.sentGetDevice(), sentBefore);

    rig.probe().await (AwaitedReply::nothing, 0);
    ASSERT_TRUE (pumpUntil ([&] { return rig.view.rows == juce::StringArray (harlune, other); }, 5000))
        << rig.view.rows.joinIntoString ("|");
    EXPECT_EQ (rig.session->getSelectedRow(), 0);
    EXPECT_EQ (rig.view.selected, 0);
}

TEST (PortFollowing, anUpdateIsNeverInterruptedAndItsSettingsAreKeptUntilTheInterfaceIsLeft)
{
    FollowingRig rig;
    rig.interfaces[0]->faults.ackDelayMs = 2.0; // an update of a few seconds
    TempFile file (FirmwareFiles::image (6, 1001));
    ASSERT_TRUE (rig.readyToUpdate (file));
    rig.presenter.toggleUpdate();
    ASSERT_TRUE (rig.session->getUpdateRun().isRunning());
    const auto sentBefore = rig.sentGetDevice();

    rig.addInterface (6, 2, InterfaceMode::bootLoader);
    rig.backend.removePortPair (1);
    pumpMessages (1500);
    ASSERT_TRUE (rig.session->getUpdateRun().isRunning()) << "the update should take longer than the watch's look";
    EXPECT_EQ (rig.view.rows, juce::StringArray (harlune, culvast));

    ASSERT_TRUE (pumpUntil ([&] { return rig.listener.updatesFinished == 1; }, 30000));
    EXPECT_EQ (rig.interfaces[0]->getUpdateFramesReceived(), 1001) << "an interface plugged in or out stopped the update";

    // The one gone goes at once; the one plugged in waits while the updated interface keeps its settings.
    ASSERT_TRUE (pumpUntil ([&] { return rig.view.rows.size() == 1; }, 5000));
    EXPECT_EQ (rig.view.rows, juce::StringArray (harlune));
    EXPECT_EQ (rig.session->getSelectedRow(), 0);
    EXPECT_TRUE (rig.session->getUpdateControls().available);
    pumpMessages (1500);
    EXPECT_EQ (rig.sentGetDevice(), sentBefore);

    // Left (nothing selected): the new port is searched.
    ASSERT_TRUE (rig.presenter.selectRow (-1));
    ASSERT_TRUE (pumpUntil ([&] { return rig.view.rows == juce::StringArray (harlune, other); }, 5000))
        << rig.view.rows.joinIntoString ("|");
}

TEST (PortFollowing, anUpdateStoppedByTheUserHoldsNothingBackAfterItsLastFrameIsAnswered)
{
    FollowingRig rig;
    rig.interfaces[0]->faults.ackDelayMs = 2.0;
    TempFile file (FirmwareFiles::image (6, 1001));
    ASSERT_TRUE (rig.readyToUpdate (file));
    rig.presenter.toggleUpdate();
    ASSERT_TRUE (pumpUntil ([&] { return rig.listener.progressIndex >= 10; }));
    rig.presenter.toggleUpdate(); // Stop Update
    ASSERT_FALSE (rig.session->getUpdateRun().isRunning());

    rig.backend.removePortPair (1);
    ASSERT_TRUE (pumpUntil ([&] { return rig.view.rows == juce::StringArray (harlune); }, 5000))
        << rig.view.rows.joinIntoString ("|");
    EXPECT_EQ (rig.session->getSelectedRow(), 0);
}
