// The exit codes as people read them: --help, the manual page and the
// command-line reference each name every code the program has, in order, and
// no other. Their words are their own; the codes are the program's. And the
// manual page's OPTIONS: every option the parser takes has its entry there.

#include "cli/CliOptions.h"

#include <gtest/gtest.h>

#include <iterator>

namespace
{
std::vector<int> programsCodes()
{
    return { std::begin (CliExit::all), std::end (CliExit::all) };
}

/** The lines of text from the one starting with first up to (not with) the one
    starting with end, or to the last line when end is empty. */
juce::StringArray linesBetween (const juce::String& text, const juce::String& first, const juce::String& end)
{
    auto lines = juce::StringArray::fromLines (text);
    juce::StringArray section;
    bool inside = false;

    for (auto& line : lines)
    {
        if (inside && end.isNotEmpty() && line.startsWith (end))
            break;
        if (line.startsWith (first))
            inside = true;
        if (inside)
            section.add (line);
    }
    return section;
}

/** A line's leading number after the characters skipped, or -1 when it has none. */
int leadingCode (const juce::String& line, const juce::String& skipped)
{
    const auto rest = line.trimCharactersAtStart (skipped);
    if (rest.isEmpty() || ! juce::CharacterFunctions::isDigit (rest[0]))
        return -1;
    return rest.getIntValue();
}

/** The codes of --help: its "Exit codes:" block, a code at the start of each
    entry, its meaning after it and on indented lines below. */
std::vector<int> usageCodes (const juce::String& usage)
{
    std::vector<int> codes;
    for (auto& line : linesBetween (usage, "Exit codes:", {}))
    {
        const auto code = leadingCode (line, " ");
        const auto meaning = line.trimStart().fromFirstOccurrenceOf (" ", false, false).trim();
        if (code >= 0 && meaning.isNotEmpty())
            codes.push_back (code);
    }
    return codes;
}

#if defined(FENNICK_SOURCE_DIR) // the files they read are where the sources are
/** The codes of a manual page's EXIT STATUS: a ".TP" entry each, its code in bold. */
std::vector<int> manualCodes (const juce::String& page)
{
    std::vector<int> codes;
    const auto section = linesBetween (page, ".SH EXIT STATUS", ".SH");
    for (int i = 0; i + 2 < section.size(); ++i)
        if (section[i] == ".TP" && section[i + 1].startsWith (".B ") && section[i + 2].trim().isNotEmpty())
            codes.push_back (leadingCode (section[i + 1].substring (3), " "));
    return codes;
}

/** The codes of the Markdown table whose header starts with "| Exit code |": one row each. */
std::vector<int> referenceCodes (const juce::String& markdown)
{
    std::vector<int> codes;
    for (auto& line : linesBetween (markdown, "| Exit code |", {}))
    {
        if (! line.startsWith ("|"))
            break;
        const auto cells = juce::StringArray::fromTokens (line, "|", "");
        if (cells.size() >= 3 && leadingCode (cells[1], " ") >= 0 && cells[2].trim().isNotEmpty())
            codes.push_back (leadingCode (cells[1], " "));
    }
    return codes;
}
#endif
} // namespace

TEST (ExitCodes, theUsageTextNamesEveryCodeOfTheProgramInOrder)
{
    EXPECT_EQ (usageCodes (CliOptions::usage()), programsCodes()) << CliOptions::usage();

    // The reader itself: a code left out, or one the program does not have, is seen.
    EXPECT_EQ (usageCodes ("Exit codes:\n  0    done\n  2    bad\n       more of 2\n"), (std::vector<int> { 0, 2 }));
    EXPECT_NE (usageCodes ("Exit codes:\n  0    done\n  1    failed\n"), programsCodes());
}

#if defined(FENNICK_SOURCE_DIR)
TEST (ExitCodes, theManualPageAndTheReferenceNameEveryCodeOfTheProgramInOrder)
{
    const juce::File source (FENNICK_SOURCE_DIR);
    const auto manual = source.getChildFile ("packaging/linux/man/fennick-cli.1.in");
    const auto reference = source.getChildFile ("docs/command-line.md");
    ASSERT_TRUE (manual.existsAsFile()) << manual.getFullPathName();
    ASSERT_TRUE (reference.existsAsFile()) << reference.getFullPathName();

    EXPECT_EQ (manualCodes (manual.loadFileAsString()), programsCodes()) << manual.getFullPathName();
    EXPECT_EQ (referenceCodes (reference.loadFileAsString()), programsCodes()) << reference.getFullPathName();

    // The readers: an entry without its meaning is no entry.
    EXPECT_EQ (manualCodes (".SH EXIT STATUS\n.TP\n.B 0\ndone\n.TP\n.B 3\n\n.SH SEE ALSO\n"), (std::vector<int> { 0 }));
    EXPECT_EQ (referenceCodes ("| Exit code | Meaning |\n|---|---|\n| 0 | done |\n| 2 |  |\n\nafter\n| 5 | not the table |\n"),
               (std::vector<int> { 0 }));
}
#endif

