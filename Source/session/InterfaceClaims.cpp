/*
 * Keeps programs that work on the same interface apart by locking one small file per key. A take
 * first looks for a claim this program already holds under the key and shares or upgrades it;
 * otherwise it opens the key's file, locks it without waiting and wraps the handle in a Claim,
 * which unlocks and closes it when the last reference goes. The lock alone decides who holds a
 * claim; the text in the file only names the holder in a refusal. Each system supplies the same
 * small set of file functions, so the claim logic is written once.
 */
#include "InterfaceClaims.h"

#if defined(_WIN32)
#include "../platform/WindowsHeader.h"
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
constexpr int holderTextLimit = 256; // "name\npid\n" and no more is read

// Turns "fennick-cli\n4242\n" into "fennick-cli (process 4242)". Fewer than two lines, an empty
// name or a process ID that is not positive give "another program", so an emptied file names
// nobody.
juce::String holderText (const juce::String& text)
{
    const auto lines = juce::StringArray::fromLines (text.trim());

    if (lines.size() < 2 || lines[0].isEmpty() || lines[1].getLargeIntValue() <= 0)
        return "another program";

    return lines[0] + " (process " + juce::String (lines[1].getLargeIntValue()) + ")";
}

#if defined(_WIN32)
using Handle = HANDLE;
const Handle noHandle = INVALID_HANDLE_VALUE;

// The lock covers one byte far beyond the holder's text, which stays readable to others.
OVERLAPPED lockRegion()
{
    OVERLAPPED region {};
    // The upper half of a 64-bit offset, which puts the byte at 2^62. Locking and unlocking must
    // name the same region, so both take it from here.
    region.OffsetHigh = 0x40000000;
    return region;
}

