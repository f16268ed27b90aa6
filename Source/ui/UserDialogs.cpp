#include "UserDialogs.h"

#include "Texts.h"

void NativeUserDialogs::showWarning (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBox (juce::AlertWindow::WarningIcon, title, message, Texts::alertButton);
}

std::optional<juce::File> NativeUserDialogs::chooseFileToOpen (const juce::String& title, const juce::File& initialFile,
                                                               const juce::String& filter)
{
    juce::FileChooser chooser (title, initialFile, filter, true);

    if (! chooser.browseForFileToOpen())
        return std::nullopt;

    return chooser.getResult();
}
