#include "MainComponent.h"

#include "TavikDeviceListBox.h"
#include "Texts.h"

MainComponent::MainComponent (MidiBackend& midiBackend, UserDialogs& userDialogs)
    : backend (midiBackend),
      dialogs (userDialogs),
      ports (midiBackend, *this),
      deviceListBox (std::make_unique<TavikDeviceListBox> (*this))
{
    // Creates the listener's shared weak reference here, on the message thread,
    // so that posting from the MIDI input thread only ever reads it.
    juce::WeakReference<juce::MessageListener> { this };

    setSize (initialWidth, initialHeight);

    selectInterfaceLabel.setText (Texts::selectInterface, juce::dontSendNotification);
    versionLabel.setText (Texts::version, juce::dontSendNotification);

    for (auto* label : { &selectInterfaceLabel, &versionLabel })
    {
        styleLabel (*label);
        addAndMakeVisible (*label);
    }

    versionLabel.setFont (juce::Font (12.0f, juce::Font::plain));

    const std::pair<juce::TextButton*, const char*> topButtons[] = { { &searchButton, Texts::search },
                                                                     { &clearLogButton, Texts::clearLog },
                                                                     { &getSettingsButton, Texts::getSettings },
                                                                     { &saveSettingsButton, Texts::saveSettings } };

    for (auto& [button, text] : topButtons)
    {
        addAndMakeVisible (*button);
        button->setButtonText (text);
        button->addListener (this);
    }

    addAndMakeVisible (showMidiMessagesToggle);
    showMidiMessagesToggle.setButtonText (Texts::showMidiMessages);

    addAndMakeVisible (logEditor);
    logEditor.setFont (juce::Font (12.0f, juce::Font::plain));
    logEditor.onCopyShortened = [this] (int copiedLines, int selectedLines)
    { dialogs.showWarning (Texts::copyErrorTitle, Texts::copyShortenedMessage (copiedLines, selectedLines)); };

    addAndMakeVisible (*deviceListBox);

    logLineNumber = 1;
    updateRunning = false;
    firmwareLoaded = false;

    const std::pair<juce::Button*, const char*> restartControls[] = { { &restartBootButton, Texts::restartBoot },
                                                                      { &restartAppButton, Texts::restartApp },
                                                                      { &eraseSettingsToggle, Texts::eraseSettings } };

    for (auto& [button, text] : restartControls)
    {
        addAndMakeVisible (*button);
        button->setButtonText (text);
        button->addListener (this);
    }

    addAndMakeVisible (updateGroup);
    updateGroup.setText (Texts::update);

    const std::pair<juce::Button*, const char*> groupButtons[] = { { &selectFileButton, Texts::selectFile },
                                                                   { &singleStepToggle, Texts::singleStep },
                                                                   { &enableTimeoutToggle, Texts::enableTimeout },
                                                                   { &stepButton, Texts::step },
                                                                   { &startUpdateButton, Texts::startUpdate } };

    for (auto& [button, text] : groupButtons)
    {
        updateGroup.addAndMakeVisible (*button);
        button->setButtonText (text);
        button->addListener (this);
    }

    for (auto& [label, text] : { std::pair (&fileLabel, Texts::fileEmpty), std::pair (&statusLabel, Texts::statusEmpty) })
    {
        updateGroup.addAndMakeVisible (*label);
        label->setText (text, juce::dontSendNotification);
        styleLabel (*label);
    }

    refreshLabels();
}

MainComponent::~MainComponent()
{
    for (auto* button : { &clearLogButton, &searchButton, &getSettingsButton, &saveSettingsButton })
        button->removeListener (this);

    stopTimer (discoveryTimer);
    stopTimer (replyTimer);

    // Closing the inputs waits for any delivery in progress, so no input
    // callback can reach the component once this returns.
    ports.clear();

    deviceListBox.reset();
    firmwareImage.clear();
}

//==============================================================================
void MainComponent::styleLabel (juce::Label& label)
{
    label.setFont (juce::Font (15.0f, juce::Font::plain));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setEditable (false, false, false);
    label.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
}

void MainComponent::resized()
{
    const auto w = getWidth();

    selectInterfaceLabel.setBounds (10, 10, w / 2 - 20, 24);
    deviceListBox->setBounds (10, 46, 260, 132);
    searchButton.setBounds (120, 10, 100, 24);
    getSettingsButton.setBounds (10, 188, 100, 24);
    saveSettingsButton.setBounds (118, 188, 100, 24);
    versionLabel.setBounds (w - 34, 10, 36, 24);
    showMidiMessagesToggle.setBounds (278, 10, 160, 24);
    clearLogButton.setBounds (446, 10, 100, 24);
    logEditor.setBounds (278, 46, juce::jmax (0, w - 288), 132);
    restartBootButton.setBounds (118, 188, 100, 24);
    restartAppButton.setBounds (226, 188, 100, 24);
    eraseSettingsToggle.setBounds (446, 188, 120, 24);
    updateGroup.setBounds (10, 218, 572, 206);

    selectFileButton.setBounds (10, 18, 120, 24);
    fileLabel.setBounds (10, 48, 552, 24);
    singleStepToggle.setBounds (10, 78, 120, 24);
    stepButton.setBounds (138, 78, 80, 24);
    startUpdateButton.setBounds (10, 108, 120, 24);
    enableTimeoutToggle.setBounds (138, 108, 120, 24);
    statusLabel.setBounds (10, 138, 200, 24);
}

int MainComponent::getProgressBarWidth() const
{
    const auto frames = firmwareImage.size();
    const auto fraction = frames > 0 ? (double) updateIndex / (double) frames : 0.0;
    return (int) (fraction * progressFullWidth);
}

void MainComponent::repaintProgressBar()
{
    repaint (progressX, progressY, progressFullWidth, progressHeight);
}

void MainComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (progressColour));
    g.fillRect (progressX, progressY, getProgressBarWidth(), progressHeight);
}

void MainComponent::refreshLabels()
{
    saveSettingsButton.setVisible (false);

    updateEnabled = false;
    updateIndex = 0;
    repaint();

    singleStepToggle.setToggleState (false, juce::dontSendNotification);
    enableTimeoutToggle.setToggleState (false, juce::dontSendNotification);

    fileLabel.setText (Texts::fileEmpty, juce::dontSendNotification);
    statusLabel.setText (Texts::statusEmpty, juce::dontSendNotification);

    eraseSettingsToggle.setVisible (false);

    startUpdateButton.setEnabled (false);
    selectFileButton.setEnabled (false);

    singleStepToggle.setVisible (false);
    stepButton.setVisible (false);
    enableTimeoutToggle.setVisible (false);
}

//==============================================================================
void MainComponent::buttonClicked (juce::Button* button)
{
    if (button == &clearLogButton)
        clearLog();
    else if (button == &searchButton)
        startSearch();
    else if (button == &getSettingsButton)
        requestCommandList();
    else if (button == &startUpdateButton)
        toggleUpdate();
    else if (button == &selectFileButton)
        loadFirmwareFile();
    else if (button == &stepButton)
        stepUpdate();
    else if (button == &restartBootButton)
        sendDeviceCommand (Protocol::restartBootLoader);
    else if (button == &restartAppButton)
        sendDeviceCommand (Protocol::restartApplication);
}

void MainComponent::timerCallback (int timerId)
{
    if (timerId == discoveryTimer)
    {
        stopTimer (discoveryTimer);
        endSearch();
    }
    else if (timerId == replyTimer)
    {
        handleReplyTimeout();
    }
}
