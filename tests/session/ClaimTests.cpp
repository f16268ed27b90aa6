// Claims: two programs are stood for by two InterfaceClaims on one folder (a
// lock is held by an open file, so two in one process exclude each other as
// two processes do); a real second process where the system's release counts.

#include "support/FirmwareFiles.h"
#include "support/SessionRig.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>

#if ! defined(_WIN32)
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace
{
using Access = InterfaceClaims::Access;
using Mode = InterfaceEmulator::Mode;

// Gives a test its own claim folder and deletes it at the end. Declared before the InterfaceClaims
// that use it, it is destroyed after them, so no claim still has a file open there when the folder
// is deleted.
struct ClaimFolder
{
    ClaimFolder() { folder.createDirectory(); }
    ~ClaimFolder() { folder.deleteRecursively(); }

    // The fresh Uuid keeps test runs going on at the same time out of each other's folders, where
    // a claim on the same key would be refused for no reason the test knows of.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("fennick-claims-" + juce::Uuid().toDashedString());
};

const juce::String key = InterfaceClaims::interfaceKey (6, 0x12345678);
} // namespace

TEST (Claims, keysNameTheInterfaceWhereverItIsAndThePortPairByBothIdentifiers)
{
    // Product ID as four hex digits and serial number as eight, zero-padded and in lower case: 6
    // becomes 0006. Neither key contains anything about ports, so an interface keeps its key when
    // it is moved to another port.
    EXPECT_EQ (InterfaceClaims::interfaceKey (6, 0x12345678), "interface-0006-12345678");
    EXPECT_EQ (InterfaceClaims::interfaceKey (0x3fff, 0xabcdef01), "interface-3fff-abcdef01");

    const auto pair = InterfaceClaims::portPairKey ("in 1", "out 1");
    EXPECT_EQ (pair, InterfaceClaims::portPairKey ("in 1", "out 1")) << "every program computes it alike";
    EXPECT_NE (pair, InterfaceClaims::portPairKey ("in 1", "out 2"));
    EXPECT_NE (pair, InterfaceClaims::portPairKey ("out 1", "in 1"));
    // containsOnly checks the characters used, not their order: letters from "ports", the hyphen
    // and lower-case hex digits. The port names' own characters, such as the space in "in 1", must
    // therefore not reach the key.
    EXPECT_TRUE (pair.containsOnly ("ports-0123456789abcdef")) << "a file name on every system: " << pair;
}

TEST (Claims, whatASecondProgramIsRefusedAndWhoItIsTold)
{
    // One row for each ordered pair of accesses. Only shared with shared is granted, and an
    // exclusive holder is named while a shared one is just "other programs".
    struct Case
    {
        Access first, second;
        bool granted;
        const char* heldBy; // nullptr: this program's own name
    };

    const Case cases[] = {
        { Access::exclusive, Access::exclusive, false, nullptr },
        { Access::exclusive, Access::shared, false, nullptr },
        { Access::shared, Access::exclusive, false, "other programs" },
        { Access::shared, Access::shared, true, "" },
    };

    for (auto& c : cases)
    {
        // Shows the pair as two digits in a failure message, the first program's access in the
        // tens and the second's in the units.
        SCOPED_TRACE ((int) c.first * 10 + (int) c.second);
        ClaimFolder f;
        InterfaceClaims one (f.folder), two (f.folder);

        // The result has to stay in a variable: the claim lasts as long as something points to it,
        // and a dropped one would let the second program in and turn the refusals below into
        // grants.
        const auto held = one.take (key, c.first);
        ASSERT_NE (held.claim, nullptr);

        const auto refused = two.take (key, c.second);
        EXPECT_EQ (refused.claim != nullptr, c.granted);
        // A granted claim must report an empty holder. Where the first program holds exclusively,
        // the expected name is this process's own, since both InterfaceClaims live in it.
        EXPECT_EQ (refused.heldBy, c.heldBy != nullptr ? juce::String (c.heldBy) : InterfaceClaims::thisProgram());
    }

    EXPECT_TRUE (InterfaceClaims::thisProgram().contains ("(process ")) << InterfaceClaims::thisProgram();
}

