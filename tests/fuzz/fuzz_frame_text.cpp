// Any MIDI message through the frame check, the command name and the log
// line: nothing crashes, and the well-formedness check agrees with a plain
// reading of the frame format.

#include "log/MidiLogText.h"
#include "protocol/CommandFrame.h"

#include <cstdlib>

namespace
{
/** F0 00 5F 2E 7E, a 14-bit data length that matches the size, F7 last, and
    a 7-bit sum of zero over everything between the header and the F7.
*/
bool plainlyWellFormed (const uint8_t* b, size_t size)
{
    if (size < 20 || b[0] != 0xf0 || b[1] != 0x00 || b[2] != 0x5f || b[3] != 0x2e || b[4] != 0x7e)
        return false;

    const auto length = (size_t) (((b[16] & 0x7f) << 7) | (b[17] & 0x7f));

    if (length != size - 20 || b[size - 1] != 0xf7)
        return false;

    unsigned sum = 0;

    for (size_t i = 5; i < size - 1; ++i)
        sum += b[i];

    return (sum & 0x7f) == 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0 || size > 4096)
        return 0;

    if (Protocol::isWellFormedFrame (data, (int) size) != plainlyWellFormed (data, size))
        std::abort();

    const juce::MidiMessage message (data, (int) size, 1234.5);
    const auto valid = Protocol::isValidFrame (message);

    if (valid && ! plainlyWellFormed (data, size))
        std::abort();

    const auto name = Protocol::commandName (message);

    if (valid && name == "unknown")
        std::abort();

    const auto line = MidiLogText::formatLine (7, message, (data[0] & 1) != 0);

    if (! line.startsWith ("7 - "))
        std::abort();

    return 0;
}
