// fennick-port-bench: emulated interfaces on the kernel's rawmidi devices
// (snd-virmidi, Linux), so that the shipped programs can be tested over real
// MIDI ports: the ALSA sequencer on Linux, wine's Windows MIDI on top of it.
// The interfaces are described as for fennick-simulator; port pair k is the
// machine's k-th rawmidi device; or one interface behind a USB gadget's MIDI
// function, which re-enumerates when the interface restarts. Runs until SIGINT
// or SIGTERM.

#include "../cli/CommandLineArguments.h"
#include "RawMidiBench.h"

#include <csignal>
#include <iostream>

namespace
{
// The default identities quoted in this text are typed out again as the initial values of
// application and bootLoader in main, so a change to either has to be made in both places.
const char* usage()
{
    return "usage: fennick-port-bench [--din] [--clock-ms N] [--foreign-sysex-ms N] [--ready FILE]\n"
           "                          [--usb-gadget DIR [--usb-app PRODUCT:ID] [--usb-boot PRODUCT:ID]]\n"
           "                          [--interface KEY=VALUE,...]... [--unused-ports N] [--transcript FILE]\n"
           "  --din                  every byte at the pace of a 5-pin MIDI cable (3,125 bytes a second), both ways\n"
           "  --clock-ms N           MIDI clock on every device every N ms\n"
           "  --foreign-sysex-ms N   a universal identity request on every device every N ms\n"
           "  --ready FILE           written once every device is open and read\n"
           "  --usb-gadget DIR       one interface behind this configfs gadget's MIDI function (tests/realports/usb_gadget.sh):\n"
           "                         bound in the interface's mode, re-enumerated on its restarts, unbound at the end\n"
           "  --usb-app PRODUCT:ID   the gadget's product string and idProduct running its application (default Harlune:0x0006)\n"
           "  --usb-boot PRODUCT:ID  the same in its boot loader (default \"Harlune Boot:0x1006\")\n"
           "  --help, -h             this text\n"
           "The interfaces as for fennick-simulator: port pair k is the k-th rawmidi device, /dev/snd/midiC0D0 first.\n";
}
} // namespace

