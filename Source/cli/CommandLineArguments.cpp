/*
 * Turns a program's arguments into text that JUCE strings can hold, next to the raw bytes that
 * open files, and reads numbers and serial numbers from such text. One UTF-8 walk serves both the
 * check for well-formed input and the conversion that replaces bad parts, so the two agree on what
 * is ill-formed. On Windows the arguments come from the system's UTF-16 command line; elsewhere
 * the bytes of argv go through the same conversion.
 */
#include "CommandLineArguments.h"

#if JUCE_WINDOWS
#include "../platform/WindowsHeader.h"
#include <shellapi.h>
#endif

namespace CommandLineArguments
{
namespace
{
/** Walks the bytes as UTF-8: each well-formed character goes to character,
    each maximal ill-formed part (one byte, or a sequence cut short) to
    malformed. (JUCE's own check lets overlong forms through, and its
    strings then miscount their bytes.)
*/
template <typename Character, typename Malformed>
void walkUtf8 (const std::string& bytes, Character&& character, Malformed&& malformed)
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes.data());
    const auto* const end = p + bytes.size();

    while (p < end)
    {
        // The lead byte sets how many bytes follow and narrows the range of the first of them:
        // after E0 it starts at A0 and after F0 at 90, which shuts out overlong forms; after ED it
        // ends at 9F, which shuts out surrogates; after F4 it ends at 8F, which keeps to U+10FFFF.
        const auto lead = *p;
        int following = 0;
        unsigned char low = 0x80, high = 0xbf; // the range of the byte after the lead

        if (lead < 0x80)
            following = 0;
        else if (lead >= 0xc2 && lead <= 0xdf)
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
        {
            // A stray continuation byte, C0, C1 or F5 and above can start no character, so it
            // counts as one ill-formed part by itself.
            malformed();
            ++p;
            continue;
        }

        int good = 0;

        for (; good < following && p + 1 + good < end; ++good)
        {
            const auto b = p[1 + good];

            if (b < low || b > high)
                break;

            // Only the first byte after the lead has a narrowed range; the later ones may be
            // anything from 80 to BF.
            low = 0x80;
            high = 0xbf;
        }

        if (good == following)
            character (p, following + 1);
        else
            malformed();

        // Steps over the lead and the good bytes only, so the byte that broke the sequence is read
        // again as a lead. E2 82 41 gives good = 1, one malformed part for E2 82, and then the
        // character 41.
        p += good + 1;
    }
}
} // namespace

bool isWellFormedUtf8 (const std::string& bytes) noexcept
{
    // A NUL is text to UTF-8, but ends a C string: an argument cannot hold one.
    bool wellFormed = bytes.find ('\0') == std::string::npos;
    walkUtf8 (bytes, [] (const unsigned char*, int) {}, [&] { wellFormed = false; });
    return wellFormed;
}

juce::String textOf (const std::string& bytes)
{
    std::string text;
    text.reserve (bytes.size());
    walkUtf8 (
        bytes, [&] (const unsigned char* c, int n) { text.append (reinterpret_cast<const char*> (c), (size_t) n); },
        [&] { text += "\xef\xbf\xbd"; });
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

std::vector<Argument> decode (int count, const char* const* arguments)
{
    std::vector<Argument> decoded;

    for (int i = 0; i < count; ++i)
    {
        std::string bytes (arguments[i]);
        // The members of a braced list are initialised from left to right, so the text is made
        // before the bytes are moved away.
        decoded.push_back ({ textOf (bytes), std::move (bytes) });
    }

    return decoded;
}

std::vector<Argument> ofProgram (int argc, char** argv)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (argc, argv);
    int count = 0;
    auto** wide = CommandLineToArgvW (GetCommandLineW(), &count);
    std::vector<Argument> result;

    // Starts at 1 to leave out the program's name. If the system could not split the line, wide is
    // null and the result is empty.
    for (int i = 1; wide != nullptr && i < count; ++i)
    {
        const juce::String text (wide[i]);
        result.push_back ({ text, text.toStdString() });
    }

    LocalFree (wide);
    return result;
#else
    return decode (argc - 1, argv + 1);
#endif
}

std::optional<juce::StringArray> decodeStrictly (int count, const char* const* arguments, juce::String& error)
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

std::vector<Argument> fromStrings (const juce::StringArray& arguments)
{
    std::vector<Argument> result;

    for (auto& a : arguments)
        result.push_back ({ a, a.toStdString() });

    return result;
}

std::optional<juce::int64> parseNumber (const juce::String& text, juce::int64 max)
{
    const auto t = text.trim();
    const bool hex = t.startsWithIgnoreCase ("0x");
    const auto digits = hex ? t.substring (2) : t;

    // At most 10 digits, leading zeros included, keep the value far inside 64 bits in either base.
    // A sign is no digit, so "-5" is refused, as is a bare "0x".
    if (digits.isEmpty() || digits.length() > 10 || ! digits.containsOnly (hex ? "0123456789abcdefABCDEF" : "0123456789"))
        return std::nullopt;

    const auto value = hex ? digits.getHexValue64() : digits.getLargeIntValue();

    if (value < 0 || value > max)
        return std::nullopt;

    return value;
}

std::optional<uint32_t> parseSerialNumber (const juce::String& text)
{
    const auto t = text.trim();
    const auto digits = t.startsWithIgnoreCase ("0x") ? t.substring (2) : t;

    // Eight hexadecimal digits are exactly 32 bits, so the cast below loses nothing.
    if (digits.isEmpty() || digits.length() > 8 || ! digits.containsOnly ("0123456789abcdefABCDEF"))
        return std::nullopt;

    return (uint32_t) digits.getHexValue64();
}
} // namespace CommandLineArguments
