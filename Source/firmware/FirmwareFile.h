#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

/** Reading a firmware file from disk, with one bound for the window and the
    command line alike.
*/
namespace FirmwareFile
{
/** The most a firmware file may hold: 64 MiB.

    The largest image the format can describe for one product is one frame per
    transaction ID (14 bits: 16384 frames) of the longest candidate the scan
    examines (320 bytes, F0 to F7) with the longest delta time before it (4
    bytes): 16384 x 324 bytes, about 5.3 MB. A file that carried such an image
    for each of the family's twelve named products would hold about 64 MB.
    Anything larger is no firmware file, and reading stops there.
*/
inline constexpr juce::int64 sizeLimit = 64 * 1024 * 1024;

enum class Status
{
    read, // bytes holds the whole file
    notOpened, // it does not exist, is a folder, or cannot be read
    tooLarge // it holds more than the limit; nothing of it is kept
};

struct Contents
{
    Status status = Status::notOpened;
    juce::MemoryBlock bytes;
    juce::String reason; // why it could not be read, as the system says
};

/** Asked between waits for a pipe: true gives the reading up. The reading thread. */
using StopAsked = std::function<bool()>;

/** How long a reader waits for a pipe before it looks again (and at a request to stop). */
inline constexpr int retryMs = 50;

/** A pipe that sends nothing for this long is given up: a FIFO nobody writes to. */
inline constexpr int pipeSilenceLimitMs = 5000;

/** One file read in steps that never wait, so that the thread reading it
    (the window's message thread) stays free while a pipe has nothing to give.

    A regular file is read whole in the first step. A pipe or FIFO is read as
    far as it has given, and the caller comes back later (retryMs); one that
    gives nothing for pipeSilenceLimitMs is given up as not read. Nothing it
    opens can hold it: a FIFO is opened without waiting for a writer.
    Use it on one thread.
*/
class Reading
{
public:
    /** Opens the file by its path as the system names it: bytes on Linux
        (a name need not be UTF-8 there), UTF-8 on Windows.
    */
    explicit Reading (const std::string& nativePath, juce::int64 limit = sizeLimit);

    /** The same for a file chosen in the window. */
    explicit Reading (const juce::File& file, juce::int64 limit = sizeLimit);

    ~Reading();

    /** Reads whatever is there now without waiting for more. True once the
        reading has ended (read whole, refused, given up): takeContents then.
        nowMs is the caller's clock, in milliseconds, for the silence limit.
    */
    bool readAvailable (double nowMs);

    /** Waits at most this long for more to read (a pipe); at once for anything else. */
    void waitForMore (int milliseconds);

    /** What the reading ended with; once, after readAvailable said it ended. */
    Contents takeContents();

private:
    struct Source;

    bool finish (Status status, const juce::String& reason = {});

    std::unique_ptr<Source> source;
    Contents contents;
    juce::int64 limit;
    size_t used = 0;
    std::optional<double> lastProgressMs;
    bool ended = false;

    Reading (const Reading&) = delete;
    Reading& operator= (const Reading&) = delete;
};

/** A whole file in one call, waiting for a pipe on this thread (see
    Reading), up to limit bytes. The wait is given up as not read as soon as
    stopAsked says so.
*/
Contents read (const std::string& nativePath, juce::int64 limit = sizeLimit, const StopAsked& stopAsked = {});

/** The same for a file chosen in the window. */
Contents read (const juce::File& file, juce::int64 limit = sizeLimit, const StopAsked& stopAsked = {});
} // namespace FirmwareFile