bool lockFile (Handle h, InterfaceClaims::Access access)
{
    auto region = lockRegion();
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (access == InterfaceClaims::Access::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return LockFileEx (h, flags, 0, 1, 0, &region) != 0;
}

void unlockFile (Handle h)
{
    auto region = lockRegion();
    UnlockFileEx (h, 0, 1, 0, &region);
}

void closeFile (Handle h) { CloseHandle (h); }

Handle openFile (const juce::File& file, juce::String& error)
{
    const auto path = file.getFullPathName();
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Full sharing lets other programs open the file while it is claimed: exclusion comes from the
    // byte lock, not from the open.
    auto h = CreateFileW (path.toWideCharPointer(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);

    // Made by another user, whose file this one may only read: a lock needs no more.
    if (h == INVALID_HANDLE_VALUE)
        h = CreateFileW (path.toWideCharPointer(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (h == INVALID_HANDLE_VALUE)
        error = "Windows error " + juce::String ((int) GetLastError());

    return h;
}

juce::String readText (Handle h)
{
    char buffer[holderTextLimit] {};
    OVERLAPPED at {};
    DWORD got = 0;
    // The zeroed OVERLAPPED sets the offset to 0, so the read starts at the beginning wherever the
    // file pointer stands.
    ReadFile (h, buffer, sizeof (buffer) - 1, &got, &at);
    return juce::String::fromUTF8 (buffer, (int) got);
}

void writeText (Handle h, const juce::String& text)
{
    OVERLAPPED at {};
    // SetEndOfFile cuts at the file pointer, so the pointer goes to 0 first; a shorter text then
    // leaves no tail of the former one. On a handle opened for reading only, the lock still holds
    // and just the name goes unwritten.
    SetFilePointer (h, 0, nullptr, FILE_BEGIN);
    SetEndOfFile (h);
    DWORD written = 0;
    WriteFile (h, text.toRawUTF8(), (DWORD) text.getNumBytesAsUTF8(), &written, &at);
}

juce::int64 processId() { return (juce::int64) GetCurrentProcessId(); }

#else
using Handle = int;
const Handle noHandle = -1;

bool lockFile (Handle fd, InterfaceClaims::Access access)
{
    const int operation = (access == InterfaceClaims::Access::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;

    for (;;)
    {
        if (::flock (fd, operation) == 0)
            return true;

        // A signal merely interrupted the call, so it is tried again; any other error, a lock held
        // elsewhere included, counts as refused.
        if (errno != EINTR)
            return false;
    }
}

void unlockFile (Handle fd) { ::flock (fd, LOCK_UN); }
void closeFile (Handle fd) { ::close (fd); }

Handle openFile (const juce::File& file, juce::String& error)
{
    const auto* path = file.getFullPathName().toRawUTF8();

    // The file may appear between the two opens: the first finds none, another program makes it,
    // and O_EXCL then fails with EEXIST. The next round opens that file instead, and three rounds
    // bound the loop.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        // Opened without O_CREAT first: in a sticky folder the system may refuse
        // O_CREAT on a file another user made (fs.protected_regular).
        int fd = ::open (path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);

        if (fd < 0 && (errno == EACCES || errno == EPERM))
            fd = ::open (path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC); // another user's: reading is enough to lock

        if (fd < 0 && errno == ENOENT)
        {
            fd = ::open (path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);

            if (fd >= 0)
                ::fchmod (fd, 0666); // whatever the umask: every user claims through this file

            if (fd < 0 && errno == EEXIST)
                continue; // made by another program just now
        }

        if (fd < 0)
            error = std::strerror (errno);

        return fd;
    }

    error = "it keeps appearing and disappearing";
    return noHandle;
}

juce::String readText (Handle fd)
{
    char buffer[holderTextLimit] {};
    const auto got = ::pread (fd, buffer, sizeof (buffer) - 1, 0);
    // A failed read gives an empty string, which holderText turns into "another program".
    return got > 0 ? juce::String::fromUTF8 (buffer, (int) got) : juce::String();
}

void writeText (Handle fd, const juce::String& text)
{
    if (::ftruncate (fd, 0) == 0)
        (void) ! ::pwrite (fd, text.toRawUTF8(), text.getNumBytesAsUTF8(), 0);
}

juce::int64 processId() { return (juce::int64) ::getpid(); }
#endif
} // namespace

//==============================================================================
class InterfaceClaims::Claim
{
public:
    // Takes over a handle already locked with this access, and owns it from here on.
    Claim (Handle h, Access a) : handle (h), access (a)
    {
        if (access == Access::exclusive && handle != noHandle)
            writeText (handle, ownText());
    }

    // The text is emptied while the lock is still held: after unlocking, this could wipe the name
    // the next holder has just written.
    ~Claim()
    {
        if (handle == noHandle)
            return;

        if (access == Access::exclusive)
            writeText (handle, {}); // a later refusal must not name this program

        unlockFile (handle);
        closeFile (handle);
    }

    /** From shared to exclusive, as this program holds it already; false when others share it. */
    bool upgrade()
    {
        // Without a file there is no other program to compete with, so the upgrade is granted at
        // once.
        if (access == Access::exclusive || handle == noHandle)
            return true;

        // Not atomic on either system: the shared lock goes first. Taken back if refused.
        unlockFile (handle);

        if (! lockFile (handle, Access::exclusive))
        {
            lockFile (handle, Access::shared);
            return false;
        }

        access = Access::exclusive;
        writeText (handle, ownText());
        return true;
    }

    static juce::String ownText()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName() + "\n"
               + juce::String (processId()) + "\n";
    }

private:
    Handle handle;
    Access access;

    JUCE_DECLARE_NON_COPYABLE (Claim)
};

//==============================================================================
InterfaceClaims::InterfaceClaims (const juce::File& f) : folder (f) {}
InterfaceClaims::InterfaceClaims() = default;
InterfaceClaims::~InterfaceClaims() = default;

InterfaceClaims& InterfaceClaims::machine()
{
    // Built once, at the first call: a later change of the environment variable has no effect on a
    // running program.
    static InterfaceClaims claims (
        []
        {
            const auto named = juce::SystemStats::getEnvironmentVariable ("FENNICK_CLAIM_DIR", {});

            if (named.isNotEmpty())
                return juce::File (named);

#if defined(_WIN32)
            return juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory)
                .getChildFile ("Fennick")
                .getChildFile ("claims");
#else
            // Both are sticky folders every user may write; /run/lock is the system's place for such locks.
            const juce::File runLock ("/run/lock");
            // Making a file in a folder takes both write and search permission, so both are asked
            // for.
            return ::access ("/run/lock", W_OK | X_OK) == 0 ? runLock : juce::File ("/tmp");
#endif
        }());

    return claims;
}

InterfaceClaims& InterfaceClaims::withinThisProgram()
{
    // One object for the whole program, so that its callers find each other's claims in the same
    // map.
    static InterfaceClaims claims;
    return claims;
}

InterfaceClaims& InterfaceClaims::of (const MidiBackend& backend)
{
    return backend.isSharedWithOtherPrograms() ? machine() : withinThisProgram();
}

juce::String InterfaceClaims::interfaceKey (int productId, uint32_t serialNumber)
{
    // Product 0x12 with serial number 0x3ab gives "interface-0012-000003ab". The key becomes part
    // of the lock file's name, so programs that formed it differently would lock different files
    // and miss each other's claims.
    return "interface-" + juce::String::toHexString (productId).paddedLeft ('0', 4) + "-"
           + juce::String::toHexString ((juce::int64) serialNumber).paddedLeft ('0', 8);
}

juce::String InterfaceClaims::portPairKey (const juce::String& inputIdentifier, const juce::String& outputIdentifier)
{
    // Identifiers may hold any character: the key is their hash, which every program computes alike.
    return "ports-" + juce::String::toHexString ((inputIdentifier + "\n" + outputIdentifier).hashCode64()).paddedLeft ('0', 16);
}

juce::String InterfaceClaims::thisProgram()
{
    return holderText (Claim::ownText());
}

InterfaceClaims::Result InterfaceClaims::take (const juce::String& key, Access access)
{
    // An unknown key gets an empty entry here, and a released claim leaves an expired one; both
    // lock to null and go on to a new claim.
    if (auto existing = held[key].lock())
    {
        // A shared request is content with an exclusive claim. An exclusive request upgrades the
        // one Claim that its other holders in this program also refer to, and it stays exclusive
        // until the last of them lets go.
        if (access == Access::shared || existing->upgrade())
            return { existing, {} };

        return { nullptr, "other programs" };
    }

    if (! folder.has_value())
    {
        // Claims without a folder have no file and no lock; the entry in the map is all there is
        // to them.
        auto claim = std::make_shared<Claim> (noHandle, access);
        held[key] = claim;
        return { claim, {} };
    }

    const auto file = folder->getChildFile ("fennick-claim-" + key + ".lock");

    if (! folder->isDirectory() && folder->createDirectory().failed())
        return { nullptr, "another program (the folder " + folder->getFullPathName() + " cannot be made)" };

    juce::String error;
    const auto handle = openFile (file, error);

    if (handle == noHandle)
        return { nullptr, "another program (" + file.getFullPathName() + " cannot be opened: " + error + ")" };

    // An exclusive request is refused by shared holders too, so a shared lock is tried to tell the
    // cases apart. If that succeeds, the holders share the claim and "other programs" is the
    // answer; if it fails as well, one program holds it exclusively and its text is read.
    if (! lockFile (handle, access))
    {
        // The holder's text is its own only while it holds the claim exclusively;
        // holders that share it wrote none.
        const bool heldExclusively = ! lockFile (handle, Access::shared);

        if (! heldExclusively)
            unlockFile (handle);

        const auto by = heldExclusively ? holderText (readText (handle)) : juce::String ("other programs");
        closeFile (handle);
        return { nullptr, by };
    }

    auto claim = std::make_shared<Claim> (handle, access);
    // The map keeps a weak reference: a strong one would hold the lock for as long as this object
    // lives, whatever the callers drop.
    held[key] = claim;
    return { claim, {} };
}
