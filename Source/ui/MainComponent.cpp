/*
 * Creates the window's controls, places them, and passes what the user does with them to the
 * presenter, the session or its service. State travels the other way through the show functions,
 * which write what they are handed into the widgets and decide nothing about the update itself.
 * The progress bar is no component: showProgress stores its numbers and words, resized stores its
 * top edge, and paint draws it from those fields. Component IDs set in the constructor tie the
 * controls to the shared text table and to findControl. Focus changes are recorded from the whole
 * desktop, so that the keyboard focus can later be put back where it was.
 */
#include "MainComponent.h"

#include "../texts/AlertTexts.h"
#include "../texts/ControlTexts.h"
#include "../texts/StatusTexts.h"
#include "../texts/Texts.h"
#include "KeyboardAccess.h"
#include "TavikDeviceListBox.h"

// The list box is built on the session, so the session has to exist first. Members are initialised
// in the order the class declares them, whatever the order written here.
MainComponent::MainComponent (MidiBackend& midiBackend, UserDialogs& userDialogs)
    : dialogs (userDialogs),
      backend (midiBackend),
      session (midiBackend, scheduler),
      deviceListBox (std::make_unique<TavikDeviceListBox> (session))
{
    // The size change calls resized() at once, and that dereferences deviceListBox. This is why
    // the list box is made in the initialiser list and not further down in this body.
    setSize (initialWidth, initialHeight);

    selectInterfaceLabel.setText (Texts::selectInterface, juce::dontSendNotification);
    versionLabel.setText (Texts::version, juce::dontSendNotification);

    for (auto* label : { &selectInterfaceLabel, &versionLabel })
    {
        styleLabel (*label);
        addAndMakeVisible (*label);
    }

    // Has to follow the loop, since styleLabel gives both labels the 15 point font and would
    // overwrite this smaller one.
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
    // The log calls this when the clipboard took fewer lines than were selected. Capturing this is
    // sound because the log is a member and goes with the window.
    logEditor.onCopyShortened = [this] (int copiedLines, int selectedLines)
    { dialogs.showWarning (Texts::copyErrorTitle, Texts::copyShortenedMessage (copiedLines, selectedLines)); };

    addAndMakeVisible (*deviceListBox);

    // Text buttons and toggles share this table, so it holds pointers to their common base class,
    // juce::Button.
    const std::pair<juce::Button*, const char*> restartControls[] = { { &restartBootButton, Texts::restartBoot },
                                                                      { &restartAppButton, Texts::restartApp },
                                                                      { &eraseSettingsToggle, Texts::eraseSettings },
                                                                      { &restartFirstToggle, Texts::restartFirst } };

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
                                                                   { &restartWhenFinishedToggle, Texts::restartWhenFinished },
                                                                   { &stepButton, Texts::step },
                                                                   { &startUpdateButton, Texts::startUpdate } };

    // These become children of updateGroup, not of the window. Their bounds are therefore relative
    // to the group, and looking them up by ID has to go down a level.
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

    // Controls without a function, and the update options the window does not offer.
    for (auto* hidden :
         { (juce::Component*) &saveSettingsButton, (juce::Component*) &eraseSettingsToggle, (juce::Component*) &singleStepToggle,
           (juce::Component*) &stepButton, (juce::Component*) &enableTimeoutToggle })
        hidden->setVisible (false);

    // The IDs must match those in sharedControls letter for letter. An ID that differs gives no
    // error: its control just goes without a description for screen readers.
    const std::pair<juce::Component*, const char*> ids[] = {
        { &selectInterfaceLabel, "selectInterfaceLabel" },
        { &versionLabel, "versionLabel" },
        { &logEditor, "logEditor" },
        { &searchButton, "searchButton" },
        { &clearLogButton, "clearLogButton" },
        { &getSettingsButton, "getSettingsButton" },
        { &saveSettingsButton, "saveSettingsButton" },
        { &showMidiMessagesToggle, "showMidiMessagesToggle" },
        { deviceListBox.get(), "deviceListBox" },
        { &restartBootButton, "restartBootButton" },
        { &restartAppButton, "restartAppButton" },
        { &eraseSettingsToggle, "eraseSettingsToggle" },
        { &restartFirstToggle, "restartFirstToggle" },
        { &restartWhenFinishedToggle, "restartWhenFinishedToggle" },
        { &enableTimeoutToggle, "enableTimeoutToggle" },
        { &singleStepToggle, "singleStepToggle" },
        { &stepButton, "stepButton" },
        { &startUpdateButton, "startUpdateButton" },
        { &selectFileButton, "selectFileButton" },
        { &fileLabel, "fileLabel" },
        { &statusLabel, "statusLabel" },
        { &updateGroup, "updateGroup" },
    };

    for (auto& [component, id] : ids)
        component->setComponentID (id);

    describeControlsForAccessibility();

    presenter.showControls();
    presenter.followPorts(); // the list follows interfaces plugged in and out
    // The desktop reports focus changes in every window of the program, so globalFocusChanged has
    // to sort out its own. The destructor must undo this registration.
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

