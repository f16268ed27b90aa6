#include "CliOptions.h"

#include "CommandLineArguments.h"

using CommandLineArguments::parseNumber;

const char* CliOptions::usage()
{
    return "usage: fennick-cli list [--json]\n"
           "       fennick-cli update FILE (--serial N | --all) [--product ID] [--no-timeout]\n"
           "                              [--restart-boot] [--restart-app]\n"
           "       fennick-cli restart app|boot (--serial N | --all)\n"
           "       fennick-cli monitor [--seconds S]\n"
           "       fennick-cli --help\n"
           "\n"
           "  list          search the MIDI ports for 500 ms and list every interface that answered:\n"
           "                product, product ID, serial number, mode (app or boot), input and output port\n"
           "  update        update the firmware of one interface (--serial) or of every interface in its\n"
           "                boot loader whose product the file serves (--all), all at once\n"
           "    --product ID      only interfaces of this product ID\n"
           "    --no-timeout      do not give up on a frame the interface does not acknowledge within 1 s\n"
           "    --restart-boot    restart an interface running its application into its boot loader first\n"
           "                      (20 s for its acknowledgement, then up to 30 s to be found again)\n"
           "    --restart-app     restart the application after a successful update\n"
           "  restart       restart one interface (--serial) or every one (--all) into app or boot\n"
           "  monitor       print every MIDI message on every input, numbered and time-stamped, until\n"
           "                interrupted or for --seconds S\n"
           "\n"
           "Serial numbers and product IDs are decimal or 0x hexadecimal.\n"
           "\n"
           "Exit codes:\n"
           "  0  everything asked for was done\n"
           "  1  at least one interface failed\n"
           "  2  bad command line\n"
           "  3  no interface found, or none that the file serves\n"
           "  4  the firmware file cannot be used\n";
}

std::optional<CliOptions> CliOptions::parse (const juce::StringArray& arguments, juce::String& error)
{
    CliOptions o;

    if (arguments.isEmpty())
    {
        error = "no command given";
        return std::nullopt;
    }

    const auto& command = arguments[0];
    int i = 1;

    if (command == "--help" || command == "-h" || command == "help")
        o.command = Command::help;
    else if (command == "list")
        o.command = Command::list;
    else if (command == "update")
        o.command = Command::update;
    else if (command == "restart")
        o.command = Command::restart;
    else if (command == "monitor")
        o.command = Command::monitor;
    else
    {
        error = "unknown command '" + command + "'";
        return std::nullopt;
    }

    if (o.command == Command::update)
    {
        if (i >= arguments.size() || arguments[i].startsWith ("--"))
        {
            error = "update needs the firmware file";
            return std::nullopt;
        }

        o.firmwareFile = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[i++]);
    }
    else if (o.command == Command::restart)
    {
        if (i >= arguments.size() || (arguments[i] != "app" && arguments[i] != "boot"))
        {
            error = "restart needs 'app' or 'boot'";
            return std::nullopt;
        }

        o.intoBootLoader = arguments[i++] == "boot";
    }

    // The option's value, a number within [0, max]; otherwise nothing, and error says what it should be.
    auto numberOf = [&] (const juce::String& option, juce::int64 max, const char* what) -> std::optional<juce::int64>
    {
        if (i + 1 >= arguments.size())
        {
            error = option + " needs a value";
            return std::nullopt;
        }

        const auto value = arguments[++i];
        const auto n = parseNumber (value, max);

        if (! n)
            error = option + " " + value + " is not " + what;

        return n;
    };

    const bool targets = o.command == Command::update || o.command == Command::restart;

    for (; i < arguments.size(); ++i)
    {
        const auto& arg = arguments[i];

        if (arg == "--json" && o.command == Command::list)
            o.json = true;
        else if (arg == "--all" && targets)
            o.all = true;
        else if (arg == "--serial" && targets)
        {
            const auto n = numberOf (arg, 0xffffffffll, "a serial number (0 to 0xFFFFFFFF)");
            if (! n)
                return std::nullopt;
            o.serialNumber = (uint32_t) *n;
        }
        else if (arg == "--product" && o.command == Command::update)
        {
            const auto n = numberOf (arg, 0x3fff, "a product ID (0 to 0x3FFF)");
            if (! n)
                return std::nullopt;
            o.productId = (int) *n;
        }
        else if (arg == "--no-timeout" && o.command == Command::update)
            o.noTimeout = true;
        else if (arg == "--restart-boot" && o.command == Command::update)
            o.restartBootFirst = true;
        else if (arg == "--restart-app" && o.command == Command::update)
            o.restartAppAfter = true;
        else if (arg == "--seconds" && o.command == Command::monitor)
        {
            const auto n = numberOf (arg, 86400, "a number of seconds (0 to 86400)");
            if (! n)
                return std::nullopt;
            o.seconds = (double) *n;
        }
        else
        {
            error = "'" + arg + "' is not an option of " + command;
            return std::nullopt;
        }
    }

    if (targets && o.all == o.serialNumber.has_value())
    {
        error = command + " needs either --serial N or --all";
        return std::nullopt;
    }

    return o;
}
