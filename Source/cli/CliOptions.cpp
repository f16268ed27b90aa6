/*
 * Turns the words typed after fennick-cli into a CliOptions value, or into one sentence saying why
 * they were refused. The text overload of parse() converts its arguments and hands over to the
 * other, which reads the command, then the word or file that command requires, then the options in
 * any order, and last checks the combinations no single option can decide. Values go through small
 * parsers that return nothing on bad input; the shared valueOf step turns that into the error
 * text. The first problem found ends the parse, and error means something only when nothing is
 * returned. The texts for help, version and refusal are built here too, but printing them is left
 * to the caller.
 */
#include "CliOptions.h"

#include "../protocol/DeviceEntry.h"
#include "CliSupport.h"
#include "../protocol/DeviceList.h"

#include <algorithm>

// The usage text has the number 256 typed into it, so a change of the constant stops the build
// here until the wording is changed with it.
static_assert (DeviceList::maxListed == 256, "the usage below says how many interfaces a search lists");

using CommandLineArguments::parseNumber;

// One string literal with static lifetime: the caller may keep the pointer and must not free it.
// It contains percent signs (%LOCALAPPDATA%), so it has to be printed as data and never passed as
// a printf format. Limits such as 3600 seconds are plain words in it, and only the 256 is tied to
// its constant by the assertion above.
const char* CliOptions::usage()
{
    return "usage: fennick-cli list [--json]\n"
           "       fennick-cli update FILE (--serial N[,N...] | --all | --retry REPORT) [--product P]\n"
           "                              [--no-timeout] [--restart-boot] [--restart-app | --verify]\n"
           "                              [--report FILE] [--dry-run] [--wait S] [--expect-sha256 HEX]\n"
           "       fennick-cli history [--json] [--serial N] [--file HISTORY]\n"
           "       fennick-cli inspect FILE [--json]\n"
           "       fennick-cli restart app|boot (--serial N[,N...] | --all) [--product P] [--wait S]\n"
           "       fennick-cli monitor [--seconds S]\n"
           "       fennick-cli --help | --version\n"
           "\n"
           "  list          search the MIDI ports for 500 ms and list the interfaces that answered, 256 at most:\n"
           "                product, product ID, serial number, mode (app or boot), input and output port\n"
           "  update        update the firmware of the interfaces named (--serial) or of every interface in\n"
           "                its boot loader whose product the file serves (--all), all at once (one after\n"
           "                another where they share a MIDI port)\n"
           "    --retry REPORT    the interfaces whose last line in REPORT (written by --report) is not\n"
           "                      \"updated\": the failed, skipped and interrupted of an earlier run\n"
           "    --product P       only interfaces of this product\n"
           "    --no-timeout      do not give up on a frame the interface does not acknowledge within 1 s\n"
           "    --restart-boot    restart an interface running its application into its boot loader first\n"
           "                      (20 s for its acknowledgement, then up to 30 s to be found again)\n"
           "    --restart-app     restart the application after a successful update, then search every\n"
           "                      500 ms, up to 30 s, until it answers in its application again\n"
           "    --verify          the same: confirm each updated interface is back in its application\n"
           "    --report FILE     append one JSON line per interface to FILE as soon as its outcome is\n"
           "                      known: time (UTC), serial, product, ports, the file's name, size and\n"
           "                      SHA-256, frames sent, outcome and reason, duration, confirmed\n"
           "    --dry-run         search, then say what would be done to each interface, and exit with\n"
           "                      the code the run would start from; nothing but the search is sent\n"
           "    --wait S          (update, restart) search again every second, up to S seconds (1 to 3600),\n"
           "                      until every interface named answers (--all: until one does), for one\n"
           "                      switched on or plugged in later; those still missing then fail\n"
           "    --expect-sha256 HEX  refuse the file, before anything is sent, unless its SHA-256 is HEX\n"
           "                      (64 hexadecimal digits, either case)\n"
           "                Every update also appends its lines, as --report writes them, to the user's\n"
           "                history: $XDG_STATE_HOME/fennick/history.jsonl (~/.local/state when unset),\n"
           "                on Windows %LOCALAPPDATA%\\Fennick\\history.jsonl\n"
           "  history       the updates the user's history holds, from the window, the command line and\n"
           "                a page's download: time, serial, product, file, SHA-256 (its first 12 digits),\n"
           "                outcome, frames sent of total (--json: the lines as stored; --serial: one\n"
           "                interface's; --file: that file's lines instead, such as a page's history.jsonl)\n"
           "  inspect       read a firmware file as the update does and say, per product in it: frames\n"
           "                accepted and damaged, the serial numbers its frames are addressed to (0: any),\n"
           "                whether it is usable, and the file's size and SHA-256 (--json: as JSON)\n"
           "  restart       restart the interfaces named (--serial) or every one (--all) into app or boot\n"
           "  monitor       print every MIDI message on every input, numbered and time-stamped, until\n"
           "                interrupted or for --seconds S\n"
           "\n"
           "A serial number is written as list shows it, in hexadecimal: 1 to 8 digits, 0x allowed,\n"
           "either case (--serial 00000010, --serial 10 and --serial 0x10 are the same interface).\n"
           "--serial names several when repeated or given a list (--serial 1,2 --serial 3); a named one\n"
           "that does not answer fails the run.\n"
           "A product is its name (--product Harlune) or its ID, as list shows it (0x0006) or in decimal (6).\n"
           "A MIDI port that a search cannot open (another program may hold it) is named on stderr.\n"
           "\n"
           "Ctrl+C lets the frame in flight be answered, then prints what each interface got; a second\n"
           "Ctrl+C ends at once.\n"
           "\n"
           "Exit codes:\n"
           "  0    everything asked for was done\n"
           "  1    an interface the command was meant for failed, was skipped or was not confirmed\n"
           "  2    bad command line, the --report file cannot be opened, the --retry report or the\n"
           "       history cannot be read (nothing is sent then)\n"
           "  3    no interface found, none that the file serves, or none to retry in the --retry report\n"
           "  4    the firmware file cannot be used (inspect: for no product), or its SHA-256 is not\n"
           "       the one --expect-sha256 gives\n"
           "  5    done, but the output could not be written (standard output or error closed or full),\n"
           "       or a line of the report could not be added\n"
           "  130  interrupted by Ctrl+C\n"
           "  143  asked to end (SIGTERM, SIGHUP when the terminal closes, or the console window closed)\n";
}

