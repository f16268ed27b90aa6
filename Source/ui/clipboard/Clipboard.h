#pragma once

#include <juce_core/juce_core.h>

/** The system clipboard, for text of any size. */
namespace Clipboard
{
/** Puts the text on the system clipboard and returns how many of its
    characters the clipboard holds: all of them, unless the platform cannot
    carry that much, in which case it holds as many whole lines from the
    start as fit.

    On X11 the text is served by a selection owner of the tool's own, which
    hands large texts over in pieces (the INCR protocol); JUCE's own owner
    refuses anything from a million bytes on. Call on the message thread.
*/
int copyText (const juce::String& text);

/** The longest start of the text, cut after a line break, whose UTF-8 form
    takes fewer than maxBytes; the whole text when it fits.
*/
juce::String wholeLinesWithin (const juce::String& text, size_t maxBytes);
} // namespace Clipboard
