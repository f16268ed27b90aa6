/*
 * Loads firmware images into a session and checks what the session keeps and what its listener is
 * told. The tests share a rig whose emulated interface, product 6, is selected with its update
 * group open, since a load with the group closed is ignored. An image goes in as a temporary file
 * or a stream; the loaded flag, the frame count, the shown name and the failures are then read
 * back. Failures add up in the listener, so a test that goes through several bad files clears them
 * or builds a new rig for each.
 */
#include "support/FirmwareFiles.h"
#include "support/SessionRig.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>

namespace
{
using Mode = InterfaceEmulator::Mode;

/** A rig whose boot-loader interface, product 6, has answered Get Settings. */
struct FileRig : SessionRig
{
    FileRig()
    {
        // The interface has to be there before the group is opened, because row 0 exists only once
        // a search has found it.
        addInterface (6, 0x12345678, Mode::bootLoader);
        openUpdateGroupFor (0);
    }

    void choose (const juce::File& f) { session->loadFirmwareFile (f); }
};
} // namespace

TEST (FirmwareFile, aUsableFileLoadsAndItsNameOnlyIsShown)
{
    FileRig rig;
    TempFile file (FirmwareFiles::image (6, 1001), "release 2.mid");

    rig.choose (file.file);

    EXPECT_TRUE (rig.probe().firmwareLoaded());
    // For this product 1000 frames are refused, as a later test shows, so 1001 is just enough.
    EXPECT_EQ (rig.probe().image().size(), 1001);
    EXPECT_EQ (rig.listener.fileName, "release 2.mid");
    EXPECT_TRUE (rig.listener.failures.empty());
}

TEST (FirmwareFile, anImageLoadsFromAStreamAsFromAFile)
{
    FileRig rig;
    const auto content = FirmwareFiles::image (6, 1001);
    // With false the stream reads from content without copying it, so content must outlive the
    // stream.
    juce::MemoryInputStream stream (content, false);

    rig.session->loadFirmware (stream, "from a stream.mid");

    EXPECT_TRUE (rig.probe().firmwareLoaded());
    EXPECT_EQ (rig.listener.fileName, "from a stream.mid");
    EXPECT_EQ (rig.listener.progressCount, 1001) << "the bar's scale follows the image";

    std::vector<std::vector<uint8_t>> fromStream;
    // The bytes are copied out now because the second load replaces the image in the session.
    for (auto& m : rig.session->getFirmwareImage())
        fromStream.push_back (bytesOf (m));

    TempFile file (content);
    rig.session->loadFirmwareFile (file.file);
    ASSERT_EQ (rig.session->getFirmwareImage().size(), 1001);
    for (int i = 0; i < 1001; ++i)
        ASSERT_EQ (bytesOf (rig.session->getFirmwareImage()[i]), fromStream[(size_t) i]) << i;
    // TempFile uses this name when the test gives none. It also shows that the second load
    // replaced the stream's name.
    EXPECT_EQ (rig.listener.fileName, "update.mid");
    EXPECT_TRUE (rig.listener.failures.empty());
}

TEST (FirmwareFile, anUnusableFileIsRefusedAndDropsAnEarlierOne)
{
    FileRig rig;
    TempFile good (FirmwareFiles::image (6, 1001));
    TempFile thousand (FirmwareFiles::image (6, 1000));
    TempFile otherProduct (FirmwareFiles::image (7, 2000));

    // Each pass loads the good file first, so that there is an image for the bad one to drop. One
    // bad file is a single frame short, the other long enough but for product 7.
    for (auto* bad : { &thousand, &otherProduct })
    {
        rig.choose (good.file);
        ASSERT_TRUE (rig.probe().firmwareLoaded());

        rig.choose (bad->file);

        EXPECT_FALSE (rig.probe().firmwareLoaded());
        EXPECT_EQ (rig.listener.fileName, "");
        ASSERT_EQ (rig.listener.failures.size(), 1u);
        EXPECT_EQ (rig.listener.failures[0].kind, SessionFailure::fileNotUsable);
        // A refused file can still leave frames in the image: 1000 for the short file, none for
        // the other product. The image's size therefore says nothing about whether it may be sent;
        // the loaded flag does.
        EXPECT_EQ (rig.probe().image().size(), bad == &thousand ? 1000 : 0) << "the accepted frames stay";
        // Without this the second pass would count two failures.
        rig.listener.failures.clear();
    }
}

TEST (FirmwareFile, aFileAddressedToAnotherInterfaceIsRefusedNamingWhoItIsFor)
{
    FileRig rig;
    TempFile ours (FirmwareFiles::image (6, 1001, 0x12345678));
    TempFile another (FirmwareFiles::image (6, 1001, 0xc0ffee));

    rig.choose (ours.file);
    EXPECT_TRUE (rig.probe().firmwareLoaded()) << "frames addressed to the selected interface serve it";

    rig.choose (another.file);

    EXPECT_FALSE (rig.probe().firmwareLoaded());
    EXPECT_EQ (rig.listener.fileName, "");
    ASSERT_EQ (rig.listener.failures.size(), 1u);
    EXPECT_EQ (rig.listener.failures[0].kind, SessionFailure::fileNotUsable);
    // The serial number is listed once, although all 1001 frames carry it.
    EXPECT_EQ (rig.listener.failures[0].addressedTo, std::vector<uint32_t> { 0xc0ffee });
}

