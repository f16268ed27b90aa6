#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

/** A program's arguments as text. */
namespace CommandLineArguments
{
/** One argument: its bytes as the system gave them, and as text. */
struct Argument
{
    juce::String text; // malformed UTF-8 replaced, one U+FFFD for each ill-formed part
    std::string bytes;
};

/** The arguments (without the program name), each as text and as its bytes.
    A file name is opened by its bytes: on Linux it need not be UTF-8.
*/
std::vector<Argument> decode (int count, const char* const* arguments);

/** The program's own arguments (without its name). On Windows they are read
    from the system in UTF-16, whatever argv holds (the ANSI code page's
    rendering, which loses characters), and their bytes are UTF-8.
*/
std::vector<Argument> ofProgram (int argc, char** argv);

/** The arguments as strings; on one that is not well-formed UTF-8, nothing,
    and "argument N is not UTF-8 text" in error.
*/
std::optional<juce::StringArray> decodeStrictly (int count, const char* const* arguments, juce::String& error);

/** The arguments as given in a program's own call, for tests and tools. */
std::vector<Argument> fromStrings (const juce::StringArray& arguments);

/** Well-formed UTF-8 as Unicode defines it: no overlong form, no surrogate,
    nothing above U+10FFFF, no sequence cut short.
*/
bool isWellFormedUtf8 (const std::string& bytes) noexcept;

/** The bytes as text, each maximal ill-formed part replaced by U+FFFD. */
juce::String textOf (const std::string& bytes);

/** A whole number in decimal or 0x hexadecimal within [0, max], or nothing. */
std::optional<juce::int64> parseNumber (const juce::String& text, juce::int64 max);

/** A serial number as Fennick writes it: 1 to 8 hexadecimal digits, with or
    without 0x, in either case ("00000010", "10" and "0x10" are all 0x10).
*/
std::optional<uint32_t> parseSerialNumber (const juce::String& text);
} // namespace CommandLineArguments
