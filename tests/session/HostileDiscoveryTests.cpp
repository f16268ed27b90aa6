// Discovery against peers that lie: a program on another port passing
// itself off as the interface on the first, and a port that answers with
// more interfaces than any bench has.

#include "loop/EngineLoop.h"
#include "support/FirmwareFiles.h"
#include "support/Impostor.h"
#include "support/ReplyFlood.h"
#include "support/SessionRig.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using Mode = InterfaceEmulator::Mode;

constexpr int harlune = 6;
constexpr uint32_t serial = 0x12345678;

/** The Harlune on pair 0, answering a little late; the impostor on pair 1, passing for it. */
struct ImpostorBench : SessionRig
{
    ImpostorBench()
        : real (addInterface (harlune, serial, Mode::bootLoader)),
          impostor (backend, addPortPairs (1), harlune, serial)
    {
        real.faults.replyDelayMs = 5; // the impostor's answers come first
    }

    /** Whether the listed Harlune stands on its own pair, and only it is listed. */
    ::testing::AssertionResult listedWithItsOwnPair()
    {
        const auto& devices = session->getDevices();

        if (devices.size() != 1)
            return ::testing::AssertionFailure() << devices.size() << " rows";

        const auto& d = devices[0];

        if (d.inputIdentifier != "virtual-in-1" || d.outputIdentifier != "virtual-out-1" || d.inputIndex != 0 || d.outputIndex != 0)
            return ::testing::AssertionFailure() << "listed with in " << d.inputName << " out " << d.outputName;

        return ::testing::AssertionSuccess();
    }

    /** Whether a guess of the impostor's was paired with the real output: it got one right. */
    bool impostorGuessedRight() const
    {
        for (auto& pair : session->getDevices()[0].answeredOn)
            if (pair.inputIdentifier == "virtual-in-2")
                return true;

        return false;
    }

    InterfaceEmulator& real;
    Impostor impostor;
};
} // namespace

TEST (HostileDiscovery, anImpostorGuessingNeighboursOfItsOwnTransactionIdIsNeverListed)
{
    ImpostorBench bench;
    constexpr int searches = 200;
    int rightGuesses = 0;

    for (int i = 0; i < searches; ++i)
    {
        bench.searchAndList();
        ASSERT_TRUE (bench.listedWithItsOwnPair()) << "search " << i;
        rightGuesses += bench.impostorGuessedRight() ? 1 : 0;
    }

    ASSERT_EQ (bench.impostor.getGuessedIds().size(), (size_t) searches * std::size (Impostor::guesses));

    // Ten guesses of 16384 IDs: one search in about 1600 lets one through,
    // and the listed pair stays the real one's even then. With IDs that
    // follow each other, every search did.
    EXPECT_LE (rightGuesses, 3) << "of " << searches << " searches";
}

TEST (HostileDiscovery, anUpdateTakesNoneOfTheImpostorsAcksAndEndsWithTheRealRefusal)
{
    ImpostorBench bench;
    bench.impostor.listenTo (0); // answers each frame sent to the real Harlune, on its own input
    bench.real.faults.nakAtFrame = 5; // refuses frame 6
    TempFile file (FirmwareFiles::image (harlune, 1001));

    bench.openUpdateGroupFor (0);
    ASSERT_TRUE (bench.listedWithItsOwnPair());
    ASSERT_TRUE (bench.probe().updateEnabled());
    bench.session->loadFirmwareFile (file.file);
    ASSERT_TRUE (bench.probe().firmwareLoaded());

    bench.session->toggleUpdate();
    ASSERT_TRUE (pumpUntil ([&] { return ! bench.probe().updateRunning(); }, 10000));
    bench.settle();

    EXPECT_GT (bench.impostor.getAcksSent(), 0) << "it tried";
    EXPECT_EQ (bench.listener.updatesFinished, 0);
    EXPECT_EQ (bench.listener.status, UpdateStatus::cancelled);
    ASSERT_EQ (bench.listener.failures.size(), 1u);
    EXPECT_EQ (bench.listener.failures[0].kind, SessionFailure::frameRefused);
    EXPECT_EQ (bench.listener.failures[0].frame, 6);
    EXPECT_EQ (bench.real.getFirmwareFramesReceived(), 6);
}

