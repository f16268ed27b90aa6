#include "WebPage.h"

#include "../firmware/FirmwareFile.h"
#include "../log/JsonText.h"
#include "../log/MidiLogText.h"
#include "../texts/AlertTexts.h"
#include "../texts/ControlTexts.h"
#include "../texts/StatusTexts.h"
#include "../texts/Texts.h"

#include <emscripten.h>

namespace
{
// The page's view (page.js); each call shows one change.
// clang-format off
EM_JS (void, viewDevices, (const char* rowsJson), { Module.fennickView.devices (JSON.parse (UTF8ToString (rowsJson))); });
EM_JS (void, viewSelectedRow, (int row), { Module.fennickView.selectedRow (row); });
EM_JS (void, viewControls, (int available, int running), { Module.fennickView.controls (!! available, !! running); });
EM_JS (void, viewProgress, (int index, int count), { Module.fennickView.progress (index, count); });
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
    session.addListener (this);
    updateControlsChanged (session.getUpdateControls());
}

WebPage::~WebPage()
{
    session.removeListener (this);
}

void WebPage::selectRow (int row)
{
    // Refused while an update runs: the row it runs for is shown again.
    if (! session.deviceSelectionChanged (row))
        viewSelectedRow (session.getSelectedRow());
}

void WebPage::restart (Protocol::ResetType type)
{
    service.cancel(); // the user's own restart: nothing of the service follows it
    session.sendDeviceCommand (type);
}

void WebPage::clearLog()
{
    logLines.restart();
    viewLogCleared();
}

void WebPage::loadFirmware (const juce::String& fileName, const void* data, juce::int64 size)
{
    if (! session.canChooseFirmwareFile())
        return;

    if (size > FirmwareFile::sizeLimit)
    {
        session.refuseFirmwareTooLarge (fileName);
        return;
    }

    if (data == nullptr && size > 0)
        return; // the page had no memory for it, and has said so

    // Read from the page's memory: the file never leaves the computer.
    juce::MemoryInputStream stream (data, (size_t) size, false);
    session.loadFirmware (stream, fileName);
}

//==============================================================================
void WebPage::deviceListChanged (const std::vector<DeviceEntry>& devices)
{
    juce::Array<juce::var> rows;

    for (auto& device : devices)
        rows.add (device.displayName);

    viewDevices (JsonText::write (rows, JsonText::Layout::oneLine).toRawUTF8());
}

void WebPage::updateControlsChanged (const UpdateControls& controls)
{
    viewControls (controls.available ? 1 : 0, controls.running ? 1 : 0);
}

void WebPage::progressChanged (int index, int count)
{
    viewProgress (index, count);
}

void WebPage::statusChanged (UpdateStatus status)
{
    viewStatus (statusText (status));
}

void WebPage::firmwareFileChanged (const juce::String& fileName)
{
    viewFile (fileLineText (fileName).toRawUTF8());
}

void WebPage::failed (const FailureReport& failure)
{
    showAlert (failure);
}

void WebPage::moreAnsweredThanListed (int listed)
{
    viewAlert (AlertTexts::searchErrorTitle, AlertTexts::moreAnsweredThanListed (listed).toRawUTF8());
}

void WebPage::foundAgain (int row, InterfaceMode mode)
{
    viewSelectedRow (row); // the session has selected it already: the list shows it

    if (auto* status = statusFoundAgain (mode))
        viewStatus (status);
}

void WebPage::notFoundAgain (const FailureReport& failure)
{
    showAlert (failure);
}

void WebPage::showAlert (const FailureReport& failure)
{
    const auto alert = AlertTexts::forFailure (failure);
    viewAlert (alert.title.toRawUTF8(), alert.message.toRawUTF8());
}

//==============================================================================
void WebPage::messageTransferred (const juce::MidiMessage& message, bool sent)
{
    appendLogLine (logLines.message (showMidiMessages, message, sent));
}

void WebPage::portNotOpened (const juce::String& portName, bool isInput)
{
    appendLogLine (MidiLogLines::notice (showMidiMessages, MidiLogText::portNotOpened (portName, isInput)));
}

void WebPage::messageNotSent (const juce::String& portName, const juce::String& problem)
{
    appendLogLine (MidiLogLines::notice (showMidiMessages, MidiLogText::messageNotSent (portName, problem)));
}

void WebPage::sysexDropped (const juce::String& portName)
{
    appendLogLine (MidiLogLines::notice (showMidiMessages, MidiLogText::sysexDropped (portName)));
}

void WebPage::appendLogLine (const std::optional<juce::String>& line)
{
    if (line.has_value())
        viewLogLine (line->toRawUTF8());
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

    return JsonText::write (juce::var (texts.release()), JsonText::Layout::oneLine);
}
