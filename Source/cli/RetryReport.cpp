#include "RetryReport.h"

#include "CommandLineArguments.h"
#include "../history/UpdateRecord.h"

#include <algorithm>
#include <cstring>
#include <optional>

#if ! defined(_WIN32)
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
/** A report's line is one object of strings, numbers and booleans: deeper nesting is no such line. */
constexpr int nestingLimit = 2;

/** The most digits a number of a report's line has: its largest (a file's size) has ten at
    most. JUCE's parser reads an integer into 64 bits without looking at its length, and one
    of more than 18 digits would overflow there.
*/
constexpr int digitLimit = 18;

/** Whether the line may be handed to the JSON parser: its brackets nest no deeper than the
    limit outside its strings (the parser's recursion goes as deep as a hostile line's
    brackets), and no number outside them is longer than digitLimit.
*/
bool isSafeToParse (const char* begin, const char* end)
{
    int depth = 0, digits = 0;
    bool inString = false, escaped = false;

    for (auto* c = begin; c != end; ++c)
    {
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (*c == '\\')
                escaped = true;
            else if (*c == '"')
                inString = false;

            continue;
        }

        digits = (*c >= '0' && *c <= '9') ? digits + 1 : 0;

        if (digits > digitLimit)
            return false;

        if (*c == '"')
            inString = true;
        else if (*c == '{' || *c == '[')
        {
            if (++depth > nestingLimit)
                return false;
        }
        else if (*c == '}' || *c == ']')
            --depth;
    }

    return true;
}

std::optional<UpdateRecord::Outcome> outcomeNamed (const juce::String& name)
{
    using Outcome = UpdateRecord::Outcome;

    for (auto o : { Outcome::updated, Outcome::failed, Outcome::skipped, Outcome::interrupted })
        if (name == UpdateRecord::outcomeName (o))
            return o;

    return std::nullopt;
}

/** The line's interface, outcome and object; nothing when it is not a report's line. */
std::optional<RetryReport::Line> lineOf (const char* begin, const char* end)
{
    if ((size_t) (end - begin) > RetryReport::lineLimit || ! isSafeToParse (begin, end))
        return std::nullopt;

    const std::string bytes (begin, end);

    if (! CommandLineArguments::isWellFormedUtf8 (bytes))
        return std::nullopt;

    juce::var parsed;

    if (! juce::JSON::parse (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()), parsed).wasOk() || ! parsed.isObject())
        return std::nullopt;

    const auto serial = parsed["serial"], productId = parsed["productId"], outcome = parsed["outcome"];

    if (! serial.isString() || ! productId.isString() || ! outcome.isString())
        return std::nullopt;

    const auto serialNumber = CommandLineArguments::parseSerialNumber (serial.toString());
    const auto product = productId.toString().startsWithIgnoreCase ("0x")
                             ? CommandLineArguments::parseNumber (productId.toString(), 0x3fff)
                             : std::nullopt;
    const auto said = outcomeNamed (outcome.toString());

    if (! serialNumber || ! product || ! said)
        return std::nullopt;

    return RetryReport::Line { { *serialNumber, (int) *product }, *said, parsed, bytes };
}
} // namespace

RetryReport::Lines RetryReport::parseLines (const char* data, size_t size)
{
    Lines lines;

    for (size_t start = 0; start < size;)
    {
        const auto* begin = data + start;
        const auto* newline = static_cast<const char*> (std::memchr (begin, '\n', size - start));
        const auto* end = newline != nullptr ? newline : data + size;
        start = (size_t) (end - data) + 1;

        if (end != begin && end[-1] == '\r')
            --end;

        if (end == begin)
            continue; // a blank line says nothing

        auto line = lineOf (begin, end);

        if (line)
            lines.taken.push_back (std::move (*line));
        else
            ++lines.skipped;
    }

    return lines;
}

