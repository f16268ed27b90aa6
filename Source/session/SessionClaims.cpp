#include "SessionClaims.h"

#include "../protocol/CommandFrame.h"

#include <algorithm>

std::optional<juce::String> SessionClaims::claimInterface (const DeviceEntry& entry)
{
    return take (InterfaceClaims::interfaceKey (entry.productId, entry.serialNumber), InterfaceClaims::Access::exclusive,
                 interfaceClaim);
}

std::optional<juce::String> SessionClaims::claimPortsForUpdate (const DeviceEntry& entry, const FirmwareImage& image)
{
    const bool toAnyInterface = std::any_of (image.begin(), image.end(),
                                             [] (const juce::MidiMessage& m) { return Protocol::serialNumberOf (m) == 0; });

    return take (InterfaceClaims::portPairKey (entry.inputIdentifier, entry.outputIdentifier),
                 toAnyInterface ? InterfaceClaims::Access::exclusive : InterfaceClaims::Access::shared, portsClaim);
}

std::optional<juce::String> SessionClaims::take (const juce::String& key, InterfaceClaims::Access access,
                                                 std::shared_ptr<InterfaceClaims::Claim>& into)
{
    auto result = claims.take (key, access);

    if (result.claim == nullptr)
        return result.heldBy;

    into = std::move (result.claim);
    return std::nullopt;
}

void SessionClaims::release()
{
    portsClaim.reset();
    interfaceClaim.reset();
}
