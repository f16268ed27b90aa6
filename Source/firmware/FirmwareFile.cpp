#include "FirmwareFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace FirmwareFile
{
namespace
{
struct FileCloser
{
    void operator() (std::FILE* f) const noexcept { std::fclose (f); }
};

std::FILE* openForReading (const std::string& nativePath)
{
#if JUCE_WINDOWS
    return _wfopen (juce::String::fromUTF8 (nativePath.c_str()).toWideCharPointer(), L"rb");
#else
    return std::fopen (nativePath.c_str(), "rb");
#endif
}

struct Kind
{
    bool folder = false;
    juce::int64 regularSize = -1; // a regular file's size; -1 for anything else (a pipe, a device)
};

Kind kindOf (std::FILE* f)
{
    struct stat info;
    Kind kind;

    if (fstat (fileno (f), &info) == 0)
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
} // namespace

Contents read (const std::string& nativePath, juce::int64 limit)
{
    Contents contents;

    if (isFolderPath (nativePath))
    {
        contents.reason = "it is a folder";
        return contents;
    }

    std::unique_ptr<std::FILE, FileCloser> file (openForReading (nativePath));

    if (file == nullptr)
    {
        contents.reason = std::strerror (errno);
        return contents;
    }

    const auto kind = kindOf (file.get());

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

        const auto n = std::fread (static_cast<char*> (bytes.getData()) + used, 1, bytes.getSize() - used, file.get());
        used += n;

        if (used > (size_t) limit)
        {
            bytes.reset();
            contents.status = Status::tooLarge;
            return contents;
        }

        if (n == 0)
        {
            if (std::ferror (file.get()) != 0)
            {
                contents.reason = std::strerror (errno);
                bytes.reset();
                return contents;
            }

            if (std::feof (file.get()) != 0)
                break;
        }
    }

    bytes.setSize (used);
    contents.status = Status::read;
    return contents;
}

Contents read (const juce::File& file, juce::int64 limit)
{
    // JUCE names files in UTF-8 on every system, as this reads them.
    return read (file.getFullPathName().toStdString(), limit);
}

} // namespace FirmwareFile
