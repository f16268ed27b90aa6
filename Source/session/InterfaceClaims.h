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
    its holder ends, however it ends. A refusal names the holder: on Linux
    from the system's table of locks (its process and user), on Windows from
    the name and process ID the holder wrote into the file. A file at a
    claim's path that is not a plain file linked there once (a FIFO, a link
    to another file) is refused, and nothing is done to it. Within one
    program, claims of the same key are shared: the program orders its own
    work.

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

        /** When refused: who holds it, "fennick-cli (process 4242 of user
            root)" ("fennick-cli (process 4242)" on Windows), or "another
            program" when that is not known.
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

#if ! defined(_WIN32)
    /** The folder every user claims in: preferred when it is a sticky folder
        every user may write, otherwise the other; the same for every user.
    */
    static juce::File machineFolderAmong (const juce::File& preferred, const juce::File& otherwise);
#endif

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

    /** How others name this program: "fennick-cli (process 4242 of user root)". */
    static juce::String thisProgram();

private:
    std::optional<juce::File> folder;
    std::map<juce::String, std::weak_ptr<Claim>> held; // this program's claims, by key

    JUCE_DECLARE_NON_COPYABLE (InterfaceClaims)
};
