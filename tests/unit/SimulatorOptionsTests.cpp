/*
 * Checks how a command line becomes a SimulatorOptions and what is said when it cannot. Text goes
 * through parse(), which gives either the options or nothing and an error; raw argument bytes go
 * through decodeArguments(), which accepts them only as valid UTF-8. The two are tested apart, so
 * a failure points at one of them. Defaults are checked as well, both for keys left out of an
 * interface and for a line that names no interface.
 */
#include "simulator/SimulatorOptions.h"

#include <gtest/gtest.h>

namespace
{
// Splits the line at spaces, with double quotes holding a spaced part together. An empty line
// gives no arguments at all, which the test of the default interfaces relies on.
std::optional<SimulatorOptions> parse (const juce::String& line, juce::String& error)
{
    return SimulatorOptions::parse (juce::StringArray::fromTokens (line, " ", "\""), error);
}
} // namespace

TEST (SimulatorOptions, readsEveryKeyAndTheSerialNumberAsFennickWritesIt)
{
    juce::String error;
    // The adjacent literals join into one line. The first ends in a comma with no space, so the
    // keys that follow still belong to the same --interface value; the other pieces end in a space
    // to separate the arguments.
    const auto o = parse ("--interface pid=0x20,serial=0xABCD,mode=app,ports=3,delay-ms=15,ack-delay-ms=900,nak-at=500,"
                          "silent-at=7,restart-ms=50,ack-transaction=0,ack-command=0x2041,ack-twice=1 "
                          "--interface pid=6,serial=ffffffff,mode=boot "
                          "--interface pid=13,serial=00000010,mode=app "
                          "--unused-ports 2 --failing-output 1 --transcript out.txt",
                          error);

    ASSERT_TRUE (o.has_value()) << error;
    ASSERT_EQ (o->interfaces.size(), 3u);
    const auto& a = o->interfaces[0];
    // A product ID is decimal unless it starts with 0x: 0x20 here is 32, while the 13 of the third
    // interface is thirteen. Serial numbers are hexadecimal with or without the prefix.
    EXPECT_EQ (a.productId, 0x20);
    EXPECT_EQ (a.serialNumber, 0xabcdu);
    EXPECT_FALSE (a.bootLoader);
    EXPECT_EQ (a.ports, 3);
    EXPECT_EQ (a.delayMs, 15.0);
    EXPECT_EQ (a.ackDelayMs, 900.0);
    EXPECT_EQ (a.nakAt, 500);
    EXPECT_EQ (a.silentAt, 7);
    EXPECT_EQ (a.restartMs, 50.0);
    EXPECT_EQ (a.ackTransaction, 0);
    EXPECT_EQ (a.ackCommand, 0x2041);
    EXPECT_TRUE (a.ackTwice);

    const auto& b = o->interfaces[1];
    EXPECT_EQ (b.serialNumber, 0xffffffffu);
    EXPECT_TRUE (b.bootLoader);
    EXPECT_EQ (b.ports, 1);
    // -1 marks a key that was not given. 0 could not serve for that, since ack-transaction=0 above
    // is a value in its own right.
    EXPECT_EQ (b.nakAt, -1);
    EXPECT_EQ (b.ackTransaction, -1) << "echoes the frame's unless told";
    EXPECT_EQ (b.ackCommand, -1);
    EXPECT_FALSE (b.ackTwice);
    EXPECT_EQ (b.restartMs, 200.0);
    EXPECT_EQ (b.ackDelayMs, 0.0);
    EXPECT_EQ (o->interfaces[2].serialNumber, 0x10u) << "hexadecimal, as the list shows it";

    EXPECT_EQ (o->unusedPorts, 2);
    EXPECT_EQ (o->failingOutputs, 1);
    EXPECT_EQ (o->transcriptPath, "out.txt");
}

TEST (SimulatorOptions, noInterfaceGivesTheTwoDefaultOnes)
{
    juce::String error;
    const auto o = parse ("", error);

    ASSERT_TRUE (o.has_value());
    ASSERT_EQ (o->interfaces.size(), 2u);
    EXPECT_EQ (o->interfaces[0].productId, 6);
    EXPECT_EQ (o->interfaces[0].serialNumber, 0x12345678u);
    EXPECT_TRUE (o->interfaces[0].bootLoader);
    EXPECT_EQ (o->interfaces[1].productId, 13);
    EXPECT_EQ (o->interfaces[1].serialNumber, 1u);
    EXPECT_FALSE (o->interfaces[1].bootLoader);
}

