#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** What the simulator's command line asks for. */
struct SimulatorOptions
{
    struct Interface
    {
        int productId = 0;
        uint32_t serialNumber = 0;
        bool bootLoader = false;
        int ports = 1;
        double delayMs = 0.0;
        double ackDelayMs = 0.0;
        int nakAt = -1;
        int silentAt = -1;
        double restartMs = 200.0;
        int ackTransaction = -1; // every firmware ACK carries this transaction ID; -1: the frame's
        int ackCommand = -1; // every firmware ACK names this command; -1: the frame's
        bool ackTwice = false; // every firmware ACK is delivered twice
        bool resetAckLost = false; // restarts on a Reset, its ACK never sent
        int appearMs = 0; // its port pairs are listed only from this long after the start (0: from the start)
        int goneMs = 0; // its port pairs vanish this long after the start (0: never)
    };

    std::vector<Interface> interfaces;
    int unusedPorts = 0;
    int failingOutputs = 0;
    juce::String transcriptPath;
    juce::StringArray portNames; // the names of the first port pairs, in the order they are made
    bool helpAsked = false; // --help or -h: the usage, and nothing else

    /** The command line's arguments (without the program name) as text; on an
        argument that is not UTF-8, nothing, and a message naming it in error.
        (A transcript's name is written by JUCE, which names files in UTF-8.)
    */
    static std::optional<juce::StringArray> decodeArguments (int count, const char* const* arguments, juce::String& error);

    /** Parses the arguments (without the program name). On a bad argument,
        returns nothing and puts a message naming it in error. --help or -h
        where an option may stand ends the parse with helpAsked set.
    */
    static std::optional<SimulatorOptions> parse (const juce::StringArray& arguments, juce::String& error);

    /** Two interfaces when none is given: product 6 serial 0x12345678 in its
        boot loader, product 13 serial 1 in its application.
    */
    static std::vector<Interface> defaultInterfaces();

    static const char* usage();
};
