#pragma once

#include "../backends/web/WebMidiBackend.h"
#include "../backends/web/WebScheduler.h"
#include "../presenter/SessionPresenter.h"
#include "../session/InterfaceSession.h"
#include "PageHistory.h"
#include "ScreenWakeLock.h"

/** The page in the browser: the engine on Web MIDI and the page's event
    loop, in front of the page's controls (page.js), as MainComponent is in
    front of the window's. A press on the page comes here and goes to the
    session's presenter, the window's own; what it shows (SessionView) goes
    to the page's view (Module.fennickView). Everything runs on the page's
    one thread.
*/
class WebPage final : private SessionView
{
public:
    WebPage();
    ~WebPage() override;

    // The page's controls, in the window's order.
    void search() { presenter.search(); }
    void selectRow (int row) { presenter.selectRow (row); }
    void getSettings() { presenter.getSettings(); }
    void restart (Protocol::ResetType type) { presenter.restart (type); }
    void setShowMidiMessages (bool shouldShow) noexcept { showMidiMessages = shouldShow; }
    void clearLog() { presenter.clearLog(); }
    /** The file of size bytes the page read into data; over FirmwareFile::sizeLimit,
        the page reads nothing and passes no data.
    */
    void loadFirmware (const juce::String& fileName, const void* data, juce::int64 size);
    void toggleUpdate() { presenter.toggleUpdate(); }
    void setRestartFirst (bool shouldRestart) noexcept { presenter.getService().setRestartFirst (shouldRestart); }
    void setRestartWhenFinished (bool shouldRestart) noexcept { presenter.getService().setRestartWhenFinished (shouldRestart); }

    /** From the page's animation frame (page.js): the progress reported last, if not yet shown. */
    void showDueProgress();

    /** Every label, title and description the page shows, as one JSON object, for page.js to fill in. */
    static juce::String textsAsJson();

private:
    // What the presenter shows.
    void showRows (const std::vector<DeviceEntry>& devices) override;
    void showSelectedRow (int row) override;
    void showControls (const UpdateControls& controls, bool waiting) override;
    void showProgress (int index, int count, const juce::String& text) override;
    void showStatus (const juce::String& text) override;
    void showFile (const juce::String& text) override;
    void showAlert (const juce::String& title, const juce::String& message) override;
    void showLogLine (const juce::String& line) override;
    void showLogCleared() override;
    bool isShowingMidiMessages() const override { return showMidiMessages; }

    // The last progress the presenter reported, shown at the page's next animation frame.
    struct DueProgress
    {
        int index = 0, count = 0;
        juce::String text;
        bool due = false; // a frame of the screen is asked for, and has not come yet
    };

    DueProgress progress;
    WebScheduler scheduler;
    WebMidiBackend backend;
    InterfaceSession session { backend, scheduler };
    bool showMidiMessages = false;
    ScreenWakeLock wakeLock; // held by the presenter's service: outlives it
    PageHistory history { [this] (const juce::String& note) { showLogLine (note); } }; // outlives the presenter
    SessionPresenter presenter { session, backend, *this };

    WebPage (const WebPage&) = delete;
    WebPage& operator= (const WebPage&) = delete;
};
