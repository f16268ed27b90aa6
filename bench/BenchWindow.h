#pragma once

#include "ui/MainComponent.h"

/** Dialogs that show nothing: a benchmark has no one to click "Shucks". */
struct SilentDialogs final : UserDialogs
{
    void showWarning (const juce::String& title, const juce::String&) override { lastAlert = title; }
    std::optional<juce::File> chooseFileToOpen (const juce::String&, const juce::File&, const juce::String&) override
    {
        return file;
    }

    juce::String lastAlert;
    std::optional<juce::File> file;
};

/** The main component in a real window on the screen (Xvfb here), at its normal size. */
struct BenchWindow
{
    BenchWindow (MidiBackend& backend, UserDialogs& dialogs)
        : window ("Fennick benchmark", juce::Colours::darkgrey, juce::DocumentWindow::allButtons)
    {
        main = new MainComponent (backend, dialogs);
        window.setUsingNativeTitleBar (true);
        window.setContentOwned (main, true);
        window.centreWithSize (window.getWidth(), window.getHeight());
        window.setVisible (true);
    }

    /** Paints whatever is waiting to be painted, now. */
    void paintNow()
    {
        if (auto* peer = window.getPeer())
            peer->performAnyPendingRepaintsNow();
    }

    /** One of the window's controls, by its component ID. */
    template <typename ControlType>
    ControlType& control (const juce::String& id)
    {
        auto* found = dynamic_cast<ControlType*> (main->findControl (id));
        jassert (found != nullptr);
        return *found;
    }

    juce::DocumentWindow window;
    MainComponent* main;
};