MainComponent::~MainComponent()
{
    // The desktop outlives this window and keeps a plain pointer to it. Left registered, it would
    // call a destroyed object at the next focus change.
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    for (auto* button : { &clearLogButton, &searchButton, &getSettingsButton, &saveSettingsButton })
        button->removeListener (this);

    // Destroys the list box while the session it reads is still there; members are destroyed only
    // after this body has run.
    deviceListBox.reset();
}

// Returns the first match of a depth-first search, or null. A child is compared before its own
// children, and its whole subtree is searched before its next sibling. "fileLabel", for example,
// is found only by descending into updateGroup. The window's own ID is not compared.
juce::Component* MainComponent::findControl (const juce::String& componentId)
{
    // A std::function and not a plain lambda, because the search calls itself by name for each
    // level.
    std::function<juce::Component*(juce::Component&)> search = [&] (juce::Component& parent) -> juce::Component*
    {
        for (auto* child : parent.getChildren())
        {
            if (child->getComponentID() == componentId)
                return child;

            if (auto* found = search (*child))
                return found;
        }

        return nullptr;
    };

    return search (*this);
}

// Entries with an empty description, such as versionLabel, are passed over and leave their
// component as it is. So are IDs that findControl does not find.
void MainComponent::describeControlsForAccessibility()
{
    // Buttons and labels are titled by their own text; these two have none.
    deviceListBox->setTitle (Texts::selectInterface);
    logEditor.setTitle (Texts::logTitle);

    // By component ID, which the constructor has set before this.
    for (auto& control : sharedControls)
        if (*control.description != 0)
            if (auto* component = findControl (control.componentId))
                component->setDescription (control.description);
}

//==============================================================================
void MainComponent::styleLabel (juce::Label& label)
{
    label.setFont (juce::Font (15.0f, juce::Font::plain));
    label.setJustificationType (juce::Justification::centredLeft);
    // With all three false, neither a click nor a double click opens an editor in the label.
    label.setEditable (false, false, false);
    label.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
}

