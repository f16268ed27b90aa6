#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** The modal dialogs the tool shows: its warning alert and the file chooser.
    Tests replace them to record alerts and to pick or cancel a file.
*/
class UserDialogs
{
public:
    virtual ~UserDialogs() = default;

    /** A modal warning box with one button, "Shucks"; returns when it is closed. */
    virtual void showWarning (const juce::String& title, const juce::String& message) = 0;

    /** A modal chooser for one existing file; nothing when the user cancels. */
    virtual std::optional<juce::File> chooseFileToOpen (const juce::String& title, const juce::File& initialFile,
                                                        const juce::String& filter) = 0;
};

/** The real thing: JUCE's alert window and the native file chooser. */
class NativeUserDialogs final : public UserDialogs
{
public:
    void showWarning (const juce::String& title, const juce::String& message) override;
    std::optional<juce::File> chooseFileToOpen (const juce::String& title, const juce::File& initialFile,
                                                const juce::String& filter) override;
};
