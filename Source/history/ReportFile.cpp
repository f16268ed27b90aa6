#include "ReportFile.h"

#include "../platform/FileLock.h"

#include "../platform/WindowsHeader.h"

#if defined(_WIN32)
#include "../platform/ProcessAccount.h"
#include <aclapi.h>
#endif

#if ! defined(_WIN32)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
/** How long one wait for a pipe's reader or another run's lock lasts before a request to end is looked at again. */
constexpr int waitStepMs = 50;

/** A reader that takes nothing for this long has stopped: the line is given up. */
constexpr int stalledReaderLimitMs = 10000;

/** After a request to end, the reader gets this long more before the line is given up. */
constexpr int afterRequestLimitMs = 1000;

/** Counts a wait out: over when it has lasted its limit, or a little after a request to end. */
class BoundedWait
{
public:
    explicit BoundedWait (const ReportFile::StopAsked& asked) : stopAsked (asked) {}

    /** Waits one step; false when the wait is over. */
    bool step()
    {
        juce::Thread::sleep (waitStepMs);
        return counted();
    }

#if ! defined(_WIN32)
    /** The wait for a pipe's reader, polled: false when it is over. */
    bool until (int fd)
    {
        pollfd p { fd, POLLOUT, 0 };
        const int ready = ::poll (&p, 1, waitStepMs);

        if (ready > 0)
            return true;

        return counted();
    }
#endif

    void progressed() { waitedMs = 0; }

    juce::String why() const
    {
        return afterRequestMs >= afterRequestLimitMs ? "the run was asked to end while the report's reader took nothing"
                                                     : "the report's reader took nothing for " + juce::String (stalledReaderLimitMs / 1000) + " s";
    }

private:
    /** One step more waited; false when the wait is over. */
    bool counted()
    {
        waitedMs += waitStepMs;

        if (stopAsked && stopAsked())
            afterRequestMs += waitStepMs;

        return waitedMs < stalledReaderLimitMs && afterRequestMs < afterRequestLimitMs;
    }

    const ReportFile::StopAsked& stopAsked;
    int waitedMs = 0, afterRequestMs = 0;
};

/** Where every version of Fennick locks a report: the whole file. */
constexpr auto reportExtent = FileLock::Extent::wholeFile;

/** The report's exclusive lock, tried again while another run holds it: a
    line that needs more than one write (a full disk, a signal) must not be
    split by another run's, and another run (or user) holding it for ever
    must not hold this one. False with the reason when the wait is over; a
    file that cannot be locked (some devices) is written unlocked.
*/
bool lockReport (FileLock::NativeFile file, const ReportFile::StopAsked& stopAsked, juce::String& error)
{
    BoundedWait wait (stopAsked);

    while (FileLock::tryLock (file, FileLock::Access::exclusive, reportExtent) == FileLock::Outcome::heldByOthers)
    {
        if (! wait.step())
        {
            error = "another program held the report for too long";
            return false;
        }
    }

    return true;
}
} // namespace

#if defined(_WIN32)
namespace
{
/** The system's sentence for the calling thread's last error, as strerror
    gives one on Linux ("Access is denied"); its number when there is none.
*/
juce::String lastErrorText()
{
    const auto code = GetLastError();
    wchar_t* text = nullptr;
    const auto length = FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, (LPWSTR) &text, 0, nullptr);
    const auto sentence = length > 0 ? juce::String (text, (size_t) length).trim().trimCharactersAtEnd (".") : juce::String();

    if (text != nullptr)
        LocalFree (text);

    return sentence.isNotEmpty() ? sentence : "Windows error " + juce::String ((int) code);
}

