/*
 * Prepares what the commands write and compares the files they are given. Text from outside is
 * made harmless to a terminal by escaped(). ResultRows takes outcomes in whatever order they
 * arrive, files each under the place its interface had among the targets, and hands them back in
 * that order for printTable to align. The remaining functions, which put a scan's result into
 * words and tell whether two paths lead to one file, keep no state.
 */
#include "CliSupport.h"

#if defined(_WIN32)
#include "../platform/WindowsHeader.h"
#else
#include <sys/stat.h>
#endif

#include <algorithm>

namespace CliSupport
{
namespace
{
// Tabs and line breaks count as well, so a name from outside cannot break a line or a column of
// the output.
bool actsOnATerminal (juce::juce_wchar c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}
} // namespace

juce::String escaped (const juce::String& text, Quotes quotes)
{
    const auto quoteEscaped = [quotes] (juce::juce_wchar c) { return c == '"' && quotes == Quotes::escaped; };
    juce::String result;
    // Room for the text unescaped; the string still grows when escapes make it longer.
    result.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // A last backslash is therefore doubled when quotes are escaped, or it would seem to
        // escape the closing quote; otherwise it stays single.
        const auto next = p.isEmpty() ? juce::juce_wchar ('"') : *p; // between quotes, the closing one follows the last

        // Padding keeps the escape at two digits: the bell character, 7, becomes \x07. A backslash
        // typed before an "x" is doubled below, so the two cannot be confused.
        if (actsOnATerminal (c))
            result << "\\x" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
        else if (quoteEscaped (c))
            result << "\\\"";
        else if (c == '\\' && (next == '\\' || next == 'x' || quoteEscaped (next) || actsOnATerminal (next)))
            result << "\\\\"; // it would read as the start of the escape after it
        else
            result << juce::String::charToString (c);
    }

    return result;
}

void printTable (std::ostream& out, const std::vector<Row>& rows)
{
    const Row heading { "serial", "product", "outcome" };
    // The headings set the least width. With eight-digit serial numbers the first column is 8 wide
    // and padded to 10, so "serial" is followed by four spaces.
    int serialWidth = heading.serial.length(), productWidth = heading.product.length();

    for (auto& r : rows)
    {
        serialWidth = juce::jmax (serialWidth, r.serial.length());
        productWidth = juce::jmax (productWidth, r.product.length());
    }

    // Two spaces between columns, whatever their values.
    for (auto* r : { &heading })
        out << r->serial.paddedRight (' ', serialWidth + 2) << r->product.paddedRight (' ', productWidth + 2) << r->outcome
            << "\n";

    for (auto& r : rows)
        out << r.serial.paddedRight (' ', serialWidth + 2) << r.product.paddedRight (' ', productWidth + 2) << r.outcome << "\n";
}

ResultRows::ResultRows (const std::vector<DeviceEntry>& targets)
{
    // Product and serial number together are the key, as one serial number may occur on two
    // products. A repeated key keeps its first place.
    for (size_t i = 0; i < targets.size(); ++i)
        order.emplace (key (targets[i]), i);
}

void ResultRows::set (const DeviceEntry& d, const juce::String& outcome, bool meantAndNotDone)
{
    const auto it = order.find (key (d));
    // An interface that was not among the targets goes after them: with 3 distinct targets and 1
    // row set so far, it gets place 4.
    const auto index = it != order.end() ? it->second : order.size() + rows.size();
    rows[index] = { serialText (d.serialNumber), productText (d), outcome };
    // Once set it stays set: a later success, even for the same interface, does not take a failure
    // back.
    failed = failed || meantAndNotDone;
}

void ResultRows::addMissing (const Row& row)
{
    missing.push_back (row);
    failed = true;
}

std::vector<Row> ResultRows::inOrder() const
{
    std::vector<Row> result;

    // The map runs by ascending place, which gives the order found. A target whose outcome was
    // never set has no row here.
    for (auto& entry : rows)
        result.push_back (entry.second);

    result.insert (result.end(), missing.begin(), missing.end());

    return result;
}

juce::String whyNotUsable (const FirmwareScan::Result& result, int framesAccepted)
{
    const auto count = [] (int n, const char* one) { return juce::String (n) + " " + one + (n != 1 ? "s" : ""); };
    // The count of damaged frames includes those that cannot be sent, which have a message of
    // their own. Of 5 damaged with 2 unsendable, 3 are reported as damaged; with 2 and 2, only the
    // unsendable ones are named.
    const auto damaged = result.damagedFrames - result.unsendableFrames;

    // What was lost in the copy first: a fresh copy mends it; then what the
    // file is made of; then a file that is whole but no firmware image.
    if (result.truncated)
        return "the file is cut short, it ends before the MIDI tracks its header announces; get a fresh copy of the file";

    if (result.chunkLengthWrong)
        return "a MIDI track's length in the file does not match its data; get a fresh copy of the file";

    if (damaged > 0)
        return count (damaged, "damaged frame") + "; get a fresh copy of the file";

    if (result.unsendableFrames > 0)
        return count (result.unsendableFrames, "frame") + " in a form Fennick cannot send (split over SysEx events, or "
               + "longer than a one-byte length can say); get the file as its release was published";

    // Reached when nothing is damaged, so too few accepted frames are the only reason left.
    return count (framesAccepted, "frame") + ", more than " + juce::String (FirmwareScan::usableFrameThreshold)
           + " are needed; choose the firmware file for its product";
}

bool isSameFile (const std::string& a, const std::string& b)
{
#if defined(_WIN32)
    struct Identity
    {
        DWORD volume = 0, high = 0, low = 0;
        // Stays false when the file cannot be opened or queried, so a missing file equals nothing,
        // not even itself.
        bool known = false;
    };

    auto identityOf = [] (const std::string& path)
    {
        Identity id;
        const auto name = juce::String::fromUTF8 (path.c_str()); // outlives the call below
        // No access rights are requested and all sharing is allowed, so a file in use elsewhere
        // can usually still be identified. The backup flag lets a directory be opened too.
        const auto h = CreateFileW (name.toWideCharPointer(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);

        if (h == INVALID_HANDLE_VALUE)
            return id;

        BY_HANDLE_FILE_INFORMATION info {};

        if (GetFileInformationByHandle (h, &info))
            id = { info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, true };

        // Closed whether or not the query worked, or the handle would leak.
        CloseHandle (h);
        return id;
    };

    const auto x = identityOf (a), y = identityOf (b);
    return x.known && y.known && x.volume == y.volume && x.high == y.high && x.low == y.low;
#else
    struct stat x {}, y {};
    // stat follows symbolic links, so a link and its target compare equal. The inode counts only
    // together with the device, since two file systems can use the same number.
    return ::stat (a.c_str(), &x) == 0 && ::stat (b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
#endif
}
} // namespace CliSupport