RetryReport::Contents RetryReport::parse (const char* data, size_t size)
{
    Contents contents;
    contents.status = Status::read;
    const auto lines = parseLines (data, size);
    contents.linesTaken = (int) lines.taken.size();
    contents.linesSkipped = lines.skipped;

    // Each interface once, at its first line; its last line decides.
    struct Last
    {
        Unit unit;
        bool updated = false;
    };

    std::vector<Last> last;

    for (auto& line : lines.taken)
    {
        const bool updated = line.outcome == UpdateRecord::Outcome::updated;
        const auto known = std::find_if (last.begin(), last.end(), [&] (const Last& l) { return l.unit == line.unit; });

        if (known != last.end())
            known->updated = updated;
        else
            last.push_back ({ line.unit, updated });
    }

    for (auto& l : last)
        if (! l.updated)
            contents.notUpdated.push_back (l.unit);

    return contents;
}

RetryReport::Contents RetryReport::read (const std::string& nativePath)
{
    auto file = readBytes (nativePath);

    if (file.status != Status::read)
    {
        Contents contents;
        contents.status = file.status;
        contents.reason = file.reason;
        return contents;
    }

    return parse (file.bytes.data(), file.bytes.size());
}

#if defined(_WIN32)
RetryReport::Bytes RetryReport::readBytes (const std::string& nativePath)
{
    Bytes contents;
    const auto name = juce::String::fromUTF8 (nativePath.c_str());

    // A device's name (a pipe, \\.\...): opening it could wait for ever or take an instance of it.
    if (name.startsWith ("\\\\.\\") || name.startsWith ("//./") || name.startsWith ("\\\\?\\"))
    {
        contents.status = Status::notAFile;
        return contents;
    }

    const juce::File file (name);

    if (file.isDirectory())
    {
        contents.status = Status::notAFile;
        return contents;
    }

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
    {
        contents.missing = ! file.exists();
        contents.reason = stream.getStatus().getErrorMessage();
        return contents;
    }

    if (stream.getTotalLength() > sizeLimit)
    {
        contents.status = Status::tooLarge;
        return contents;
    }

    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock (bytes, sizeLimit + 1);

    if ((juce::int64) bytes.getSize() > sizeLimit)
    {
        contents.status = Status::tooLarge;
        return contents;
    }

    contents.status = Status::read;
    contents.bytes.assign (static_cast<const char*> (bytes.getData()), bytes.getSize());
    return contents;
}
#else
RetryReport::Bytes RetryReport::readBytes (const std::string& nativePath)
{
    Bytes contents;
    struct stat named {};

    // Looked at before it is opened: opening a device may act on it, and a FIFO's reader waits for a writer.
    if (::stat (nativePath.c_str(), &named) != 0)
    {
        contents.missing = errno == ENOENT;
        contents.reason = std::strerror (errno);
        return contents;
    }

    if (! S_ISREG (named.st_mode))
    {
        contents.status = Status::notAFile;
        return contents;
    }

    const int fd = ::open (nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (fd < 0)
    {
        contents.reason = std::strerror (errno);
        return contents;
    }

    struct stat opened {};

    // Something else may have been put in its place between the look and the open.
    if (::fstat (fd, &opened) != 0 || ! S_ISREG (opened.st_mode))
    {
        ::close (fd);
        contents.status = Status::notAFile;
        return contents;
    }

    if (opened.st_size > sizeLimit)
    {
        ::close (fd);
        contents.status = Status::tooLarge;
        return contents;
    }

    // Read to its end or one byte past the limit: a file that grows while it is read is bounded too.
    auto& bytes = contents.bytes;
    bytes.resize ((size_t) opened.st_size + 1);
    size_t got = 0;

    while (true)
    {
        if (got == bytes.size())
        {
            if ((juce::int64) got > sizeLimit)
                break;

            bytes.resize ((size_t) std::min<juce::int64> ((juce::int64) bytes.size() * 2, sizeLimit + 1));
        }

        const auto n = ::read (fd, bytes.data() + got, bytes.size() - got);

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
        {
            contents.reason = std::strerror (errno);
            ::close (fd);
            return contents;
        }

        if (n == 0)
            break;

        got += (size_t) n;
    }

    ::close (fd);

    if ((juce::int64) got > sizeLimit)
    {
        contents.status = Status::tooLarge;
        bytes.clear();
        return contents;
    }

    bytes.resize (got);
    contents.status = Status::read;
    return contents;
}
#endif
