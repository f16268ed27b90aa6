#pragma once

#include "../firmware/FirmwareScan.h"
#include "../protocol/DeviceEntry.h"
#include "../log/MidiLogText.h"
#include "../loop/EngineLoop.h"
#include "../session/SessionListener.h"
#include "Interruption.h"

#include <map>
#include <ostream>
#include <string>
#include <vector>

// What the command line's commands share: the loop, how they name
// interfaces, the result table and which interfaces share a port.

namespace CliSupport
{
/** Whether escaped() writes a double quote as \" too: for a text shown between quotes. */
enum class Quotes
{
    asTheyAre,
    escaped,
};

/** The text as it may be written to a terminal: every character that acts on
    one written visibly instead. A control character (U+0000-U+001F), DEL and
    the C1 controls (U+0080-U+009F) become \xNN, two lower-case hex digits of
    the character's number ("\x1b", "\x7f", "\x9b"). A backslash is
    doubled only where it would read as the start of an escape: before a
    backslash, an "x", an escaped character or an escaped quote; a Windows path
    keeps its separators. Every other character, "Ünit" too, stays. Everything
    that comes from outside (a port's name, a file's name, a claim's holder,
    the system's words for an error) passes through here before the command
    line writes it as text.
*/
juce::String escaped (const juce::String& text, Quotes quotes = Quotes::asTheyAre);

/** "text": escaped, its double quotes too, between double quotes. */
inline juce::String quoted (const juce::String& text)
{
    return "\"" + escaped (text, Quotes::escaped) + "\"";
}

/** A search's session: the ports it could not open or send through, and
    whether more interfaces answered than its list holds.
*/
struct PortWatch final : SessionListener
{
    explicit PortWatch (std::function<void (const juce::String&)> onProblem)
        : said (std::move (onProblem))
    {
    }

    void moreAnsweredThanListed (int listed) override { listCut = listed; }

    void deviceListChanged (const std::vector<DeviceEntry>&) override {}
    void updateControlsChanged (const UpdateControls&) override {}
    void progressChanged (int, int) override {}
    void statusChanged (UpdateStatus) override {}
    void firmwareFileChanged (const juce::String&) override {}
    void failed (const FailureReport&) override {}
    void messageTransferred (const juce::MidiMessage&, bool) override {}
    // The log's words, with the port's name escaped inside their quotes.
    void portNotOpened (const juce::String& name, bool isInput) override
    {
        said (MidiLogText::portNotOpened (escaped (name, Quotes::escaped), isInput));
    }
    void portGone (const juce::String& name, bool isInput) override
    {
        said (MidiLogText::portGone (escaped (name, Quotes::escaped), isInput));
    }
    void messageNotSent (const juce::String& name, const juce::String& problem) override
    {
        said (MidiLogText::messageNotSent (escaped (name, Quotes::escaped), escaped (problem)));
    }

    std::function<void (const juce::String&)> said;
    int listCut = 0; // the size of the list, when more answered; 0: every one is listed
};

/** Runs the engine's loop while the condition holds, until an interruption
    is asked for too; false when one was.
*/
template <typename Condition>
bool pumpWhile (EngineLoop& loop, Condition condition)
{
    loop.runWhile ([&] { return Interruption::requested() == 0 && condition(); });
    return Interruption::requested() == 0;
}

/** "12345678": a serial number as the window shows it. */
inline juce::String serialText (uint32_t serial)
{
    return DeviceNaming::serialText (serial);
}

/** Why a file's frames for one product cannot update it, and what to do,
    in one sentence after a colon: "3 damaged frames; get a fresh copy of the
    file". result: what the scan found besides its accepted frames.
*/
juce::String whyNotUsable (const FirmwareScan::Result& result, int framesAccepted);

/** The product's name, or "Product ID 0x0020". */
inline juce::String productText (int productId)
{
    return DeviceNaming::productText (productId);
}

inline juce::String productText (const DeviceEntry& d)
{
    return productText (d.productId);
}

/** The product in a sentence: "the Culvast", "product ID 0x0020". */
inline juce::String productPhrase (int productId)
{
    const auto name = DeviceNaming::productName (productId);
    return name.isNotEmpty() ? "the " + name : "product ID " + DeviceNaming::productIdText (productId);
}

/** "Harlune SN 12345678", as the messages name an interface. */
inline juce::String interfaceName (const DeviceEntry& d)
{
    return productText (d) + " SN " + serialText (d.serialNumber);
}

/** Why nothing was sent to an interface another program works on (a claim refused). */
inline juce::String claimedText (const FailureReport& failure)
{
    if (failure.kind == SessionFailure::portsClaimed)
        return "its MIDI ports are in use by " + escaped (failure.heldBy) + " for an update of every interface behind them: "
               + "nothing was sent to it; wait until that has finished, then run again";

    return "it is in use by " + escaped (failure.heldBy) + ": nothing was sent to it; wait until that has finished, then run again";
}

/** Whether two paths name one file (device and inode; on Windows volume and
    file ID), whatever their spelling or links; false when either is missing.
*/
bool isSameFile (const std::string& a, const std::string& b);

/** One line of the result table. */
struct Row
{
    juce::String serial, product, outcome;
};

/** The table of outcomes, each column as wide as its longest value. */
void printTable (std::ostream& out, const std::vector<Row>& rows);

/** The rows of an update's table, one per interface asked for, in the order
    they were found, whichever step set each; and whether an interface the
    command was meant for ended without its update.
*/
class ResultRows
{
public:
    explicit ResultRows (const std::vector<DeviceEntry>& targets);

    /** The interface's outcome; meantAndNotDone: it makes the command a failure. */
    void set (const DeviceEntry& d, const juce::String& outcome, bool meantAndNotDone);

    /** A row after the others for an interface that was named but not found:
        it makes the command a failure.
    */
    void addMissing (const Row& row);

    std::vector<Row> inOrder() const;

    bool anyFailed() const noexcept { return failed; }

private:
    static std::pair<int, uint32_t> key (const DeviceEntry& d) { return { d.productId, d.serialNumber }; }

    std::map<std::pair<int, uint32_t>, size_t> order;
    std::map<size_t, Row> rows;
    std::vector<Row> missing;
    bool failed = false;
};

} // namespace CliSupport