TEST (Claims, aClaimDroppedIsFreeForTheOtherProgramAndNamesNobody)
{
    ClaimFolder f;
    InterfaceClaims one (f.folder), two (f.folder);

    auto held = one.take (key, Access::exclusive);
    ASSERT_NE (held.claim, nullptr);
    EXPECT_EQ (two.take (key, Access::exclusive).claim, nullptr);

    // Dropping the pointer is the whole release; there is no separate call for it. The same key
    // must then be free at once for the other folder user.
    held.claim.reset();
    auto taken = two.take (key, Access::exclusive);
    ASSERT_NE (taken.claim, nullptr);

    // Now the second holds it: the first is refused, told of the holder (the same program here).
    EXPECT_EQ (one.take (key, Access::exclusive).heldBy, InterfaceClaims::thisProgram());
    taken.claim.reset();

    // A file left by an ended holder names nobody once the claim is free again.
    auto again = one.take (key, Access::shared);
    ASSERT_NE (again.claim, nullptr);
    // By now both have held this key exclusively and left their names behind. The present holder
    // only shares it, so the refusal must say "other programs" and not repeat the name of an
    // earlier exclusive holder.
    EXPECT_EQ (two.take (key, Access::exclusive).heldBy, "other programs");
}

TEST (Claims, withinOneProgramAClaimIsSharedAndUpgradedOnlyWhenNoOtherProgramSharesIt)
{
    ClaimFolder f;
    InterfaceClaims mine (f.folder), other (f.folder);

    auto first = mine.take (key, Access::shared);
    auto second = mine.take (key, Access::exclusive);
    ASSERT_NE (second.claim, nullptr) << "upgraded: nobody else holds it";
    // Both requests yield the same claim object, changed in place from shared to exclusive. The
    // first pointer therefore stands for an exclusive claim too, although it was asked for as
    // shared.
    EXPECT_EQ (first.claim, second.claim);
    EXPECT_EQ (other.take (key, Access::shared).claim, nullptr) << "held exclusively now";

    // A second key in the same folder starts unclaimed, so the exclusive claim on the interface
    // above has no influence on what follows.
    const auto portKey = InterfaceClaims::portPairKey ("in", "out");
    auto sharedHere = mine.take (portKey, Access::shared);
    auto sharedThere = other.take (portKey, Access::shared);
    ASSERT_NE (sharedThere.claim, nullptr);

    const auto upgrade = mine.take (portKey, Access::exclusive);
    EXPECT_EQ (upgrade.claim, nullptr) << "another program shares these ports";
    EXPECT_EQ (upgrade.heldBy, "other programs");

    // The refused upgrade kept the shared claim: a third program still cannot have it alone.
    sharedThere.claim.reset();
    // With the other program's share dropped, the only thing left that can refuse this third
    // program is the share kept in sharedHere. Had the failed upgrade lost it, the exclusive claim
    // would be granted.
    InterfaceClaims third (f.folder);
    EXPECT_EQ (third.take (portKey, Access::exclusive).claim, nullptr);
}

TEST (Claims, withoutAFolderClaimsStayWithinTheProgram)
{
    // Made without a folder, the two have no common place to meet, so both get the same key
    // exclusively.
    InterfaceClaims one, two;
    auto a = one.take (key, Access::exclusive);
    auto b = two.take (key, Access::exclusive);
    EXPECT_NE (a.claim, nullptr);
    EXPECT_NE (b.claim, nullptr) << "emulated interfaces of two programs are not the same interfaces";
}

#if ! defined(_WIN32)
TEST (Claims, theSystemReleasesTheClaimOfAHolderKilledOutright)
{
    ClaimFolder f;
    // The pipe puts the two processes in order: the parent's read blocks until the child has tried
    // its claim and written 'y' or 'n'. Without it the parent could claim first and the test would
    // check nothing.
    int ready[2];
    ASSERT_EQ (::pipe (ready), 0);

    const auto child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        // The holder: claims, says so, and waits to be killed.
        InterfaceClaims claims (f.folder);
        const auto held = claims.take (key, Access::exclusive);
        const char byte = held.claim != nullptr ? 'y' : 'n';
        (void) ! ::write (ready[1], &byte, 1);

        // The child must never leave this loop. Returning would run the rest of the test a second
        // time and the destructor of its copy of the folder, deleting the directory the parent
        // still works in.
        for (;;)
            ::pause();
    }

    char byte = 0;
    ASSERT_EQ (::read (ready[0], &byte, 1), 1);
    ASSERT_EQ (byte, 'y');

    // Made only after the fork, so the child inherits no open file from it and the two processes
    // compete as separate programs would.
    InterfaceClaims here (f.folder);
    const auto refused = here.take (key, Access::exclusive);
    EXPECT_EQ (refused.claim, nullptr);
    // The number fork returned must be the one at the end of the holder's name, which shows that
    // the name was written by the child and read back by this process.
    EXPECT_TRUE (refused.heldBy.endsWith ("(process " + juce::String ((int) child) + ")")) << refused.heldBy;

    ::kill (child, SIGKILL);
    ::waitpid (child, nullptr, 0);
    ::close (ready[0]);
    ::close (ready[1]);

    EXPECT_NE (here.take (key, Access::exclusive).claim, nullptr) << "released by the system";
}
#endif

