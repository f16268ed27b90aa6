#include "CommandLineArguments.h"

namespace CommandLineArguments
{
namespace
{
/** Well-formed UTF-8 as Unicode defines it: no overlong form, no surrogate,
    nothing above U+10FFFF, no sequence cut short. (JUCE's own check lets
    overlong forms through, and its strings then miscount their bytes.)
*/
bool isWellFormedUtf8 (const char* text) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (text);

    while (*p != 0)
    {
        const auto lead = *p++;

        if (lead < 0x80)
            continue;

        int following = 0;
        unsigned char low = 0x80, high = 0xbf; // the range of the byte after the lead

        if (lead >= 0xc2 && lead <= 0xdf)
            following = 1;
        else if (lead == 0xe0)
            following = 2, low = 0xa0;
        else if (lead == 0xed)
            following = 2, high = 0x9f;
        else if (lead >= 0xe1 && lead <= 0xef)
            following = 2;
        else if (lead == 0xf0)
            following = 3, low = 0x90;
        else if (lead == 0xf4)
            following = 3, high = 0x8f;
        else if (lead >= 0xf1 && lead <= 0xf3)
            following = 3;
        else
            return false;

        for (int i = 0; i < following; ++i, ++p)
        {
            if (*p < low || *p > high)
                return false; // the terminating NUL ends here too

            low = 0x80;
            high = 0xbf;
        }
    }

    return true;
}
} // namespace

std::optional<juce::StringArray> decode (int count, const char* const* arguments, juce::String& error)
{
    juce::StringArray decoded;

    for (int i = 0; i < count; ++i)
    {
        // JUCE's strings trust their bytes to be UTF-8; a malformed sequence
        // would be read or written past its end.
        if (! isWellFormedUtf8 (arguments[i]))
        {
            error = "argument " + juce::String (i + 1) + " is not UTF-8 text";
            return std::nullopt;
        }

        decoded.add (juce::CharPointer_UTF8 (arguments[i]));
    }

    return decoded;
}
std::optional<juce::int64> parseNumber (const juce::String& text, juce::int64 max)
{
    const auto t = text.trim();
    const bool hex = t.startsWithIgnoreCase ("0x");
    const auto digits = hex ? t.substring (2) : t;

    if (digits.isEmpty() || digits.length() > 10 || ! digits.containsOnly (hex ? "0123456789abcdefABCDEF" : "0123456789"))
        return std::nullopt;

    const auto value = hex ? digits.getHexValue64() : digits.getLargeIntValue();

    if (value < 0 || value > max)
        return std::nullopt;

    return value;
}
} // namespace CommandLineArguments
