#pragma once

#include "../backends/JuceScheduler.h"
#include "../log/MidiLogLines.h"
#include "../session/AttendedService.h"
#include "../session/InterfaceSession.h"
#include "KeyboardAccess.h"
#include "LogView.h"
#include "StrandedInputWatch.h"
#include "UserDialogs.h"

class TavikDeviceListBox;

/** The one content component: every control of the window, its layout, the
    progress bar and the MIDI message log, in front of the InterfaceSession it
    holds. Clicks and list selections go to the session; what the session
    reports shows up in the controls. Everything runs on the message thread.

    Each control's component ID is its member name ("searchButton"), so that
    tests and tools can find it with findControl.
*/
class MainComponent final : public juce::Component,
                            public juce::Button::Listener,
                            public juce::FocusChangeListener,
                            public SessionListener,
                            private AttendedService::Listener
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
    AttendedService& getService() noexcept { return service; }

    /** The control with this component ID, at any depth; nullptr if there is none. */
    juce::Component* findControl (const juce::String& componentId);

    /** Width of the progress bar for the last reported progress. */
    int getProgressBarWidth() const;

    /** Where the bar's top edge stands now: lower in a window taller than the starting size. */
    int getProgressBarTop() const noexcept { return progressTop; }

private:
    // What the session reports (message thread).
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

    // What the service steps report (message thread).
    void foundAgain (int row, InterfaceMode mode) override;
    void notFoundAgain (const FailureReport& failure) override;

    /** "Select File": the chooser, then the session reads the chosen file. */
    void loadFirmwareFile();

    // MIDI message log (ui/MidiLog.cpp)
    void logMessage (const juce::MidiMessage& message, bool sent);
    void appendLogLine (const std::optional<juce::String>& line);
    void clearLog();

    void repaintProgressBar();
    void describeControlsForAccessibility();
    static void styleLabel (juce::Label& label);

    //==============================================================================
    UserDialogs& dialogs; // the modal alert and the file chooser
    JuceScheduler scheduler; // the engine on the message thread
    InterfaceSession session;
    AttendedService service { session, *this };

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

    MidiLogLines logLines;
    int progressIndex = 0, progressCount = 0;
    int progressTop = progressY; // follows the update group down a taller window

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
