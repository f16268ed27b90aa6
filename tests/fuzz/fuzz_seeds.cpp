// Writes the fuzzers' seed corpora from the cases the tests build:
//   fuzz_seeds DIR    creates DIR/<target>/ with a few files each.

#include "history/UpdateRecord.h"
#include "support/FirmwareFiles.h"

#include <iostream>

namespace
{
// Replaces the whole file, so a second run into the same folder does not append to earlier seeds.
void write (const juce::File& folder, const juce::String& name, const std::vector<uint8_t>& bytes)
{
    folder.createDirectory();
    folder.getChildFile (name).replaceWithData (bytes.data(), bytes.size());
}

std::vector<uint8_t> bytesOf (const juce::MemoryBlock& block)
{
    const auto* p = static_cast<const uint8_t*> (block.getData());
    // The two pointers select the vector's range constructor, which copies the bytes, so the
    // result does not depend on the block's lifetime.
    return { p, p + block.getSize() };
}

// The left operand is taken by value and extended, so a named vector such as scanPrefix stays
// unchanged and can be used for several seeds.
std::vector<uint8_t> operator+ (std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

/** A length byte and the message, as the emulator and session fuzzers read one. */
std::vector<uint8_t> sized (const std::vector<uint8_t>& message)
{
    // The byte holds the size minus one, since the emulator fuzzer adds one on reading: 0 means 1
    // byte and 255 means 256, so a message must have 1 to 256 bytes.
    return std::vector<uint8_t> { (uint8_t) (message.size() - 1) } + message;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: fuzz_seeds DIR\n";
        return 2;
    }

    const juce::File root (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    // The scan: target 6, chunk sizes 1 and 700, then a release, a damaged one, noise.
    const std::vector<uint8_t> scanPrefix { 0x00, 0x06, 0x01, 0x00, 0x01, 0x02, 0xbc };
    auto release = bytesOf (FirmwareFiles::image (6, 12));
    auto damaged = release;
    damaged[40] ^= 1;
    auto cut = release;
    cut.resize (cut.size() / 2);
    const auto scan = root.getChildFile ("fuzz_firmware_scan");
    write (scan, "release", scanPrefix + release);
    write (scan, "damaged", scanPrefix + damaged);
    write (scan, "cut", scanPrefix + cut);
    write (scan, "other-product", std::vector<uint8_t> { 0x00, 0x07, 0x00, 0x00, 0x10 } + release);

    // Frames and other MIDI for the frame check and the log line.
    const auto text = root.getChildFile ("fuzz_frame_text");
    write (text, "frame", FirmwareFiles::frame (6, 3));
    write (text, "reset", { 0xf0, 0x00, 0x5f, 0x2e, 0x7e, 0x00, 0x06, 0x01, 0x11, 0x51, 0x2c,
                            0x78, 0x02, 0x23, 0x40, 0x10, 0x00, 0x01, 0x02, 0x7b, 0xf7 });
    write (text, "note", { 0x90, 0x3c, 0x64 });
    write (text, "clock", { 0xf8 });
    write (text, "identity", { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 });

    // The emulator: boot loader, then a firmware frame and a damaged one on pair 0.
    const auto frame = FirmwareFiles::frame (6, 0);
    auto badFrame = frame;
    badFrame[badFrame.size() - 2] ^= 1;
    const auto emulator = root.getChildFile ("fuzz_emulator_receive");
    write (emulator, "frames",
           std::vector<uint8_t> { 0x01, 0x00, 0x00 } + sized (frame) + std::vector<uint8_t> { 0x00 } + sized (badFrame));
    write (emulator, "short",
           std::vector<uint8_t> { 0x01, 0x00, 0x00, 0x0d, 0xf0, 0x00, 0x5f, 0x2e, 0x7e, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x23 });

    // The session: an update running, then ACKs built as an interface would (kind 1), a time-out, a Stop.
    const auto session = root.getChildFile ("fuzz_session_receive");
    write (session, "update",
           { 0x03, 0x01, 0x00, 0x02, 0x00, 0x00, 0x03, 0x40, 0x40, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x03, 0x40, 0x40, 0x00 });
    write (session, "stop-and-start",
           { 0x03, 0x02, 0x04, 0x02, 0x04, 0x01, 0x00, 0x02, 0x00, 0x00, 0x03, 0x40, 0x40, 0x00, 0x04 });
    write (session, "search", { 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x02, 0x00, 0x00, 0x02, 0x01 });

    // The simulator's command line.
    const auto options = root.getChildFile ("fuzz_simulator_options");
    const std::string lines[] = { std::string ("--interface\0pid=6,serial=0x12345678,mode=boot,ports=2", 53),
                                  std::string ("--unused-ports\0"
                                               "3\0--transcript\0/tmp/t.txt",
                                               40),
                                  std::string ("--interface\0pid=13,serial=1,mode=app,delay-ms=5,nak-at=3", 55) };
    int n = 0;
    for (auto& line : lines)
        write (options, "args-" + juce::String (n++), { line.begin(), line.end() });

    // fennick-cli's command line.
    const auto cli = root.getChildFile ("fuzz_cli_options");
    const std::string cliLines[] = { std::string ("list\0--json", 11),
                                     std::string ("update\0update.mid\0--serial\0"
                                                  "0x12345678\0--restart-boot",
                                                  52),
                                     std::string ("restart\0boot\0--all", 18),
                                     std::string ("monitor\0--seconds\0"
                                                  "5",
                                                  19),
                                     std::string ("update\0lat\xe9"
                                                  "1.mid\0--all\0--product\0Harlune",
                                                  40),
                                     std::string ("restart\0app\0--serial\0"
                                                  "00000010\0--product\0"
                                                  "0x0006",
                                                  46),
                                     std::string ("--version", 9) };
    n = 0;
    for (auto& line : cliLines)
        write (cli, "args-" + juce::String (n++), { line.begin(), line.end() });

    // A report's (and the history's) lines: two interfaces' as written, one of them twice, a line
    // cut short, a line that is no object, and one whose serial number is no serial number.
    const auto report = root.getChildFile ("fuzz_report_lines");
    UpdateRecord record;
    record.time = juce::Time (1767225600000);
    record.device.productId = 6;
    record.device.serialNumber = 0x12345678;
    record.fileName = "update.mid";
    record.fileSha256 = juce::String::repeatedString ("ab", 32);
    record.framesSent = 700;
    record.framesTotal = 1500;
    const auto failedLine = record.toJsonLine().toStdString();
    record.outcome = UpdateRecord::Outcome::updated;
    record.framesSent = 1500;
    const auto updatedLine = record.toJsonLine().toStdString();
    record.device.serialNumber = 2;
    record.outcome = UpdateRecord::Outcome::interrupted;
    const auto otherLine = record.toJsonLine().toStdString();
    const auto reportText = failedLine + "\n" + otherLine + "\r\n" + updatedLine + "\n" + failedLine.substr (0, 40) + "\n[1, 2]\n"
                       + "{\"serial\": \"xyz\", \"productId\": \"0x0006\", \"outcome\": \"failed\"}\n";
    write (report, "lines", { reportText.begin(), reportText.end() });

    // The Linux input's reader: a SysEx in pieces with another sender's note and clock inside,
    // an overflow in the middle of one, and a SysEx repeated past the bound, then a note.
    const auto alsa = root.getChildFile ("fuzz_alsa_events");
    write (alsa, "pieces",
           { 0x00, 0x03, 0xf0, 0x00, 0x5f, 0x01, 0x03, 0x90, 0x3c, 0x64, 0x00, 0x01, 0xf8, 0x00, 0x02, 0x2e, 0xf7 });
    write (alsa, "overflow", { 0x00, 0x02, 0xf0, 0x01, 0x02, 0x00, 0x00, 0x02, 0x02, 0xf7, 0x00, 0x03, 0xf0, 0x05, 0xf7 });
    auto past = std::vector<uint8_t> { 0x00, 0x01, 0xf0, 0x04, 0xff, 0xff };
    past.resize (past.size() + 255, 0x11);
    write (alsa, "past-the-bound", past + std::vector<uint8_t> { 0x00, 0x04, 0xf7, 0x90, 0x3c, 0x64 });

    std::cout << "seeds written to " << root.getFullPathName() << "\n";
    return 0;
}
