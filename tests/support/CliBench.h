#pragma once

#include "cli/CliRunner.h"
#include "cli/Interruption.h"
#include "support/EmulatedBench.h"
#include "support/FirmwareFiles.h"

#include <gtest/gtest.h>

#include <sstream>

/** A stream buffer that takes nothing, as a closed pipe or a full disk. */
struct RefusingBuffer final : std::streambuf
{
    int overflow (int) override { return traits_type::eof(); }
    std::streamsize xsputn (const char*, std::streamsize) override { return 0; }
};

/** Emulated interfaces and a way to run a command line against them. */
struct CliBench : EmulatedBench
{
    /** How long a restarted interface may take to be found again (the command line's 30 s is long for a test). */
    int rediscoveryTimeoutMs = 30000;

    ~CliBench() { Interruption::clear(); }

    struct Result
    {
        int code;
        juce::String out, err;
    };

    Result run (const juce::StringArray& arguments, std::ostream* outOverride = nullptr)
    {
        juce::String error;
        const auto options = CliOptions::parse (arguments, error);

        if (! options.has_value())
            return { CliExit::badCommandLine, {}, error };

        std::ostringstream out, err;
        CliRunner runner (backend, outOverride != nullptr ? *outOverride : out, err, false);
        runner.midiSystemProblem = [this] { return midiProblem; };
        runner.rediscoveryTimeoutMs = rediscoveryTimeoutMs;
        const auto code = runner.run (*options);
        return { code, out.str(), err.str() };
    }

    /** The firmware frames an interface heard, as bytes. */
    static std::vector<std::vector<uint8_t>> heard (const InterfaceEmulator& e)
    {
        std::vector<std::vector<uint8_t>> frames;
        for (auto& m : e.getReceivedFirmwareFrames())
            frames.push_back (bytesOf (m));
        return frames;
    }

    /** The frames of a file for a product, as bytes. */
    static std::vector<std::vector<uint8_t>> framesOf (int product, int count)
    {
        std::vector<std::vector<uint8_t>> frames;
        for (int i = 0; i < count; ++i)
            frames.push_back (FirmwareFiles::frame (product, i));
        return frames;
    }

    /** The table's row for a serial number. */
    static juce::String rowOf (const juce::String& out, uint32_t serial)
    {
        for (auto& line : juce::StringArray::fromLines (out))
            if (line.startsWith (juce::String::formatted ("%08X", (unsigned int) serial)))
                return line;
        return {};
    }

    /** Every line of a report, parsed; a line that is not one JSON object fails the test. */
    static std::vector<juce::var> reportLines (const juce::File& report)
    {
        std::vector<juce::var> lines;

        for (auto& line : juce::StringArray::fromLines (report.loadFileAsString()))
        {
            if (line.isEmpty())
                continue;

            juce::var parsed;
            EXPECT_TRUE (juce::JSON::parse (line, parsed).wasOk() && parsed.isObject()) << line;
            lines.push_back (parsed);
        }

        return lines;
    }

    juce::String midiProblem;
};