// Exit status: 2 when the arguments or the transcript file are refused, 1 when the MIDI ports
// cannot be started, 0 after the help text or a run ended by a signal.
int main (int argc, char* argv[])
{
    juce::String error;
    const auto arguments = CommandLineArguments::decodeStrictly (argc - 1, argv + 1, error);

    if (! arguments)
    {
        std::cerr << "fennick-port-bench: " << error << "\n";
        return 2;
    }

    RawMidiBench::Options portOptions;
    juce::String readyPath, gadgetFolder;
    // Both start filled and are only reassigned from parseIdentity, whose empty result ends the
    // program at once, so they can be dereferenced below without another check.
    std::optional<UsbGadget::Identity> application = UsbGadget::Identity { "Harlune", 0x0006 },
                                       bootLoader = UsbGadget::Identity { "Harlune Boot", 0x1006 };
    // Collects what the loop does not recognise, for SimulatorOptions::parse to judge. An option
    // that lacks its value, such as a final --ready, lands here too.
    juce::StringArray benchArguments;

    for (int i = 0; i < arguments->size(); ++i)
    {
        const auto& arg = (*arguments)[i];
        // Consumes the following argument by advancing the loop's own i. With "--clock-ms 20", i
        // moves onto "20", clockMs becomes 20 and the loop's ++i then reaches the next option. On
        // failure the target keeps its value.
        auto number = [&] (int& into)
        {
            const auto n = i + 1 < arguments->size() ? CommandLineArguments::parseNumber ((*arguments)[++i], 600000) : std::nullopt;
            if (n)
                into = (int) *n;
            return n.has_value();
        };

        if (arg == "--din")
            portOptions.dinPace = true;
        else if (arg == "--ready" && i + 1 < arguments->size())
            readyPath = (*arguments)[++i];
        else if (arg == "--usb-gadget" && i + 1 < arguments->size())
            gadgetFolder = (*arguments)[++i];
        else if ((arg == "--usb-app" || arg == "--usb-boot") && i + 1 < arguments->size())
        {
            auto& identity = arg == "--usb-app" ? application : bootLoader;

            // The assignment is the test: an empty optional means the text did not parse. By then
            // i has moved on to the value, so the message quotes the value while arg still names
            // the option.
            if (! (identity = UsbGadget::parseIdentity ((*arguments)[++i])))
            {
                std::cerr << "fennick-port-bench: " << arg << " needs PRODUCT:ID, not " << (*arguments)[i] << "\n" << usage();
                return 2;
            }
        }
        else if ((arg == "--clock-ms" && ! number (portOptions.clockMs))
                 || (arg == "--foreign-sysex-ms" && ! number (portOptions.foreignSysexMs)))
        {
            // Reached only when number() failed. On success the condition above is false but the
            // value is already stored, and the next branch excludes both names so that they are
            // not passed on as bench arguments.
            std::cerr << "fennick-port-bench: " << arg << " needs a number\n" << usage();
            return 2;
        }
        else if (arg != "--clock-ms" && arg != "--foreign-sysex-ms")
            benchArguments.add (arg);
    }

    const auto described = SimulatorOptions::parse (benchArguments, error);

    if (! described)
    {
        std::cerr << "fennick-port-bench: " << error << "\n" << usage();
        return 2;
    }

    // Answered only after all arguments have parsed, so a bad one beside --help still gives status
    // 2. No file or device has been opened yet.
    if (described->helpAsked)
    {
        std::cout << usage();
        return 0;
    }

    // Stays null when no transcript path was given.
    std::unique_ptr<juce::FileOutputStream> transcript;

    if (described->transcriptPath.isNotEmpty() && (transcript = SimulatorBench::openTranscript (described->transcriptPath, error)) == nullptr)
    {
        std::cerr << "fennick-port-bench: " << error << "\n";
        return 2;
    }

    // SIGINT and SIGTERM end the run below, in this thread.
    sigset_t endSignals;
    sigemptyset (&endSignals);
    sigaddset (&endSignals, SIGINT);
    sigaddset (&endSignals, SIGTERM);
    // Must come before ports.start() creates its threads, because threads inherit this mask. A
    // thread with the signals unblocked could take one with its default action, ending the process
    // without ports.stop() and leaving the gadget bound. A signal arriving during startup stays
    // pending until sigwait.
    pthread_sigmask (SIG_BLOCK, &endSignals, nullptr);

    SimulatorBench bench (*described);
    bench.writeTranscriptTo (std::move (transcript));
    // Declared before ports so that it is destroyed after it: the destructor of RawMidiBench calls
    // stop(), which unbinds the gadget through the raw pointer in its options.
    std::unique_ptr<UsbGadget> gadget;

    if (gadgetFolder.isNotEmpty())
    {
        gadget = std::make_unique<UsbGadget> (juce::File::getCurrentWorkingDirectory().getChildFile (gadgetFolder), *application, *bootLoader);
        // Has to be set before ports is constructed, since RawMidiBench keeps its own const copy
        // of the options.
        portOptions.gadget = gadget.get();
    }

    RawMidiBench ports (bench, portOptions);

    if (! ports.start (error))
    {
        std::cerr << "fennick-port-bench: " << error << "\n";
        return 1;
    }

    std::cerr << "fennick-port-bench: " << bench.interfaces.size() << " interfaces on " << bench.backend.getNumPortPairs()
              << (gadget != nullptr ? " USB gadget's MIDI device\n" : " rawmidi devices\n");

    // Whoever waits for this file may send as soon as it exists: start() has read each device once
    // by now, and before that the kernel would drop the bytes.
    if (readyPath.isNotEmpty())
        juce::File::getCurrentWorkingDirectory().getChildFile (readyPath).replaceWithText ("ready\n");

    int signal = 0;
    sigwait (&endSignals, &signal);
    // Joins the device threads first, so the traffic totals read next no longer change.
    ports.stop();

    // For the benchmarks: the update's traffic, as the interfaces' side of the cable saw it.
    const auto traffic = ports.getTraffic();
    // A first frame begun at 1000 ms and a last SysEx written at 3500 ms print as 2.500 s; with no
    // frames heard the time is 0.
    std::cerr << "fennick-port-bench: traffic: " << traffic.frames << " frames, " << traffic.frameBytes << " bytes heard, "
              << traffic.bytesSentSince << " bytes sent from the first frame on, in " << juce::String (traffic.seconds, 3) << " s\n";
    return 0;
}