// Places every control, the hidden ones too. Some hidden controls share their place with visible
// ones: saveSettingsButton lies exactly where restartBootButton does, and singleStepToggle starts
// where restartWhenFinishedToggle does. Making one visible again means moving it first.
void MainComponent::resized()
{
    const auto w = getWidth();

    // Height beyond the starting size goes to the log and the list beside
    // it; what stands below them moves down by as much, so that nothing
    // overlaps and the lower part of a tall window is not left empty.
    const auto extra = juce::jmax (0, getHeight() - initialHeight);

    selectInterfaceLabel.setBounds (10, 10, w / 2 - 20, 24);
    // A window 40 pixels taller than at the start makes the list 172 high instead of 132, and
    // moves the row of buttons below from 188 to 228 and the group from 218 to 258. In a window
    // lower than at the start extra is 0, so nothing moves up.
    deviceListBox->setBounds (10, 46, 260, 132 + extra);
    searchButton.setBounds (120, 10, 100, 24);
    getSettingsButton.setBounds (10, 188 + extra, 100, 24);
    saveSettingsButton.setBounds (118, 188 + extra, 100, 24);
    versionLabel.setBounds (w - 34, 10, 36, 24);
    showMidiMessagesToggle.setBounds (278, 10, 160, 24);
    clearLogButton.setBounds (446, 10, 100, 24);
    // The lower limit keeps the width from going negative in a window narrower than 288 pixels.
    logEditor.setBounds (278, 46, juce::jmax (0, w - 288), 132 + extra);
    restartBootButton.setBounds (118, 188 + extra, 100, 24);
    restartAppButton.setBounds (226, 188 + extra, 100, 24);
    eraseSettingsToggle.setBounds (446, 188 + extra, 120, 24);
    restartFirstToggle.setBounds (334, 188 + extra, 250, 24);
    updateGroup.setBounds (10, 218 + extra, 572, 206);
    // Kept for paint and the repaint calls, so that the painted bar moves down with the group.
    progressTop = progressY + extra;

    // From here on the coordinates are relative to updateGroup, which has already moved by extra;
    // adding it again would shift these controls twice.
    selectFileButton.setBounds (10, 18, 120, 24);
    fileLabel.setBounds (10, 48, 552, 24);
    singleStepToggle.setBounds (10, 78, 120, 24);
    stepButton.setBounds (138, 78, 80, 24);
    startUpdateButton.setBounds (10, 108, 120, 24);
    enableTimeoutToggle.setBounds (138, 108, 120, 24);
    restartWhenFinishedToggle.setBounds (10, 78, 360, 24);
    statusLabel.setBounds (10, 138, 552, 24);
}

int MainComponent::getProgressBarWidth() const
{
    // A finished update's index may exceed a smaller image loaded after it:
    // the bar stops at its full width.
    const auto fraction = progressCount > 0 ? juce::jlimit (0.0, 1.0, (double) progressIndex / (double) progressCount) : 0.0;
    // Index 50 of 200 fills a quarter of the full width, and index 300 of 200 fills it all. A
    // count of 0 gives width 0 without a division. The casts to double matter: whole-number
    // division would give 0 until the last frame.
    return (int) (fraction * progressFullWidth);
}

void MainComponent::repaintProgressBar()
{
    // Covers the full width and not just the filled part, so that a bar that has become shorter is
    // erased as well.
    repaint (progressX, progressTop, progressFullWidth, progressHeight);
}

void MainComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (progressColour));
    g.fillRect (progressX, progressTop, getProgressBarWidth(), progressHeight);

    // At the bar's right end, where the fill comes last.
    if (progressWords.isNotEmpty())
    {
        // Needed because the bar's fill colour is still set on the graphics context.
        g.setColour (findColour (juce::Label::textColourId));
        g.setFont (juce::Font (13.0f, juce::Font::plain));
        // The false turns off the ellipsis for words that are too long. The 4 pixels taken off the
        // width keep the text clear of the bar's right end.
        g.drawText (progressWords, progressX, progressTop, progressFullWidth - 4, progressHeight, juce::Justification::centredRight, false);
    }
}

void MainComponent::paintOverChildren (juce::Graphics& g)
{
    KeyboardAccess::drawFocusRing (g, *this);
}

// Remembers a control only if it lies inside this window, at any depth. When the focus goes to
// another window or to nothing, the last control stays remembered, which is what
// restoreKeyboardFocus relies on.
void MainComponent::globalFocusChanged (juce::Component* focusedComponent)
{
    if (focusedComponent != nullptr && isParentOf (focusedComponent))
        lastFocusedControl = focusedComponent;

    // Repaints everything, since the ring has to go from the old control as well as appear on the
    // new one, also when the focus leaves the window.
    repaint();
}

void MainComponent::restoreKeyboardFocus()
{
    // A control can have been hidden or disabled since it had the focus, as Select File is while a
    // restart is awaited, and could then not take it back.
    if (lastFocusedControl != nullptr && lastFocusedControl->isShowing() && lastFocusedControl->isEnabled())
        lastFocusedControl->grabKeyboardFocus();
    else
        grabKeyboardFocus(); // JUCE passes it on to the first control in Tab order
}