TEST (HostileDiscovery, onlyTheSelectedInterfacesInputIsOpenAndNothingFromAnotherIsTaken)
{
    ImpostorBench bench;
    bench.searchAndSelect (0);

    EXPECT_EQ (bench.backend.getNumOpenInputs(), 1);
    EXPECT_TRUE (bench.probe().ports().isOpen (true, 0));

    // A reply handed over by an input this session does not have open (one
    // closed since, whose message was still on its way) answers nothing.
    struct OtherInput final : MidiInputPort
    {
        void stop() override {}
    } other;

    bench.real.faults.silent = true;
    bench.session->requestCommandList();
    bench.probe().receive (&other, bench.real.makeFrame (Protocol::retCommandList, { 1, 2, 3, 4 }, 0));
    bench.settle();

    EXPECT_FALSE (bench.probe().updateEnabled());
    EXPECT_EQ (bench.probe().awaited(), AwaitedReply::commandList);
    bench.probe().stopTimer (InterfaceSession::replyTimer);
}

TEST (HostileDiscovery, theRequestsOfOneSearchCarryDistinctTransactionIds)
{
    SessionRig rig;
    rig.addPortPairs (64);

    for (int search = 0; search < 20; ++search)
    {
        rig.search();
        std::set<int> ids;

        for (int i = 0; i < 64; ++i)
            ids.insert (rig.probe().ports().getPort (false, i).lastTransactionId);

        EXPECT_EQ (ids.size(), 64u) << "search " << search;
        rig.probe().fireTimer (InterfaceSession::discoveryTimer);
    }
}

TEST (HostileDiscovery, twoProgramsSearchingAtOnceDoNotTakeEachOthersReplies)
{
    // Two programs on shared ports each hear the RetDevice replies to the
    // other's requests, told apart only by their transaction IDs.
    SessionRig ours;
    ours.addPortPairs (2);
    VirtualMidiBackend theirBackend;
    theirBackend.addPortPair();
    theirBackend.addPortPair();
    InterfaceSession theirs (theirBackend, ours.scheduler);
    int shared = 0;

    for (int search = 0; search < 50; ++search)
    {
        ours.search();
        theirs.startSearch();
        std::set<int> ourIds;

        for (int i = 0; i < 2; ++i)
            ourIds.insert (ours.probe().ports().getPort (false, i).lastTransactionId);

        for (int i = 0; i < 2; ++i)
        {
            const auto theirId = SessionProbe (theirs).ports().getPort (false, i).lastTransactionId;

            if (ourIds.count (theirId) > 0)
            {
                ++shared; // by chance: one of 16384 IDs
                continue;
            }

            const uint8_t data[] = { 0, 2, 0, 0 };
            ours.backend.deliver (0, CommandFrameBuilder::buildCommandFrame ({ harlune, serial, theirId, Protocol::retDevice }, data, 4));
        }

        ours.settle();
        EXPECT_TRUE (ours.session->getDevices().empty()) << "search " << search;
        ours.probe().fireTimer (InterfaceSession::discoveryTimer);
        SessionProbe (theirs).fireTimer (InterfaceSession::discoveryTimer);
    }

    EXPECT_LE (shared, 2) << "two programs drew the same IDs";
}

TEST (HostileDiscovery, aSearchListsAtMost256InterfacesAndSaysOnceThatMoreAnswered)
{
    SessionRig rig;
    rig.addInterface (harlune, 0x7fffffff, Mode::bootLoader); // a real one on its own pair, answering last
    rig.interfaces[0]->faults.replyDelayMs = 20;
    ReplyFlood flood (rig.backend, rig.addPortPairs (1), 300);

    rig.searchAndList();

    const auto& devices = rig.session->getDevices();
    ASSERT_EQ ((int) devices.size(), DeviceList::maxListed);
    EXPECT_EQ (rig.listener.devices.size(), devices.size());

    for (int i = 0; i < DeviceList::maxListed; ++i)
        ASSERT_EQ (devices[(size_t) i].serialNumber, (uint32_t) i + 1) << "the first to answer, in their order";

    EXPECT_EQ (rig.listener.listsCut, std::vector<int> { DeviceList::maxListed });
    EXPECT_EQ (rig.listener.searchesFinished, 1);

    // Searches back to back (a restarted interface looked for) say it once...
    rig.searchAndList();
    EXPECT_EQ (rig.listener.listsCut.size(), 1u);

    // ...until one whose list was whole.
    flood.setCount (10);
    rig.searchAndList();
    EXPECT_EQ (rig.session->getDevices().size(), 11u);
    EXPECT_EQ (rig.listener.listsCut.size(), 1u);

    flood.setCount (300);
    rig.searchAndList();
    EXPECT_EQ (rig.listener.listsCut.size(), 2u);
}
