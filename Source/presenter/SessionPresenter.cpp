#include "SessionPresenter.h"

#include "../log/MidiLogText.h"
#include "../texts/AlertTexts.h"
#include "../texts/StatusTexts.h"
#include "../texts/Texts.h"

SessionPresenter::SessionPresenter (InterfaceSession& s, MidiBackend& b, SessionView& v)
    : session (s),
      backend (b),
      view (v)
{
    session.addListener (this);
}

SessionPresenter::~SessionPresenter()
{
    session.removeListener (this);
}

void SessionPresenter::search()
{
    searchForNewPorts = false;
    selectAgain.reset();
    service.cancel(); // the user's own search: nothing of the service follows it
    showSessionStatus();
    portsUnusable = 0; // what this search cannot use is counted afresh
    session.startSearch();
    showControls(); // a Reset's wait it abandoned is over, though the controls the session holds may not have changed
}

void SessionPresenter::getSettings()
{
    searchForNewPorts = false; // the user's own doing: a search of the new ports ends as any search
    selectAgain.reset();
    showSessionStatus();
    service.requestCommandList();

    if (service.isBusy())
        showOwnStatus (Texts::statusRestarting (InterfaceSession::resetAckTimeoutMs / 1000, true));

    showControls();
}

void SessionPresenter::toggleUpdate()
{
    if (! isWaiting())
    {
        session.toggleUpdate();
        return;
    }

    // A wait the user ends: nothing of the run or of its Reset follows (a late
    // ACK is no one's, its time-out never comes); where the interface stands, a search tells.
    service.cancel();
    session.abandonRestart();
    showOwnStatus (Texts::statusWaitStopped);
    showControls();
}

bool SessionPresenter::selectRow (int row)
{
    if (session.deviceSelectionChanged (row))
        return true;

    view.showSelectedRow (session.getSelectedRow());
    return false;
}

void SessionPresenter::restart (Protocol::ResetType type)
{
    service.cancel(); // the user's own restart: nothing of the service follows it
    showSessionStatus();

    // A half-written interface may not start: the user hears so before it restarts.
    if (type == Protocol::ResetType::restartApplication && updateLeftUnfinished && session.getSelectedDevice() != nullptr
        && ! session.getUpdateRun().isRunning())
        view.showAlert (AlertTexts::unfinishedTitle, AlertTexts::unfinishedBeforeRestart);

    session.sendDeviceCommand (type);

    // Its ACK is awaited: for how long, and Stop ends the wait.
    if (session.isRestartPending())
        showOwnStatus (Texts::statusRestarting (InterfaceSession::resetAckTimeoutMs / 1000,
                                                type == Protocol::ResetType::restartBootLoader));

    showControls();
}

void SessionPresenter::showOwnStatus (const juce::String& text)
{
    ownStatusShown = true;
    view.showStatus (text);
}

void SessionPresenter::showSessionStatus()
{
    if (! ownStatusShown)
        return;

    ownStatusShown = false;
    view.showStatus (statusText (session.getStatus()));
}

void SessionPresenter::clearLog()
{
    logLines.restart();
    view.showLogCleared();
}

//==============================================================================
void SessionPresenter::deviceListChanged (const std::vector<DeviceEntry>& devices)
{
    updateLeftUnfinished = false; // of an interface no longer selected
    view.showRows (devices);
}

void SessionPresenter::searchStarted()
{
    // Whoever started it (the user, the run, a port that appeared), it sees the ports there are now.
    portWatch.takeInNow();
}

void SessionPresenter::searchFinished (const std::vector<DeviceEntry>& devices)
{
    if (std::exchange (searchForNewPorts, false))
    {
        // Not the user's: the session's status stays as it was, and so does the selection where its interface answered again.
        const auto again = std::exchange (selectAgain, std::nullopt);

        // Its own words of an empty list ("nothing answered", "search again once it is back") are out of date.
        if (! devices.empty())
            showSessionStatus();

        for (size_t row = 0; again.has_value() && row < devices.size(); ++row)
        {
            if (devices[row].id() == *again)
            {
                if (session.deviceSelectionChanged ((int) row))
                    view.showSelectedRow ((int) row);
                break;
            }
        }

        return;
    }

    // The user's search that found nothing: why, and what to check. A run's
    // search is a wait, said as such.
    if (! devices.empty() || service.isBusy())
        return;

    if (portsUnusable > 0)
        showOwnStatus (Texts::statusPortsUnusable (portsUnusable));
    else if (const auto problem = backend.whyUnavailable(); problem.isNotEmpty())
    {
        // The line has room for the fact; the log, shown whatever the tick box, for the system's reason.
        showOwnStatus (Texts::statusNoMidiSystem);
        view.showLogLine (MidiLogText::midiSystemUnavailable (problem));
    }
    else
        showOwnStatus (Texts::statusNothingAnswered);
}

void SessionPresenter::restartAcknowledged (Protocol::ResetType)
{
    // The user's own restart: the list stays empty until a search finds it again.
    if (! service.isBusy())
        showOwnStatus (Texts::statusRestarted);

    showControls(); // the wait is over
}

