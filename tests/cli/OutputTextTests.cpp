// What comes from outside (port names, file names, the system's words) as the
// command line writes it: escaped on a terminal, valid JSON in its --json and
// --report output, whatever control characters it holds.

#include "cli/CliSupport.h"
#include "log/JsonText.h"
#include "support/CliBench.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>

namespace
{
// Feeds names full of control characters, quotes, backslashes and non-ASCII letters through the
// two ways out and checks what arrives. CliSupport's escaping for a terminal and JsonText's JSON
// are first tested alone against literal expectations, then through the list and inspect commands
// on a CliBench. The helpers here supply the hostile input, shared by the unit tests and the
// command tests, and the check that JSON output is pure printable ASCII. Text must show each
// control character visibly; JSON must give the name back unchanged.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

/** The characters that act on a terminal: C0 (a juce::String cannot hold
    U+0000, as no port or file name can), DEL and C1.
*/
std::vector<juce::juce_wchar> controlCharacters()
{
    // 31 characters from C0, then DEL, then 32 from C1: 64 in all. U+00A0 is left out, as it is a
    // printable space that must pass through.
    std::vector<juce::juce_wchar> all;
    for (juce::juce_wchar c = 0x01; c < 0x20; ++c)
        all.push_back (c);
    all.push_back (0x7f);
    for (juce::juce_wchar c = 0x80; c < 0xa0; ++c)
        all.push_back (c);
    return all;
}

/** Names a hostile system or device could give: every control character in
    one, escape sequences, and ordinary names that must come through whole.
*/
juce::StringArray hostileNames()
{
    // The plain prefix keeps the name recognisable; tab, line feed and carriage return are among
    // what follows, so this one name could break a table row in several ways.
    juce::String everyControl ("all:");
    for (auto c : controlCharacters())
        everyControl << juce::String::charToString (c);

    return { everyControl,
             "\x1b]0;owned\x07\x1b[2K\rMIDI 2",
             "back\\slash \"quoted\"",
             utf8 ("\xc3\x9cnit \xe2\x80\x94 Ger\xc3\xa4t \xe2\x99\xaa"), // juce::JSON reads no surrogate pair back: the process test's reader does
             "Virtual MIDI 1" };
}

// Accepts 0x20 to 0x7e, and an empty text. A line feed fails it, so output of more than one line
// has to have its line ends removed first.
bool isPrintableAscii (const juce::String& text)
{
    // The loop header has no step because getAndAdvance moves the pointer on by one whole
    // character, not by one byte.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); c < 0x20 || c > 0x7e)
            return false;
    return true;
}
} // namespace

