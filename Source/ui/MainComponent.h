#pragma once

#include "../backends/JuceScheduler.h"
#include "../presenter/SessionPresenter.h"
#include "../session/InterfaceSession.h"
#include "KeyboardAccess.h"
#include "LogView.h"
#include "StrandedInputWatch.h"
#include "UserDialogs.h"

class TavikDeviceListBox;

/** The one content component: every control of the window, its layout, the
    progress bar and the MIDI message log, in front of the InterfaceSession it
    holds. Clicks go to the session's presenter, list selections to the
    session; what the presenter shows (SessionView) shows up in the controls,
    as on the page. Everything runs on the message thread.

    Each control's component ID is its member name ("searchButton"), so that
    tests and tools can find it with findControl.
*/
class MainComponent final : public juce::Component,
                            public juce::Button::Listener,
                            public juce::FocusChangeListener,
                            private SessionView
{
public:
    static constexpr int initialWidth = 592;
    static constexpr int initialHeight = 438;

    /** Progress bar: where it stands at the starting size, its full width and colour. */
    static constexpr int progressX = 24, progressY = 386, progressHeight = 20, progressFullWidth = 544;
    static constexpr juce::uint32 progressColour = 0xff008000;

    MainComponent (MidiBackend& midiBackend, UserDialogs& userDialogs);
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    /** The message thread, after any change of keyboard focus: the focus ring moves. */
    void globalFocusChanged (juce::Component* focusedComponent) override;

    /** Gives the keyboard back to the control that had it last (after a dialog, or when the
        window is activated again), or to the first control, Search, if none had it yet.
    */
    void restoreKeyboardFocus();

    /** The engine behind the window. */
    InterfaceSession& getSession() noexcept { return session; }

    /** Its restarts around Get Settings and the update, as the two tick boxes ask. */
    SessionService& getService() noexcept { return presenter.getService(); }

    /** Where each update adds its line (SessionPresenter::setHistory); not owned. */
    void setHistory (HistorySink* sink) noexcept { presenter.setHistory (sink); }

    /** What the session reports to the window: its presenter. */
    SessionListener& getSessionListener() noexcept { return presenter; }

    /** The control with this component ID, at any depth; nullptr if there is none. */
    juce::Component* findControl (const juce::String& componentId);

    /** Width of the progress bar for the last reported progress. */
    int getProgressBarWidth() const;

    /** The words at the bar's right end, as shown now. */
    const juce::String& getProgressWords() const noexcept { return progressWords; }

    /** Where the bar's top edge stands now: lower in a window taller than the starting size. */
    int getProgressBarTop() const noexcept { return progressTop; }

private:
    // What the presenter shows (message thread).
    void showRows (const std::vector<DeviceEntry>& devices) override;
    void showSelectedRow (int row) override;
    void showControls (const UpdateControls& controls, bool waiting) override;
    void showProgress (int index, int count, const juce::String& text) override;
    void showStatus (const juce::String& text) override;
    void showFile (const juce::String& text) override;
    void showAlert (const juce::String& title, const juce::String& message) override;
    void showLogLine (const juce::String& line) override;
    void showLogCleared() override;
    bool isShowingMidiMessages() const override { return showMidiMessagesToggle.getToggleState(); }

    /** "Select File": the chooser, then the session reads the chosen file. */
    void loadFirmwareFile();

    void repaintProgressBar();
    void describeControlsForAccessibility();
    static void styleLabel (juce::Label& label);

    //==============================================================================
    UserDialogs& dialogs; // the modal alert and the file chooser
    MidiBackend& backend;
    JuceScheduler scheduler; // the engine on the message thread
    InterfaceSession session;

    juce::Label selectInterfaceLabel;
    juce::Label versionLabel;
    LogView logEditor;
    KeyboardAccess::TextButton searchButton;
    KeyboardAccess::TextButton clearLogButton;
    KeyboardAccess::TextButton getSettingsButton;
    KeyboardAccess::TextButton saveSettingsButton;
    KeyboardAccess::ToggleButton showMidiMessagesToggle;
    std::unique_ptr<TavikDeviceListBox> deviceListBox;
    KeyboardAccess::TextButton restartBootButton;
    KeyboardAccess::TextButton restartAppButton;
    KeyboardAccess::ToggleButton eraseSettingsToggle;
    KeyboardAccess::ToggleButton restartFirstToggle;
    KeyboardAccess::ToggleButton restartWhenFinishedToggle;
    KeyboardAccess::ToggleButton enableTimeoutToggle;
    KeyboardAccess::ToggleButton singleStepToggle;
    KeyboardAccess::TextButton stepButton;
    KeyboardAccess::TextButton startUpdateButton;
    KeyboardAccess::TextButton selectFileButton;
    juce::Label fileLabel;
    juce::Label statusLabel;
    juce::GroupComponent updateGroup;

    juce::Component::SafePointer<juce::Component> lastFocusedControl;
    StrandedInputWatch strandedInput;

    int progressIndex = 0, progressCount = 0;
    juce::String progressWords; // "45%  12 s left", at the bar's right end
    int progressTop = progressY; // follows the update group down a taller window

    // Last: made once every control is, and gone before them, so that nothing it shows reaches a control gone.
    SessionPresenter presenter { session, backend, *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
