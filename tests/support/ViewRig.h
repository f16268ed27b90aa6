#pragma once

#include "EmulatedBench.h"
#include "RecordingDialogs.h"
#include "SessionProbe.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

/** The window's MainComponent on virtual ports, with emulated interfaces and
    recorded dialogs. Its controls are found by their component IDs.
*/
class ViewRig : public EmulatedBench
{
public:
    ViewRig();
    ~ViewRig();

    /** The control with this component ID, anywhere in the component; the test stops without it. */
    template <typename ControlType>
    ControlType& control (const juce::String& id)
    {
        auto* found = dynamic_cast<ControlType*> (main->findControl (id));

        if (found == nullptr)
            throw std::runtime_error ("no control " + id.toStdString());

        return *found;
    }

    juce::Button& button (const juce::String& id) { return control<juce::Button> (id); }
    juce::Label& label (const juce::String& id) { return control<juce::Label> (id); }

    /** A click on the button, as the window dispatches it. */
    void click (const juce::String& id) { main->buttonClicked (&button (id)); }

    /** A click on a toggle: its state flips, then the window hears of it. */
    void toggle (const juce::String& id);

    /** Search, the replies and the end of the discovery window. */
    void searchAndList();

    /** Search, the first row chosen, Get Settings answered and this file
        chosen in Select File: Start Update is next.
    */
    void chooseFileForTheFirstRow (const juce::File& file);

    /** The lines of the log. */
    juce::StringArray logLines();

    SessionProbe probe() { return SessionProbe (main->getSession()); }

    /** Settles; an update that got its last ACK or a refusal then confirms,
        its window passing with nothing more heard.
    */
    void settleToTheEnd();

    RecordingDialogs dialogs;
    std::unique_ptr<MainComponent> main;
};
