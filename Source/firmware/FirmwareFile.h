#pragma once

#include <juce_core/juce_core.h>

#include <functional>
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

/** Reads a file whole, up to limit bytes, by its path as the system names
    it: bytes on Linux (a name need not be UTF-8 there), UTF-8 on Windows.
    Reads until the end, whatever size the file reports: a pipe or FIFO
    (bash's <(...)) is read like any file.

    Nothing it opens can hold it: a FIFO is opened without waiting for a
    writer, and a pipe that sends nothing for a few seconds (a FIFO nobody
    writes to) is given up as not read, as is one while stopAsked says so.
*/
Contents read (const std::string& nativePath, juce::int64 limit = sizeLimit, const StopAsked& stopAsked = {});

/** The same for a file chosen in the window. */
Contents read (const juce::File& file, juce::int64 limit = sizeLimit, const StopAsked& stopAsked = {});
} // namespace FirmwareFile
