// fennick-cli history: the user's history of updates (what every front end
// appends, as --report writes it), read within the report's bounds and shown
// as a table or as the lines stored.

#include "CliRunner.h"
#include "RetryReport.h"

#include <algorithm>
#include <array>

using namespace CliSupport;

namespace
{
/** The first digits of a SHA-256 the table shows: enough to tell files apart, as git's short hashes. */
constexpr int shortHashDigits = 12;

/** A field the line holds as text, escaped for a terminal; "?" where it holds none. */
juce::String textField (const juce::var& object, const char* key)
{
    const auto value = object[key];
    return value.isString() ? escaped (value.toString()) : juce::String ("?");
}

/** "1200/1500"; "?" for a count the line does not hold as a number. */
juce::String framesField (const juce::var& object)
{
    auto count = [&] (const char* key)
    {
        const auto value = object[key];
        return value.isInt() || value.isInt64() ? juce::String ((juce::int64) value) : juce::String ("?");
    };

    return count ("framesSent") + "/" + count ("framesTotal");
}

constexpr size_t columnCount = 7;
using TableRow = std::array<juce::String, columnCount>;

void printHistoryTable (std::ostream& out, const std::vector<TableRow>& rows)
{
    std::array<int, columnCount> widths {};

    for (auto& row : rows)
        for (size_t c = 0; c < columnCount; ++c)
            widths[c] = juce::jmax (widths[c], row[c].length());

    for (auto& row : rows)
    {
        juce::String line;

        // Two spaces between columns; the last one unpadded.
        for (size_t c = 0; c < columnCount; ++c)
            line << (c + 1 < columnCount ? row[c].paddedRight (' ', widths[c] + 2) : row[c]);

        out << line << "\n";
    }
}
} // namespace

int CliRunner::history (const CliOptions& options)
{
    juce::String why;
    const bool given = ! options.historyPath.empty(); // --file: another history than the user's own
    const auto path = given ? options.historyPath : historyLocation ? historyLocation (why) : std::string();

    if (path.empty())
    {
        err << "fennick-cli: the history of updates cannot be found ("
            << escaped (why.isNotEmpty() ? why : juce::String ("no folder for it is known")) << ")\n";
        return CliExit::badCommandLine;
    }

    const auto name = escaped (given ? options.historyName : juce::String::fromUTF8 (path.c_str()));
    const auto file = RetryReport::readBytes (path);
    const bool oneInterface = ! options.serialNumbers.empty();
    const uint32_t serial = oneInterface ? options.serialNumbers.front() : 0;
    const auto forWhom = oneInterface ? " for SN " + serialText (serial) : juce::String();
    const auto shown = [&] (const RetryReport::Line& l) { return ! oneInterface || l.unit.serialNumber == serial; };

    switch (file.status)
    {
        case RetryReport::Status::notOpened:
            // Nothing updated yet: no file is made before the first line. A file
            // the user named, though, is one that should be there.
            if (file.missing && ! given)
            {
                out << "no updates recorded" << forWhom << "\n";
                return CliExit::done;
            }

            err << "fennick-cli: the history of updates " << name << " could not be read (" << escaped (file.reason) << ")\n";
            return CliExit::badCommandLine;

        case RetryReport::Status::notAFile:
            err << "fennick-cli: the history of updates " << name << " is not a file (a folder, a pipe or a device): it is not read\n";
            return CliExit::badCommandLine;

        case RetryReport::Status::tooLarge:
            // The user's own grows for good: a new one starts once it is moved aside.
            err << "fennick-cli: the history of updates " << name << " holds more than "
                << (int) (RetryReport::sizeLimit / (1024 * 1024)) << " MiB: it is not read"
                << (given ? "" : "; move it aside to start a new one") << "\n";
            return CliExit::badCommandLine;

        case RetryReport::Status::read: break;
    }

    const auto lines = RetryReport::parseLines (file.bytes.data(), file.bytes.size());

    // Lines and not one of an update's (the table this command printed, say): no
    // history at all, which "no updates recorded" would hide.
    if (lines.taken.empty() && lines.skipped > 0)
    {
        err << "fennick-cli: the history of updates " << name << " holds no line of an update (" << lines.skipped
            << (lines.skipped == 1 ? " line" : " lines") << ", none of them an update's JSON line): it is not read\n";
        return CliExit::badCommandLine;
    }

    if (lines.skipped > 0)
        err << "fennick-cli: " << lines.skipped << (lines.skipped == 1 ? " line" : " lines") << " of the history " << name
            << " skipped: not a line of an update\n";

    std::vector<TableRow> rows { TableRow { "time", "serial", "product", "file", "sha256", "outcome", "frames" } };

    for (auto& line : lines.taken)
    {
        if (! shown (line))
            continue;

        if (options.json)
        {
            // As stored: a line is taken only when it is well-formed UTF-8 JSON.
            out << line.text << "\n";
            continue;
        }

        rows.push_back ({ textField (line.object, "time"), serialText (line.unit.serialNumber),
                          DeviceNaming::productText (line.unit.productId), textField (line.object, "file"),
                          textField (line.object, "sha256").substring (0, shortHashDigits),
                          UpdateRecord::outcomeName (line.outcome), framesField (line.object) });
    }

    const bool none = std::none_of (lines.taken.begin(), lines.taken.end(), shown);

    if (none)
        out << "no updates recorded" << forWhom << "\n";
    else if (! options.json)
        printHistoryTable (out, rows);

    return CliExit::done;
}
