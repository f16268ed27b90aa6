#include "SessionPresenter.h"

#include "../log/MidiLogText.h"
#include "../texts/AlertTexts.h"
#include "../texts/StatusTexts.h"

SessionPresenter::SessionPresenter (InterfaceSession& s, SessionView& v)
    : session (s),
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
    service.cancel(); // the user's own search: nothing of the service follows it
    session.startSearch();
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
    session.sendDeviceCommand (type);
}

void SessionPresenter::clearLog()
{
    logLines.restart();
    view.showLogCleared();
}

//==============================================================================
void SessionPresenter::deviceListChanged (const std::vector<DeviceEntry>& devices)
{
    view.showRows (devices);
}

void SessionPresenter::updateControlsChanged (const UpdateControls& controls)
{
    view.showControls (controls);
}

void SessionPresenter::progressChanged (int index, int count)
{
    view.showProgress (index, count);
}

void SessionPresenter::statusChanged (UpdateStatus status)
{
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
}

void SessionPresenter::runEnded (const ServiceRun& run)
{
    if (const auto alert = AlertTexts::forRun (run))
        view.showAlert (alert->title, alert->message);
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
    logLine (MidiLogLines::notice (view.isShowingMidiMessages(), MidiLogText::portNotOpened (portName, isInput)));
}

void SessionPresenter::portGone (const juce::String& portName, bool isInput)
{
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
