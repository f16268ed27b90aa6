// Reading a firmware file from disk: the bound, what is not a file, and
// what does not say its size.

#include "firmware/FirmwareFile.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>

#if JUCE_LINUX
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#endif

// The limit is inclusive: 100 bytes are read and 101 are too many. A refused file brings back no
// bytes at all, so its beginning cannot be mistaken for the whole.
TEST (FirmwareFileRead, aFileIsReadWholeUpToTheLimitAndRefusedBeyondIt)
{
    constexpr juce::int64 limit = 100;

    struct Case
    {
        int size;
        FirmwareFile::Status status;
    };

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
        // Neighbouring bytes differ, so a stretch lost or shifted in reading shows in the
        // comparison.
        for (size_t i = 0; i < content.getSize(); ++i)
            content[i] = (char) (i * 7);

        TempFile file (content);
        // Needed for size 0 alone; for the other sizes the file is there already and create leaves
        // its content as it is.
        file.file.create(); // JUCE writes no file for no bytes
        const auto read = FirmwareFile::read (file.file, limit);

        EXPECT_EQ (read.status, c.status);
        EXPECT_EQ (read.bytes.toBase64Encoding(),
                   (c.status == FirmwareFile::Status::read ? content : juce::MemoryBlock()).toBase64Encoding())
            << "the whole file, or nothing of it";
    }
}

// The folder's reason is checked word for word; for a missing file it is enough that some reason
// is given.
TEST (FirmwareFileRead, whatIsNoFileCannotBeOpenedAndSaysWhy)
{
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
    // The byte e9 followed by an ASCII digit is not valid UTF-8, and std::string carries it
    // unchanged. The literal is split before the 1, which would otherwise be read as one more
    // digit of the hex escape.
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
    // A device such as this reports no useful size and never reaches an end, so the limit, here
    // 1048576 bytes, has to be applied to what has been read so far.
    const auto read = FirmwareFile::read (std::string ("/dev/zero"), 1 << 20);
    EXPECT_EQ (read.status, FirmwareFile::Status::tooLarge);
    EXPECT_EQ (read.bytes.getSize(), 0u);
}

TEST (FirmwareFileRead, aPipeIsReadUntilItsWriterCloses)
{
    TempFile scratch (juce::MemoryBlock (1));
    const auto path = scratch.folder.getFullPathName().toStdString() + "/pipe";
    // A FIFO has a path like a file but no size to ask for; its end is known only when the writer
    // closes it.
    ASSERT_EQ (mkfifo (path.c_str(), 0600), 0);

    // More than one read's worth, in pieces.
    std::string sent;
    for (int i = 0; i < 100000; ++i)
        sent += (char) ('a' + i % 26);

    // Writing needs a thread of its own: opening a FIFO for writing waits for a reader, and a full
    // pipe holds each further write until the reader has taken some. On one thread the test would
    // wait for itself.
    std::thread writer (
        [&]
        {
            const auto fd = open (path.c_str(), O_WRONLY);
            // 100000 bytes make 24 pieces of 4096 and a last one of 1696, which the min cuts to
            // size.
            for (size_t at = 0; at < sent.size(); at += 4096)
                EXPECT_GT (write (fd, sent.data() + at, std::min<size_t> (4096, sent.size() - at)), 0);
            close (fd);
        });

    const auto read = FirmwareFile::read (path);
    // Joined before the checks, so the thread has finished with the path and the text it borrows
    // by reference.
    writer.join();

    EXPECT_EQ (read.status, FirmwareFile::Status::read);
    EXPECT_EQ (read.bytes.toString().toStdString(), sent);
}
TEST (FirmwareFileRead, aFifoNobodyWritesToIsGivenUpAndAStopEndsTheWaitAtOnce)
{
    // Opened as a plain file is, a FIFO without a writer would hold the
    // reader in the kernel, where no signal reaches it.
    struct Case
    {
        const char* what;
        int stopAfterMs; // -1: never asked
        const char* reason;
        int mostMs;
    };

    // The reason tells which of the two ended the wait. The first read must give up by itself
    // within 8 seconds; the second is asked to stop after 300 ms and has until 1500 ms, measured
    // from about the same start.
    const Case cases[] = {
        { "nobody writes", -1, "a pipe nobody writes to", 8000 },
        { "a stop is asked", 300, "interrupted", 1500 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFile scratch (juce::MemoryBlock (1));
        const auto path = scratch.folder.getFullPathName().toStdString() + "/fifo";
        ASSERT_EQ (mkfifo (path.c_str(), 0600), 0);

        const auto began = std::chrono::steady_clock::now();
        const auto elapsedMs = [&] { return (int) std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - began).count(); };
        // Read on another thread, so that a read that hangs becomes a failure here instead of
        // stopping the whole test program.
        auto reading = std::async (std::launch::async,
                                   [&]
                                   {
                                       // The test for 0 or more comes first because elapsed time
                                       // is always above -1: without it, the case that never asks
                                       // would stop at once.
                                       return FirmwareFile::read (path, FirmwareFile::sizeLimit,
                                                                  [&] { return c.stopAfterMs >= 0 && elapsedMs() >= c.stopAfterMs; });
                                   });

        if (reading.wait_for (std::chrono::milliseconds (c.mostMs)) != std::future_status::ready)
        {
            ADD_FAILURE() << "still reading after " << c.mostMs << " ms";
            // O_NONBLOCK keeps this open from waiting in its turn if the reader has just gone.
            close (open (path.c_str(), O_WRONLY | O_NONBLOCK)); // a writer that leaves at once lets it end
        }

        // Waits for the reader in either case, so nothing still uses the path or the case when the
        // loop moves on.
        const auto read = reading.get();
        EXPECT_EQ (read.status, FirmwareFile::Status::notOpened);
        EXPECT_TRUE (read.reason.contains (c.reason)) << read.reason;
    }
}
#endif
