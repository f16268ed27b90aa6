#include "support/FirmwareFiles.h"
#include "support/Rig.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>

namespace
{
using Mode = InterfaceEmulator::Mode;

/** A rig whose boot-loader interface, product 6, has answered Get Settings. */
struct FileRig : Rig
{
    FileRig()
    {
        addInterface (6, 0x12345678, Mode::bootLoader);
        openUpdateGroupFor (0);
    }

    void choose (const juce::File& f)
    {
        dialogs.choices.push_back (f);
        click (main->selectFileButton);
    }
};
} // namespace

TEST (FirmwareFile, theChooserOpensOnUpdateMidInTheHomeFolder)
{
    FileRig rig;
    ASSERT_TRUE (rig.main->updateEnabled);

    rig.click (rig.main->selectFileButton); // cancelled

    EXPECT_EQ (rig.dialogs.chooserCalls, 1);
    EXPECT_EQ (rig.dialogs.chooserTitle, "Load Firmware From File");
    EXPECT_EQ (rig.dialogs.chooserFilter, "*.mid");
    EXPECT_EQ (rig.dialogs.chooserInitialFile,
               juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("update.mid"));
    EXPECT_FALSE (rig.main->firmwareLoaded);
    EXPECT_EQ (rig.main->fileLabel.getText(), "File:");
    EXPECT_TRUE (rig.dialogs.alerts.empty());
}

TEST (FirmwareFile, aUsableFileLoadsAndTheLabelShowsItsNameOnly)
{
    FileRig rig;
    TempFile file (FirmwareFiles::image (6, 1001), "release 2.mid");

    rig.choose (file.file);

    EXPECT_TRUE (rig.main->firmwareLoaded);
    EXPECT_EQ (rig.main->firmwareImage.size(), 1001);
    EXPECT_EQ (rig.main->fileLabel.getText(), "File: release 2.mid");
    EXPECT_TRUE (rig.dialogs.alerts.empty());
}

TEST (FirmwareFile, anUnusableFileIsRefusedAndDropsAnEarlierOne)
{
    FileRig rig;
    TempFile good (FirmwareFiles::image (6, 1001));
    TempFile thousand (FirmwareFiles::image (6, 1000));
    TempFile otherProduct (FirmwareFiles::image (7, 2000));

    for (auto* bad : { &thousand, &otherProduct })
    {
        rig.choose (good.file);
        ASSERT_TRUE (rig.main->firmwareLoaded);

        rig.choose (bad->file);

        EXPECT_FALSE (rig.main->firmwareLoaded);
        EXPECT_EQ (rig.main->fileLabel.getText(), "File:");
        ASSERT_EQ (rig.dialogs.alerts.size(), 1u);
        EXPECT_EQ (rig.dialogs.alerts[0].title, "File Error");
        EXPECT_EQ (rig.dialogs.alerts[0].message, "This file cannot be used to update the selected interface.");
        EXPECT_EQ (rig.main->firmwareImage.size(), bad == &thousand ? 1000 : 0) << "the accepted frames stay";
        rig.dialogs.alerts.clear();
    }
}

TEST (FirmwareFile, aFileThatCannotBeOpenedKeepsTheEarlierOne)
{
    FileRig rig;
    TempFile good (FirmwareFiles::image (6, 1001));
    rig.choose (good.file);

    rig.choose (good.folder.getChildFile ("missing.mid"));

    ASSERT_EQ (rig.dialogs.alerts.size(), 1u);
    EXPECT_EQ (rig.dialogs.alerts[0].title, "File Error");
    EXPECT_EQ (rig.dialogs.alerts[0].message, "This file could not be opened.");
    EXPECT_TRUE (rig.main->firmwareLoaded);
    EXPECT_EQ (rig.main->firmwareImage.size(), 1001);
    EXPECT_EQ (rig.main->fileLabel.getText(), "File: update.mid");
}

TEST (FirmwareFile, cancellingTheChooserChangesNothing)
{
    FileRig rig;
    TempFile good (FirmwareFiles::image (6, 1001));
    rig.choose (good.file);

    rig.click (rig.main->selectFileButton);

    EXPECT_TRUE (rig.main->firmwareLoaded);
    EXPECT_EQ (rig.main->fileLabel.getText(), "File: update.mid");
    EXPECT_TRUE (rig.dialogs.alerts.empty());
}

TEST (FirmwareFile, noChooserWhileTheGroupIsClosedOrAnUpdateRuns)
{
    Rig rig;
    rig.click (rig.main->selectFileButton);
    EXPECT_EQ (rig.dialogs.chooserCalls, 0);

    FileRig open;
    open.main->updateRunning = true;
    open.click (open.main->selectFileButton);
    EXPECT_EQ (open.dialogs.chooserCalls, 0);
    open.main->updateRunning = false;
}
