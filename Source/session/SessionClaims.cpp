// The session's claims: before it sends Get Settings, a Reset or a firmware
// image to an interface, it claims that interface (and, for the image, the
// ports it goes out on) among the programs of the computer, so that no other
// program's requests and ACKs mingle with its own.

#include "InterfaceSession.h"

#include <algorithm>

bool InterfaceSession::claimSelectedInterface()
{
    const auto* entry = getSelectedDevice();

    if (entry == nullptr)
        return false;

    // Kept whole while this session stays on the interface: a claim of the same key is this program's already.
    auto result = claims.take (InterfaceClaims::interfaceKey (entry->productId, entry->serialNumber),
                               InterfaceClaims::Access::exclusive);

    if (result.claim == nullptr)
    {
        fail ({ SessionFailure::interfaceClaimed, AwaitedReply::nothing, 0, entry->displayName, result.heldBy });
        return false;
    }

    interfaceClaim = std::move (result.claim);
    return true;
}

bool InterfaceSession::claimPortsForUpdate()
{
    const auto* entry = getSelectedDevice();

    if (entry == nullptr)
        return false;

    // Frames addressed to serial number 0 reach every interface of their
    // product behind these ports: such an update must have them alone.
    const bool toAnyInterface = std::any_of (firmwareImage.begin(), firmwareImage.end(),
                                             [] (const juce::MidiMessage& m)
                                             { return Protocol::serialNumberOf (m) == 0; });

    auto result = claims.take (InterfaceClaims::portPairKey (entry->inputIdentifier, entry->outputIdentifier),
                               toAnyInterface ? InterfaceClaims::Access::exclusive : InterfaceClaims::Access::shared);

    if (result.claim == nullptr)
    {
        fail ({ SessionFailure::portsClaimed, AwaitedReply::nothing, 0, entry->displayName, result.heldBy });
        return false;
    }

    portsClaim = std::move (result.claim);
    return true;
}

void InterfaceSession::releaseClaims()
{
    portsClaim.reset();
    interfaceClaim.reset();
}