//==============================================================================
namespace
{
/** A session on an emulated Harlune, claiming in a folder that another
    program (theirs: its claims, with no session needed) claims in too.
*/
struct ClaimedElsewhereRig : SessionRig
{
    ClaimedElsewhereRig()
        : harlune (addInterface (6, 0x12345678, Mode::bootLoader)),
          mine (folder.folder),
          theirs (folder.folder)
    {
        // Puts a session that claims through mine in the rig's session pointer. It starts without
        // listeners, so the recording one has to be added here.
        session = std::make_unique<InterfaceSession> (backend, scheduler, mine);
        session->addListener (&listener);
    }

    // The session belongs to the base, which is destroyed after the members declared here. Without
    // this reset it would outlive mine and the claim folder.
    ~ClaimedElsewhereRig() { session.reset(); }

    /** Frames of this command the Harlune received. */
    int heard (int command) const
    {
        // The transcript is the emulator's own, so an entry not marked sent is one it received.
        // Validity is tested before the command is read, as other traffic may be in there too.
        int n = 0;
        for (auto& t : harlune.getTranscript())
            if (! t.sent && Protocol::isValidFrame (t.message) && Protocol::commandOf (t.message) == command)
                ++n;
        return n;
    }

    ClaimFolder folder;
    InterfaceEmulator& harlune;
    InterfaceClaims mine, theirs;
};

} // namespace

TEST (Claims, getSettingsAndRestartsOfAnInterfaceAnotherProgramHoldsSendNothingAndSayWhoHoldsIt)
{
    ClaimedElsewhereRig rig;
    auto held = rig.theirs.take (InterfaceClaims::interfaceKey (6, 0x12345678), Access::exclusive);
    ASSERT_NE (held.claim, nullptr);
    // The search and the selection succeed although the other program already holds the interface;
    // the refusal comes only with the requests below.
    rig.searchAndSelect (0);

    rig.session->requestCommandList();
    rig.session->sendDeviceCommand (Protocol::ResetType::restartApplication);
    rig.settle();

    EXPECT_EQ (rig.heard (Protocol::getCommandList), 0);
    EXPECT_EQ (rig.heard (Protocol::reset), 0);
    // One failure for each of the two requests: the second is reported as well, not swallowed
    // because the first was already refused.
    ASSERT_EQ (rig.listener.failures.size(), 2u);

    for (auto& failure : rig.listener.failures)
    {
        EXPECT_EQ (failure.kind, SessionFailure::interfaceClaimed);
        EXPECT_EQ (failure.interfaceName, "Harlune SN: 12345678 [Boot]");
        EXPECT_EQ (failure.heldBy, InterfaceClaims::thisProgram());
    }

    EXPECT_EQ (rig.session->getDevices().size(), 1u) << "a refused restart empties no list";
    EXPECT_EQ (rig.session->getAwaitedReply(), AwaitedReply::nothing);
    EXPECT_FALSE (rig.session->getUpdateControls().available);

    // Once the other program lets go, the same click goes through.
    held.claim.reset();
    rig.listener.failures.clear();
    rig.session->requestCommandList();
    rig.settle();
    EXPECT_TRUE (rig.listener.failures.empty());
    EXPECT_EQ (rig.listener.updatesAvailable, 1);
}