bool isReparsePoint (HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info {};
    return GetFileInformationByHandle (h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

/** This user, the administrators or the system: whose links are followed. */
bool isTrustedOwner (PSID owner)
{
    if (IsWellKnownSid (owner, WinBuiltinAdministratorsSid) || IsWellKnownSid (owner, WinLocalSystemSid))
        return true;

    auto mine = ProcessAccount::userSid (GetCurrentProcess());
    return ! mine.empty() && EqualSid (owner, mine.data());
}

/** Whether the name is a link (a symbolic link or a junction): one another
    user made is not followed, as Linux refuses another user's link in a
    folder every user may write. Windows has no sticky folder to tell a shared
    one by: a link of anyone but this user, the administrators or the system
    is refused wherever it is. Empty when the name is no link or is followed.
*/
juce::String whyLinkNotFollowed (const juce::String& name, bool& isLink)
{
    isLink = false;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const auto h = CreateFileW (name.toWideCharPointer(), READ_CONTROL | FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);

    if (h == INVALID_HANDLE_VALUE)
        return {}; // nothing there yet, or what is there says why when opened

    isLink = isReparsePoint (h);
    bool trusted = ! isLink;

    if (isLink)
    {
        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;

        if (GetSecurityInfo (h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS)
        {
            trusted = owner != nullptr && isTrustedOwner (owner);
            LocalFree (descriptor);
        }
    }

    CloseHandle (h);
    return trusted ? juce::String() : juce::String ("it is a link another user made: it is not followed");
}
} // namespace

ReportFile::~ReportFile()
{
    if (handle != nullptr)
        CloseHandle ((HANDLE) handle);
}

bool ReportFile::isOpen() const noexcept
{
    return handle != nullptr;
}

bool ReportFile::open (const std::string& path, juce::String& error, Sharing)
{
    // A file made under the user's own application data folder takes that
    // folder's rights, which are the user's alone: Sharing needs no more here.
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the end of
    // the file, as O_APPEND does. Read access is what LockFileEx asks for.
    // The String must outlive the call: its wide form points into it.
    const auto name = juce::String::fromUTF8 (path.c_str());

    // A device's name (a pipe, \\.\...) is no link, and opening it to look would take an instance of it.
    const bool device = name.startsWith ("\\\\.\\") || name.startsWith ("//./");
    bool isLink = false;

    if (! device)
    {
        error = whyLinkNotFollowed (name, isLink);

        if (error.isNotEmpty())
            return false;
    }

    // A name that was no link when looked at must be none when opened: another user may plant one in between.
    const DWORD noFollow = device || isLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT;
    auto h = CreateFileW (name.toWideCharPointer(), GENERIC_READ | FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | noFollow, nullptr);

    if (h == INVALID_HANDLE_VALUE)
    {
        error = lastErrorText();
        return false;
    }

    if (noFollow != 0 && isReparsePoint (h))
    {
        CloseHandle (h);
        error = "a link was put in its place while it was opened: it is not followed";
        return false;
    }

    handle = h;
    return true;
}

bool ReportFile::append (const juce::String& line, juce::String& error)
{
    auto text = (line + "\n").toStdString();

    if (! lockReport (handle, stopAsked, error))
        return false;

    // A line cut short before (a full disk, a program killed mid-write) gets
    // its end here, so that this line stands on its own.
    LARGE_INTEGER size {};

    if (GetFileSizeEx ((HANDLE) handle, &size) && size.QuadPart > 0)
    {
        char last = 0;
        OVERLAPPED at {};
        at.Offset = (DWORD) (size.QuadPart - 1);
        at.OffsetHigh = (DWORD) ((size.QuadPart - 1) >> 32);
        DWORD got = 0;

        if (ReadFile ((HANDLE) handle, &last, 1, &got, &at) && got == 1 && last != '\n')
            text.insert (text.begin(), '\n');
    }

    DWORD written = 0;
    const bool wrote = WriteFile ((HANDLE) handle, text.data(), (DWORD) text.size(), &written, nullptr) != 0;
    const bool ok = wrote && written == (DWORD) text.size();

    // A write that succeeded short sets no error of its own: the last one would be stale.
    if (! wrote)
        error = lastErrorText();
    else if (! ok)
        error = juce::String ((int) written) + " of " + juce::String ((int) text.size()) + " bytes written: the disk is full";

    FileLock::release (handle, reportExtent);

    return ok;
}
#else
ReportFile::~ReportFile()
{
    if (fd >= 0)
        ::close (fd);
}

bool ReportFile::isOpen() const noexcept
{
    return fd >= 0;
}

namespace
{
/** Why a report named by a symbolic link is not followed there, as the kernel's
    protected_symlinks would refuse it: a link in a sticky folder every user may
    write, made by neither this user nor the folder's owner. Empty when followed.
*/
juce::String whyLinkNotFollowed (const struct stat& link, const struct stat& folder)
{
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;

    if (shared && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid)
        return "it is a symbolic link another user made in a folder every user may write: it is not followed";

    return {};
}

std::string folderOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? std::string (".") : slash == 0 ? std::string ("/") : path.substr (0, slash);
}
} // namespace

bool ReportFile::open (const std::string& path, juce::String& error, Sharing sharing)
{
    struct stat existing {}, named {}, folder {};
    const bool exists = ::stat (path.c_str(), &existing) == 0;
    const bool file = ! exists || S_ISREG (existing.st_mode);
    const bool inSharedFolder = ::stat (folderOf (path).c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0
                                && (folder.st_mode & S_IWOTH) != 0;
    const bool isLink = ::lstat (path.c_str(), &named) == 0 && S_ISLNK (named.st_mode);

    if (isLink && inSharedFolder)
    {
        error = whyLinkNotFollowed (named, folder);

        if (error.isNotEmpty())
            return false;
    }

    // In a shared folder, a name that was no link when looked at must be none
    // when opened: another user may plant one in between.
    const int noFollow = inSharedFolder && ! isLink ? O_NOFOLLOW : 0;

    if (file)
    {
        // Read too: the last byte tells whether an earlier line was cut short.
        fd = ::open (path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | noFollow,
                     sharing == Sharing::userOnly ? 0600 : 0644);
    }
    else
    {
        // A pipe or a device (>(jq ...), a FIFO): written to only. Opened for
        // reading too, a FIFO would take this program as its reader and every
        // line would vanish unread; and a FIFO that no program reads would
        // hold the open for ever, before the search and deaf to Ctrl+C. It
        // stays non-blocking: a reader that stops reading must not hold a
        // write past a request to end.
        fd = ::open (path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | noFollow);

        if (fd < 0 && errno == ENXIO)
        {
            error = "it is a pipe that no program reads from";
            return false;
        }
    }

    if (fd < 0)
    {
        error = errno == ELOOP ? juce::String ("it is a symbolic link planted in a folder every user may write")
                               : juce::String (std::strerror (errno));
        return false;
    }

    return true;
}

bool ReportFile::append (const juce::String& line, juce::String& error)
{
    auto text = (line + "\n").toStdString();

    // O_APPEND puts each write at the end, the lock keeps the line whole.
    if (! lockReport (fd, stopAsked, error))
        return false;

    // A line cut short before (a program killed mid-write) gets its end here,
    // so that this line stands on its own.
    const auto before = ::lseek (fd, 0, SEEK_END);
    char last = '\n';

    if (before > 0 && ::pread (fd, &last, 1, before - 1) == 1 && last != '\n')
        text.insert (text.begin(), '\n');

    size_t done = 0;
    BoundedWait wait (stopAsked);

    while (done < text.size())
    {
        const auto n = ::write (fd, text.data() + done, text.size() - done);

        if (n < 0 && errno == EINTR)
            continue;

        // A pipe whose reader is slow, or has stopped: waited for, within the bound.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            if (wait.until (fd))
                continue;

            error = wait.why();
            break;
        }

        if (n <= 0)
        {
            error = n < 0 ? std::strerror (errno) : "nothing could be written";
            break;
        }

        done += (size_t) n;
        wait.progressed();
    }

    // Cut short (a full disk, the file size limit): what went is taken back,
    // so that the next line does not follow a torn one.
    if (done != text.size() && done > 0 && before >= 0)
        (void) ! ::ftruncate (fd, before);

    FileLock::release (fd, reportExtent);
    return done == text.size();
}
#endif
