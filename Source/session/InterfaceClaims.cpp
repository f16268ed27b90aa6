#include "InterfaceClaims.h"

#include "../platform/FileLock.h"

#if defined(_WIN32)
#include "../platform/ProcessAccount.h"
#include "../platform/WindowsHeader.h"
#include <restartmanager.h>
#include <sddl.h>
#else
#include <cerrno>
#include <climits>
#include <string>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace
{
#if defined(_WIN32)
constexpr int holderTextLimit = 256; // "name\npid\n" and no more is read
constexpr UINT mostProcessesAsked = 16; // of those with a claim file open, this many are looked at
#else
constexpr size_t lockTableLimit = 16 * 1024 * 1024; // the most of the system's table of locks read for a holder
#endif

#if defined(_WIN32)
using Handle = HANDLE;
const Handle noHandle = INVALID_HANDLE_VALUE;

void closeFile (Handle h) { CloseHandle (h); }

/** Why what was opened as a claim is not one: empty when it is a plain file
    on disk, linked once, and no reparse point (a link or a junction is
    opened as itself, not followed).
*/
juce::String whyNotAClaimFile (Handle h)
{
    BY_HANDLE_FILE_INFORMATION info {};

    if (GetFileType (h) != FILE_TYPE_DISK || ! GetFileInformationByHandle (h, &info))
        return "it is not a plain file";

    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return "it is a link";

    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return "it is a folder";

    if (info.nNumberOfLinks != 1)
        return "it is a plain file linked " + juce::String ((int) info.nNumberOfLinks) + " times, not once";

    return {};
}

Handle openFile (const juce::File& file, juce::String& error)
{
    const auto path = file.getFullPathName();
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

    // Opened, never truncated: what is found there is looked at first.
    auto h = CreateFileW (path.toWideCharPointer(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS, flags, nullptr);

    // Made by another user, whose file this one may only read: a lock needs no more.
    if (h == INVALID_HANDLE_VALUE)
        h = CreateFileW (path.toWideCharPointer(), GENERIC_READ, share, nullptr, OPEN_EXISTING, flags, nullptr);

    if (h == INVALID_HANDLE_VALUE)
    {
        error = "Windows error " + juce::String ((int) GetLastError());
        return h;
    }

    error = whyNotAClaimFile (h);

    if (error.isEmpty())
        return h;

    CloseHandle (h);
    return INVALID_HANDLE_VALUE;
}

/** The folder's rights: administrators and the system may do anything, every
    user may list it and make files in it, and each may change only the files
    it made; nobody else may delete, rename or replace the folder itself.
*/
constexpr const wchar_t* claimFolderRights = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200a9;;;BU)(A;;0x2;;;BU)"
                                             L"(A;OIIO;FR;;;BU)(A;OIIO;FA;;;CO)";

/** Makes the folder (and the one it is in) with those rights if missing; then
    refuses it when it is a link or a junction (made by another user before).
*/
juce::String prepareFolder (const juce::File& folder)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;

    if (! ConvertStringSecurityDescriptorToSecurityDescriptorW (claimFolderRights, SDDL_REVISION_1, &descriptor, nullptr))
        return "Windows error " + juce::String ((int) GetLastError());

    SECURITY_ATTRIBUTES attributes { sizeof (SECURITY_ATTRIBUTES), descriptor, FALSE };
    juce::String error;

    for (const auto& f : { folder.getParentDirectory(), folder })
    {
        if (! CreateDirectoryW (f.getFullPathName().toWideCharPointer(), &attributes) && GetLastError() != ERROR_ALREADY_EXISTS)
        {
            error = "the folder " + f.getFullPathName() + " cannot be made: Windows error " + juce::String ((int) GetLastError());
            break;
        }

        const auto kind = GetFileAttributesW (f.getFullPathName().toWideCharPointer());

        if (kind == INVALID_FILE_ATTRIBUTES || (kind & FILE_ATTRIBUTE_DIRECTORY) == 0 || (kind & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        {
            error = "the folder " + f.getFullPathName() + " is a link or no folder";
            break;
        }
    }

    LocalFree (descriptor);
    return error;
}

juce::int64 processId() { return (juce::int64) GetCurrentProcessId(); }

/** A program's own file name, as an older Fennick reads it from the claim file. */
juce::String ownText()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName() + "\n"
           + juce::String (processId()) + "\n";
}

/** The account a process runs as ("DOMAIN\\name"), as Windows says; empty when it will not say. */
juce::String userOf (HANDLE process)
{
    auto sid = ProcessAccount::userSid (process);
    wchar_t name[128] {}, domain[128] {};
    DWORD nameLength = 128, domainLength = 128;
    SID_NAME_USE use;

    if (sid.empty() || ! LookupAccountSidW (nullptr, sid.data(), name, &nameLength, domain, &domainLength, &use))
        return {};

    return juce::String (domain) + "\\" + juce::String (name);
}

/** A running process, named by the system: its program file, its number and
    its user ("fennick-cli.exe (process 4242 of user PC\\ada)"). Empty when no
    such process runs.
*/
juce::String describeProcess (DWORD pid)
{
    const auto process = OpenProcess (PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);

    if (process == nullptr)
        return {};

    wchar_t image[MAX_PATH] {};
    DWORD length = MAX_PATH;
    const auto program = QueryFullProcessImageNameW (process, 0, image, &length)
                             ? juce::File (juce::String (image, (size_t) length)).getFileName()
                             : juce::String ("a program");
    const auto user = userOf (process);
    CloseHandle (process);

    return program + " (process " + juce::String ((juce::int64) pid) + (user.isNotEmpty() ? " of user " + user : juce::String()) + ")";
}

/** The processes with the claim file open, as the Restart Manager tells:
    each holder keeps it open while it holds it. This program, which has it
    open to ask, is named only when no other is.
*/
juce::String holderByRestartManager (const juce::File& file)
{
    DWORD session = 0;
    WCHAR sessionKey[CCH_RM_SESSION_KEY + 1] {};

    if (RmStartSession (&session, 0, sessionKey) != ERROR_SUCCESS)
        return {};

    juce::String found;
    const auto path = file.getFullPathName();
    LPCWSTR resources[] = { path.toWideCharPointer() };
    RM_PROCESS_INFO processes[mostProcessesAsked] {};
    UINT needed = 0, count = mostProcessesAsked;
    DWORD reasons = 0;

    if (RmRegisterResources (session, 1, resources, 0, nullptr, 0, nullptr) == ERROR_SUCCESS
        && RmGetList (session, &needed, &count, processes, &reasons) == ERROR_SUCCESS)
    {
        bool thisProgramHasIt = false;

        for (UINT i = 0; i < juce::jmin (count, mostProcessesAsked) && found.isEmpty(); ++i)
        {
            const auto pid = processes[i].Process.dwProcessId;

            if ((juce::int64) pid == processId())
                thisProgramHasIt = true;
            else
                found = describeProcess (pid);
        }

        if (found.isEmpty() && thisProgramHasIt)
            found = describeProcess ((DWORD) processId());
    }

    RmEndSession (session);
    return found;
}

/** The process number the holder wrote ("name\npid\n"), when a process by
    that number runs the program named: only a hint, as any user who made the
    file may write into it; what is shown of it is what the system says.
*/
juce::String holderByItsText (Handle h)
{
    char buffer[holderTextLimit] {};
    OVERLAPPED at {};
    DWORD got = 0;
    ReadFile (h, buffer, sizeof (buffer) - 1, &got, &at);

    const auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 (buffer, (int) got).trim());
    const auto pid = lines.size() >= 2 ? lines[1].getLargeIntValue() : 0;

    if (pid <= 0 || pid > (juce::int64) MAXDWORD)
        return {};

    const auto described = describeProcess ((DWORD) pid);
    return described.startsWithIgnoreCase (lines[0] + " (") ? described : juce::String();
}