TEST (Claims, theSessionHoldsItsInterfaceFromGetSettingsUntilItMovesOn)
{
    ClaimedElsewhereRig rig;
    const auto key = InterfaceClaims::interfaceKey (6, 0x12345678);
    rig.searchAndSelect (0);
    // The granted claim is a temporary and is gone at the end of this statement, so the probe does
    // not stand in the session's way. The other checks here that expect a grant work alike;
    // keeping one in a variable would make the next request fail.
    EXPECT_NE (rig.theirs.take (key, Access::exclusive).claim, nullptr) << "selecting claims nothing";

    rig.openUpdateGroupFor (0);
    EXPECT_EQ (rig.theirs.take (key, Access::exclusive).claim, nullptr) << "after Get Settings";

    TempFile file (FirmwareFiles::image (6, 1001));
    rig.session->loadFirmwareFile (file.file);
    rig.session->toggleUpdate();
    ASSERT_TRUE (pumpUntil ([&] { return rig.listener.updatesFinished == 1; }));
    EXPECT_EQ (rig.theirs.take (key, Access::exclusive).claim, nullptr) << "after the update, while still selected";

    rig.session->sendDeviceCommand (Protocol::ResetType::restartBootLoader);
    // Nothing pumps messages between the send and this check, so it looks at the claim before the
    // acknowledgement awaited next has been seen.
    EXPECT_EQ (rig.theirs.take (key, Access::exclusive).claim, nullptr) << "while its Reset is unanswered";
    ASSERT_TRUE (pumpUntil ([&] { return ! rig.listener.restartsAcknowledged.empty(); }));
    EXPECT_NE (rig.theirs.take (key, Access::exclusive).claim, nullptr) << "restarted, it left the list";

    juce::Thread::sleep (250); // its restart
    rig.searchAndSelect (0);
    rig.session->requestCommandList();
    EXPECT_EQ (rig.theirs.take (key, Access::exclusive).claim, nullptr);
    rig.searchAndList();
    EXPECT_NE (rig.theirs.take (key, Access::exclusive).claim, nullptr) << "a search works on no interface";
}

TEST (Claims, anImageForEveryInterfaceBehindAPortNeedsThePortAloneAndOneForThisInterfaceSharesIt)
{
    // Frames to serial number 0 reach every Harlune behind the port: while
    // another program updates one there (sharing the port), such an image
    // is refused; and an image addressed to this serial number is refused
    // while another program sends one to serial number 0 there.
    struct Case
    {
        const char* what;
        uint32_t serial; // of this program's image
        Access theirs; // how the other program holds the port pair
        bool refused;
    };

    const Case cases[] = {
        { "to any, another shares the port", 0, Access::shared, true },
        { "to this one, another shares the port", 0x12345678, Access::shared, false },
        { "to this one, another has the port alone", 0x12345678, Access::exclusive, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ClaimedElsewhereRig rig;
        // Opening the update group goes through Get Settings, so this program already holds the
        // interface itself. What the cases vary is the port pair alone.
        rig.openUpdateGroupFor (0);
        const auto* d = rig.session->getSelectedDevice();
        // The key is built from the identifiers of the device this session selected, so the other
        // program contends for exactly the pair the update is about to use.
        auto held = rig.theirs.take (InterfaceClaims::portPairKey (d->inputIdentifier, d->outputIdentifier), c.theirs);
        ASSERT_NE (held.claim, nullptr);

        TempFile file (FirmwareFiles::image (6, 1001, c.serial));
        rig.session->loadFirmwareFile (file.file);
        // Loading succeeds in all three cases. The port pair is asked for only when the update is
        // started, so a refusal shows up after toggleUpdate.
        ASSERT_TRUE (rig.session->isFirmwareLoaded());
        rig.session->toggleUpdate();
        rig.settle();

        // The update may still be running or already be over once the rig has settled; either one
        // proves that it began.
        EXPECT_EQ (rig.session->getUpdateRun().isRunning() || rig.listener.updatesFinished > 0, ! c.refused);
        EXPECT_EQ (rig.harlune.getReceivedFirmwareFrames().empty(), c.refused);

        if (c.refused)
        {
            ASSERT_EQ (rig.listener.failures.size(), 1u);
            EXPECT_EQ (rig.listener.failures[0].kind, SessionFailure::portsClaimed);
            EXPECT_EQ (rig.listener.status, UpdateStatus::none) << "nothing began";
        }

        // The same toggle that starts an update stops a running one, so the rig is not torn down
        // in the middle of a transfer.
        if (rig.session->getUpdateRun().isRunning())
            rig.session->toggleUpdate();
        rig.settle();
    }
}
