/*
 * Checks the cutting of a text to a byte limit: one that is below the limit stays as it is, a
 * longer one loses lines from its end, never part of a line.
 */
#include "ui/clipboard/Clipboard.h"

#include <gtest/gtest.h>

TEST (ClipboardText, aTextTooLargeIsCutAfterTheLastWholeLineThatFits)
{
    struct Case
    {
        const char* text;
        size_t maxBytes;
        const char* expected;
    };

    const Case cases[] = {
        { "one\ntwo\nthree", 100, "one\ntwo\nthree" }, // fits whole
        { "one\ntwo\nthree", 14, "one\ntwo\nthree" }, // 13 bytes: fewer than 14
        { "one\ntwo\nthree", 13, "one\ntwo\n" },
        { "one\ntwo\nthree", 12, "one\ntwo\n" },
        { "one\ntwo\nthree", 9, "one\ntwo\n" },
        { "one\ntwo\nthree", 8, "one\n" }, // 8 bytes are not fewer than 8
        { "one\ntwo\nthree", 7, "one\n" },
        { "one\ntwo\nthree", 3, "" }, // not even one line
        { "one\ntwo\nthree", 0, "" },
        { "", 0, "" },
    };

    for (auto& c : cases)
        EXPECT_EQ (Clipboard::wholeLinesWithin (c.text, c.maxBytes), juce::String (c.expected)) << c.text << " in " << c.maxBytes;

    // Bytes, not characters: "ü" takes two.
    const auto umlauts = juce::String::fromUTF8 ("\xc3\xbc\xc3\xbc\n\xc3\xbc\n");
    // The first line is 5 bytes and the whole text 8. Counted in characters, the text would be
    // only 5 long and pass whole under a limit of 6; at 8 the second line still falls away, since
    // the size must stay below the limit.
    EXPECT_EQ (Clipboard::wholeLinesWithin (umlauts, 6), juce::String::fromUTF8 ("\xc3\xbc\xc3\xbc\n"));
    EXPECT_EQ (Clipboard::wholeLinesWithin (umlauts, 8), juce::String::fromUTF8 ("\xc3\xbc\xc3\xbc\n"));
    EXPECT_EQ (Clipboard::wholeLinesWithin (umlauts, 9), umlauts);
}