/** Windows keeps no table of who holds a lock: the holder writes its name and
    number into the file while it holds it exclusively (as older versions
    read it), and empties it when it lets go.
*/
void sayHolder (Handle h, bool holding)
{
    OVERLAPPED at {};
    SetFilePointer (h, 0, nullptr, FILE_BEGIN);
    SetEndOfFile (h);

    if (! holding)
        return;

    const auto text = ownText();
    DWORD written = 0;
    WriteFile (h, text.toRawUTF8(), (DWORD) text.getNumBytesAsUTF8(), &written, &at);
}

/** Named from what the system says, never from text another user could have written. */
juce::String holderOf (Handle h, const juce::File& file)
{
    auto holder = holderByRestartManager (file);

    if (holder.isEmpty())
        holder = holderByItsText (h);

    return holder.isNotEmpty() ? holder : juce::String ("another program");
}

juce::String describeThisProgram() { return describeProcess ((DWORD) processId()); }

#else
using Handle = int;
const Handle noHandle = -1;

void closeFile (Handle fd) { ::close (fd); }

/** Why a file opened as a claim is not one: empty when it is a plain file of
    the folder, linked there once. Anything else (a FIFO, a device, another
    user's hard link to a file of theirs) is not locked, and nothing is done
    to it.
*/
juce::String whyNotAClaimFile (Handle fd, const juce::File& folder)
{
    struct stat file {}, inFolder {};

    if (::fstat (fd, &file) != 0)
        return std::strerror (errno);

    if (S_ISFIFO (file.st_mode))
        return "it is a FIFO, not a plain file";

    if (! S_ISREG (file.st_mode))
        return "it is not a plain file";

    if (file.st_nlink != 1)
        return "it is a plain file linked " + juce::String ((juce::int64) file.st_nlink) + " times, not once";

    if (::stat (folder.getFullPathName().toRawUTF8(), &inFolder) != 0 || inFolder.st_dev != file.st_dev)
        return "it is not on the folder's file system";

    return {};
}

