/*
 * Turns the simulator's command line into a SimulatorOptions value, or into a message that names
 * the first bad argument. parse walks the arguments from left to right and hands the value of an
 * --interface to parseInterface, which splits it into keys and looks the numeric ones up in a
 * table of ranges and setters. The default interfaces are filled in only after the whole line has
 * been read. Nothing here touches MIDI or files.
 */
#include "SimulatorOptions.h"

#include "../cli/CommandLineArguments.h"

namespace
{
// The limit applies to each count by itself, not to their sum: two interfaces with ports=256 and
// 256 unused ports make 768 pairs.
constexpr int maxPorts = 256;

using CommandLineArguments::parseNumber;

/** The numeric keys of --interface: their range and where they go. */
struct NumericKey
{
    const char* name;
    juce::int64 min, max;
    // A plain function pointer: the generic lambdas in the table capture nothing, so they convert
    // to it and take their parameter types from it.
    void (*store) (SimulatorOptions::Interface&, juce::int64);
};

// Every maximum fits in an int, so the casts from juce::int64 lose nothing; keep that true for new
// rows. gone-ms starts at 1 because 0 in the Interface means never. nak-at and silent-at accept 0
// as the first frame, so their unset value is -1, which cannot be typed. A new key also needs a
// line in usage.
const NumericKey numericKeys[] = {
    { "pid", 0, 0x3fff, [] (auto& i, auto v) { i.productId = (int) v; } },
    { "ports", 1, maxPorts, [] (auto& i, auto v) { i.ports = (int) v; } },
    { "delay-ms", 0, 60000, [] (auto& i, auto v) { i.delayMs = (double) v; } },
    { "ack-delay-ms", 0, 60000, [] (auto& i, auto v) { i.ackDelayMs = (double) v; } },
    { "nak-at", 0, 1 << 30, [] (auto& i, auto v) { i.nakAt = (int) v; } },
    { "silent-at", 0, 1 << 30, [] (auto& i, auto v) { i.silentAt = (int) v; } },
    { "restart-ms", 0, 600000, [] (auto& i, auto v) { i.restartMs = (double) v; } },
    { "ack-transaction", 0, 0x3fff, [] (auto& i, auto v) { i.ackTransaction = (int) v; } },
    { "ack-command", 0, 0x3fff, [] (auto& i, auto v) { i.ackCommand = (int) v; } },
    { "ack-twice", 0, 1, [] (auto& i, auto v) { i.ackTwice = v != 0; } },
    { "reset-ack-lost", 0, 1, [] (auto& i, auto v) { i.resetAckLost = v != 0; } },
    { "appear-ms", 0, 600000, [] (auto& i, auto v) { i.appearMs = (int) v; } },
    { "gone-ms", 1, 600000, [] (auto& i, auto v) { i.goneMs = (int) v; } },
};

// Later keys overwrite earlier ones, so "pid=6,pid=13,..." leaves 13. On failure the result may be
// partly filled, and parse discards it.
bool parseInterface (const juce::String& described, SimulatorOptions::Interface& result, juce::String& error)
{
    juce::StringArray given;

    // An empty description gives no items and fails at the required keys below. A trailing comma
    // gives an empty item, which is refused as not KEY=VALUE.
    for (auto& item : juce::StringArray::fromTokens (described, ",", {}))
    {
        // Only the first equals sign splits, so any further one belongs to the value. Spaces
        // around key and value are dropped.
        const auto key = item.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto value = item.fromFirstOccurrenceOf ("=", false, false).trim();

        if (! item.contains ("="))
        {
            error = "--interface: '" + item + "' is not KEY=VALUE";
            return false;
        }

        given.add (key);

        if (key == "serial")
        {
            // As Fennick writes it, in hexadecimal, wherever it is typed.
            const auto serial = CommandLineArguments::parseSerialNumber (value);

            if (! serial)
            {
                error = "--interface: serial=" + value + " is not a serial number (1 to 8 hexadecimal digits)";
                return false;
            }

            result.serialNumber = *serial;
            continue;
        }

        if (key == "mode")
        {
            // The comparison is exact, so "Boot" is refused.
            if (value != "app" && value != "boot")
            {
                error = "--interface: mode=" + value + " must be 'app' or 'boot'";
                return false;
            }

            result.bootLoader = value == "boot";
            continue;
        }

        const auto* numeric =
            std::find_if (std::begin (numericKeys), std::end (numericKeys), [&] (const NumericKey& k) { return key == k.name; });

        if (numeric == std::end (numericKeys))
        {
            error = "--interface: unknown key '" + key + "'";
            return false;
        }

        // parseNumber is given only the maximum, so the minimum is checked separately: ports=0 is
        // refused because its row starts at 1.
        const auto n = parseNumber (value, numeric->max);

        if (! n || *n < numeric->min)
        {
            error = "--interface: " + key + "=" + value + " is not a number from " + juce::String (numeric->min) + " to "
                    + juce::String (numeric->max);
            return false;
        }

        numeric->store (result, *n);
    }

    // The fields cannot show whether a key was typed, since pid=0 is in range and equals the
    // default. The list of given keys decides instead.
    if (! (given.contains ("pid") && given.contains ("serial") && given.contains ("mode")))
    {
        error = "--interface " + described + ": pid, serial and mode are required";
        return false;
    }

    return true;
}
} // namespace

std::optional<juce::StringArray> SimulatorOptions::decodeArguments (int count, const char* const* arguments, juce::String& error)
{
    return CommandLineArguments::decodeStrictly (count, arguments, error);
}