TEST (SimulatorOptions, aBadArgumentIsNamedInTheError)
{
    // Several values sit just outside their range. 0x4000 needs 15 bits, one more than two MIDI
    // data bytes carry, and 0x100000000 needs 33. The serial number 123456789 would fit 32 bits as
    // a decimal, but read as hexadecimal its nine digits do not.
    const std::pair<const char*, const char*> cases[] = {
        { "--verbose", "'--verbose'" },
        { "--interface", "--interface needs a value" },
        { "--interface pid=6,serial=1", "pid, serial and mode are required" },
        { "--interface pid=0x4000,serial=1,mode=app", "pid=0x4000" },
        { "--interface pid=6,serial=0x100000000,mode=app", "serial=0x100000000" },
        { "--interface pid=6,serial=123456789,mode=app", "serial=123456789" },
        { "--interface pid=6,serial=12g,mode=app", "serial=12g" },
        { "--interface pid=6,serial=1,mode=sleep", "mode=sleep" },
        { "--interface pid=6,serial=1,mode=app,ports=0", "ports=0" },
        { "--interface pid=6,serial=1,mode=app,colour=red", "'colour'" },
        { "--interface pid=-1,serial=1,mode=app", "pid=-1" },
        { "--interface pid=6,serial=1,mode=app,nak-at", "'nak-at'" },
        { "--interface pid=6,serial=1,mode=app,ack-transaction=0x4000", "ack-transaction=0x4000" },
        { "--interface pid=6,serial=1,mode=app,ack-twice=2", "ack-twice=2" },
        { "--unused-ports many", "--unused-ports many" },
    };

    for (auto& [line, mention] : cases)
    {
        // A new error for each line, so the text looked for cannot be left over from the case
        // before.
        juce::String error;
        EXPECT_FALSE (parse (line, error).has_value()) << line;
        EXPECT_TRUE (error.contains (mention)) << line << " -> " << error;
    }
}

// ED opens a sequence of three bytes, yet another ED follows it, so the second argument is
// malformed. The third is written as two literals because the e after \xd4 would otherwise be read
// as part of the hex escape.
TEST (SimulatorOptions, argumentsThatAreNotUtf8TextAreRefusedBeforeAnyParsing)
{
    // Found by the fuzzer: as juce::Strings, these bytes were read past their end.
    const char* bad[] = { "--interface", "\xed\xed\xed\xedp",
                          "id=6,\xd4"
                          "eriaL=078" };
    juce::String error;
    EXPECT_FALSE (SimulatorOptions::decodeArguments (3, bad, error).has_value());
    // Arguments are counted from 1. The third one is malformed too, but the error names the first
    // that fails.
    EXPECT_EQ (error, "argument 2 is not UTF-8 text");

    // Each malformed in its own way, after a good first argument.
    const char* malformed[] = {
        "\xf0\x8f\x94\x9d", // an overlong form (written past its end once made a String)
        "\xc0\xaf", // overlong "/"
        "\xed\xa0\x80", // a surrogate
        "\xf4\x90\x80\x80", // above U+10FFFF
        "x\xe2\x82", // cut short
        "\x80", // a continuation byte alone
        "\xff",
    };

    for (auto* m : malformed)
    {
        const char* arguments[] = { "--unused-ports", m };
        // Emptied first, so the message checked below has to come from this call.
        error = {};
        EXPECT_FALSE (SimulatorOptions::decodeArguments (2, arguments, error).has_value()) << m;
        EXPECT_EQ (error, "argument 2 is not UTF-8 text");
    }

    // These lie just inside the limits that the malformed ones break: F4 8F BF BF is U+10FFFF, the
    // last code point, and ED 9F BF is U+D7FF, the last before the surrogates.
    const char* good[] = { "--interface", "pid=6,serial=1,mode=boot", "--transcript", "/tmp/\xc3\xa9t\xc3\xa9.txt",
                           "\xe2\x82\xac\xf0\x9f\x8e\xb9\xf4\x8f\xbf\xbf\xed\x9f\xbf" };
    error = {};
    const auto decoded = SimulatorOptions::decodeArguments (5, good, error);
    ASSERT_TRUE (decoded.has_value()) << error;
    EXPECT_EQ (decoded->size(), 5);
    // The expected text needs CharPointer_UTF8, because a juce::String made from a plain char
    // pointer expects ASCII.
    EXPECT_EQ ((*decoded)[3], juce::String (juce::CharPointer_UTF8 ("/tmp/\xc3\xa9t\xc3\xa9.txt")));
}
