#pragma once

#include "../firmware/FirmwareScan.h"
#include "../protocol/DeviceEntry.h"
#include "InterfaceClaims.h"

#include <memory>
#include <optional>

/** The claims a session holds while it works on one interface, so that no
    other program's requests and ACKs mingle with its own: the interface
    itself (before Get Settings, a Reset or an update is sent to it) and, for
    an update, the ports its frames go out on. The engine's thread only.
*/
class SessionClaims
{
public:
    explicit SessionClaims (InterfaceClaims& machineOrProgram) : claims (machineOrProgram) {}

    /** Claims the interface for this program: nothing when it is this program's
        now (kept whole while the session stays on it), else who holds it.
    */
    std::optional<juce::String> claimInterface (const DeviceEntry& entry);

    /** Claims the interface's ports for this image's update: shared with other
        interfaces' updates, unless a frame is addressed to serial number 0,
        which reaches every interface of its product behind them. Nothing when
        claimed, else who holds them.
    */
    std::optional<juce::String> claimPortsForUpdate (const DeviceEntry& entry, const FirmwareImage& image);

    /** Where it takes them: the computer's claims, or this program's. */
    InterfaceClaims& getClaims() const noexcept { return claims; }

    /** Lets go of both. */
    void release();

private:
    std::optional<juce::String> take (const juce::String& key, InterfaceClaims::Access access,
                                      std::shared_ptr<InterfaceClaims::Claim>& into);

    InterfaceClaims& claims;
    std::shared_ptr<InterfaceClaims::Claim> interfaceClaim, portsClaim;
};