#if defined(FENNICK_SOURCE_DIR)
namespace
{
/** The options of a manual page's OPTIONS: each ".TP" entry's first line, in
    bold, names one option or several ("--help, -h"); "\-" is a hyphen there. */
juce::StringArray manualOptions (const juce::String& page)
{
    juce::StringArray options;
    const auto section = linesBetween (page, ".SH OPTIONS", ".SH ");
    for (int i = 0; i + 2 < section.size(); ++i)
    {
        if (section[i] != ".TP" || ! section[i + 1].startsWith (".B") || section[i + 2].trim().isEmpty())
            continue;
        for (auto& token : juce::StringArray::fromTokens (section[i + 1].fromFirstOccurrenceOf (" ", false, false), " ,\"", ""))
            if (token.startsWith ("\\-"))
                options.add (token.replace ("\\-", "-"));
    }
    return options;
}

/** Whatever in text has the form of an option: "--" and a word, or "-" and one letter. */
juce::StringArray optionLikeWords (const juce::String& text)
{
    juce::StringArray words;
    for (int i = 0; i + 1 < text.length(); ++i)
    {
        if (text[i] != '-' || (i > 0 && (juce::CharacterFunctions::isLetterOrDigit (text[i - 1]) || text[i - 1] == '-')))
            continue;
        int end = i + 1;
        while (end < text.length()
               && (juce::CharacterFunctions::isLowerCase (text[end]) || juce::CharacterFunctions::isDigit (text[end]) || text[end] == '-'))
            ++end;
        const auto word = text.substring (i, end);
        if (word.startsWith ("--") ? word.length() > 2 : word.length() == 2)
            words.addIfNotAlreadyThere (word);
    }
    return words;
}

/** True if the parser takes option as the command, or after one of the commands. */
bool parserTakes (const juce::String& option)
{
    auto parse = [] (std::vector<const char*> words, juce::String& error)
    {
        std::vector<CommandLineArguments::Argument> arguments;
        for (auto* w : words)
            arguments.push_back ({ w, w });
        return CliOptions::parse (arguments, error).has_value();
    };
    const auto o = option.toRawUTF8();
    juce::String error;

    if (parse ({ o }, error))
        return true;

    // Refused for another reason than the option (its value missing, say) is taken all the same.
    for (auto command : std::vector<std::vector<const char*>> { { "list" }, { "update", "f.mid", "--all" }, { "inspect", "f.mid" },
                                                                { "restart", "app", "--all" }, { "monitor" }, { "history" } })
    {
        command.push_back (o);
        if (parse (command, error) || ! error.contains ("is not an option of"))
            return true;
    }
    return false;
}
} // namespace

TEST (Options, theManualPageHasAnEntryForEveryOptionTheParserTakes)
{
    // What the parser's source and --help spell as options, kept where the parser takes it.
    const juce::File source (FENNICK_SOURCE_DIR);
    const auto parser = source.getChildFile ("Source/cli/CliOptions.cpp");
    const auto manual = source.getChildFile ("packaging/linux/man/fennick-cli.1.in");
    ASSERT_TRUE (parser.existsAsFile()) << parser.getFullPathName();
    ASSERT_TRUE (manual.existsAsFile()) << manual.getFullPathName();

    juce::StringArray taken;
    for (auto& word : optionLikeWords (parser.loadFileAsString() + CliOptions::usage()))
        if (parserTakes (word))
            taken.add (word);

    // The probe itself: options of each kind are found, and a word that is none is not.
    for (auto* known : { "--help", "-h", "--serial", "--json", "--seconds", "--restart-boot", "--expect-sha256", "--file" })
        EXPECT_TRUE (taken.contains (known)) << known << " in " << taken.joinIntoString (" ");
    EXPECT_FALSE (parserTakes ("--frobnicate"));

    const auto entries = manualOptions (manual.loadFileAsString());
    for (auto& option : taken)
        EXPECT_TRUE (entries.contains (option)) << option << " has no entry in the OPTIONS of " << manual.getFullPathName();

    // The reader: an entry is a .TP, its option in bold, and its meaning below.
    EXPECT_EQ (manualOptions (".SH OPTIONS\n.TP\n.BI \\-\\-serial \" N\"\nthe one\n.TP\n.BR \\-\\-help \", \" \\-h\nusage\n"
                              ".TP\n.B \\-\\-bare\n\n.SH SIGNALS\n.TP\n.B \\-\\-late\nnot an option\n"),
               (juce::StringArray { "--serial", "--help", "-h" }));
}
#endif
