#pragma once

#include "CommandLineArguments.h"

#include <optional>
#include <string>
#include <vector>

/** What fennick-cli's command line asks for. */
struct CliOptions
{
    enum class Command
    {
        help,
        version,
        list,
        update,
        restart,
        monitor,
        inspect,
        history
    };

    Command command = Command::help;

    bool json = false; // list, inspect, history

    std::string firmwarePath; // update, inspect: the file's path as the system names it (bytes)
    juce::String firmwareName; // and as text, for messages
    std::vector<uint32_t> serialNumbers; // update, restart: these interfaces, each once, in the order given; history: one at most
    bool all = false; // update, restart: every one that fits
    std::optional<int> productId; // update, restart: only this product
    bool noTimeout = false; // update: no reply time-out per frame
    bool restartBootFirst = false; // update: an interface in its application is restarted into its boot loader first
    bool restartAppAfter = false; // update: the application is restarted after a successful update, and found again there
    bool dryRun = false; // update: say what would be done, send nothing but the search
    std::string reportPath; // update: the JSON Lines file a line per interface is appended to; empty: none
    juce::String reportName; // and as text, for messages
    std::string retryPath; // update: the report whose interfaces not updated at their last line are the ones meant; empty: none
    juce::String retryName; // and as text, for messages
    std::string historyPath; // history: the file read instead of the user's (a page's download, say); empty: the user's
    juce::String historyName; // and as text, for messages
    juce::String expectedSha256; // update: the file's SHA-256 must be this (lower case); empty: any

    bool intoBootLoader = false; // restart: boot (true) or app

    /** update, restart: searched for again, once a second, up to this long until the interfaces
        meant answer (--all: until one does); 0 searches once.
    */
    int waitSeconds = 0;
    static constexpr int maxWaitSeconds = 3600;

    double seconds = 0.0; // monitor: 0 runs until interrupted

    /** Parses the arguments (without the program name). On a bad command line,
        returns nothing and puts a message naming what is wrong in error.
    */
    static std::optional<CliOptions> parse (const std::vector<CommandLineArguments::Argument>& arguments,
                                            juce::String& error);

    /** The same for arguments given as text. */
    static std::optional<CliOptions> parse (const juce::StringArray& arguments, juce::String& error);

    /** The text of --help: commands, options and exit codes. */
    static const char* usage();

    /** What a command line that parse() refused prints: its error, and where the usage is. */
    static juce::String refusalText (const juce::String& error);

    /** The text of --version. */
    static juce::String versionText();
};

/** fennick-cli's exit codes. What each one means is said for people once, in
    docs/command-line.md; --help and the manual page (packaging/linux/man)
    keep lines of their own, since each must stand alone, and
    tests/cli/ExitCodeTextTests.cpp fails when any of the three names other
    codes than all[] below. A code's value and meaning never change: scripts
    test for them.
*/
namespace CliExit
{
inline constexpr int done = 0;
inline constexpr int failed = 1;
inline constexpr int badCommandLine = 2;
inline constexpr int nothingToDo = 3;
inline constexpr int fileUnusable = 4;
inline constexpr int outputFailed = 5;
inline constexpr int interrupted = 130; // 128 + SIGINT, as a shell reports a program Ctrl+C ended
inline constexpr int terminated = 143; // 128 + SIGTERM, also for SIGHUP and a closed console

/** Every code above, in ascending order: the list the texts are checked against. */
inline constexpr int all[] = { done, failed, badCommandLine, nothingToDo, fileUnusable, outputFailed, interrupted, terminated };
} // namespace CliExit
