#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What fennick-cli's command line asks for. */
struct CliOptions
{
    enum class Command
    {
        help,
        list,
        update,
        restart,
        monitor
    };

    Command command = Command::help;

    bool json = false; // list

    juce::File firmwareFile; // update
    std::optional<uint32_t> serialNumber; // update, restart: one interface
    bool all = false; // update, restart: every one that fits
    std::optional<int> productId; // update: only this product
    bool noTimeout = false; // update: no reply time-out per frame
    bool restartBootFirst = false; // update: an interface in its application is restarted into its boot loader first
    bool restartAppAfter = false; // update: the application is restarted after a successful update

    bool intoBootLoader = false; // restart: boot (true) or app

    double seconds = 0.0; // monitor: 0 runs until interrupted

    /** Parses the arguments (without the program name). On a bad command line,
        returns nothing and puts a message naming what is wrong in error.
    */
    static std::optional<CliOptions> parse (const juce::StringArray& arguments, juce::String& error);

    /** The text of --help: commands, options and exit codes. */
    static const char* usage();
};

/** fennick-cli's exit codes. */
namespace CliExit
{
inline constexpr int done = 0; // everything asked for was done
inline constexpr int failed = 1; // at least one interface failed
inline constexpr int badCommandLine = 2;
inline constexpr int nothingToDo = 3; // no interface found, or none the file serves
inline constexpr int fileUnusable = 4;
} // namespace CliExit
