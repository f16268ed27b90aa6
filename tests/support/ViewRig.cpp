/*
 * Drives the window's component as a user would, by button clicks and row choices, and stops and
 * fires the session's discovery timer by hand, so that the test decides when a wait ends.
 */
#include "ViewRig.h"

#include "ui/LogView.h"

ViewRig::ViewRig()
    : main (std::make_unique<MainComponent> (backend, dialogs))
{
}

ViewRig::~ViewRig()
{
    main.reset();
}

void ViewRig::toggle (const juce::String& id)
{
    auto& b = button (id);
    b.setToggleState (! b.getToggleState(), juce::dontSendNotification);
    main->buttonClicked (&b);
}

void ViewRig::searchAndList()
{
    click ("searchButton");
    // Stopped first, so that settling takes in the replies without the window closing on its own;
    // firing it then ends the search.
    probe().stopTimer (InterfaceSession::discoveryTimer);
    settle();
    probe().fireTimer (InterfaceSession::discoveryTimer);
}

void ViewRig::chooseFileForTheFirstRow (const juce::File& file)
{
    searchAndList();
    control<juce::ListBox> ("deviceListBox").selectRow (0);
    click ("getSettingsButton");
    pumpUntil ([&] { return button ("selectFileButton").isEnabled(); });
    // Queued before the click, which asks for the file.
    dialogs.choices.push_back (file);
    click ("selectFileButton");
}

juce::StringArray ViewRig::logLines()
{
    auto& log = control<LogView> ("logEditor");
    juce::StringArray lines;

    for (int i = 0; i < log.getNumLines(); ++i)
        lines.add (log.getLine (i));

    return lines;
}

void ViewRig::settleToTheEnd()
{
    settle();

    if (probe().passConfirmation())
        settle();
}
