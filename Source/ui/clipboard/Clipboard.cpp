#include "Clipboard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX
#include "X11SelectionOwner.h"
#endif

namespace Clipboard
{
namespace
{
/** JUCE's X11 clipboard answers no request for this many bytes or more. */
constexpr size_t juceX11Limit = 1000000;
} // namespace

juce::String wholeLinesWithin (const juce::String& text, size_t maxBytes)
{
    const auto utf8 = text.toStdString();

    if (utf8.size() < maxBytes)
        return text;

    // The line break at index i ends a start of i + 1 bytes, which must stay below maxBytes.
    const auto cut = maxBytes < 2 ? std::string::npos : utf8.rfind ('\n', maxBytes - 2);

    if (cut == std::string::npos)
        return {};

    return juce::String::fromUTF8 (utf8.data(), (int) cut + 1);
}

int copyText (const juce::String& text)
{
#if JUCE_LINUX
    if (auto* owner = X11SelectionOwner::getInstance(); owner != nullptr && owner->own (text.toStdString()))
        return text.length();

    // No connection of our own: JUCE's owner, with as much as it carries.
    const auto fitting = wholeLinesWithin (text, juceX11Limit);
    juce::SystemClipboard::copyTextToClipboard (fitting);
    return fitting.length();
#else
    juce::SystemClipboard::copyTextToClipboard (text);
    return text.length();
#endif
}
} // namespace Clipboard
