#include "FennickApplication.h"

#include "../platform/SystemSleepGuard.h"
#include "../ui/KeyboardAccess.h"
#include "../ui/MainComponent.h"
#include "../texts/Texts.h"

#include <cstdio>

JorvaneApplication::~JorvaneApplication()
{
    repaintFallback.reset();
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
    // Without a display (an X server that cannot be reached) JUCE has no
    // screen to centre the window on; say so and end instead of crashing.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        const auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
        std::fprintf (stderr, "%s: %s \"%s\". %s\n", getWindowTitle().toRawUTF8(), Texts::noDisplay, display.toRawUTF8(),
                      Texts::noDisplayHint);
        setApplicationReturnValue (1);
        quit();
        return;
    }

    // Made on the message thread, the engine's, which holds and releases it.
    sleepGuard = SystemSleepGuard::create();
    // Where no history can be named (no home), the first update says so in the log.
    juce::String noHistory;
    history = std::make_unique<HistoryFile> (UpdateHistory::defaultPath (noHistory, getHistoryKeeper()));
    mainWindow = std::make_unique<MainWindow> (getWindowTitle(), getMidiBackend(), dialogs, sleepGuard.get(), history.get());
    repaintFallback = std::make_unique<RepaintFallback>();
}

void JorvaneApplication::shutdown()
{
    repaintFallback.reset();
    mainWindow.reset();
}

void JorvaneApplication::anotherInstanceStarted (const juce::String&) {}

void JorvaneApplication::systemRequestedQuit()
{
    quit();
}

//==============================================================================
JorvaneApplication::MainWindow::MainWindow (const juce::String& name, MidiBackend& backend, UserDialogs& userDialogs,
                                            SleepGuard* sleepGuard, HistorySink* history)
    : juce::DocumentWindow (
        name, juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    auto* content = new MainComponent (backend, userDialogs);
    content->getService().setSleepGuard (sleepGuard); // nothing said when it cannot be held
    content->setHistory (history);
    setContentOwned (content, true);
    setResizable (true, true);

    // Nothing in the layout follows the height, and the Update group has a
    // fixed width: any smaller, and a control is cut off or out of reach.
    setResizeLimits (MainComponent::initialWidth, MainComponent::initialHeight, maximumSide, maximumSide);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);

    // A held key presses a button once, not again and again (Start Update would start over each time).
    KeyboardAccess::reportRepeatsAsHeldKeys();
}

void JorvaneApplication::MainWindow::focusGained (FocusChangeType)
{
    if (auto* content = dynamic_cast<MainComponent*> (getContentComponent()))
        content->restoreKeyboardFocus();
}

// The message thread: the close button, or any close request from the window manager.
void JorvaneApplication::MainWindow::closeButtonPressed()
{
    // The MIDI traffic stops first, so that the quit is not queued behind it.
    if (auto* content = dynamic_cast<MainComponent*> (getContentComponent()))
        content->getSession().closePorts();

    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
