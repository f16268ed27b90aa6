#include "PageHistory.h"

#include "../texts/Texts.h"

#include <emscripten.h>

namespace
{
// The lines dropped to make room (0 for none), or -1 when the storage refused the line.
// clang-format off
EM_JS (int, historyAppend, (const char* line), { return Module.fennickHistory.append (UTF8ToString (line)); });
// clang-format on
} // namespace

PageHistory::PageHistory (std::function<void (const juce::String&)> n)
    : noted (std::move (n))
{
}

bool PageHistory::append (const juce::String& line, juce::String& error)
{
    const int dropped = historyAppend (line.toRawUTF8());

    if (dropped < 0)
    {
        error = Texts::Page::historyRefused;
        return false;
    }

    if (dropped > 0 && noted)
        noted (Texts::Page::historyTrimmed (dropped));

    return true;
}
