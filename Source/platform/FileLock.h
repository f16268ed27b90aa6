#pragma once

// A lock on an open file, as the claims and the report take it, on every
// system the same way: tried once, never waited for (a caller that waits
// counts its own tries), shared or exclusive, released by its holder or by
// the system when the holder's file is closed or the holder ends.

namespace FileLock
{
#if defined(_WIN32)
using NativeFile = void*; // a HANDLE opened with read access (LockFileEx asks for it)
#else
using NativeFile = int; // a file descriptor
#endif

enum class Access
{
    shared, // any number of holders, none exclusive
    exclusive // one holder, no other
};

/** What the lock covers. Other versions of Fennick lock the same files in
    the same places, so neither may move: a lock elsewhere would exclude
    nobody. On Windows a lock is mandatory (no other handle may read what
    it covers): farByte is one byte at 0x4000000000000000, beyond any
    file's end, so the text before it stays readable to others. Elsewhere
    the lock is flock's, advisory and on the whole file, whichever extent.
*/
enum class Extent
{
    wholeFile,
    farByte
};

enum class Outcome
{
    taken,
    heldByOthers, // shared or exclusively, as asked refuses: try again later
    notLockable // the file takes no lock (some devices, some file systems): no try will take one
};

/** Tries once to take the lock through this open file; a signal during the try is no refusal. */
Outcome tryLock (NativeFile file, Access access, Extent extent);

/** Gives the lock taken through this open file back; nothing when none is held. */
void release (NativeFile file, Extent extent);
} // namespace FileLock
