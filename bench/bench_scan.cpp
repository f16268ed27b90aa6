// Scans a 20 MB firmware file and compares it with reading the same file into
// memory through a plain buffered read, in the same run.

#include "firmware/FirmwareScan.h"
#include "protocol/CommandFrame.h"

#include <cstdio>

namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Writes whole events until the size is reached, so the file may exceed it by part of the last
// event. The stream is closed on return, before the caller asks for the file's size.
juce::File writeFile (int bytes)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("fennick-scan", ".mid");
    juce::FileOutputStream out (file);
    const uint8_t header[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0, 'M', 'T', 'r', 'k', 0, 0, 0, 0 };
    out.write (header, sizeof (header));

    std::vector<uint8_t> data (100);
    int written = (int) sizeof (header);

    for (int i = 0; written < bytes; ++i)
    {
        // Each frame's data starts one higher than the last and wraps at 128: frame 30 holds 30 to
        // 127, then 0 and 1.
        for (size_t d = 0; d < data.size(); ++d)
            data[d] = (uint8_t) ((i + (int) d) & 0x7f);

        const auto frame = CommandFrameBuilder::buildCommandFrame ({ 6, 0, i & 0x3fff, 0x40 | Protocol::requestFlag }, data.data(),
                                                                   (uint16_t) data.size());
        // The length leaves out the leading 0xf0, already written here, so a 120-byte frame gives
        // 119. It is a single byte of a variable-length number, which holds at most 127.
        const uint8_t event[] = { 0x00, 0xf0, (uint8_t) (frame.getRawDataSize() - 1) };
        out.write (event, sizeof (event));
        out.write (frame.getRawData() + 1, (size_t) frame.getRawDataSize() - 1);
        written += (int) sizeof (event) + frame.getRawDataSize() - 1;
    }

    return file;
}

// The block is allocated at full size first, so copying never regrows it. Opening and allocating
// count in the time; freeing does not, as the result is computed before the locals are destroyed.
double plainReadMs (const juce::File& file)
{
    const auto start = nowMs();
    juce::FileInputStream in (file);
    juce::MemoryBlock block ((size_t) in.getTotalLength());
    std::vector<char> buffer (64 * 1024);
    size_t offset = 0;

    for (;;)
    {
        const auto n = in.read (buffer.data(), (int) buffer.size());
        if (n <= 0)
            break;
        block.copyFrom (buffer.data(), offset, (size_t) n);
        offset += (size_t) n;
    }

    return nowMs() - start;
}

double scanMs (const juce::File& file, int& frames)
{
    const auto start = nowMs();
    juce::FileInputStream in (file);
    FirmwareImage image;
    FirmwareScan::scan (in, 6, image);
    frames = image.size();
    return nowMs() - start;
}
} // namespace

int main()
{
    const auto file = writeFile (20 * 1024 * 1024);
    const auto mb = (double) file.getSize() / (1024.0 * 1024.0);
    int frames = 0;

    // Warm the page cache and the allocator, then take the best of five of each.
    plainReadMs (file);
    scanMs (file, frames);

    // Starts above any plausible time, so the first round replaces both. The minimum is kept
    // because interruptions can only lengthen a run.
    double bestRead = 1e9, bestScan = 1e9;
    for (int i = 0; i < 5; ++i)
    {
        bestRead = std::min (bestRead, plainReadMs (file));
        bestScan = std::min (bestScan, scanMs (file, frames));
    }

    file.deleteFile();

    std::printf ("file_mb: %.1f\n", mb);
    std::printf ("frames: %d\n", frames);
    std::printf ("read_ms: %.2f\n", bestRead);
    std::printf ("scan_ms: %.2f\n", bestScan);
    std::printf ("scan_mb_per_s: %.0f\n", mb / (bestScan * 0.001));
    // A ratio of 2 means scanning takes twice as long as plain reading.
    std::printf ("scan_vs_read_ratio: %.2f\n", bestScan / bestRead);
    return 0;
}
