/*
 * Pins down how replies become a list of interfaces: those with the same product ID and serial
 * number share one entry, which shows the surest port pair heard and remembers the others. The
 * kinship given with a reply decides whether its pair takes the listed place; here unrelated gives
 * way to sameName, sameName to sameIdentifier, and on a tie the first stays. The list's size
 * bound, filtering and clearing are tested on the same replies. The last tests are about
 * SystemRandom, its transaction IDs and its raw bytes.
 */
#include "protocol/DeviceList.h"
#include "protocol/SystemRandom.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
/** A reply of interface (product 6, serial) on input "in<i>" and output "out<o>". */
DeviceEntry reply (uint32_t serial, int in, int out, InterfaceMode mode = InterfaceMode::bootLoader)
{
    // The ports can be told from the numbers: input 2 and output 1 give in2/out1. The pairs
    // answered on are left empty, for the list to fill.
    DeviceEntry e;
    e.productId = 6;
    e.serialNumber = serial;
    e.mode = mode;
    e.inputIndex = in;
    e.outputIndex = out;
    e.inputIdentifier = "in" + juce::String (in);
    e.outputIdentifier = "out" + juce::String (out);
    e.inputName = e.inputIdentifier;
    e.outputName = e.outputIdentifier;
    return e;
}

// Joined in the order they are kept, so comparing the text also checks which pair comes first.
juce::String pairsOf (const DeviceEntry& e)
{
    juce::StringArray pairs;
    for (auto& p : e.answeredOn)
        pairs.add (p.inputIdentifier + "/" + p.outputIdentifier);
    return pairs.joinIntoString (" ");
}
} // namespace

TEST (DeviceList, anInterfaceIsListedWithTheSurestPairItAnsweredOnAndKeepsEveryPair)
{
    using K = PairKinship;

    struct Answer
    {
        int in, out;
        PairKinship kinship;
    };

    struct Case
    {
        const char* what;
        std::vector<Answer> answers;
        const char* listed; // its pair, then every pair
    };

    // Each expected text names a pair once however often it answered: the four answers of the last
    // case leave two pairs. In the crossed case both are unrelated, so the later in1/out2 does not
    // displace in2/out1.
    const Case cases[] = {
        { "one device's pair after another's", { { 2, 1, K::unrelated }, { 1, 1, K::sameName } }, "in1/out1 in2/out1" },
        { "another device's after one device's", { { 1, 1, K::sameName }, { 2, 1, K::unrelated } }, "in1/out1 in2/out1" },
        { "two of one device's: the first", { { 1, 1, K::sameName }, { 2, 2, K::sameName } }, "in1/out1 in2/out2" },
        { "two crossed: the first", { { 2, 1, K::unrelated }, { 1, 2, K::unrelated } }, "in2/out1 in1/out2" },
        { "one identifier over one name", { { 2, 2, K::sameName }, { 1, 1, K::sameIdentifier } }, "in1/out1 in2/out2" },
        { "the same pair twice", { { 2, 1, K::unrelated }, { 2, 1, K::unrelated }, { 1, 1, K::sameName }, { 1, 1, K::sameName } },
          "in1/out1 in2/out1" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DeviceList list;

        for (auto& a : c.answers)
            list.add (reply (7, a.in, a.out), a.kinship);

        ASSERT_EQ (list.size(), 1u);
        const auto& d = list[0];
        // The text up to its first space is the entry's own pair, so one string serves this check
        // and the next.
        EXPECT_EQ (d.inputIdentifier + "/" + d.outputIdentifier, juce::String (c.listed).upToFirstOccurrenceOf (" ", false, false));
        EXPECT_EQ (pairsOf (d), juce::String (c.listed)) << "its own pair first";
        // If the identifiers changed places without the indices, the entry would name one port and
        // point at another.
        EXPECT_EQ (juce::String ("in") + juce::String (d.inputIndex), d.inputIdentifier) << "the indices with it";
        EXPECT_EQ (juce::String ("out") + juce::String (d.outputIndex), d.outputIdentifier);
    }
}

TEST (DeviceList, theModeIsTheListedPairsReply)
{
    // What another port's device claimed gives way with its pair.
    DeviceList list;
    // The weaker pair answers first, so its application mode is listed until the surer reply
    // replaces pair and mode together.
    list.add (reply (7, 2, 1, InterfaceMode::application), PairKinship::unrelated);
    list.add (reply (7, 1, 1, InterfaceMode::bootLoader), PairKinship::sameName);

    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].mode, InterfaceMode::bootLoader);
}

