#pragma once

#include "../history/UpdateHistory.h"
#include "../log/MidiLogLines.h"
#include "../service/SessionService.h"
#include "../session/PortListWatch.h"
#include "SessionView.h"

/** The one presenter of a session for the window and the page: the user's
    doing, the same in both (a search or a restart of the user's own ends the
    service run first; Get Settings makes one from the tick boxes), and what
    the session and its run report, turned into the system's texts for a
    narrow SessionView: rows, selection, controls, progress, status, file,
    alert, log line. Which alert a failure gets is chosen here once (a
    restart's ACK that never came is left to the run, which looks for it
    first). Every call and report runs on the engine's thread.
*/
class SessionPresenter final : public SessionListener, private SessionService::Listener
{
public:
    /** The backend says why the MIDI system cannot be used, when a search finds nothing. */
    SessionPresenter (InterfaceSession& session, MidiBackend& backend, SessionView& view);
    ~SessionPresenter() override;

    /** From now on the list follows the computer's MIDI ports, looked at once
        a second: a port that appears is searched (one search, as Search
        would, the selected interface selected again after it), a port that
        goes takes the rows found through it along. Held back while an update
        runs, a restart or the run's search after it is under way, a search or
        any reply is awaited, or a file is read, and acted on once that ends;
        a new port is also held back while the selected interface's settings
        are in (a search would forget them and the file chosen).
    */
    void followPorts() { portWatch.start(); }

    /** "Search". */
    void search();

    /** A row chosen in the list; false when refused (an update runs): the view shows the row it runs for again. */
    bool selectRow (int row);

    /** "Get Settings". */
    void getSettings();

    /** "Restart App" / "Restart Boot". */
    void restart (Protocol::ResetType type);

    /** "Start Update" / "Stop Update"; during a restart's wait, Stop ends the wait. */
    void toggleUpdate();

    /** "Clear Log": the numbering starts again. */
    void clearLog();

    /** Shows every control as the session holds them now (a view that has just been made, or one the session kept its own for). */
    void showControls() { view.showControls (session.getUpdateControls(), isWaiting()); }

    SessionService& getService() noexcept { return service; }

    /** Where each update the user starts adds its line (the same as fennick-cli's
        --report), once it has ended; none: no history. Not owned: it outlives
        the presenter. A line that cannot be added is said in the log.
    */
    void setHistory (HistorySink* sink) noexcept { history = sink; }

    // What the session reports (public: a test reports to the view through it).
    void deviceListChanged (const std::vector<DeviceEntry>& devices) override;
    void updateControlsChanged (const UpdateControls& controls) override;
    void progressChanged (int index, int count) override;
    void statusChanged (UpdateStatus status) override;
    void firmwareFileChanged (const juce::String& fileName) override;
    void failed (const FailureReport& failure) override;
    void messageTransferred (const juce::MidiMessage& message, bool sent) override;
    void portNotOpened (const juce::String& portName, bool isInput) override;
    void portGone (const juce::String& portName, bool isInput) override;
    void messageNotSent (const juce::String& portName, const juce::String& problem) override;
    void sysexDropped (const juce::String& portName) override;
    void moreAnsweredThanListed (int listed) override;
    void searchStarted() override;
    void searchFinished (const std::vector<DeviceEntry>& devices) override;
    void restartAcknowledged (Protocol::ResetType type) override;

private:
    // What its service run reports.
    void foundAgain (int row, InterfaceMode mode) override;
    void runEnded (const ServiceRun& run) override;
    void searchingAgain (InterfaceMode mode, bool once, int seconds) override;
    void updateEnded (const ServiceRun& run) override;

    void logLine (const std::optional<juce::String>& line);

    /** A restart's ACK, or the interface's return after it, is awaited: Stop ends the wait. */
    bool isWaiting() const noexcept { return service.isBusy() || session.isRestartPending(); }

    /** Words of the presenter's own beside the bar, where it stands now. */
    void showWords (const juce::String& text);

    /** What the port watch found (the engine's thread, its timer). */
    PortChangeTaken portsChanged (const PortListChange& change);

    /** Nothing of a port change may be acted on now. */
    bool portChangesHeld() const;

    /** The rows found through gone ports go; the selection moves with its row, or goes with it. */
    void forgetGonePorts (const PortListChange& change);

    /** The update finished and no restart into its application follows: it runs its boot loader. */
    bool finishedInBootLoader() const;

    /** A status of the presenter's own (a wait, a search that found nothing), where the session's was blank. */
    void showOwnStatus (const juce::String& text);

    /** The session's status again, in place of one of the presenter's own. */
    void showSessionStatus();

    InterfaceSession& session;
    MidiBackend& backend;
    SessionView& view;
    SessionService service { session, *this };
    HistorySink* history = nullptr;
    MidiLogLines logLines;
    PortListWatch portWatch { backend, session.getScheduler(), [this] (const PortListChange& c) { return portsChanged (c); } };
    bool searchForNewPorts = false; // the search running was started by ports that appeared
    std::optional<DeviceId> selectAgain; // the interface selected before it, selected again after it
    int portsUnusable = 0; // said since the user's last Search
    bool ownStatusShown = false;
    bool updateLeftUnfinished = false;
    int lastIndex = 0, lastCount = 0; // the progress shown last
    UpdateStatus shownStatus = UpdateStatus::none;
    double updateStartedMs = 0.0;
    juce::String words; // beside the bar, as made last
    int wordsPercent = -1;
    double wordsMadeMs = 0.0; // when this run's first frame was reported, on the millisecond counter // the selected interface's last update stopped after some frames
};
