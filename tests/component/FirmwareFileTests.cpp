/*
 * Loads MIDI files as firmware through the Select File button and checks the loaded flag, the
 * stored frames, the label and the alerts. The file to be chosen is queued in the rig's dialogs
 * before the click, and a click with nothing queued counts as a cancel. A usable file is accepted
 * and an unusable one also drops the file loaded before it, while a cancel or a file that cannot
 * be opened leaves the earlier one in place.
 */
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
    // The interface has to exist before the group is opened for row 0; without an open update
    // group the button brings up no chooser.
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

// The limit lies between 1000 frames, refused, and 1001, accepted. A refused file can still leave
// frames behind: 1000 stay in firmwareImage here, so firmwareLoaded, not the image size, tells
// whether there is something to send. The good file is reloaded in each pass because the refusal
// drops it.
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

    // The group is open in this rig, so the running update is the only thing left to hold the
    // chooser back.
    FileRig open;
    open.main->updateRunning = true;
    open.click (open.main->selectFileButton);
    EXPECT_EQ (open.dialogs.chooserCalls, 0);
    open.main->updateRunning = false;
}

TEST (FirmwareFile, aFileWithADamagedOrMissingFrameIsRefusedAndNothingOfItIsSent)
{
    // A release of 1501 frames for product 6, spoiled in the ways a copy or a
    // download spoils a file. Each would have left a hole in the image.
    std::vector<std::vector<uint8_t>> events;
    for (int i = 0; i < 1501; ++i)
        events.push_back (FirmwareFiles::sysexEvent (FirmwareFiles::frame (6, i)));

    const auto whole = FirmwareFiles::midiFile (events);
    const auto frameSpan = events[0].size() + 2; // with its delta time
    // Offset of the first event's F0, its two delta-time bytes already counted. Event i starts at
    // firstFrame + i * frameSpan, which holds only while all events have the same length and a
    // two-byte delta time.
    const size_t firstFrame = 22 + 7 + 2;

    auto withByte = [&] (size_t offset, uint8_t value)
    {
        juce::MemoryBlock b (whole);
        static_cast<uint8_t*> (b.getData())[offset] = value;
        return b;
    };

    // An event ends with its checksum and then F7, hence size - 2 here and one byte further for
    // the F7.
    const auto checksumOf700 = firstFrame + frameSpan * 700 + events[700].size() - 2;

    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
    };

    // Each spoiled file still holds well over 1000 good frames (1500 with one bad, 1200 after
    // either cut), so a frame count alone would accept it. Adding 1 under the 0x7f mask changes
    // any checksum and keeps it a data byte: 0x7f becomes 0x00.
    const Case cases[] = {
        { "frame 700 with a wrong checksum",
          withByte (checksumOf700, (uint8_t) ((events[700][events[700].size() - 2] + 1) & 0x7f)) },
        { "frame 700 without its F7", withByte (checksumOf700 + 1, 0x01) },
        { "cut off inside frame 1200", juce::MemoryBlock (whole.getData(), firstFrame + frameSpan * 1200 + 15) },
        { "cut off between frames 1200 and 1201", juce::MemoryBlock (whole.getData(), firstFrame + frameSpan * 1200 - 2) },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FileRig rig;
        TempFile good (FirmwareFiles::image (6, 1001), "good.mid");
        rig.choose (good.file);
        ASSERT_TRUE (rig.main->firmwareLoaded);

        TempFile spoiled (c.file);
        rig.choose (spoiled.file);

        ASSERT_EQ (rig.dialogs.alerts.size(), 1u);
        EXPECT_EQ (rig.dialogs.alerts[0].title, "File Error");
        EXPECT_EQ (rig.dialogs.alerts[0].message, "This file cannot be used to update the selected interface.");
        EXPECT_FALSE (rig.main->firmwareLoaded);
        EXPECT_EQ (rig.main->fileLabel.getText(), "File:");

        // Opening the group has already put messages in the transcript, so its size is compared
        // instead of expecting it to be empty.
        const auto heard = rig.interfaces[0]->getTranscript().size();
        rig.click (rig.main->startUpdateButton);
        EXPECT_FALSE (rig.main->updateRunning);
        EXPECT_EQ (rig.interfaces[0]->getTranscript().size(), heard) << "nothing of it is sent";
    }
}

// Damage counts only in frames for the selected product. The file has exactly 1001 of those, so
// skipping even one by mistake would bring it under the limit.
TEST (FirmwareFile, framesForOtherProductsAndNoiseAreStillSkippedQuietly)
{
    std::vector<std::vector<uint8_t>> events;
    for (int i = 0; i < 1001; ++i)
    {
        events.push_back (FirmwareFiles::sysexEvent (FirmwareFiles::frame (6, i)));
        if (i % 100 == 0)
        {
            auto broken = FirmwareFiles::frame (9, i); // another product's, damaged
            broken[broken.size() - 2] ^= 1;
            events.push_back (FirmwareFiles::sysexEvent (broken));
            // In a MIDI file the byte after F0 is a length: 0x05 counts the five bytes from 0x7e
            // to 0xf7.
            events.push_back ({ 0xf0, 0x05, 0x7e, 0x7f, 0x06, 0x01, 0xf7 }); // identity request
        }
    }

    FileRig rig;
    TempFile file (FirmwareFiles::midiFile (events));
    rig.choose (file.file);

    EXPECT_TRUE (rig.main->firmwareLoaded);
    EXPECT_EQ (rig.main->firmwareImage.size(), 1001);
    EXPECT_TRUE (rig.dialogs.alerts.empty());
}
