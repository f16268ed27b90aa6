/*
 * Checks the locks taken on open files: which accesses go together, what a refused caller is told,
 * and when a lock ends. Each LockableFile opens the path for itself, so two of them in one program
 * stand against each other as two programs would. The tests let one take its lock, ask through the
 * other and compare the outcome, then give the lock back by release or by closing the file.
 */
#include "platform/FileLock.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include "platform/WindowsHeader.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{
using FileLock::Access;
using FileLock::Extent;
using FileLock::Outcome;

/** The file opened anew: an open file of its own, as another program's would be. */
class LockableFile
{
public:
    explicit LockableFile (const juce::File& file)
    {
#if defined(_WIN32)
        // The share flags let a second object open the same path on Windows; without them that
        // open would fail before a lock was tried. Reading is the only access asked for, on both
        // platforms, even where an exclusive lock follows.
        native = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Failure is INVALID_HANDLE_VALUE here, not null; with POSIX it is negative, and 0 is a
        // valid descriptor.
        opened = native != INVALID_HANDLE_VALUE;
#else
        native = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        opened = native >= 0;
#endif
    }

    ~LockableFile()
    {
        if (! opened)
            return;
#if defined(_WIN32)
        CloseHandle (native);
#else
        ::close (native);
#endif
    }

    bool isOpen() const noexcept { return opened; }

    Outcome tryLock (Access access, Extent extent) const { return FileLock::tryLock (native, access, extent); }
    void release (Extent extent) const { FileLock::release (native, extent); }

    /** The file's first byte, read through this open file; false when the read is refused. */
    bool readsItsText() const
    {
        char byte = 0;
#if defined(_WIN32)
        DWORD got = 0;
        // Zeroed, it asks for offset 0, as pread does below, so the position of the file pointer
        // plays no part.
        OVERLAPPED at {};
        return ReadFile (native, &byte, 1, &got, &at) && got == 1;
#else
        return ::pread (native, &byte, 1, 0) == 1;
#endif
    }

private:
    FileLock::NativeFile native {};
    bool opened = false;

    // A copy would close the same handle a second time.
    JUCE_DECLARE_NON_COPYABLE (LockableFile)
};
} // namespace

TEST (FileLock, sharedLocksShareAndAnExclusiveOneExcludesEveryOther)
{
    struct Case
    {
        const char* what;
        Access first, second;
        Outcome secondGets;
    };

    const Case cases[] = {
        { "shared beside shared", Access::shared, Access::shared, Outcome::taken },
        { "exclusive beside shared", Access::shared, Access::exclusive, Outcome::heldByOthers },
        { "shared beside exclusive", Access::exclusive, Access::shared, Outcome::heldByOthers },
        { "exclusive beside exclusive", Access::exclusive, Access::exclusive, Outcome::heldByOthers },
    };

    const TempFile file (juce::MemoryBlock ("name\n", 5), "claim.lock");

    for (auto extent : { Extent::wholeFile, Extent::farByte })
    {
        for (auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + (extent == Extent::farByte ? ", far byte" : ", whole file"));
            // Opened anew for each case, since closing drops whatever lock a failed case left
            // behind.
            const LockableFile a (file.file), b (file.file);
            ASSERT_TRUE (a.isOpen() && b.isOpen());

            ASSERT_EQ (a.tryLock (c.first, extent), Outcome::taken);
            EXPECT_EQ (b.tryLock (c.second, extent), c.secondGets);

            // Given back, it is the other's to take, exclusively.
            b.release (extent);
            // Both have to let go before the exclusive request: after shared beside shared, either
            // lock left in place would refuse it.
            a.release (extent);
            EXPECT_EQ (b.tryLock (Access::exclusive, extent), Outcome::taken);
            EXPECT_EQ (a.tryLock (Access::shared, extent), Outcome::heldByOthers);
            b.release (extent);
        }
    }
}

TEST (FileLock, closingTheFileGivesItsLockBack)
{
    const TempFile file (juce::MemoryBlock ("x", 1), "report.jsonl");
    // Open from before the holder until after it, so between its two requests nothing changes but
    // the holder's file being closed at the end of the block.
    const LockableFile waiting (file.file);

    {
        const LockableFile holder (file.file);
        ASSERT_EQ (holder.tryLock (Access::exclusive, Extent::wholeFile), Outcome::taken);
        EXPECT_EQ (waiting.tryLock (Access::exclusive, Extent::wholeFile), Outcome::heldByOthers);
    }

    EXPECT_EQ (waiting.tryLock (Access::exclusive, Extent::wholeFile), Outcome::taken);
}

TEST (FileLock, aClaimsLockLeavesItsTextReadableToOthers)
{
    // The holder's name is read by the program it refuses, through a file of its own.
    const TempFile file (juce::MemoryBlock ("name\n", 5), "claim.lock");
    const LockableFile holder (file.file), reader (file.file);
    // The far byte is locked, not the whole file, because on Windows an exclusive lock over the
    // text would refuse the reader's read.
    ASSERT_EQ (holder.tryLock (Access::exclusive, Extent::farByte), Outcome::taken);
    EXPECT_TRUE (reader.readsItsText());
    holder.release (Extent::farByte);
}
