// MainComponent's "Select File": choose a firmware file and keep its frames
// for the interface that "Get Settings" addressed.

#include "../ui/MainComponent.h"
#include "../ui/Texts.h"

void MainComponent::loadFirmwareFile()
{
    if (! updateEnabled || updateRunning)
        return;

    const auto initialFile =
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (Texts::defaultFirmwareFile);
    const auto chosen = dialogs.chooseFileToOpen (Texts::chooserTitle, initialFile, Texts::firmwareFilter);

    if (! chosen.has_value())
        return;

    juce::FileInputStream stream (*chosen);

    if (! stream.openedOk())
    {
        dialogs.showWarning (Texts::fileErrorTitle, Texts::fileNotOpened);
        return;
    }

    firmwareImage.clearQuick();
    firmwareLoaded = false;
    fileLabel.setText (Texts::fileEmpty, juce::dontSendNotification);

    // A file with a damaged or missing frame for the interface would leave a
    // hole in its image, so it is refused like one with too few frames.
    const auto result = FirmwareScan::scan (stream, interfaceLink.builder.targetProductId, firmwareImage);

    if (FirmwareScan::isUsable (firmwareImage, result))
    {
        firmwareLoaded = true;
        fileLabel.setText (Texts::filePrefix + chosen->getFileName(), juce::dontSendNotification);
    }
    else
    {
        dialogs.showWarning (Texts::fileErrorTitle, Texts::fileNotUsable);
    }
}
