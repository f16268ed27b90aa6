#include "FirmwareFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>

#if ! JUCE_WINDOWS
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace FirmwareFile
{
namespace
{
struct Kind
{
    bool folder = false;
    juce::int64 regularSize = -1; // a regular file's size; -1 for anything else (a pipe, a device)
};

Kind kindOf (int fd)
{
    struct stat info;
    Kind kind;

    if (fstat (fd, &info) == 0)
    {
        kind.folder = S_ISDIR (info.st_mode);
        kind.regularSize = S_ISREG (info.st_mode) ? (juce::int64) info.st_size : -1;
    }

    return kind;
}

/** Windows refuses to open a folder ("Permission denied"): it is told by its path first. */
bool isFolderPath (const std::string& nativePath)
{
#if JUCE_WINDOWS
    struct _stat64 info;
    return _wstat64 (juce::String::fromUTF8 (nativePath.c_str()).toWideCharPointer(), &info) == 0
           && (info.st_mode & _S_IFDIR) != 0;
#else
    struct stat info;
    return stat (nativePath.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
#endif
}

/** What one read that does not wait gave. */
enum class Got
{
    bytes,
    end,
    nothingYet, // a pipe with nothing to give now
    error
};
} // namespace

#if JUCE_WINDOWS
/** The C library's file: a read never finds nothing yet (a pipe named as a file is read as it comes). */
struct Reading::Source
{
    explicit Source (const std::string& nativePath)
        : file (_wfopen (juce::String::fromUTF8 (nativePath.c_str()).toWideCharPointer(), L"rb"))
    {
        if (file == nullptr)
            failure = std::strerror (errno);
    }

    ~Source()
    {
        if (file != nullptr)
            std::fclose (file);
    }

    bool isOpen() const noexcept { return file != nullptr; }
    int descriptor() const { return fileno (file); }

    Got readNow (char* into, size_t most, size_t& got)
    {
        got = std::fread (into, 1, most, file);

        if (got > 0)
            return Got::bytes;

        if (std::ferror (file) != 0)
        {
            failure = std::strerror (errno);
            return Got::error;
        }

        return Got::end;
    }

    void waitForMore (int) {}

    std::FILE* file;
    juce::String failure;
};
#else
/** A descriptor opened without blocking: without O_NONBLOCK, opening a FIFO
    waits for a writer, in the kernel, where no signal reaches.
*/
struct Reading::Source
{
    explicit Source (const std::string& nativePath)
        : fd (::open (nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY))
    {
        if (fd < 0)
            failure = std::strerror (errno);
    }

    ~Source()
    {
        if (fd >= 0)
            ::close (fd);
    }

    bool isOpen() const noexcept { return fd >= 0; }
    int descriptor() const noexcept { return fd; }

    Got readNow (char* into, size_t most, size_t& got)
    {
        // Polled before reading: a FIFO no writer has opened yet reads as its end.
        pollfd p { fd, POLLIN, 0 };
        const int ready = ::poll (&p, 1, 0);

        if (ready < 0)
            return errno == EINTR ? Got::nothingYet : fail();

        if (ready == 0)
            return Got::nothingYet;

        const auto n = ::read (fd, into, most);

        if (n > 0)
        {
            got = (size_t) n;
            return Got::bytes;
        }

        if (n == 0)
            return Got::end;

        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? Got::nothingYet : fail();
    }

    void waitForMore (int milliseconds)
    {
        pollfd p { fd, POLLIN, 0 };
        ::poll (&p, 1, milliseconds);
    }

    Got fail()
    {
        failure = std::strerror (errno);
        return Got::error;
    }

    int fd;
    juce::String failure;
};
#endif

Reading::Reading (const std::string& nativePath, juce::int64 mostBytes)
    : limit (mostBytes)
{
    if (isFolderPath (nativePath))
    {
        finish (Status::notOpened, "it is a folder");
        return;
    }

    source = std::make_unique<Source> (nativePath);

    if (! source->isOpen())
    {
        finish (Status::notOpened, source->failure);
        return;
    }

    const auto kind = kindOf (source->descriptor());

    // A folder opens on some systems and then reads nothing: it is no file.
    if (kind.folder)
    {
        finish (Status::notOpened, "it is a folder");
        return;
    }

    // A file too large is known by its size, without reading it. Anything
    // else (a pipe, a device) is read until its end or the limit.
    if (kind.regularSize > limit)
    {
        finish (Status::tooLarge);
        return;
    }

    // Read straight into the block, which grows by doubling (a regular
    // file's size is known: one byte more, to see its end).
    contents.bytes.setSize (kind.regularSize >= 0 ? (size_t) kind.regularSize + 1 : (size_t) 64 * 1024);
}

Reading::Reading (const juce::File& file, juce::int64 mostBytes)
    // JUCE names files in UTF-8 on every system, as this reads them.
    : Reading (file.getFullPathName().toStdString(), mostBytes)
{
}

Reading::~Reading() = default;

bool Reading::readAvailable (double nowMs)
{
    if (ended)
        return true;

    if (! lastProgressMs.has_value())
        lastProgressMs = nowMs;

    auto& bytes = contents.bytes;
    const auto most = (size_t) limit + 1;

    for (;;)
    {
        if (used == bytes.getSize())
            bytes.setSize (juce::jmin (most, juce::jmax (bytes.getSize() * 2, (size_t) 64 * 1024)));

        size_t got = 0;

        switch (source->readNow (static_cast<char*> (bytes.getData()) + used, bytes.getSize() - used, got))
        {
            case Got::bytes:
                used += got;
                lastProgressMs = nowMs;

                if (used > (size_t) limit)
                    return finish (Status::tooLarge);

                break;

            case Got::end:
                bytes.setSize (used);
                return finish (Status::read);

            case Got::error:
                return finish (Status::notOpened, source->failure);

            case Got::nothingYet:
                if (nowMs - *lastProgressMs >= pipeSilenceLimitMs)
                    return finish (Status::notOpened,
                                   "nothing came from it for " + juce::String (pipeSilenceLimitMs / 1000) + " s: a pipe nobody writes to");

                return false;
        }
    }
}

void Reading::waitForMore (int milliseconds)
{
    if (! ended)
        source->waitForMore (milliseconds);
}

bool Reading::finish (Status status, const juce::String& reason)
{
    contents.status = status;
    contents.reason = reason;

    if (status != Status::read)
        contents.bytes.reset();

    source.reset();
    ended = true;
    return true;
}

Contents Reading::takeContents()
{
    jassert (ended);
    return std::move (contents);
}

Contents read (const std::string& nativePath, juce::int64 limit, const StopAsked& stopAsked)
{
    Reading reading (nativePath, limit);

    for (;;)
    {
        if (reading.readAvailable (juce::Time::getMillisecondCounterHiRes()))
            return reading.takeContents();

        if (stopAsked && stopAsked())
        {
            Contents interrupted;
            interrupted.reason = "reading it was interrupted";
            return interrupted;
        }

        reading.waitForMore (retryMs);
    }
}

Contents read (const juce::File& file, juce::int64 limit, const StopAsked& stopAsked)
{
    return read (file.getFullPathName().toStdString(), limit, stopAsked);
}

} // namespace FirmwareFile