Handle openFile (const juce::File& file, juce::String& error)
{
    const auto* path = file.getFullPathName().toRawUTF8();

    // Read-only is enough to lock, and nothing is ever written. O_NONBLOCK:
    // a FIFO planted at the path would otherwise hold the open until a writer came.
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        // Opened without O_CREAT first: in a sticky folder the system may refuse
        // O_CREAT on a file another user made (fs.protected_regular).
        int fd = ::open (path, flags);

        if (fd < 0 && errno == ENOENT)
        {
            fd = ::open (path, flags | O_CREAT | O_EXCL, 0644);

            // Ours, just made: readable by every user whatever the umask, writable by none of them.
            if (fd >= 0)
                ::fchmod (fd, 0644);

            if (fd < 0 && errno == EEXIST)
                continue; // made by another program just now
        }

        if (fd < 0)
        {
            error = errno == ELOOP ? juce::String ("it is a symbolic link") : juce::String (std::strerror (errno));
            return noHandle;
        }

        error = whyNotAClaimFile (fd, file.getParentDirectory());

        if (error.isEmpty())
            return fd;

        ::close (fd);
        return noHandle;
    }

    error = "it keeps appearing and disappearing";
    return noHandle;
}

/** "fennick-cli (process 4242 of user nobody)", as the system tells of the
    process: its user and, where this user may read it, its program's file.
    Empty when there is no such process (any more).
*/
juce::String describeProcess (juce::int64 pid)
{
    const auto proc = "/proc/" + juce::String (pid);
    struct stat info {};

    if (pid <= 0 || ::stat (proc.toRawUTF8(), &info) != 0)
        return {};

    juce::String user ("user " + juce::String ((juce::int64) info.st_uid));
    struct passwd entry {}, *found = nullptr;
    char names[1024];

    if (::getpwuid_r (info.st_uid, &entry, names, sizeof (names), &found) == 0 && found != nullptr)
        user = "user " + juce::String::fromUTF8 (found->pw_name);

    char target[PATH_MAX];
    const auto length = ::readlink ((proc + "/exe").toRawUTF8(), target, sizeof (target) - 1);
    const auto program = length > 0 ? juce::File (juce::String::fromUTF8 (target, (int) length)).getFileName() : juce::String ("a program");

    return program + " (process " + juce::String (pid) + " of " + user + ")";
}

/** The process holding an exclusive flock on this file, from the system's
    table of locks (/proc/locks: "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF").
*/
juce::String exclusiveHolder (Handle fd)
{
    struct stat file {};

    if (::fstat (fd, &file) != 0)
        return {};

    const auto wanted = juce::String::toHexString ((int) major (file.st_dev)).paddedLeft ('0', 2) + ":"
                        + juce::String::toHexString ((int) minor (file.st_dev)).paddedLeft ('0', 2) + ":"
                        + juce::String ((juce::uint64) file.st_ino);

    // Read as it comes (the system says no size for it), up to a bound: one line for each lock on the computer.
    const int table = ::open ("/proc/locks", O_RDONLY | O_CLOEXEC);

    if (table < 0)
        return {};

    std::string pending;
    char buffer[4096];
    juce::String found;

    for (size_t total = 0; found.isEmpty() && total < lockTableLimit;)
    {
        const auto n = ::read (table, buffer, sizeof (buffer));

        if (n <= 0)
            break;

        total += (size_t) n;
        pending.append (buffer, (size_t) n);

        for (size_t end; found.isEmpty() && (end = pending.find ('\n')) != std::string::npos; pending.erase (0, end + 1))
        {
            auto fields = juce::StringArray::fromTokens (juce::String (pending.substr (0, end)), " ", "");
            fields.removeEmptyStrings();

            // Those waiting for a lock are marked "->"; only its holder is named.
            if (fields.size() >= 6 && fields[1] == "FLOCK" && fields[3] == "WRITE" && fields[5] == wanted)
                found = describeProcess (fields[4].getLargeIntValue());
        }
    }

    ::close (table);
    return found;
}

