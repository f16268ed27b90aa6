#pragma once

#include "../history/UpdateRecord.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** What update --retry reads: a report that --report wrote, and in it the
    interfaces whose last line says they were not updated; and what history
    reads, the same lines in the user's history.

    The report comes from outside (it may have been edited, cut short, or be
    something else under its name), so it is read within bounds: a regular
    file only (never a pipe or a device, which could hold the read for ever),
    at most sizeLimit bytes, each line at most lineLimit bytes, and a line
    that is not a report's line is skipped and counted rather than trusted.
*/
namespace RetryReport
{
/** The most a report read for --retry may hold: 32 MiB, some 70,000 lines. */
inline constexpr juce::int64 sizeLimit = 32 * 1024 * 1024;

/** The longest line taken (a line is some 500 bytes; long file and port names fit). */
inline constexpr size_t lineLimit = 16 * 1024;

/** An interface as a report names it. */
struct Unit
{
    uint32_t serialNumber = 0;
    int productId = 0;

    bool operator== (const Unit& other) const noexcept
    {
        return serialNumber == other.serialNumber && productId == other.productId;
    }
};

enum class Status
{
    read,
    notOpened, // it does not exist or cannot be read
    notAFile, // a folder, a pipe, a device: not read
    tooLarge // more than sizeLimit: not read
};

struct Contents
{
    Status status = Status::notOpened;
    juce::String reason; // notOpened: why, as the system says
    std::vector<Unit> notUpdated; // in the order of their first line
    int linesTaken = 0; // lines of a report
    int linesSkipped = 0; // lines that are not (not JSON, not an object, a field missing or wrong, too long)
};

/** What a file read gave: its bytes, or why there are none. */
struct Bytes
{
    Status status = Status::notOpened;
    juce::String reason; // notOpened: why, as the system says
    bool missing = false; // notOpened: there is no such file
    std::string bytes; // read: the whole file
};

/** One line of a report, as taken: a JSON object with a serial number, a
    product ID and an outcome that are what --report writes.
*/
struct Line
{
    Unit unit;
    UpdateRecord::Outcome outcome = UpdateRecord::Outcome::failed;
    juce::var object; // the whole line, its other fields unchecked
    std::string text; // the line as it stands in the file, without its line break
};

struct Lines
{
    std::vector<Line> taken; // in the order of the text
    int skipped = 0; // lines that are not a report's (blank lines are neither)
};

/** Every report's line in the text (the whole file as bytes), within the bounds above. */
Lines parseLines (const char* data, size_t size);

/** The interfaces whose last line in the text has an outcome other than
    "updated"; an interface is its product and serial number, as in the table.
    The text is the whole report as bytes.
*/
Contents parse (const char* data, size_t size);

/** Reads the report (a path as the system names it: bytes on Linux, UTF-8 on
    Windows) and parses it. Never waits: a FIFO is refused without being opened
    for reading.
*/
Contents read (const std::string& nativePath);

/** The file's bytes, read as read() reads them: never waiting, at most sizeLimit. */
Bytes readBytes (const std::string& nativePath);
} // namespace RetryReport