void SessionPresenter::updateControlsChanged (const UpdateControls& controls)
{
    view.showControls (controls, service.isBusy());
}

void SessionPresenter::progressChanged (int index, int count)
{
    // The time left from this run's own pace: counted from its first frame.
    const auto now = juce::Time::getMillisecondCounterHiRes();

    if (index <= 0 || updateStartedMs <= 0.0)
        updateStartedMs = index <= 0 ? 0.0 : now;

    lastIndex = index;
    lastCount = count;

    // An ended run's last report: its words stay as its ending made them.
    if (shownStatus != UpdateStatus::inProgress && index > 0)
    {
        view.showProgress (index, count, words);
        return;
    }

    // Called at every frame: the words are made again only when the percentage
    // moves or a quarter of a second has passed, and at the ends.
    const auto percent = count > 0 ? 100 * index / count : 0;
    const bool wordsDue = percent != wordsPercent || now - wordsMadeMs >= 250.0 || index <= 1 || index >= count;

    if (wordsDue)
    {
        wordsPercent = percent;
        wordsMadeMs = now;
        words = finishedInBootLoader() ? juce::String (Texts::progressFinishedInBootLoader)
                                       : progressText (index, count, updateStartedMs > 0.0 ? now - updateStartedMs : 0.0);
    }

    view.showProgress (index, count, words);
}

void SessionPresenter::showWords (const juce::String& text)
{
    words = text;
    view.showProgress (lastIndex, lastCount, words);
}

bool SessionPresenter::finishedInBootLoader() const
{
    // Finished, with no restart to follow: where the interface stands, and what starts its new firmware.
    const auto* run = service.getRun();
    const bool restartFollows = run != nullptr && ! run->isDone() && run->getPlan().restartApplicationAfter;
    return shownStatus == UpdateStatus::finished && ! restartFollows;
}

void SessionPresenter::statusChanged (UpdateStatus status)
{
    shownStatus = status;

    if (status != UpdateStatus::inProgress)
        updateStartedMs = 0.0; // a run started again counts its pace afresh

    // Stopped, refused or timed out after frames went: the interface holds part of an image.
    if (status == UpdateStatus::cancelled && session.getUpdateIndex() > 0)
        updateLeftUnfinished = true;
    else if (status == UpdateStatus::finished)
        updateLeftUnfinished = false;

    if (status == UpdateStatus::finished && finishedInBootLoader())
        showWords (Texts::progressFinishedInBootLoader);
    else if (status == UpdateStatus::cancelled && updateLeftUnfinished && lastCount > 0)
        showWords (Texts::progressStoppedAt (lastIndex, lastCount)); // the status stays the design's; the words say what now

    ownStatusShown = false;
    view.showStatus (statusText (status));
}

void SessionPresenter::firmwareFileChanged (const juce::String& fileName)
{
    view.showFile (fileLineText (fileName));
}

void SessionPresenter::failed (const FailureReport& failure)
{
    if (service.speaksFor (failure))
        return; // a restart's ACK that never came: looked for first, said as the run ends

    // A Reset's wait that timed out is over: the status no longer counts it.
    if (failure.awaited == AwaitedReply::resetAck && ! service.isBusy())
        showSessionStatus();

    showControls();
    const auto alert = AlertTexts::forFailure (failure);
    view.showAlert (alert.title, alert.message);
}

void SessionPresenter::moreAnsweredThanListed (int listed)
{
    view.showAlert (AlertTexts::searchErrorTitle, AlertTexts::moreAnsweredThanListed (listed));
}

void SessionPresenter::foundAgain (int row, InterfaceMode mode)
{
    view.showSelectedRow (row); // the session has selected it already: the list shows it

    if (auto* status = statusFoundAgain (mode))
        view.showStatus (status);
    else
        showSessionStatus(); // the wait is over

    showControls();
}

void SessionPresenter::searchingAgain (InterfaceMode mode, bool once, int seconds)
{
    // After a finished update the status keeps saying so while it restarts into its application.
    if (mode == InterfaceMode::bootLoader)
        showOwnStatus (Texts::statusWaitingForReturn (seconds, true, once));

    showControls();
}

void SessionPresenter::runEnded (const ServiceRun& run)
{
    showSessionStatus(); // a wait it showed is over, however it ended
    showControls();

    if (const auto alert = AlertTexts::forRun (run))
        view.showAlert (alert->title, alert->message);
}