juce::String holderOf (Handle fd, const juce::File&)
{
    const auto holder = exclusiveHolder (fd);
    return holder.isNotEmpty() ? holder : juce::String ("another program");
}

/** The system's table of locks names the holder: nothing is written, and
    no text another user could write is believed.
*/
void sayHolder (Handle, bool) {}

juce::String describeThisProgram() { return describeProcess ((juce::int64) ::getpid()); }
#endif

// Where every version of Fennick locks a claim file: on Windows one byte far
// beyond the holder's text, which stays readable to others.
constexpr auto claimExtent = FileLock::Extent::farByte;

bool lockFile (Handle h, InterfaceClaims::Access access)
{
    const auto asked = access == InterfaceClaims::Access::exclusive ? FileLock::Access::exclusive : FileLock::Access::shared;
    return FileLock::tryLock (h, asked, claimExtent) == FileLock::Outcome::taken;
}

void unlockFile (Handle h) { FileLock::release (h, claimExtent); }
} // namespace

//==============================================================================
class InterfaceClaims::Claim
{
public:
    Claim (Handle h, Access a) : handle (h), access (a)
    {
        if (access == Access::exclusive && handle != noHandle)
            sayHolder (handle, true);
    }

    ~Claim()
    {
        if (handle == noHandle)
            return;

        if (access == Access::exclusive)
            sayHolder (handle, false); // a later refusal must not name this program

        unlockFile (handle);
        closeFile (handle);
    }

    /** From shared to exclusive, as this program holds it already; false when others share it. */
    bool upgrade()
    {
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
        sayHolder (handle, true);
        return true;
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
            return machineFolderAmong (juce::File ("/run/lock"), juce::File ("/tmp"));
#endif
        }());

    return claims;
}

#if ! defined(_WIN32)
juce::File InterfaceClaims::machineFolderAmong (const juce::File& preferred, const juce::File& otherwise)
{
    // Chosen by the folder's rights, not by what this user may do there: root
    // may write a /run/lock that others may not, and would claim apart from them.
    struct stat info {};
    const bool everyUserWrites = ::stat (preferred.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode)
                                 && (info.st_mode & (S_IWOTH | S_IXOTH | S_ISVTX)) == (S_IWOTH | S_IXOTH | S_ISVTX);
    return everyUserWrites ? preferred : otherwise;
}
#endif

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
    return describeThisProgram();
}

InterfaceClaims::Result InterfaceClaims::take (const juce::String& key, Access access)
{
    if (auto existing = held[key].lock())
    {
        if (access == Access::shared || existing->upgrade())
            return { existing, {} };

        return { nullptr, "other programs" };
    }

    if (! folder.has_value())
    {
        auto claim = std::make_shared<Claim> (noHandle, access);
        held[key] = claim;
        return { claim, {} };
    }

    const auto file = folder->getChildFile ("fennick-claim-" + key + ".lock");

#if defined(_WIN32)
    if (const auto why = prepareFolder (*folder); why.isNotEmpty())
        return { nullptr, "another program (" + why + ")" };
#else
    if (! folder->isDirectory() && folder->createDirectory().failed())
        return { nullptr, "another program (the folder " + folder->getFullPathName() + " cannot be made)" };
#endif

    juce::String error;
    const auto handle = openFile (file, error);

    if (handle == noHandle)
        return { nullptr, "another program (" + file.getFullPathName() + " cannot be used as a claim: " + error + ")" };

    if (! lockFile (handle, access))
    {
        // The holder's text is its own only while it holds the claim exclusively;
        // holders that share it wrote none.
        const bool heldExclusively = ! lockFile (handle, Access::shared);

        if (! heldExclusively)
            unlockFile (handle);

        const auto by = heldExclusively ? holderOf (handle, file) : juce::String ("other programs");
        closeFile (handle);
        return { nullptr, by };
    }

    auto claim = std::make_shared<Claim> (handle, access);
    held[key] = claim;
    return { claim, {} };
}