TEST (DeviceList, atMostMaxListedAreListedAndAListedOneStillGainsPairsOnceItIsFull)
{
    DeviceList list;

    // Fills the list exactly, with serial number s at index s - 1; serial 3 is therefore list[2]
    // below.
    for (uint32_t s = 1; s <= (uint32_t) DeviceList::maxListed; ++s)
        list.add (reply (s, 1, 1), PairKinship::sameName);

    EXPECT_FALSE (list.wasCut()) << "full is not cut";

    // A new serial number finds no room and marks the list as cut. Serial 3 has its row already,
    // so its second pair is still merged.
    list.add (reply (100000, 1, 1), PairKinship::sameName);
    list.add (reply (3, 2, 1), PairKinship::unrelated);

    EXPECT_TRUE (list.wasCut());
    ASSERT_EQ ((int) list.size(), DeviceList::maxListed);
    // The newcomer was turned away and pushed nobody out: the last row is still the last one that
    // fitted.
    EXPECT_EQ (list.entries().back().serialNumber, (uint32_t) DeviceList::maxListed);
    EXPECT_EQ (pairsOf (list[2]), "in1/out1 in2/out1");

    // Other products with a listed serial number are other interfaces.
    auto other = reply (1, 1, 1);
    other.productId = 7;
    list.add (other, PairKinship::sameName);
    EXPECT_EQ ((int) list.size(), DeviceList::maxListed);

    // On a full list the size stays the same whether product 7 is merged or turned away. Emptied,
    // the list shows the difference: the same serial number under two products gives two rows.
    list.clear();
    EXPECT_TRUE (list.empty());
    EXPECT_FALSE (list.wasCut());
    list.add (other, PairKinship::sameName);
    list.add (reply (1, 1, 1), PairKinship::sameName);
    EXPECT_EQ (list.size(), 2u);
}

TEST (DeviceList, anEntryAnotherSessionFoundKeepsThePairsItHad)
{
    auto found = reply (7, 1, 1);
    // The entry's own pair, in1/out1, stands second here. Adding it must bring that pair to the
    // front without listing it twice or losing in2/out2.
    found.answeredOn = { { "in2", "out2" }, { "in1", "out1" } };

    DeviceList list;
    list.add (found, PairKinship::sameName);

    EXPECT_EQ (pairsOf (list[0]), "in1/out1 in2/out2");
}

TEST (DeviceList, entriesKeptStayInOrderAndAreStillFoundByTheirIdentity)
{
    DeviceList list;
    for (uint32_t serial = 1; serial <= 4; ++serial)
        list.add (reply (serial, (int) serial, (int) serial), PairKinship::sameName);

    // The number returned is of entries removed, not kept: two of four here, and 0 further down
    // where everything stays. Serial 4 moves from index 3 to index 1, so finding it by identity
    // must follow the move.
    EXPECT_EQ (list.keepOnly ([] (const DeviceEntry& e) { return e.serialNumber % 2 == 0; }), 2u);
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0].serialNumber, 2u);
    EXPECT_EQ (list[1].serialNumber, 4u);

    // An answer of one kept is merged into its row, not listed twice; one that went is listed anew.
    list.add (reply (4, 9, 9), PairKinship::sameIdentifier);
    list.add (reply (1, 8, 8), PairKinship::sameName);
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[1].serialNumber, 4u);
    EXPECT_EQ (list[1].inputIdentifier, "in9") << "the surer pair";
    EXPECT_EQ (pairsOf (list[1]), "in9/out9 in4/out4");
    // Its old row was removed, so serial 1 comes back at the end and not in its former place.
    EXPECT_EQ (list[2].serialNumber, 1u);

    EXPECT_EQ (list.keepOnly ([] (const DeviceEntry&) { return true; }), 0u);
    EXPECT_EQ (list.size(), 3u);
}

TEST (SystemRandom, transactionIdsAreDistinct14BitNumbersAsManyAsThereAre)
{
    // There are 0x4000 numbers of 14 bits, so a request for 0x5000 gets 0x4000, each of them once;
    // it must neither repeat one nor search for more without end.
    for (const int count : { 0, 1, 2, 64, 0x4000, 0x5000 })
    {
        SCOPED_TRACE (count);
        const auto ids = SystemRandom::distinctTransactionIds (count);
        // The set drops duplicates, so equal sizes mean that no ID was given twice.
        const std::set<int> distinct (ids.begin(), ids.end());

        EXPECT_EQ ((int) ids.size(), std::min (count, 0x4000));
        EXPECT_EQ (distinct.size(), ids.size());

        for (auto id : ids)
            ASSERT_TRUE (juce::isPositiveAndBelow (id, 0x4000)) << id;
    }
}

TEST (SystemRandom, theSystemGivesBytesAndNotTheSameTwice)
{
    // Two honest draws of 32 bytes agree once in 2^256, so equal buffers mean a broken source and
    // not bad luck.
    uint8_t a[32] {}, b[32] {};
    ASSERT_TRUE (SystemRandom::fill (a, sizeof (a)));
    ASSERT_TRUE (SystemRandom::fill (b, sizeof (b)));
    EXPECT_NE (std::memcmp (a, b, sizeof (a)), 0);

    // Over many pairs of IDs drawn together, the second is no function of
    // the first: each difference turns up about as often as any other.
    std::vector<int> differences (0x4000, 0);
    constexpr int draws = 20000;

    for (int i = 0; i < draws; ++i)
    {
        const auto ids = SystemRandom::distinctTransactionIds (2);
        // The mask wraps a negative difference round into the table: 5 then 3 gives -2, counted at
        // 0x3ffe.
        ++differences[(size_t) ((ids[1] - ids[0]) & 0x3fff)];
    }

    // 20000 into 16383 differences: about 1.2 each; 12 happens by chance less than once in 10^9.
    EXPECT_LT (*std::max_element (differences.begin(), differences.end()), 12);
    EXPECT_EQ (differences[0], 0) << "never the same ID twice";
}
