#include "simulator/SimulatorOptions.h"

#include <gtest/gtest.h>

namespace
{
std::optional<SimulatorOptions> parse (const juce::String& line, juce::String& error)
{
    return SimulatorOptions::parse (juce::StringArray::fromTokens (line, " ", "\""), error);
}
} // namespace

TEST (SimulatorOptions, readsEveryKeyInDecimalOrHex)
{
    juce::String error;
    const auto o = parse ("--interface pid=0x20,serial=0xABCD,mode=app,ports=3,delay-ms=15,nak-at=500,silent-at=7,restart-ms=50 "
                          "--interface pid=6,serial=4294967295,mode=boot "
                          "--unused-ports 2 --failing-output 1 --transcript out.txt",
                          error);

    ASSERT_TRUE (o.has_value()) << error;
    ASSERT_EQ (o->interfaces.size(), 2u);
    const auto& a = o->interfaces[0];
    EXPECT_EQ (a.productId, 0x20);
    EXPECT_EQ (a.serialNumber, 0xabcdu);
    EXPECT_FALSE (a.bootLoader);
    EXPECT_EQ (a.ports, 3);
    EXPECT_EQ (a.delayMs, 15.0);
    EXPECT_EQ (a.nakAt, 500);
    EXPECT_EQ (a.silentAt, 7);
    EXPECT_EQ (a.restartMs, 50.0);

    const auto& b = o->interfaces[1];
    EXPECT_EQ (b.serialNumber, 0xffffffffu);
    EXPECT_TRUE (b.bootLoader);
    EXPECT_EQ (b.ports, 1);
    EXPECT_EQ (b.nakAt, -1);
    EXPECT_EQ (b.restartMs, 200.0);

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
    const std::pair<const char*, const char*> cases[] = {
        { "--verbose", "'--verbose'" },
        { "--interface", "--interface needs a value" },
        { "--interface pid=6,serial=1", "pid, serial and mode are required" },
        { "--interface pid=0x4000,serial=1,mode=app", "pid=0x4000" },
        { "--interface pid=6,serial=0x100000000,mode=app", "serial=0x100000000" },
        { "--interface pid=6,serial=1,mode=sleep", "mode=sleep" },
        { "--interface pid=6,serial=1,mode=app,ports=0", "ports=0" },
        { "--interface pid=6,serial=1,mode=app,colour=red", "'colour'" },
        { "--interface pid=-1,serial=1,mode=app", "pid=-1" },
        { "--interface pid=6,serial=1,mode=app,nak-at", "'nak-at'" },
        { "--unused-ports many", "--unused-ports many" },
    };

    for (auto& [line, mention] : cases)
    {
        juce::String error;
        EXPECT_FALSE (parse (line, error).has_value()) << line;
        EXPECT_TRUE (error.contains (mention)) << line << " -> " << error;
    }
}