//==============================================================================
TEST (TerminalText, whatWouldActOnATerminalIsWrittenVisiblyAndEverythingElseStays)
{
    using CliSupport::Quotes;
    // The backslash rows follow one rule: a run of backslashes is doubled when an x or an escaped
    // character comes next. So a, backslash, x1b gets two backslashes and can't be taken for a
    // real escape character, while C:\Users stays as it is. With Quotes::escaped the quote counts
    // as such a character too, and so does the end of the text, where the closing quote will
    // stand.
    const struct
    {
        juce::String text;
        Quotes quotes;
        juce::String escaped;
    } cases[] = {
        { "VirMIDI 1-0", Quotes::asTheyAre, "VirMIDI 1-0" },
        { "\x1b]0;owned\x07\x1b[2K\rMIDI 2", Quotes::asTheyAre, "\\x1b]0;owned\\x07\\x1b[2K\\x0dMIDI 2" },
        { "tab\there\nline", Quotes::asTheyAre, "tab\\x09here\\x0aline" },
        { "\x01\x1f\x7f", Quotes::asTheyAre, "\\x01\\x1f\\x7f" },
        { utf8 ("c1 \xc2\x80\xc2\x9b[31m\xc2\x9f"), Quotes::asTheyAre, "c1 \\x80\\x9b[31m\\x9f" },
        { utf8 ("\xc2\xa0 nbsp stays"), Quotes::asTheyAre, utf8 ("\xc2\xa0 nbsp stays") },
        { utf8 ("\xc3\x9cnit \xf0\x9f\x8e\xb9"), Quotes::asTheyAre, utf8 ("\xc3\x9cnit \xf0\x9f\x8e\xb9") },
        // A backslash is doubled only where it would read as an escape's start.
        { "a\\x1b", Quotes::asTheyAre, "a\\\\x1b" },
        { "a\\\x1b", Quotes::asTheyAre, "a\\\\\\x1b" },
        { "two\\\\x", Quotes::asTheyAre, "two\\\\\\\\x" },
        { "C:\\Users\\fw.mid", Quotes::asTheyAre, "C:\\Users\\fw.mid" },
        { "C:\\xfiles\\", Quotes::asTheyAre, "C:\\\\xfiles\\" },
        { "a\\\"b\\", Quotes::asTheyAre, "a\\\"b\\" },
        { "a\\\"b\\", Quotes::escaped, "a\\\\\\\"b\\\\" }, // not read as \" before the closing quote
        { "say \"hi\"", Quotes::asTheyAre, "say \"hi\"" },
        { "say \"hi\"", Quotes::escaped, "say \\\"hi\\\"" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Both sides are compared as UTF-8 bytes, so a letter such as U+00DC must come through
        // with its encoding intact.
        EXPECT_EQ (CliSupport::escaped (c.text, c.quotes).toStdString(), c.escaped.toStdString());
    }

    // Every one of them, each as four visible characters.
    for (auto c : controlCharacters())
        EXPECT_EQ (CliSupport::escaped (juce::String::charToString (c)), juce::String::formatted ("\\x%02x", (int) c));

    // Here the quotes around the name are part of the result, and the quote inside it is told
    // apart by its backslash.
    EXPECT_EQ (CliSupport::quoted ("a\"b\\c\x1b"), "\"a\\\"b\\c\\x1b\"");
}

// Foreign text reaches these sentences from a claim's holder and from the typed command line. It
// is the inserted text that is escaped: the line feeds which refusalText adds itself stay real
// ones.
TEST (TerminalText, whatAnotherUserOrTheSystemWroteIsEscapedInTheCommandLinesSentences)
{
    FailureReport claimed { SessionFailure::interfaceClaimed };
    claimed.heldBy = "\x1b[2K\rfennick-cli (process 1)"; // a claim file's text: anyone may have written it
    EXPECT_EQ (CliSupport::claimedText (claimed), "it is in use by \\x1b[2K\\x0dfennick-cli (process 1): nothing was sent to it; "
                                                  "wait until that has finished, then run again");
    // The holder's name is kept and just the kind changes, so the second sentence must escape the
    // same text on its own path.
    claimed.kind = SessionFailure::portsClaimed;
    EXPECT_TRUE (CliSupport::claimedText (claimed).startsWith ("its MIDI ports are in use by \\x1b[2K\\x0dfennick-cli"));

    // A refused command line quotes what was typed.
    EXPECT_EQ (CliOptions::refusalText ("unknown option '--x\x1b]0;t\x07'"),
               "fennick-cli: unknown option '--x\\x1b]0;t\\x07'\nsee fennick-cli --help\n");
}

//==============================================================================
TEST (JsonText, everyControlCharacterIsAJsonEscapeAndTheNameComesBackWhole)
{
    // Each expected value is the complete JSON text with its quotes. JSON's short escapes are used
    // where they exist, and other control or non-ASCII characters become four hex digits. U+1F3B9
    // does not fit in four: less 0x10000 it is 0xF3B9, whose upper ten bits 0x3C give d83c and
    // lower ten bits 0x3B9 give dfb9.
    const struct
    {
        juce::String text;
        const char* json;
    } cases[] = {
        { "\x07", "\"\\u0007\"" }, // juce::JSON: "\a", which no JSON reader takes
        { "\x1b[2K", "\"\\u001b[2K\"" },
        { "\x7f", "\"\\u007f\"" },
        { "\x0b\x01\x1f", "\"\\u000b\\u0001\\u001f\"" },
        { "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\"" },
        { "\"\\", "\"\\\"\\\\\"" },
        { utf8 ("\xc2\x9b\xc3\x9c"), "\"\\u009b\\u00dc\"" },
        { utf8 ("\xf0\x9f\x8e\xb9"), "\"\\ud83c\\udfb9\"" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (JsonText::quote (c.text).toStdString(), c.json);

    for (const auto& name : hostileNames())
    {
        SCOPED_TRACE (name);
        // Two conditions at once: the written form must be printable ASCII throughout, and
        // juce::JSON must read it back to the very same name, so nothing may be dropped or
        // replaced on the way.
        const auto json = JsonText::write (juce::var (name), JsonText::Layout::oneLine);
        EXPECT_TRUE (isPrintableAscii (json)) << json;
        EXPECT_EQ (juce::JSON::fromString (json).toString(), name);
    }
}

TEST (JsonText, theLayoutIsJuceJsonsWithLineFeedsOnly)
{
    // The objects are reference counted: each is taken over by the juce::var it is put in, inner
    // by the list and o by value, so nothing is deleted by hand.
    auto* inner = new juce::DynamicObject();
    inner->setProperty ("n", 3);
    inner->setProperty ("x", 1.5);
    auto* o = new juce::DynamicObject();
    o->setProperty ("name", "Virtual MIDI 1");
    // Too large for 32 bits, so it shows that the number is written as a 64-bit integer.
    o->setProperty ("count", (juce::int64) 12345678901);
    o->setProperty ("yes", true);
    // An empty array inside the list, and an empty object below, because the indented layout has
    // to match juce::JSON for those as well.
    o->setProperty ("list", juce::Array<juce::var> { juce::var ("a"), juce::var (inner), juce::var (juce::Array<juce::var>()) });
    o->setProperty ("empty", new juce::DynamicObject());
    const juce::var value (o);

    // Ordinary values: what juce::JSON wrote before, so readers of it see no change but the line ends.
    EXPECT_EQ (JsonText::write (value, JsonText::Layout::oneLine), juce::JSON::toString (value, true));
    // juce::JSON ends its lines with a carriage return and a line feed; replacing the pair in the
    // expected text leaves the line end as the one permitted difference.
    EXPECT_EQ (JsonText::write (value, JsonText::Layout::indented), juce::JSON::toString (value, false).replace ("\r\n", "\n"));
    EXPECT_FALSE (JsonText::write (value, JsonText::Layout::indented).containsChar ('\r'));
}

//==============================================================================
TEST (Cli, portNamesWithEscapeSequencesAreEscapedInTheListAndComeWholeThroughItsJson)
{
    const auto names = hostileNames();
    CliBench bench;

    // The port index is the order of adding, so the name must be set for the same i; the serial
    // numbers start at 1.
    for (int i = 0; i < names.size(); ++i)
    {
        bench.addInterface (6, (uint32_t) i + 1, InterfaceMode::bootLoader);
        bench.backend.setPortName (i, names[i]);
    }

    const auto text = bench.run ({ "list" });
    ASSERT_EQ (text.code, CliExit::done) << text.err;
    EXPECT_TRUE (text.out.contains ("\tin \"\\x1b]0;owned\\x07\\x1b[2K\\x0dMIDI 2\"\tout \"\\x1b]0;owned\\x07\\x1b[2K\\x0dMIDI 2\"\n"))
        << text.out;
    // Both rules meet in one name: the backslash before s stays single, and the quotes inside the
    // name each get one.
    EXPECT_TRUE (text.out.contains ("\tin \"back\\slash \\\"quoted\\\"\"")) << text.out;
    EXPECT_TRUE (text.out.contains (utf8 ("\tin \"\xc3\x9cnit \xe2\x80\x94 Ger\xc3\xa4t \xe2\x99\xaa\""))) << text.out;
    EXPECT_TRUE (text.out.contains ("\tin \"Virtual MIDI 1\"\tout \"Virtual MIDI 1\"\n")) << text.out;

    // Nothing raw is left: the table's own tabs and line ends only.
    for (auto c : controlCharacters())
    {
        // Tab and line feed cannot be looked for this way, since the table separates its columns
        // and rows with them.
        if (c != '\t' && c != '\n')
        {
            EXPECT_FALSE (text.out.containsChar (c)) << "U+" << juce::String::toHexString ((int) c);
        }
    }

    const auto json = bench.run ({ "list", "--json" });
    ASSERT_EQ (json.code, CliExit::done) << json.err;
    // The line feeds of the layout are taken out first because isPrintableAscii refuses them;
    // whatever else lies outside printable ASCII would still fail.
    EXPECT_TRUE (isPrintableAscii (json.out.trimCharactersAtEnd ("\n").removeCharacters ("\n"))) << json.out;
    EXPECT_FALSE (json.out.containsChar ('\r'));
    const auto parsed = juce::JSON::parse (json.out);
    ASSERT_EQ (parsed.size(), names.size()) << json.out;

    juce::StringArray got;
    for (int i = 0; i < parsed.size(); ++i)
    {
        // setPortName names both ports of the pair, so input and output must read alike.
        EXPECT_EQ (parsed[i]["input"].toString(), parsed[i]["output"].toString());
        got.add (parsed[i]["input"].toString());
    }

    // Looked up by name and not by position, so the test does not depend on the order in which the
    // interfaces are listed.
    for (const auto& name : names)
        EXPECT_TRUE (got.contains (name)) << name;
}

TEST (Cli, aPortThatWillNotOpenIsNamedEscapedAndTheSystemsWordsToo)
{
    CliBench bench;
    bench.backend.addPortPair (false); // another program holds its output
    bench.backend.setPortName (0, "\x1b]0;owned\x07\x1b[2K\rMIDI \"2\"");
    bench.midiProblem = "not\x1b[2Jhere";

    auto result = bench.run ({ "list" });
    // The one port pair cannot be opened and no interface is found, which is reported as nothing
    // to do and not as a failure.
    EXPECT_EQ (result.code, CliExit::nothingToDo);
    EXPECT_TRUE (result.err.contains ("fennick-cli: could not open output \"\\x1b]0;owned\\x07\\x1b[2K\\x0dMIDI \\\"2\\\"\": it "
                                      "may be in use by another program\n"))
        << result.err;
    // One raw escape character anywhere on standard error would be enough to act on the terminal,
    // so the whole text is searched and not just the sentence above.
    EXPECT_FALSE (result.err.containsChar ('\x1b'));

    // A bench with no ports at all, where the system's own words are put into the message and must
    // be escaped like a name.
    CliBench empty;
    empty.midiProblem = "not\x1b[2Jhere";
    result = empty.run ({ "list" });
    EXPECT_TRUE (result.err.contains ("the MIDI system is not available (not\\x1b[2Jhere)")) << result.err;
}

TEST (Cli, aFileNameWithControlCharactersIsEscapedInInspectAndWholeInItsJson)
{
    // Every control character a file name can hold, in one name.
#if defined(_WIN32)
    constexpr juce::juce_wchar lowest = 0x7f; // Windows takes none of U+0001-U+001F in a file name
#else
    constexpr juce::juce_wchar lowest = 0x01;
#endif
    juce::String name ("fw");
    // Gives all 64 control characters where lowest is 0x01, and the 33 from DEL upwards on
    // Windows.
    for (auto c : controlCharacters())
        if (c >= lowest)
            name << juce::String::charToString (c);
    name << utf8 (" \xc3\x9cnit.mid");

    const TempFile firmware (FirmwareFiles::image (6, 1200), name);
    const auto fullName = firmware.file.getFullPathName();
    CliBench bench;

    const auto text = bench.run ({ "inspect", fullName });
    ASSERT_EQ (text.code, CliExit::done) << text.err;
    // The name itself may hold a line feed. Written raw, it would end this first line early, and
    // the comparison with the full escaped path would fail.
    const auto firstLine = text.out.upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_EQ (firstLine, "file     " + CliSupport::escaped (fullName));
    for (auto c : controlCharacters())
    {
        // The line feed is excused because the report has lines of its own. Tab is not excused
        // here, unlike in the list, so inspect's text must hold none.
        EXPECT_FALSE (text.out.containsChar (c) && c != '\n') << "U+" << juce::String::toHexString ((int) c);
    }
#if ! defined(_WIN32)
    // The expected text is spelled out by hand, because the comparison above uses
    // CliSupport::escaped on both sides and would not notice a mistake in that function.
    EXPECT_TRUE (firstLine.endsWith (utf8 ("fw\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\\x09\\x0a\\x0b\\x0c\\x0d\\x0e\\x0f\\x10\\x11\\x12"
                                           "\\x13\\x14\\x15\\x16\\x17\\x18\\x19\\x1a\\x1b\\x1c\\x1d\\x1e\\x1f\\x7f\\x80\\x81\\x82\\x83"
                                           "\\x84\\x85\\x86\\x87\\x88\\x89\\x8a\\x8b\\x8c\\x8d\\x8e\\x8f\\x90\\x91\\x92\\x93\\x94\\x95"
                                           "\\x96\\x97\\x98\\x99\\x9a\\x9b\\x9c\\x9d\\x9e\\x9f \xc3\x9cnit.mid")))
        << firstLine;
#endif

    const auto json = bench.run ({ "inspect", fullName, "--json" });
    ASSERT_EQ (json.code, CliExit::done) << json.err;
    EXPECT_FALSE (json.out.containsChar ('\r'));
    // The JSON carries the real path and not its terminal form, so a program reading it can open
    // the file by that name.
    EXPECT_EQ (juce::JSON::parse (json.out)["file"].toString(), fullName) << json.out;

    // Refused, it is named escaped on standard error too.
    const TempFile empty (juce::MemoryBlock ("no MIDI", 7), name);
    // The seven bytes in this file are no MIDI data, so inspect refuses it, and the same difficult
    // name now has to pass through the error message.
    const auto refused = bench.run ({ "inspect", empty.file.getFullPathName() });
    EXPECT_EQ (refused.code, CliExit::fileUnusable);
    EXPECT_TRUE (refused.err.contains (CliSupport::escaped (empty.file.getFullPathName()) + " holds no firmware frame")) << refused.err;
    EXPECT_FALSE (refused.err.containsChar ('\x1b')) << refused.err;
}
