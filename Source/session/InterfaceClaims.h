#pragma once

#include "../midi/MidiBackend.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <optional>

/** Who may send to an interface: one program at a time.

    MIDI ports are shared between programs (the ALSA sequencer, Windows' MIDI
    service), and an interface's ACKs are the same whoever asked, so two
    programs updating one interface would each take the other's ACKs for
    their own. A program that is about to work on an interface takes a claim
    on it first; a claim held by another program refuses it before anything
    is sent.

    A claim is a lock on a file in a folder every user of the computer can
    write (flock on Linux, LockFileEx on Windows): the system drops it when
    its holder ends, however it ends. The file holds the holder's name and
    process ID, for the refusal to name it. Within one program, claims of the
    same key are shared: the program orders its own work.

    An InterfaceClaims without a folder claims within its own program only:
    for emulated interfaces, which no other program can reach.

    The engine's thread only.
*/
class InterfaceClaims
{
public:
    /** A claim taken; dropping the last reference to it releases it. */
    class Claim;

    /** How a claim is held. A port pair is held shared by an update addressed
        to one interface's serial number and exclusively by one addressed to
        serial number 0, which reaches every interface of its product there.
    */
    enum class Access
    {
        shared,
        exclusive
    };

    struct Result
    {
        std::shared_ptr<Claim> claim; // null when refused

        /** When refused: who holds it, "fennick-cli (process 4242)", or
            "another program" when the holder did not say.
        */
        juce::String heldBy;
    };

    /** Claims in this folder; made if missing. */
    explicit InterfaceClaims (const juce::File& folder);

    /** Claims within this program only. */
    InterfaceClaims();

    ~InterfaceClaims();

    /** The computer's claims, shared by every Fennick program of every user:
        /run/lock (or the temporary folder) on Linux, the common application
        data folder on Windows. FENNICK_CLAIM_DIR names another folder.
    */
    static InterfaceClaims& machine();

    /** Claims within this program only, for interfaces no other program can reach. */
    static InterfaceClaims& withinThisProgram();

    /** The claims among the programs that reach the backend's ports: the computer's, or this program's. */
    static InterfaceClaims& of (const MidiBackend& backend);

    /** Takes the claim of this key, or says who holds it. */
    Result take (const juce::String& key, Access access);

    /** The key of an interface: its product ID and serial number, wherever it is plugged in. */
    static juce::String interfaceKey (int productId, uint32_t serialNumber);

    /** The key of a port pair, from the identifiers of its input and output. */
    static juce::String portPairKey (const juce::String& inputIdentifier, const juce::String& outputIdentifier);

    /** How this program names itself to others: "fennick-cli (process 4242)". */
    static juce::String thisProgram();

private:
    std::optional<juce::File> folder;
    std::map<juce::String, std::weak_ptr<Claim>> held; // this program's claims, by key

    JUCE_DECLARE_NON_COPYABLE (InterfaceClaims)
};
