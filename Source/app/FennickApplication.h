#pragma once

#include "../backends/JuceMidiBackend.h"
#include "../history/UpdateHistory.h"
#include "../service/SleepGuard.h"
#include "../ui/RepaintFallback.h"
#include "../ui/UserDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The application object: creates the one window and quits when asked. */
class JorvaneApplication : public juce::JUCEApplication
{
public:
    JorvaneApplication() = default;
    ~JorvaneApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    /** The main window; owns the MainComponent. */
    class MainWindow final : public juce::DocumentWindow
    {
    public:
        MainWindow (const juce::String& name, MidiBackend& backend, UserDialogs& dialogs, SleepGuard* sleepGuard,
                    HistorySink* history);
        void closeButtonPressed() override;

        /** The message thread, when the window itself takes the keyboard (as it does when the
            system activates it): the keyboard goes on to a control, the first one (Search) at
            the start, so that Tab, Space and Return work from the first key on.
        */
        void focusGained (FocusChangeType cause) override;

    private:
        static constexpr int maximumSide = 16384;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

protected:
    /** The MIDI ports the window works on: the platform's in Fennick. */
    virtual MidiBackend& getMidiBackend() { return juceMidiBackend; }

    /** The window's title. */
    virtual juce::String getWindowTitle() { return getApplicationName(); }

    /** Whose history of updates the window adds to. */
    virtual UpdateHistory::Keeper getHistoryKeeper() { return UpdateHistory::Keeper::fennick; }

    /** The window, once initialise has run. */
    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }

private:
    JuceMidiBackend juceMidiBackend;
    NativeUserDialogs dialogs;
    std::unique_ptr<SleepGuard> sleepGuard; // the window's service holds it while it writes an interface: outlives the window
    std::unique_ptr<HistorySink> history; // the user's history of updates: outlives the window
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<RepaintFallback> repaintFallback;
};