void SessionPresenter::updateEnded (const ServiceRun& run)
{
    if (history == nullptr)
        return;

    using Outcome = UpdateRecord::Outcome;
    const auto& file = session.getFirmwareFileFacts();
    UpdateRecord record;
    record.time = juce::Time::getCurrentTime();
    record.device = run.getDevice();
    record.fileName = file.name;
    record.fileSize = file.size;
    record.fileSha256 = file.sha256;
    record.framesSent = run.getFramesSent();
    record.framesTotal = session.getFirmwareImage().size(); // the user's file: the plan holds none
    record.confirmed = run.getEnding() == ServiceRun::Ending::confirmed;

    if (run.getStartedMs() > 0.0)
        record.durationSeconds = (session.getScheduler().getMillisecondsNow() - run.getStartedMs()) / 1000.0;

    // A run that goes on after its update stopped short (the user may start it
    // again) was stopped by the user unless its session said why.
    if (run.isDone())
        record.outcome = run.getOutcome() == ServiceRun::Outcome::updated       ? Outcome::updated
                         : run.getOutcome() == ServiceRun::Outcome::interrupted ? Outcome::interrupted
                                                                                : Outcome::failed;
    else
        record.outcome = run.getFailure().has_value() ? Outcome::failed : Outcome::interrupted;

    if (run.getFailure().has_value())
        record.reason = AlertTexts::forFailure (*run.getFailure()).message;
    else if (const auto alert = run.isDone() ? AlertTexts::forRun (run) : std::nullopt)
        record.reason = alert->message;
    else if (record.outcome == Outcome::interrupted)
        record.reason = Texts::historyStoppedByUser;

    juce::String why;

    if (! history->append (record.toJsonLine(), why))
        view.showLogLine (Texts::historyNotWritten (why)); // shown whatever the tick box: it is no MIDI message
}

//==============================================================================
void SessionPresenter::messageTransferred (const juce::MidiMessage& message, bool sent)
{
    logLine (logLines.message (view.isShowingMidiMessages(), message, sent));
}

// None of these is a MIDI message, but each says why an interface may be
// missing or a step ended: under the tick box, unnumbered.
void SessionPresenter::portNotOpened (const juce::String& portName, bool isInput)
{
    ++portsUnusable;
    logLine (MidiLogLines::notice (view.isShowingMidiMessages(), MidiLogText::portNotOpened (portName, isInput)));
}

void SessionPresenter::portGone (const juce::String& portName, bool isInput)
{
    ++portsUnusable;
    logLine (MidiLogLines::notice (view.isShowingMidiMessages(), MidiLogText::portGone (portName, isInput)));
}

void SessionPresenter::messageNotSent (const juce::String& portName, const juce::String& problem)
{
    logLine (MidiLogLines::notice (view.isShowingMidiMessages(), MidiLogText::messageNotSent (portName, problem)));
}

void SessionPresenter::sysexDropped (const juce::String& portName)
{
    logLine (MidiLogLines::notice (view.isShowingMidiMessages(), MidiLogText::sysexDropped (portName)));
}

void SessionPresenter::logLine (const std::optional<juce::String>& line)
{
    if (line.has_value())
        view.showLogLine (*line);
}

//==============================================================================
bool SessionPresenter::portChangesHeld() const
{
    // An update keeps its ports to itself, and its own failure says when one went;
    // a restart, a search, any wait for a reply and a run between its steps end first.
    const auto* run = service.getRun();
    const bool runBetweenSteps = run != nullptr && ! run->isDone() && run->getStage() != ServiceRun::Stage::waitingForFile;

    return session.getUpdateRun().isRunning() || session.isRestartPending() || service.isBusy() || runBetweenSteps
           || session.getAwaitedReply() != AwaitedReply::nothing || session.isReadingFirmwareFile();
}

PortChangeTaken SessionPresenter::portsChanged (const PortListChange& change)
{
    if (portChangesHeld())
        return PortChangeTaken::nothing;

    if (change.anyGone())
        forgetGonePorts (change);

    if (! change.anyAdded())
        return PortChangeTaken::all;

    // Settings asked for and given (a file perhaps chosen): a search would take them away.
    if (session.getUpdateControls().available)
        return PortChangeTaken::goneOnly;

    juce::StringArray names; // an input and an output of one device share a name: said once

    for (auto* ports : { &change.inputsAdded, &change.outputsAdded })
        for (auto& p : *ports)
            names.addIfNotAlreadyThere (p.name);

    for (auto& name : names)
        logLine (MidiLogLines::notice (view.isShowingMidiMessages(), MidiLogText::portAppeared (name)));

    const auto* selected = session.getSelectedDevice();
    selectAgain = selected != nullptr ? std::optional<DeviceId> (selected->id()) : std::nullopt;
    searchForNewPorts = true;
    session.startSearch();
    return PortChangeTaken::all;
}

void SessionPresenter::forgetGonePorts (const PortListChange& change)
{
    juce::StringArray inputs, outputs, names;

    for (auto& p : change.inputsGone)
    {
        inputs.add (p.identifier);
        names.addIfNotAlreadyThere (p.name);
    }

    for (auto& p : change.outputsGone)
    {
        outputs.add (p.identifier);
        names.addIfNotAlreadyThere (p.name);
    }

    for (auto& name : names)
        logLine (MidiLogLines::notice (view.isShowingMidiMessages(), MidiLogText::portVanished (name)));

    if (session.forgetDevicesOnGonePorts (inputs, outputs) > 0 && session.getSelectedRow() >= 0)
        view.showSelectedRow (session.getSelectedRow());
}
