// Writes a firmware file for the window tests:
//   make_firmware_file <path> <product ID> <frames> [--list]
// With --list, also prints each frame as the transcript shows it: lowercase
// hex bytes separated by spaces, one frame per line.

#include "support/FirmwareFiles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main (int argc, char** argv)
{
    if (argc != 4 && ! (argc == 5 && std::strcmp (argv[4], "--list") == 0))
    {
        std::fprintf (stderr, "usage: make_firmware_file <path> <product ID> <frames> [--list]\n");
        return 2;
    }

    const auto productId = std::atoi (argv[2]);
    const auto frames = std::atoi (argv[3]);
    const auto image = FirmwareFiles::image (productId, frames);

    if (argc == 5)
        for (int i = 0; i < frames; ++i)
        {
            const auto frame = FirmwareFiles::frame (productId, i);
            std::printf ("%s\n", juce::String::toHexString (frame.data(), (int) frame.size(), 1).toRawUTF8());
        }

    return juce::File (juce::CharPointer_UTF8 (argv[1])).replaceWithData (image.getData(), image.getSize()) ? 0 : 1;
}
