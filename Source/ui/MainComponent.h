#pragma once

#include "../firmware/FirmwareScan.h"
#include "../midi/MidiPortSet.h"
#include "../protocol/CommandFrame.h"
#include "../protocol/DeviceEntry.h"
#include "LogView.h"
#include "UserDialogs.h"

class TavikDeviceListBox;

/** The one content component: every control and all state of the tool, and
    the meeting point of its three kinds of event: clicks (buttonClicked),
    replies (handleMessage) and time-outs (timerCallback). Everything runs on
    the message thread except handleIncomingMidiMessage.

    The operations stand with their subsystem: ui/MainComponent.cpp (controls,
    layout, painting, click and timer dispatch), protocol/Discovery.cpp and
    protocol/ReplyDispatch.cpp, firmware/FirmwareFile.cpp, firmware/UpdateEngine.cpp
    and firmware/MaintenanceCommands.cpp, and ui/MidiLog.cpp.
*/
class MainComponent final : public juce::Component,
                            public juce::MultiTimer,
                            public MidiPortCallback,
                            public juce::MessageListener,
                            public juce::Button::Listener
{
public:
    enum TimerId
    {
        discoveryTimer = 0,
        replyTimer = 1
    };

    static constexpr int discoveryWindowMs = 500;
    static constexpr int commandListTimeoutMs = 500;
    static constexpr int frameAckTimeoutMs = 1000;
    static constexpr int resetAckTimeoutMs = 20000;

    static constexpr int initialWidth = 592;
    static constexpr int initialHeight = 438;

    /** Progress bar: where it stands, its full width and colour. */
    static constexpr int progressX = 24, progressY = 386, progressHeight = 20, progressFullWidth = 544;
    static constexpr juce::uint32 progressColour = 0xff008000;

    MainComponent (MidiBackend& midiBackend, UserDialogs& userDialogs);
    ~MainComponent() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback (int timerId) override;
    void handleIncomingMidiMessage (MidiInputPort* source, const juce::MidiMessage& message) override;
    void handleMessage (const juce::Message& message) override;
    void buttonClicked (juce::Button* button) override;

    /** Back to the initial state of the update controls. */
    void refreshLabels();
    static void styleLabel (juce::Label& label);

    // Discovery and the device list
    void startSearch();
    void sendDiscoveryRequest (int outputIndex);
    void handleDiscoveryReply (const juce::MidiMessage& frame, const MidiInputPort* source);
    void addDeviceFromReply (const juce::MidiMessage& frame, int inputIndex, int outputIndex);
    void endSearch();
    void resetDeviceListBox();
    void deviceSelectionChanged (int row);
    const DeviceEntry* getSelectedDevice() const;
    /** The next requests go to this interface's product ID and serial number. */
    void addressTo (const DeviceEntry& entry);

    // Replies
    void dispatchReply (const juce::MidiMessage& frame, const MidiInputPort* source);

    // Firmware file
    void loadFirmwareFile();

    // Update engine
    void requestCommandList();
    void enableUpdateControls();
    void toggleUpdate();
    void handleUpdateAck();
    void stepUpdate();
    void resetUpdateState();
    void handleReplyTimeout();
    void startReplyTimeout (int milliseconds);
    void stopReplyTimeout();
    void transmitMessage (juce::MidiMessage message);
    void transmitFirmwareFrame();

    /** Moves on to the next frame and sends it, or finishes the update after
        the last one; true when a frame went out.
    */
    bool advanceUpdate();

    // Maintenance commands
    void sendDeviceCommand (uint8_t resetType);
    void handleResetAck (const juce::MidiMessage& frame);

    // MIDI message log
    void logMessage (const juce::MidiMessage& message, bool sent);
    void clearLog();

    /** Width of the progress bar for the current index and image. */
    int getProgressBarWidth() const;

    /** Repaints the bar's area: all that changes when updateIndex does. */
    void repaintProgressBar();

    //==============================================================================
    // The world outside: MIDI ports and modal dialogs.
    MidiBackend& backend;
    UserDialogs& dialogs;

    juce::Label selectInterfaceLabel;
    juce::Label versionLabel;
    LogView logEditor;
    juce::TextButton searchButton;
    juce::TextButton clearLogButton;
    juce::TextButton getSettingsButton;
    juce::TextButton saveSettingsButton;
    juce::ToggleButton showMidiMessagesToggle;
    MidiPortSet ports; // inputPorts and outputPorts
    std::unique_ptr<TavikDeviceListBox> deviceListBox;
    InterfaceLink interfaceLink;
    juce::OwnedArray<DeviceEntry> deviceList;
    int logLineNumber = 1;
    bool updateEnabled = false;
    bool updateRunning = false;
    bool firmwareLoaded = false;
    int updateIndex = 0;
    /** Start was clicked while a stopped run's frame was unanswered: frame 0
        goes out once that frame's ACK has come.
    */
    bool startPending = false;
    juce::TextButton restartBootButton;
    juce::TextButton restartAppButton;
    juce::ToggleButton eraseSettingsToggle;
    juce::ToggleButton enableTimeoutToggle;
    juce::ToggleButton singleStepToggle;
    juce::TextButton stepButton;
    juce::TextButton startUpdateButton;
    juce::TextButton selectFileButton;
    juce::Label fileLabel;
    juce::Label statusLabel;
    juce::GroupComponent updateGroup;
    FirmwareImage firmwareImage;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
