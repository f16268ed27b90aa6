#include "FennickApplication.h"

#include "../ui/MainComponent.h"
#include "../ui/Texts.h"

JorvaneApplication::~JorvaneApplication()
{
    mainWindow.reset();
}

const juce::String JorvaneApplication::getApplicationName()
{
    return Texts::applicationName;
}
const juce::String JorvaneApplication::getApplicationVersion()
{
    return Texts::applicationVersion;
}
bool JorvaneApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void JorvaneApplication::initialise (const juce::String&)
{
    mainWindow = std::make_unique<MainWindow> (getWindowTitle(), getMidiBackend(), dialogs);
}

void JorvaneApplication::shutdown()
{
    mainWindow.reset();
}

void JorvaneApplication::anotherInstanceStarted (const juce::String&) {}

void JorvaneApplication::systemRequestedQuit()
{
    quit();
}

//==============================================================================
JorvaneApplication::MainWindow::MainWindow (const juce::String& name, MidiBackend& backend, UserDialogs& userDialogs)
    : juce::DocumentWindow (
        name, juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent (backend, userDialogs), true);
    setResizable (true, true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

// The message thread: the close button, or any close request from the window manager.
void JorvaneApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
