#pragma once

#include <juce_core/juce_core.h>

// The JSON Fennick writes (the command line's --json, its --report lines, the
// page's lists): juce::JSON's layout, but every control character written as
// JSON allows it. juce::JSON writes BEL as "\a", which no JSON reader accepts,
// and ends its lines with CRLF on every system.

namespace JsonText
{
enum class Layout
{
    oneLine,  // {"a": 1, "b": [2, 3]}: one record of a JSON Lines file
    indented, // two spaces a level, each line ended by LF
};

/** The value as JSON text, without a line end after it. Strings, arrays and
    objects (DynamicObject) are written here; numbers, booleans and null as
    juce::JSON writes them. Every character below U+0020 and from U+007F up is
    written as an escape (\n, \r, \t, \b, \f or \uXXXX, a surrogate pair past
    U+FFFF), so the text is plain ASCII whatever the names in it hold.
*/
juce::String write (const juce::var& value, Layout layout);

/** The string as a JSON string literal, quotes included. */
juce::String quote (const juce::String& text);
} // namespace JsonText
