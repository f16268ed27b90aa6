// The page's entry points, called by page.js on the page's one thread: one
// WebPage, made once the page has its MIDIAccess, and a function per control.

#include "WebPage.h"
#include "../firmware/FirmwareFile.h"

#include <emscripten.h>

#include <cstdlib>
#include <cstring>

namespace
{
std::unique_ptr<WebPage> page;
} // namespace

extern "C"
{
/** The page's texts as JSON, in memory the caller frees. */
EMSCRIPTEN_KEEPALIVE char* fennickPageTexts()
{
    const auto json = WebPage::textsAsJson();
    const auto size = json.getNumBytesAsUTF8() + 1;
    auto* memory = static_cast<char*> (std::malloc (size));
    std::memcpy (memory, json.toRawUTF8(), size);
    return memory;
}

/** After Module.fennickMidiAccess and Module.fennickView are set. */
EMSCRIPTEN_KEEPALIVE void fennickPageStart()
{
    if (page == nullptr)
        page = std::make_unique<WebPage>();
}

EMSCRIPTEN_KEEPALIVE void fennickPageSearch() { page->search(); }
EMSCRIPTEN_KEEPALIVE void fennickPageSelectRow (int row) { page->selectRow (row); }
EMSCRIPTEN_KEEPALIVE void fennickPageGetSettings() { page->getSettings(); }

EMSCRIPTEN_KEEPALIVE void fennickPageRestart (int intoBootLoader)
{
    page->restart (intoBootLoader != 0 ? Protocol::ResetType::restartBootLoader : Protocol::ResetType::restartApplication);
}

EMSCRIPTEN_KEEPALIVE void fennickPageShowMidiMessages (int shouldShow) { page->setShowMidiMessages (shouldShow != 0); }
EMSCRIPTEN_KEEPALIVE void fennickPageClearLog() { page->clearLog(); }

/** The most bytes of a firmware file the page reads: a larger one is refused by its size alone. */
EMSCRIPTEN_KEEPALIVE double fennickPageFirmwareSizeLimit() { return (double) FirmwareFile::sizeLimit; }

/** size is the file's, as a JavaScript number (a file may hold more than an int can say). */
EMSCRIPTEN_KEEPALIVE void fennickPageLoadFirmware (const char* fileName, const void* data, double size)
{
    page->loadFirmware (juce::String::fromUTF8 (fileName), data, (juce::int64) size);
}

/** The page's animation frame that WebPage asked for: its progress is shown. */
EMSCRIPTEN_KEEPALIVE void fennickPageShowProgress()
{
    if (page != nullptr)
        page->showDueProgress();
}

EMSCRIPTEN_KEEPALIVE void fennickPageToggleUpdate() { page->toggleUpdate(); }
EMSCRIPTEN_KEEPALIVE void fennickPageRestartFirst (int on) { page->setRestartFirst (on != 0); }
EMSCRIPTEN_KEEPALIVE void fennickPageRestartWhenFinished (int on) { page->setRestartWhenFinished (on != 0); }
}

int main()
{
    return 0; // the page calls in from here on; the runtime stays
}
