// A report or the user's history of updates, as --retry and history read it:
// any bytes give lines taken and lines skipped that hold together. Each line
// taken is one of the text's, well-formed UTF-8 within the line bound, whose
// interface and outcome are what the line says; every interface --retry
// would take again is one of theirs, once.

#include "cli/CommandLineArguments.h"
#include "cli/RetryReport.h"

#include <algorithm>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    const auto lines = RetryReport::parseLines (text, size);
    const auto contents = RetryReport::parse (text, size);
    const std::string whole (text, size);
    const auto lineCount = (size_t) std::count (whole.begin(), whole.end(), '\n') + 1;

    if (lines.taken.size() + (size_t) lines.skipped > lineCount || contents.linesTaken != (int) lines.taken.size()
        || contents.linesSkipped != lines.skipped || contents.status != RetryReport::Status::read)
        std::abort();

    for (auto& line : lines.taken)
    {
        if (line.text.size() > RetryReport::lineLimit || ! CommandLineArguments::isWellFormedUtf8 (line.text)
            || whole.find (line.text) == std::string::npos || ! line.object.isObject())
            std::abort();

        const auto serial = CommandLineArguments::parseSerialNumber (line.object["serial"].toString());

        if (! serial || *serial != line.unit.serialNumber || line.object["outcome"].toString() != UpdateRecord::outcomeName (line.outcome))
            std::abort();
    }

    for (size_t i = 0; i < contents.notUpdated.size(); ++i)
    {
        const auto& unit = contents.notUpdated[i];
        const auto named = std::any_of (lines.taken.begin(), lines.taken.end(), [&] (const RetryReport::Line& l) { return l.unit == unit; });

        if (! named || std::count (contents.notUpdated.begin(), contents.notUpdated.end(), unit) != 1)
            std::abort();
    }

    return 0;
}