// Only the error goes through escaped(). The line breaks of the message itself are added outside
// that call, so they stay real line breaks.
juce::String CliOptions::refusalText (const juce::String& error)
{
    // One line says what is wrong; the whole usage after it would bury it.
    return "fennick-cli: " + CliSupport::escaped (error) + "\nsee fennick-cli --help\n"; // it may quote what was typed
}

juce::String CliOptions::versionText()
{
    // The first part is made a juce::String because two plain C strings cannot be joined with +.
    // Unlike refusalText(), the result carries no line break at its end.
    return juce::String ("fennick-cli ") + FENNICK_VERSION;
}

namespace
{
/** A product as typed: its name, its ID as Fennick writes it (0x0006), or
    decimal; or, for a product without a name, as list prints it ("Product ID 0x0020").
*/
std::optional<int> parseProduct (const juce::String& text)
{
    // Names are tried before numbers, so a text that is a known product name is never read as an
    // ID.
    if (const auto named = DeviceNaming::productIdOf (text.trim()))
        return named;

    // The space at the end belongs to the prefix: "Product ID 0x0020" loses 11 characters and
    // leaves "0x0020" for parseNumber. Case does not matter here. Text without the prefix is
    // passed on as typed, untrimmed.
    const auto unnamed = juce::String ("Product ID ");
    const auto id = text.trim().startsWithIgnoreCase (unnamed) ? text.trim().substring (unnamed.length()) : text;

    // 0x3fff (16383) is the highest ID taken, the same limit the --product message states, so the
    // narrowing to int cannot lose anything.
    if (const auto n = parseNumber (id, 0x3fff))
        return (int) *n;

    return std::nullopt;
}

/** What --serial takes, for the message that refuses a value: one, or a list. */
const char* const serialNumberWhat = "a serial number (1 to 8 hexadecimal digits, as list shows it)";
const char* const serialNumbersWhat = "a list of serial numbers (each 1 to 8 hexadecimal digits, as list shows it, "
                                      "separated by commas)";

/** One serial number or several separated by commas ("1,2,0x10"); nothing
    when any of them is not one, or one is empty ("1,,2", "1,").
*/
std::optional<std::vector<uint32_t>> parseSerialNumbers (const juce::String& text)
{
    // Numbers are collected in the order typed and repeats are kept; parse() drops those, because
    // it also has to compare with earlier --serial options.
    std::vector<uint32_t> serials;
    juce::StringArray parts;
    parts.addTokens (text, ",", "");

    // Splitting keeps empty parts: "1,,2" yields "1", "" and "2", and "1," yields "1" and "". The
    // empty part then fails as a serial number, which is how a stray comma is refused.
    for (auto& part : parts)
    {
        // Each part is trimmed, so a quoted "1, 2,0x10" gives 1, 2 and 16. One bad part refuses
        // the whole list, so a typing error cannot leave a run with fewer interfaces than were
        // named.
        const auto serial = CommandLineArguments::parseSerialNumber (part.trim());

        if (! serial)
            return std::nullopt;

        serials.push_back (*serial);
    }

    // An empty text is split into no parts at all, so the loop above never runs. Without this
    // check it would count as a valid list that names nobody.
    if (serials.empty())
        return std::nullopt;

    return serials;
}

/** 64 hexadecimal digits, either case, as sha256sum writes them; in lower case. */
std::optional<juce::String> parseSha256 (const juce::String& text)
{
    constexpr int digits = 64;

    // Nothing is trimmed: 64 digits with a space after them are 65 characters and are refused.
    if (text.length() != digits || ! text.containsOnly ("0123456789abcdefABCDEF"))
        return std::nullopt;

    // CliOptions promises expectedSha256 in lower case, so whoever compares it need not care how
    // it was typed.
    return text.toLowerCase();
}
} // namespace