std::optional<SimulatorOptions> SimulatorOptions::parse (const juce::StringArray& arguments, juce::String& error)
{
    SimulatorOptions options;
    bool noInterfaces = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& arg = arguments[i];

        // Takes effect when the walk reaches it: "--help --bogus" shows the usage, while "--bogus
        // --help" fails on the unknown argument.
        if (arg == "--help" || arg == "-h")
        {
            options.helpAsked = true;
            return options;
        }

        if (arg == "--no-interfaces")
        {
            // Only keeps the defaults out. Interfaces given with --interface stay, whichever comes
            // first.
            noInterfaces = true;
            continue;
        }

        const bool known = arg == "--interface" || arg == "--unused-ports" || arg == "--failing-output" || arg == "--transcript"
                           || arg == "--port-name";

        // Checked before the value is fetched, so an unknown last argument is reported as unknown
        // and not as lacking a value.
        if (! known)
        {
            error = "unknown argument '" + arg + "'";
            return std::nullopt;
        }

        if (i + 1 >= arguments.size())
        {
            error = arg + " needs a value";
            return std::nullopt;
        }

        // The increment consumes the value, so the loop does not read it as an option. It is taken
        // as it stands, even with leading dashes: "--transcript --help" names a file "--help".
        const auto value = arguments[++i];

        if (arg == "--interface")
        {
            // A fresh Interface for each option, so keys left out get the struct's defaults and
            // nothing carries over from the interface before.
            Interface described;
            if (! parseInterface (value, described, error))
                return std::nullopt;
            options.interfaces.push_back (described);
        }
        else if (arg == "--transcript")
        {
            // When repeated, the last path counts. An empty one is the same as none, because main
            // opens a transcript only for a path that is not empty.
            options.transcriptPath = value;
        }
        else if (arg == "--port-name")
        {
            options.portNames.add (value);
        }
        else
        {
            // A repeated count replaces the earlier one: "--unused-ports 2 --unused-ports 3" makes
            // three pairs, not five.
            const auto n = parseNumber (value, maxPorts);

            if (! n)
            {
                error = arg + " " + value + " is not a number from 0 to " + juce::String (maxPorts);
                return std::nullopt;
            }

            (arg == "--unused-ports" ? options.unusedPorts : options.failingOutputs) = (int) *n;
        }
    }

    // Decided after the loop because --no-interfaces or an --interface may stand anywhere on the
    // line.
    if (options.interfaces.empty() && ! noInterfaces)
        options.interfaces = defaultInterfaces();

    return options;
}

std::vector<SimulatorOptions::Interface> SimulatorOptions::defaultInterfaces()
{
    // Fields not set here keep the struct's defaults, so both interfaces have one port pair, no
    // delays and a restart of 200 ms.
    Interface boot;
    boot.productId = 6;
    boot.serialNumber = 0x12345678;
    boot.bootLoader = true;

    Interface app;
    app.productId = 13;
    app.serialNumber = 1;
    app.bootLoader = false;

    return { boot, app };
}

const char* SimulatorOptions::usage()
{
    // The defaults in this text are typed by hand. Change them together with the initialisers in
    // SimulatorOptions::Interface and with defaultInterfaces.
    return "usage: fennick-simulator [--interface KEY=VALUE[,KEY=VALUE...]]... [--unused-ports N]\n"
           "                         [--failing-output N] [--transcript FILE] [--port-name NAME]...\n"
           "  --interface       one emulated interface; keys:\n"
           "                      pid=N              product ID (decimal or 0x hex)\n"
           "                      serial=N           serial number in hexadecimal, as Fennick shows it\n"
           "                      mode=app|boot      application or boot loader running\n"
           "                      ports=N            port pairs it answers on (default 1)\n"
           "                      delay-ms=N         delay of every reply (default 0)\n"
           "                      ack-delay-ms=N     further delay of each firmware frame's ACK (default 0)\n"
           "                      nak-at=K           negative ACK to frame K of every update (from 0)\n"
           "                      silent-at=K        no reply to frame K of every update\n"
           "                      restart-ms=N       silent this long after a Reset (default 200)\n"
           "                      ack-transaction=N  every firmware ACK carries transaction ID N, not the frame's\n"
           "                      ack-command=N      every firmware ACK names command N, not the frame's\n"
           "                      ack-twice=1        every firmware ACK arrives twice (a merger, a loop)\n"
           "                      reset-ack-lost=1   restarts on a Reset without its ACK (it left the bus first)\n"
           "                      appear-ms=N        its ports appear N ms after the start (plugged in later)\n"
           "                      gone-ms=N          its ports vanish N ms after the start (unplugged)\n"
           "  --unused-ports N  port pairs with nothing attached\n"
           "  --failing-output N  outputs that cannot be opened\n"
           "  --transcript FILE every message each interface receives (R) or sends (S), one per line\n"
           "  --port-name NAME  the next port pair's name, in the order they are made (default: Virtual MIDI N)\n"
           "  --no-interfaces   none at all (only the ports asked for)\n"
           "  --help, -h        this text\n"
           "An update's frames count from 0 after Get Settings, after a Reset, and after a frame refused\n"
           "or left unanswered; Stop Update and Start Update with none of these between them count on.\n"
           "With no --interface: product 6 serial 0x12345678 in its boot loader and product 13 serial 1\n"
           "in its application.\n";
}
