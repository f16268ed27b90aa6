#include "WebPage.h"

#include "../firmware/FirmwareFile.h"
#include "../log/JsonText.h"
#include "../texts/AlertTexts.h"
#include "../texts/ControlTexts.h"
#include "../texts/Texts.h"

#include <emscripten.h>

#include <utility>

namespace
{
// The page's view (page.js); each call shows one change.
// clang-format off
EM_JS (void, viewDevices, (const char* rowsJson), { Module.fennickView.devices (JSON.parse (UTF8ToString (rowsJson))); });
EM_JS (void, viewSelectedRow, (int row), { Module.fennickView.selectedRow (row); });
EM_JS (void, viewControls, (int available, int running, int waiting), { Module.fennickView.controls (!! available, !! running, !! waiting); });
EM_JS (void, viewProgressDue, (), { Module.fennickView.progressDue(); });
EM_JS (void, viewProgress, (int index, int count, const char* text), { Module.fennickView.progress (index, count, UTF8ToString (text)); });
EM_JS (void, viewStatus, (const char* text), { Module.fennickView.status (UTF8ToString (text)); });
EM_JS (void, viewFile, (const char* text), { Module.fennickView.file (UTF8ToString (text)); });
EM_JS (void, viewAlert, (const char* title, const char* message), {
    Module.fennickView.alert (UTF8ToString (title), UTF8ToString (message));
});
EM_JS (void, viewLogLine, (const char* line), { Module.fennickView.logLine (UTF8ToString (line)); });
EM_JS (void, viewLogCleared, (), { Module.fennickView.logCleared(); });
// clang-format on
} // namespace

WebPage::WebPage()
{
    presenter.getService().setSleepGuard (&wakeLock); // nothing said when the browser has none
    presenter.setHistory (&history);
    presenter.showControls();
    presenter.followPorts(); // the list follows interfaces plugged in and out
}

WebPage::~WebPage() = default;

void WebPage::loadFirmware (const juce::String& fileName, const void* data, juce::int64 size)
{
    // Asked before anything else, so a file offered at the wrong moment changes nothing and raises
    // no alert, whatever its size.
    if (! session.canChooseFirmwareFile())
        return;

    // Must stand before the null check: for a file over the limit the page passes its size with no
    // data, and the user should be told it is too large. A file of exactly the limit goes on.
    if (size > FirmwareFile::sizeLimit)
    {
        session.refuseFirmwareTooLarge (fileName);
        return;
    }

    if (data == nullptr && size > 0)
        return; // the page had no memory for it, and has said so

    // Read from the page's memory: the file never leaves the computer.
    juce::MemoryInputStream stream (data, (size_t) size, false);
    // The stream reads the caller's bytes without copying them, so data must stay valid until this
    // call returns. An empty file gets here too, even with a null pointer, and the session judges
    // it.
    session.loadFirmware (stream, fileName);
}

//==============================================================================
void WebPage::showRows (const std::vector<DeviceEntry>& devices)
{
    juce::Array<juce::var> rows;

    for (auto& device : devices)
        rows.add (device.displayName);

    viewDevices (JsonText::write (rows, JsonText::Layout::oneLine).toRawUTF8());
}

void WebPage::showSelectedRow (int row)
{
    viewSelectedRow (row);
}

void WebPage::showControls (const UpdateControls& controls, bool waiting)
{
    viewControls (controls.available ? 1 : 0, controls.running ? 1 : 0, waiting ? 1 : 0);
}

void WebPage::showProgress (int index, int count, const juce::String& text)
{
    // Called at every firmware frame, tens of thousands a second: kept here, and
    // the page asked once for a frame of the screen, at which the latest is shown.
    // The words are shared, not copied: the presenter makes new ones a few times a second.
    progress.index = index;
    progress.count = count;
    progress.text = text;

    if (! std::exchange (progress.due, true))
        viewProgressDue();
}

void WebPage::showDueProgress()
{
    if (std::exchange (progress.due, false))
        viewProgress (progress.index, progress.count, progress.text.toRawUTF8());
}

void WebPage::showStatus (const juce::String& text)
{
    viewStatus (text.toRawUTF8());
}

void WebPage::showFile (const juce::String& text)
{
    viewFile (text.toRawUTF8());
}

void WebPage::showAlert (const juce::String& title, const juce::String& message)
{
    viewAlert (title.toRawUTF8(), message.toRawUTF8());
}

void WebPage::showLogLine (const juce::String& line)
{
    viewLogLine (line.toRawUTF8());
}

void WebPage::showLogCleared()
{
    viewLogCleared();
}

//==============================================================================
juce::String WebPage::textsAsJson()
{
    auto texts = std::make_unique<juce::DynamicObject>();
    const auto set = [&] (const char* key, const juce::String& text) { texts->setProperty (key, text); };

    // Each control by the window's component ID: its text, then its accessible description.
    for (auto& control : sharedControls)
    {
        set (control.componentId, control.text);
        set ((juce::String (control.componentId) + "Description").toRawUTF8(), control.description);
    }

    set ("applicationName", Texts::applicationName);
    set ("applicationVersion", Texts::applicationVersion);
    set ("startUpdate", Texts::startUpdate);
    set ("stopUpdate", Texts::stopUpdate);
    set ("deviceListLockedDescription", Texts::deviceListLockedDescription);
    set ("alertButton", Texts::alertButton);
    set ("fileErrorTitle", AlertTexts::fileErrorTitle); // a file the browser could not read
    set ("fileNotOpened", AlertTexts::fileNotOpened);
    set ("firmwareFilter", Texts::firmwareFilter);
    set ("chooserTitle", Texts::chooserTitle);
    set ("fileStaysHere", Texts::Page::fileStaysHere);
    set ("otherPrograms", Texts::Page::otherPrograms);
    set ("dropHere", Texts::Page::dropHere);
    set ("noWebMidi", Texts::Page::noWebMidi);
    set ("sysexRefused", Texts::Page::sysexRefused);
    set ("midiUnavailable", Texts::Page::midiUnavailable);
    set ("openInAnotherTab", Texts::Page::openInAnotherTab);
    set ("notSecure", Texts::Page::notSecure);
    set ("downloadHistoryButton", Texts::Page::downloadHistory);
    set ("downloadHistoryButtonDescription", Texts::Page::downloadHistoryDescription);

    return JsonText::write (juce::var (texts.release()), JsonText::Layout::oneLine);
}
