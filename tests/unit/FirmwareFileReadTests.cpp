// Reading a firmware file from disk: the bound, what is not a file, and
// what does not say its size.

#include "firmware/FirmwareFile.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>

#if JUCE_LINUX
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#endif

TEST (FirmwareFileRead, aFileIsReadWholeUpToTheLimitAndRefusedBeyondIt)
{
    constexpr juce::int64 limit = 100;

    struct Case
    {
        int size;
        FirmwareFile::Status status;
    };

    // The limit itself is still accepted: 100 bytes are read, 101 are refused, and an empty file
    // counts as read with no bytes.
    const Case cases[] = {
        { 0, FirmwareFile::Status::read },
        { 1, FirmwareFile::Status::read },
        { 99, FirmwareFile::Status::read },
        { 100, FirmwareFile::Status::read },
        { 101, FirmwareFile::Status::tooLarge },
        { 100000, FirmwareFile::Status::tooLarge },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.size);
        juce::MemoryBlock content ((size_t) c.size);
        // Successive bytes differ by 7, so no value repeats within the first 256 and lost or
        // reordered bytes show in the comparison.
        for (size_t i = 0; i < content.getSize(); ++i)
            content[i] = (char) (i * 7);

        TempFile file (content);
        file.file.create(); // JUCE writes no file for no bytes
        const auto read = FirmwareFile::read (file.file, limit);

        EXPECT_EQ (read.status, c.status);
        EXPECT_EQ (read.bytes.toBase64Encoding(),
                   (c.status == FirmwareFile::Status::read ? content : juce::MemoryBlock()).toBase64Encoding())
            << "the whole file, or nothing of it";
    }
}

TEST (FirmwareFileRead, whatIsNoFileCannotBeOpenedAndSaysWhy)
{
    // The test needs the folder TempFile makes, and a name in it that no file has.
    TempFile scratch (juce::MemoryBlock (1));

    const auto folder = FirmwareFile::read (scratch.folder);
    EXPECT_EQ (folder.status, FirmwareFile::Status::notOpened);
    EXPECT_EQ (folder.reason, "it is a folder");

    const auto missing = FirmwareFile::read (scratch.folder.getChildFile ("gone.mid"));
    EXPECT_EQ (missing.status, FirmwareFile::Status::notOpened);
    EXPECT_TRUE (missing.reason.isNotEmpty());
}

#if JUCE_LINUX
TEST (FirmwareFileRead, aNameThatIsNotUtf8IsOpenedByItsBytes)
{
    TempFile scratch (juce::MemoryBlock (1));
    // 0xe9 is a Latin-1 letter and, before a plain 1, no valid UTF-8. The literal is split because
    // the hex escape would otherwise take in the digit 1.
    const auto path = scratch.folder.getFullPathName().toStdString() + "/lat\xe9" "1.mid";
    const auto fd = open (path.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE (fd, 0);
    ASSERT_EQ (write (fd, "abc", 3), 3);
    close (fd);

    const auto read = FirmwareFile::read (path);
    EXPECT_EQ (read.status, FirmwareFile::Status::read);
    EXPECT_EQ (read.bytes.toString(), "abc");
}

TEST (FirmwareFileRead, anEndlessDeviceIsReadOnlyUpToTheLimit)
{
    // /dev/zero never comes to an end, so without the limit of 1 << 20 bytes, 1 MiB, this read
    // would not return.
    const auto read = FirmwareFile::read (std::string ("/dev/zero"), 1 << 20);
    EXPECT_EQ (read.status, FirmwareFile::Status::tooLarge);
    EXPECT_EQ (read.bytes.getSize(), 0u);
}

TEST (FirmwareFileRead, aPipeIsReadUntilItsWriterCloses)
{
    TempFile scratch (juce::MemoryBlock (1));
    const auto path = scratch.folder.getFullPathName().toStdString() + "/pipe";
    ASSERT_EQ (mkfifo (path.c_str(), 0600), 0);

    // More than one read's worth, in pieces.
    std::string sent;
    // 100,000 bytes exceed the 65,536 a Linux pipe holds by default, so the writer has to wait for
    // the reader midway.
    for (int i = 0; i < 100000; ++i)
        sent += (char) ('a' + i % 26);

    // Opening a FIFO for writing waits for a reader, so the writer needs a thread of its own; the
    // read must come before join(), or both sides would wait forever.
    std::thread writer (
        [&]
        {
            const auto fd = open (path.c_str(), O_WRONLY);
            for (size_t at = 0; at < sent.size(); at += 4096)
                EXPECT_GT (write (fd, sent.data() + at, std::min<size_t> (4096, sent.size() - at)), 0);
            close (fd);
        });

    const auto read = FirmwareFile::read (path);
    writer.join();

    EXPECT_EQ (read.status, FirmwareFile::Status::read);
    EXPECT_EQ (read.bytes.toString().toStdString(), sent);
}
#endif
