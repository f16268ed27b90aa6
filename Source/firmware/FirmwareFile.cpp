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
/** How long one wait for a pipe lasts before a request to stop is looked at again. */
constexpr int pollStepMs = 50;

/** A pipe that sends nothing for this long is given up: a FIFO nobody writes to. */
constexpr int pipeSilenceLimitMs = 5000;

#if JUCE_WINDOWS
struct FileCloser
{
    void operator() (std::FILE* f) const noexcept { std::fclose (f); }
};

std::FILE* openForReading (const std::string& nativePath)
{
    return _wfopen (juce::String::fromUTF8 (nativePath.c_str()).toWideCharPointer(), L"rb");
}
#endif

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

#if JUCE_WINDOWS
/** Reads a file through the C library: std::nullopt on an error, 0 at its end. */
struct StdioSource
{
    std::FILE* file;
    juce::String failure;

    std::optional<size_t> read (char* into, size_t most)
    {
        const auto n = std::fread (into, 1, most, file);

        if (n == 0 && std::ferror (file) != 0)
        {
            failure = std::strerror (errno);
            return std::nullopt;
        }

        return n;
    }
};
#else
struct Descriptor
{
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
};

/** Reads a descriptor opened without blocking: a pipe or FIFO is waited for
    in steps short enough to hear a request to stop, and given up when no
    writer has sent anything for pipeSilenceLimitMs (a FIFO nobody writes to).
    std::nullopt on an error, 0 at its end.
*/
struct PollingSource
{
    int fd;
    const StopAsked& stopAsked;
    juce::String failure;

    std::optional<size_t> read (char* into, size_t most)
    {
        int silentMs = 0;

        for (;;)
        {
            if (stopAsked && stopAsked())
            {
                failure = "reading it was interrupted";
                return std::nullopt;
            }

            // Polled before reading: a FIFO no writer has opened yet reads as its end.
            pollfd p { fd, POLLIN, 0 };
            const int ready = ::poll (&p, 1, pollStepMs);

            if (ready < 0 && errno != EINTR)
                return fail();

            if (ready <= 0)
            {
                silentMs += pollStepMs;

                if (silentMs >= pipeSilenceLimitMs)
                {
                    failure = "nothing came from it for " + juce::String (pipeSilenceLimitMs / 1000) + " s: a pipe nobody writes to";
                    return std::nullopt;
                }

                continue;
            }

            const auto n = ::read (fd, into, most);

            if (n >= 0)
                return (size_t) n;

            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return fail();
        }
    }

    std::optional<size_t> fail()
    {
        failure = std::strerror (errno);
        return std::nullopt;
    }
};
#endif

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
} // namespace

Contents read (const std::string& nativePath, juce::int64 limit, const StopAsked& stopAsked)
{
    Contents contents;

    if (isFolderPath (nativePath))
    {
        contents.reason = "it is a folder";
        return contents;
    }

#if JUCE_WINDOWS
    juce::ignoreUnused (stopAsked);
    std::unique_ptr<std::FILE, FileCloser> file (openForReading (nativePath));

    if (file == nullptr)
    {
        contents.reason = std::strerror (errno);
        return contents;
    }

    const auto kind = kindOf (fileno (file.get()));
    StdioSource source { file.get(), {} };
#else
    // Without O_NONBLOCK, opening a FIFO waits for a writer, in the kernel, where no signal reaches.
    Descriptor descriptor { ::open (nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY) };

    if (descriptor.fd < 0)
    {
        contents.reason = std::strerror (errno);
        return contents;
    }

    const auto kind = kindOf (descriptor.fd);
    PollingSource source { descriptor.fd, stopAsked, {} };
#endif

    // A folder opens on some systems and then reads nothing: it is no file.
    if (kind.folder)
    {
        contents.reason = "it is a folder";
        return contents;
    }

    // A file too large is known by its size, without reading it. Anything
    // else (a pipe, a device) is read until its end or the limit.
    if (kind.regularSize > limit)
    {
        contents.status = Status::tooLarge;
        return contents;
    }

    // Read straight into the block, which grows by doubling (a regular
    // file's size is known: one byte more, to see its end).
    auto& bytes = contents.bytes;
    const auto most = (size_t) limit + 1;
    size_t used = 0;
    bytes.setSize (kind.regularSize >= 0 ? (size_t) kind.regularSize + 1 : (size_t) 64 * 1024);

    for (;;)
    {
        if (used == bytes.getSize())
            bytes.setSize (juce::jmin (most, juce::jmax (bytes.getSize() * 2, (size_t) 64 * 1024)));

        const auto got = source.read (static_cast<char*> (bytes.getData()) + used, bytes.getSize() - used);

        if (! got.has_value())
        {
            contents.reason = source.failure;
            bytes.reset();
            return contents;
        }

        used += *got;

        if (used > (size_t) limit)
        {
            bytes.reset();
            contents.status = Status::tooLarge;
            return contents;
        }

        if (*got == 0)
            break;
    }

    bytes.setSize (used);
    contents.status = Status::read;
    return contents;
}

Contents read (const juce::File& file, juce::int64 limit, const StopAsked& stopAsked)
{
    // JUCE names files in UTF-8 on every system, as this reads them.
    return read (file.getFullPathName().toStdString(), limit, stopAsked);
}

} // namespace FirmwareFile
