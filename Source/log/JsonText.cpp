/*
 * Writes a juce::var as ASCII JSON by appending to a single string. writeValue() calls itself for
 * the members of arrays and objects and passes each string and key through writeString(), while
 * numbers, booleans and null are left to juce::JSON. The layout changes only the separators and
 * the line breaks, so both layouts hold the same values.
 */
#include "JsonText.h"

namespace JsonText
{
namespace
{
constexpr int indentStep = 2;

void writeEscape (juce::String& out, juce::juce_wchar unit)
{
    out << "\\u" << juce::String::toHexString ((int) unit).paddedLeft ('0', 4);
}

void writeString (juce::String& out, const juce::String& text)
{
    out << '"';

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        switch (c)
        {
            case '"': out << "\\\""; break;
            case '\\': out << "\\\\"; break;
            case '\b': out << "\\b"; break;
            case '\f': out << "\\f"; break;
            case '\n': out << "\\n"; break;
            case '\r': out << "\\r"; break;
            case '\t': out << "\\t"; break;

            default:
                if (c >= 0x20 && c < 0x7f)
                    out << juce::String::charToString (c);
                else if (c > 0xffff) // a surrogate pair, as JSON spells a character outside the BMP
                {
                    const auto v = (uint32_t) c - 0x10000;
                    writeEscape (out, (juce::juce_wchar) (0xd800 + (v >> 10)));
                    writeEscape (out, (juce::juce_wchar) (0xdc00 + (v & 0x3ff)));
                }
                else
                    writeEscape (out, c);
        }
    }

    out << '"';
}

void newLine (juce::String& out, Layout layout, int indent)
{
    if (layout == Layout::indented)
        out << "\n" << juce::String::repeatedString (" ", indent);
}

// The indent is that of the line the value starts on: members go one step deeper, and the closing
// bracket comes back to it.
void writeValue (juce::String& out, const juce::var& value, Layout layout, int indent)
{
    // When indented, a line break follows the comma, and a space there would trail at the end of
    // the line.
    const auto separator = layout == Layout::oneLine ? ", " : ",";

    if (value.isString())
    {
        writeString (out, value.toString());
    }
    else if (const auto* array = value.getArray())
    {
        out << '[';

        for (int i = 0; i < array->size(); ++i)
        {
            if (i > 0)
                out << separator;

            newLine (out, layout, indent + indentStep);
            writeValue (out, array->getReference (i), layout, indent + indentStep);
        }

        // An empty array stays "[]" in both layouts.
        if (! array->isEmpty())
            newLine (out, layout, indent);

        out << ']';
    }
    else if (auto* object = value.getDynamicObject())
    {
        const auto& properties = object->getProperties();
        out << '{';

        for (int i = 0; i < properties.size(); ++i)
        {
            if (i > 0)
                out << separator;

            newLine (out, layout, indent + indentStep);
            // Keys are escaped like values, so a quote in a name cannot end it early.
            writeString (out, properties.getName (i).toString());
            out << ": ";
            writeValue (out, properties.getValueAt (i), layout, indent + indentStep);
        }

        // As juce::JSON lays it out: an empty object still takes two lines.
        newLine (out, layout, indent);
        out << '}';
    }
    else
    {
        // Numbers, booleans, null: nothing in them to escape.
        out << juce::JSON::toString (value, true);
    }
}
} // namespace

juce::String write (const juce::var& value, Layout layout)
{
    juce::String out;
    writeValue (out, value, layout, 0);
    return out;
}

juce::String quote (const juce::String& text)
{
    juce::String out;
    writeString (out, text);
    return out;
}
} // namespace JsonText