std::optional<CliOptions> CliOptions::parse (const juce::StringArray& arguments, juce::String& error)
{
    // Going through fromStrings gives these arguments the same text and bytes pair as real ones,
    // so there is a single set of rules to maintain.
    return parse (CommandLineArguments::fromStrings (arguments), error);
}

std::optional<CliOptions> CliOptions::parse (const std::vector<CommandLineArguments::Argument>& arguments,
                                             juce::String& error)
{
    CliOptions o;
    // Signed on purpose, to match the index: tests such as i + 1 >= count then compare int with
    // int, and only the subscripts need a cast.
    const auto count = (int) arguments.size();

    if (count == 0)
    {
        error = "no command given";
        return std::nullopt;
    }

    const auto& command = arguments[0].text;
    // The index of the next argument to read. The steps below and valueOf share it, so each one
    // that takes an argument must also move it on.
    int i = 1;

    // Help and version do not return early. Whatever follows them still goes through the option
    // loop, which knows no option for either, so "--help --json" is refused.
    if (command == "--help" || command == "-h" || command == "help")
        o.command = Command::help;
    else if (command == "--version" || command == "version")
        o.command = Command::version;
    else if (command == "list")
        o.command = Command::list;
    else if (command == "update")
        o.command = Command::update;
    else if (command == "restart")
        o.command = Command::restart;
    else if (command == "monitor")
        o.command = Command::monitor;
    else if (command == "inspect")
        o.command = Command::inspect;
    else if (command == "history")
        o.command = Command::history;
    else
    {
        error = "unknown command '" + command + "'";
        return std::nullopt;
    }

    if (o.command == Command::update || o.command == Command::inspect)
    {
        // Only two dashes mark an option, so "update --all" is reported as lacking its file, while
        // a name with a single leading dash is accepted as a file.
        if (i >= count || arguments[(size_t) i].text.startsWith ("--"))
        {
            error = command + " needs the firmware file";
            return std::nullopt;
        }

        // An empty name (an unset variable in a script) names no file: said as such, not as one not found.
        if (arguments[(size_t) i].bytes.empty())
        {
            error = command + " was given an empty file name";
            return std::nullopt;
        }

        // Opened by its bytes: a Linux file name need not be UTF-8.
        o.firmwarePath = arguments[(size_t) i].bytes;
        o.firmwareName = arguments[(size_t) i].text;
        // Past the file name, so that the option loop does not meet it and refuse it as an unknown
        // option.
        ++i;
    }
    else if (o.command == Command::restart)
    {
        // The match is exact, in lower case: "Boot" is refused rather than guessed at, since the
        // two words ask for opposite things.
        if (i >= count || (arguments[(size_t) i].text != "app" && arguments[(size_t) i].text != "boot"))
        {
            error = "restart needs 'app' or 'boot'";
            return std::nullopt;
        }

        // The index moves on within the subscript, and the comparison still sees the word it stood
        // at. After the check above, anything but "boot" can only be "app".
        o.intoBootLoader = arguments[(size_t) i++].text == "boot";
    }

    // The option's value as parse reads it; nothing, with error saying why,
    // when it is missing or not what it should be (what).
    auto valueOf = [&] (const juce::String& option, auto parse, const char* what) -> decltype (parse (juce::String()))
    {
        // The next option is not a value: taken as one, it would be lost as an option.
        if (i + 1 >= count || arguments[(size_t) i + 1].text.startsWith ("--"))
        {
            error = option + " needs a value";
            return std::nullopt;
        }

        // Leaves the index on the value, and the loop's own increment then steps to the next
        // option. A value with one leading dash, such as -5, gets this far and is left to the
        // parser to judge.
        const auto value = arguments[(size_t) ++i].text;
        auto parsed = parse (value);

        // Reads, for example, "--wait 0 is not a number of seconds (1 to 3600)". The phrase passed
        // as what must therefore fit after "is not".
        if (! parsed)
            error = option + " " + value + " is not " + what;

        return parsed;
    };

    // The two commands that act on chosen interfaces. They share --serial, --all, --product and
    // --wait, and must be told which interfaces are meant (checked after the loop).
    const bool targets = o.command == Command::update || o.command == Command::restart;
    const bool updates = o.command == Command::update;
    // The options met so far, as typed. It serves the check for repeats and the one for
    // --restart-app beside --verify.
    juce::StringArray given;

    for (; i < count; ++i)
    {
        const auto& arg = arguments[(size_t) i].text;

        const bool history = o.command == Command::history;
        // Which command takes which option. A new option needs an entry here and a branch in the
        // chain below: without the entry it is refused, and without the branch it would be
        // accepted and do nothing, because the chain has no final else.
        const bool known = (arg == "--json" && (o.command == Command::list || o.command == Command::inspect || history))
                           || (targets && arg == "--all") || ((targets || history) && arg == "--serial") || (history && arg == "--file")
                           || (targets && arg == "--product") || (targets && arg == "--wait")
                           || (updates
                               && (arg == "--no-timeout" || arg == "--restart-boot" || arg == "--restart-app"
                                   || arg == "--verify" || arg == "--dry-run" || arg == "--report" || arg == "--retry"
                                   || arg == "--expect-sha256"))
                           || (arg == "--seconds" && o.command == Command::monitor);

        if (! known)
        {
            // A surplus word ends up here as well: "update a.bin b.bin" reports that 'b.bin' is
            // not an option of update.
            error = "'" + arg + "' is not an option of " + command;
            return std::nullopt;
        }

        // Twice is a mistake whatever the values: the last must not win silently.
        // --serial adds interfaces each time, so it may be given as often as wanted
        // (history shows one interface's: once).
        if (given.contains (arg) && (arg != "--serial" || history))
        {
            error = arg + " is given twice";
            return std::nullopt;
        }

        // Added before the pair is tested, so --restart-app and --verify are caught together in
        // either order.
        given.add (arg);

        // The usage shows them as alternatives: both is a doubt about what was meant.
        if (given.contains ("--restart-app") && given.contains ("--verify"))
        {
            error = "--restart-app and --verify are one option under two names: give one of them";
            return std::nullopt;
        }

        if (arg == "--json")
            o.json = true;
        else if (arg == "--all")
            o.all = true;
        else if (arg == "--no-timeout")
            o.noTimeout = true;
        else if (arg == "--restart-boot")
            o.restartBootFirst = true;
        else if (arg == "--restart-app" || arg == "--verify")
            o.restartAppAfter = true; // confirming needs the restart: --verify names it for the user
        else if (arg == "--dry-run")
            o.dryRun = true;
        else if (arg == "--report" || arg == "--retry" || arg == "--file")
        {
            // "--report --dry-run" must not append to a file named --dry-run and
            // update for real; a file of such a name is given as ./--dry-run.
            if (i + 1 >= count || arguments[(size_t) i + 1].text.isEmpty() || arguments[(size_t) i + 1].text.startsWith ("--"))
            {
                // These options do not use valueOf, which hands a parser only the text; a path
                // also needs the argument's bytes.
                error = arg == "--report"  ? "--report needs the file to append to"
                        : arg == "--retry" ? "--retry needs the report of the run to retry"
                                           : "--file needs the history to read";
                return std::nullopt;
            }

            const auto& file = arguments[(size_t) ++i];
            // Both choices are members of the same type, so the reference binds to the chosen
            // member itself and the assignments below write straight into the options. The two
            // chains must name the same option in the same order, or a path would be paired with
            // another file's name.
            auto& path = arg == "--report" ? o.reportPath : arg == "--retry" ? o.retryPath : o.historyPath;
            auto& name = arg == "--report" ? o.reportName : arg == "--retry" ? o.retryName : o.historyName;
            path = file.bytes;
            name = file.text;
        }
        else if (arg == "--expect-sha256")
        {
            const auto hash = valueOf (arg, parseSha256, "a SHA-256 (64 hexadecimal digits, as sha256sum writes it)");
            // Here and after the other valueOf calls nothing is added to error, since valueOf has
            // already filled it.
            if (! hash)
                return std::nullopt;

            o.expectedSha256 = *hash;
        }
        else if (arg == "--serial" && history)
        {
            // Uses the parser for one number, not the one for lists. As a second --serial was
            // refused above, history ends up with one serial number at most.
            const auto serial = valueOf (arg, CommandLineArguments::parseSerialNumber, serialNumberWhat);
            if (! serial)
                return std::nullopt;

            o.serialNumbers.push_back (*serial);
        }
        else if (arg == "--serial")
        {
            // Looks ahead at the value before valueOf takes it, only to word a refusal: "1,zz" is
            // told what a list looks like, "zz" what a single number looks like. A missing value
            // is left for valueOf to report.
            const bool list = i + 1 < count && arguments[(size_t) i + 1].text.containsChar (',');
            const auto serials = valueOf (arg, parseSerialNumbers, list ? serialNumbersWhat : serialNumberWhat);
            if (! serials)
                return std::nullopt;

            // Named twice, it is still one interface, updated once.
            for (auto s : *serials)
                if (std::find (o.serialNumbers.begin(), o.serialNumbers.end(), s) == o.serialNumbers.end())
                    o.serialNumbers.push_back (s);
        }
        else if (arg == "--product")
        {
            // Stored directly as an optional, so an absent --product stays distinct from product
            // ID 0, which is a valid value.
            o.productId = valueOf (arg, parseProduct, "a product (a name such as Harlune, or an ID from 0 to 0x3FFF)");
            if (! o.productId)
                return std::nullopt;
        }
        else if (arg == "--wait")
        {
            const auto parseWait = [] (const juce::String& v) -> std::optional<juce::int64>
            {
                // parseNumber lets 0 through, so the next line refuses it: in waitSeconds, 0
                // stands for searching once, which is what leaving out the option already gives.
                const auto n = parseNumber (v, CliOptions::maxWaitSeconds);
                return n.has_value() && *n > 0 ? n : std::nullopt;
            };
            // The message and the usage text both spell out 3600. When maxWaitSeconds changes,
            // both have to change with it.
            const auto seconds = valueOf (arg, parseWait, "a number of seconds (1 to 3600)");
            if (! seconds)
                return std::nullopt;

            o.waitSeconds = (int) *seconds;
        }
        else if (arg == "--seconds")
        {
            // Unlike --wait, 0 is accepted here and means the same as leaving the option out: run
            // until interrupted. The upper limit is one day, 24 x 3600 seconds.
            const auto seconds = valueOf (
                arg, [] (const juce::String& v) { return parseNumber (v, 86400); }, "a number of seconds (0 to 86400)");
            if (! seconds)
                return std::nullopt;

            o.seconds = (double) *seconds;
        }
    }

    // The report names the interfaces: others named beside it would leave in doubt which are meant.
    if (! o.retryPath.empty() && (o.all || ! o.serialNumbers.empty()))
    {
        // Only update accepts --retry, so the command need not be tested again. When --all and
        // --serial are both given beside it, the message names --all.
        error = juce::String ("--retry takes the interfaces from the report: give it without ") + (o.all ? "--all" : "--serial");
        return std::nullopt;
    }

    // True when both or neither are given. With neither, all is false and "has serials" is false,
    // so they are equal and refused; with both, true equals true; with exactly one they differ and
    // the line passes. History is left out through targets, as its --serial is optional.
    if (targets && o.retryPath.empty() && o.all == ! o.serialNumbers.empty())
    {
        error = command + " needs either --serial N or --all" + (updates ? " (or --retry REPORT)" : "");
        return std::nullopt;
    }

    // Success says only that the words fit together. No file has been opened by now, so a firmware
    // file or report that cannot be read shows up later, where it is used.
    return o;
}
