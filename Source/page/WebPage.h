#pragma once

#include "../backends/web/WebMidiBackend.h"
#include "../log/MidiLogLines.h"
#include "../backends/web/WebScheduler.h"
#include "../session/AttendedService.h"
#include "../session/InterfaceSession.h"

/** The page in the browser: the engine on Web MIDI and the page's event
    loop, in front of the page's controls (page.js), as MainComponent is in
    front of the window's. A press on the page comes here and goes to the
    session or the service; what they report goes to the page's view
    (Module.fennickView) with the window's own texts. Everything runs on the
    page's one thread.
*/
class WebPage final : public SessionListener, private AttendedService::Listener
{
public:
    WebPage();
    ~WebPage() override;

    // The page's controls, in the window's order.
    void search() { session.startSearch(); }
    void selectRow (int row);
    void getSettings() { service.requestCommandList(); }
    void restart (Protocol::ResetType type);
    void setShowMidiMessages (bool shouldShow) noexcept { showMidiMessages = shouldShow; }
    void clearLog();
    /** The file of size bytes the page read into data; over FirmwareFile::sizeLimit,
        the page reads nothing and passes no data.
    */
    void loadFirmware (const juce::String& fileName, const void* data, juce::int64 size);
    void toggleUpdate() { session.toggleUpdate(); }
    void setRestartFirst (bool shouldRestart) noexcept { service.setRestartFirst (shouldRestart); }
    void setRestartWhenFinished (bool shouldRestart) noexcept { service.setRestartWhenFinished (shouldRestart); }

    /** Every label, title and description the page shows, as one JSON object, for page.js to fill in. */
    static juce::String textsAsJson();

private:
    // What the session reports.
    void deviceListChanged (const std::vector<DeviceEntry>& devices) override;
    void updateControlsChanged (const UpdateControls& controls) override;
    void progressChanged (int index, int count) override;
    void statusChanged (UpdateStatus status) override;
    void firmwareFileChanged (const juce::String& fileName) override;
    void failed (const FailureReport& failure) override;
    void messageTransferred (const juce::MidiMessage& message, bool sent) override;
    void portNotOpened (const juce::String& portName, bool isInput) override;
    void messageNotSent (const juce::String& portName, const juce::String& problem) override;
    void sysexDropped (const juce::String& portName) override;
    void moreAnsweredThanListed (int listed) override;

    // What the service steps report.
    void foundAgain (int row, InterfaceMode mode) override;
    void notFoundAgain (const FailureReport& failure) override;

    void showAlert (const FailureReport& failure);
    void appendLogLine (const std::optional<juce::String>& line);

    WebScheduler scheduler;
    WebMidiBackend backend;
    InterfaceSession session { backend, scheduler };
    AttendedService service { session, *this };
    bool showMidiMessages = false;
    MidiLogLines logLines;

    WebPage (const WebPage&) = delete;
    WebPage& operator= (const WebPage&) = delete;
};