// Failing to open differs from being unusable: here the earlier image, its loaded flag and its
// name all stay, where an unusable file drops the flag and the name.
TEST (FirmwareFile, aFileThatCannotBeOpenedKeepsTheEarlierOne)
{
    FileRig rig;
    TempFile good (FirmwareFiles::image (6, 1001));
    rig.choose (good.file);

    rig.choose (good.folder.getChildFile ("missing.mid"));

    ASSERT_EQ (rig.listener.failures.size(), 1u);
    EXPECT_EQ (rig.listener.failures[0].kind, SessionFailure::fileNotOpened);
    EXPECT_TRUE (rig.probe().firmwareLoaded());
    EXPECT_EQ (rig.probe().image().size(), 1001);
    EXPECT_EQ (rig.listener.fileName, "update.mid");
}

TEST (FirmwareFile, noFileIsReadWhileTheGroupIsClosedOrAnUpdateRuns)
{
    TempFile good (FirmwareFiles::image (6, 1001));

    SessionRig closed;
    closed.addInterface (6, 0x12345678, Mode::bootLoader);
    // Selecting a row does not open the update group, so no file can be chosen yet.
    closed.searchAndSelect (0);
    EXPECT_FALSE (closed.session->canChooseFirmwareFile());
    closed.session->loadFirmwareFile (good.file);
    EXPECT_FALSE (closed.probe().firmwareLoaded());
    EXPECT_EQ (closed.listener.fileName, "");

    FileRig open;
    EXPECT_TRUE (open.session->canChooseFirmwareFile());
    open.probe().setUpdateRunning (true);
    EXPECT_FALSE (open.session->canChooseFirmwareFile());
    open.choose (good.file);
    EXPECT_FALSE (open.probe().firmwareLoaded());
    // A load at the wrong moment is ignored without a failure, unlike a load of a bad file.
    EXPECT_TRUE (open.listener.failures.empty());
    // The flag was set by hand with no update behind it, so it is put back before the rig goes.
    open.probe().setUpdateRunning (false);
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
    // Offset of frame 0's event, just past its delta time. Frame i's event starts at firstFrame +
    // frameSpan * i, which holds because all the events have the same length.
    const size_t firstFrame = 22 + 7 + 2;

    // Works on a fresh copy of the whole file, so each case has just its own damage.
    auto withByte = [&] (size_t offset, uint8_t value)
    {
        juce::MemoryBlock b (whole);
        static_cast<uint8_t*> (b.getData())[offset] = value;
        return b;
    };

    // An event ends with the checksum and then F7, so the checksum is the second byte from its end
    // and the F7 lies one further on.
    const auto checksumOf700 = firstFrame + frameSpan * 700 + events[700].size() - 2;

    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
    };

    // The wrong checksum is the right one plus 1, kept to seven bits: 0x7f becomes 0x00, so it
    // always differs and is still a data byte. The last case ends just before the delta time of
    // the event with index 1200. It leaves 1200 whole frames, more than the 1001 that load
    // elsewhere, so counting good frames would not be enough to refuse it.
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
        ASSERT_TRUE (rig.probe().firmwareLoaded());

        TempFile spoiled (c.file);
        rig.choose (spoiled.file);

        ASSERT_EQ (rig.listener.failures.size(), 1u);
        EXPECT_EQ (rig.listener.failures[0].kind, SessionFailure::fileNotUsable);
        EXPECT_FALSE (rig.probe().firmwareLoaded());
        EXPECT_EQ (rig.listener.fileName, "");

        // The transcript holds what the interface heard and what it answered, so an unchanged size
        // rules out both.
        const auto heard = rig.interfaces[0]->getTranscript().size();
        rig.session->toggleUpdate();
        EXPECT_FALSE (rig.probe().updateRunning());
        EXPECT_EQ (rig.interfaces[0]->getTranscript().size(), heard) << "nothing of it is sent";
    }
}

TEST (FirmwareFile, framesForOtherProductsAndNoiseAreStillSkippedQuietly)
{
    std::vector<std::vector<uint8_t>> events;
    for (int i = 0; i < 1001; ++i)
    {
        events.push_back (FirmwareFiles::sysexEvent (FirmwareFiles::frame (6, i)));
        // True for 0, 100 and so on up to 1000, which is 11 times, so 22 foreign events stand
        // among the 1001 frames.
        if (i % 100 == 0)
        {
            auto broken = FirmwareFiles::frame (9, i); // another product's, damaged
            // Flipping the lowest bit of the checksum makes it wrong. Such damage refuses the file
            // only in a frame for the selected product.
            broken[broken.size() - 2] ^= 1;
            events.push_back (FirmwareFiles::sysexEvent (broken));
            // The 0x05 is the event's length: the five bytes after it, F7 included.
            events.push_back ({ 0xf0, 0x05, 0x7e, 0x7f, 0x06, 0x01, 0xf7 }); // identity request
        }
    }

    FileRig rig;
    TempFile file (FirmwareFiles::midiFile (events));
    rig.choose (file.file);

    EXPECT_TRUE (rig.probe().firmwareLoaded());
    EXPECT_EQ (rig.probe().image().size(), 1001);
    EXPECT_TRUE (rig.listener.failures.empty());
}
