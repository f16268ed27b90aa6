#pragma once

#include "../protocol/DeviceEntry.h"
#include "Interruption.h"

#include <juce_events/juce_events.h>

#include <map>
#include <ostream>
#include <vector>

// What the command line's commands share: the message loop, how they name
// interfaces, the result table and which interfaces share a port.

namespace CliSupport
{
/** Runs the message loop (replies, timers) while the condition holds,
    looking at it at least every millisecond. JUCE's public loop sleeps a
    millisecond when nothing is queued: a reply waits half of that on
    average, against the 16 ms a frame takes on a MIDI cable.
*/
template <typename Condition>
void pump (Condition condition)
{
    auto& messageManager = *juce::MessageManager::getInstance();

    while (condition())
        if (! messageManager.runDispatchLoopUntil (1))
            break; // the loop was told to quit: nothing more will be dispatched
}

/** The same, until an interruption is asked for too; false when one was. */
template <typename Condition>
bool pumpWhile (Condition condition)
{
    pump ([&] { return Interruption::requested() == 0 && condition(); });
    return Interruption::requested() == 0;
}

/** "12345678": a serial number as the window shows it. */
inline juce::String serialText (uint32_t serial)
{
    return DeviceNaming::serialText (serial);
}

/** The product's name, or "Product ID 0x0020". */
inline juce::String productText (int productId)
{
    const auto name = DeviceNaming::productName (productId);
    return name.isNotEmpty() ? name : "Product ID " + DeviceNaming::productIdText (productId);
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

    std::vector<Row> inOrder() const;

    bool anyFailed() const noexcept { return failed; }

private:
    static std::pair<int, uint32_t> key (const DeviceEntry& d) { return { d.productId, d.serialNumber }; }

    std::map<std::pair<int, uint32_t>, size_t> order;
    std::map<size_t, Row> rows;
    bool failed = false;
};

/** The interfaces grouped by the MIDI ports they share, as indices into
    devices, in their order: interfaces behind one port (a chain) share a
    group; every other interface has one of its own. Within a group, one at
    a time: a port cannot be opened twice everywhere, and two updates
    through one port would interleave their frames.
*/
std::vector<std::vector<size_t>> groupBySharedPorts (const std::vector<DeviceEntry>& devices);
} // namespace CliSupport