//==============================================================================
void MainComponent::buttonClicked (juce::Button* button)
{
    // Buttons are told apart by address, so a changed button text, as on Start Update, makes no
    // difference. JUCE flips a toggle before it calls this, so getToggleState gives the new state.
    if (button == &clearLogButton)
        presenter.clearLog();
    else if (button == &searchButton)
        presenter.search();
    else if (button == &getSettingsButton)
        presenter.getSettings();
    else if (button == &startUpdateButton)
        presenter.toggleUpdate();
    else if (button == &selectFileButton)
        loadFirmwareFile();
    else if (button == &stepButton)
        session.stepUpdate();
    else if (button == &restartBootButton || button == &restartAppButton)
    {
        presenter.restart (button == &restartBootButton ? Protocol::ResetType::restartBootLoader
                                                        : Protocol::ResetType::restartApplication);
    }
    else if (button == &restartFirstToggle)
        getService().setRestartFirst (restartFirstToggle.getToggleState());
    else if (button == &restartWhenFinishedToggle)
        getService().setRestartWhenFinished (restartWhenFinishedToggle.getToggleState());
    else if (button == &singleStepToggle || button == &enableTimeoutToggle)
    {
        // A click on either toggle passes on the state of both; the one not clicked is sent as it
        // stands.
        session.setSingleStep (singleStepToggle.getToggleState());
        session.setReplyTimeoutEnabled (enableTimeoutToggle.getToggleState());
        presenter.showControls(); // in case the session kept its own
    }
}

void MainComponent::loadFirmwareFile()
{
    // Asked before the dialog opens, so that the user is not made to choose a file that could not
    // be taken.
    if (! session.canChooseFirmwareFile())
        return;

    const auto initialFile =
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (Texts::defaultFirmwareFile);
    const auto chosen = dialogs.chooseFileToOpen (Texts::chooserTitle, initialFile, Texts::firmwareFilter);

    // No value means that no file was chosen; the session is then not called and keeps what it
    // had.
    if (chosen.has_value())
        session.loadFirmwareFile (*chosen);
}

//==============================================================================
void MainComponent::showRows (const std::vector<DeviceEntry>&)
{
    // The list box reads the session's list; its selection goes, and the
    // session, which has forgotten its row already, keeps the ports open.
    deviceListBox->deselectAllRows();
    // Comes after the deselection: a selection that stayed would hold on to its row number, and
    // that row may now show another interface.
    deviceListBox->updateContent();
}

void MainComponent::showSelectedRow (int row)
{
    deviceListBox->selectRow (row);
}

// While waiting, the start button is enabled even if controls.available is false, and reads Stop
// Update, so that the wait can be ended; choosing a file is blocked meanwhile. The list is locked
// by a running update only, not by waiting.
void MainComponent::showControls (const UpdateControls& controls, bool waiting)
{
    deviceListBox->setLocked (controls.running);
    startUpdateButton.setEnabled (controls.available || waiting);
    selectFileButton.setEnabled (controls.available && ! waiting);
    startUpdateButton.setButtonText (controls.running || waiting ? Texts::stopUpdate : Texts::startUpdate);
    // Without a notification, because one would arrive in buttonClicked as if the user had clicked
    // and would set the session's options from here.
    singleStepToggle.setToggleState (controls.singleStep, juce::dontSendNotification);
    singleStepToggle.setEnabled (controls.singleStepChangeable);
    enableTimeoutToggle.setToggleState (controls.replyTimeout, juce::dontSendNotification);
}

// Only stores the values and marks the area for repainting. The drawing comes later in paint, so
// several quick calls may appear as one, with the last values.
void MainComponent::showProgress (int index, int count, const juce::String& text)
{
    progressIndex = index;
    progressCount = count;

    if (text != progressWords)
    {
        progressWords = text;
        repaint (progressX, progressTop, progressFullWidth, progressHeight);
    }

    repaintProgressBar();
}

void MainComponent::showStatus (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
}

void MainComponent::showFile (const juce::String& text)
{
    fileLabel.setText (text, juce::dontSendNotification);
}

void MainComponent::showAlert (const juce::String& title, const juce::String& message)
{
    dialogs.showWarning (title, message);
}
