#include "UserDialogs.h"

#include "../texts/Texts.h"

namespace
{
/** JUCE's own chooser, for a desktop without one of its own: the file named
    in its name box when the user confirms (Open, or Return) is the file
    chosen. Left as it is, the box takes back the highlighted file's name
    whenever it loses the keyboard, to the Open button for one, and the
    highlighted file would be loaded instead of the one typed.
*/
std::optional<juce::File> chooseWithJucesOwnChooser (const juce::String& title, const juce::File& initialFile,
                                                     const juce::String& filter)
{
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    juce::WildcardFileFilter wildcard (filter, {}, {});
    juce::FileBrowserComponent browser (flags, initialFile, &wildcard, nullptr);
    juce::FileChooserDialogBox box (title, {}, browser, false, browser.findColour (juce::AlertWindow::backgroundColourId));

    // The name box is the browser's one text editor of its own.
    for (auto* child : browser.getChildren())
        if (auto* nameBox = dynamic_cast<juce::TextEditor*> (child))
            nameBox->onFocusLost = nullptr;

    if (! box.show())
        return std::nullopt;

    return browser.getSelectedFile (0);
}
} // namespace

void NativeUserDialogs::showWarning (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBox (juce::AlertWindow::WarningIcon, title, message, Texts::alertButton);
}

std::optional<juce::File> NativeUserDialogs::chooseFileToOpen (const juce::String& title, const juce::File& initialFile,
                                                               const juce::String& filter)
{
    if (! juce::FileChooser::isPlatformDialogAvailable())
        return chooseWithJucesOwnChooser (title, initialFile, filter);

    juce::FileChooser chooser (title, initialFile, filter, true);

    if (! chooser.browseForFileToOpen())
        return std::nullopt;

    return chooser.getResult();
}
