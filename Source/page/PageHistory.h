#pragma once

#include "../history/UpdateHistory.h"

#include <functional>

/** The page's history of updates: the browser's storage for this page
    (page.js's Module.fennickHistory, localStorage under one key), bounded
    there to its newest lines. A line that made the oldest go is said through
    noted; one the storage refuses is the append's error. On the page's one thread.
*/
class PageHistory final : public HistorySink
{
public:
    explicit PageHistory (std::function<void (const juce::String&)> noted);

    bool append (const juce::String& line, juce::String& error) override;

private:
    std::function<void (const juce::String&)> noted;
};
