/*
 * Makes one attempt at a file lock that never blocks, through LockFileEx on Windows and flock
 * elsewhere, and sorts the system's error into held by others or not lockable.
 */
#include "FileLock.h"

#if defined(_WIN32)
#include "WindowsHeader.h"
#else
#include <cerrno>
#include <sys/file.h>
#endif

namespace FileLock
{
#if defined(_WIN32)
namespace
{
struct Span
{
    OVERLAPPED start {};
    DWORD lengthLow = 0, lengthHigh = 0;
};

Span spanOf (Extent extent)
{
    Span span;

    if (extent == Extent::farByte)
    {
        // OffsetHigh is the upper half of the 64-bit offset and the lower half stays 0, so the
        // byte sits at 0x40000000 times 2^32.
        span.start.OffsetHigh = 0x40000000;
        span.lengthLow = 1;
    }
    else
    {
        span.lengthLow = MAXDWORD;
        span.lengthHigh = MAXDWORD;
    }

    return span;
}
} // namespace

Outcome tryLock (NativeFile file, Access access, Extent extent)
{
    auto span = spanOf (extent);
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (access == Access::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);

    if (LockFileEx ((HANDLE) file, flags, 0, span.lengthLow, span.lengthHigh, &span.start) != 0)
        return Outcome::taken;

    const auto error = GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? Outcome::heldByOthers : Outcome::notLockable;
}

void release (NativeFile file, Extent extent)
{
    // Windows unlocks only the exact range that was locked, so the extent must be the one given to
    // tryLock.
    auto span = spanOf (extent);
    UnlockFileEx ((HANDLE) file, 0, span.lengthLow, span.lengthHigh, &span.start);
}
#else
Outcome tryLock (NativeFile file, Access access, Extent)
{
    const int operation = (access == Access::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;

    for (;;)
    {
        if (::flock (file, operation) == 0)
            return Outcome::taken;

        if (errno == EWOULDBLOCK)
            return Outcome::heldByOthers;

        // EINTR falls through to another turn of the loop.
        if (errno != EINTR)
            return Outcome::notLockable;
    }
}

void release (NativeFile file, Extent) { ::flock (file, LOCK_UN); }
#endif
} // namespace FileLock
