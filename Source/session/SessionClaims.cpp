// The session's claims: before it sends Get Settings, a Reset or a firmware
// image to an interface, it claims that interface (and, for the image, the
// ports it goes out on) among the programs of the computer, so that no other
// program's requests and ACKs mingle with its own.

#include "InterfaceSession.h"

#include <algorithm>

bool InterfaceSession::claimSelectedInterface()
{
    const auto* entry = getSelectedDevice();

    // Kept whole while this session stays on the interface: a claim of the same key is this program's already.
    return entry != nullptr
           && takeClaim (InterfaceClaims::interfaceKey (entry->productId, entry->serialNumber),
                         InterfaceClaims::Access::exclusive, SessionFailure::interfaceClaimed, interfaceClaim);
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

    return takeClaim (InterfaceClaims::portPairKey (entry->inputIdentifier, entry->outputIdentifier),
                      toAnyInterface ? InterfaceClaims::Access::exclusive : InterfaceClaims::Access::shared,
                      SessionFailure::portsClaimed, portsClaim);
}

bool InterfaceSession::takeClaim (const juce::String& key, InterfaceClaims::Access access, SessionFailure refusal,
                                  std::shared_ptr<InterfaceClaims::Claim>& into)
{
    auto result = claims.take (key, access);

    if (result.claim == nullptr)
    {
        fail ({ refusal, AwaitedReply::nothing, 0, getSelectedDevice()->displayName, result.heldBy });
        return false;
    }

    into = std::move (result.claim);
    return true;
}

void InterfaceSession::releaseClaims()
{
    portsClaim.reset();
    interfaceClaim.reset();
}
