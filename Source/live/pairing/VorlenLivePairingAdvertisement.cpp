#include "vorlen/live/pairing/VorlenLivePairingAdvertisement.hpp"

#include "vorlen/live/wire/SaturatingMath.hpp"

#include <cstdio>

namespace vorlen::live {

std::optional<VorlenLivePairingAdvertisement> VorlenLivePairingAdvertisement::parse(std::span<const std::uint8_t> data)
{
    using A = VorlenLivePairingAdvertisement;
    if (data.size() < minimumLength)
        return std::nullopt;
    const auto at = [&](int offsetAfterCompanyId) { return data[companyIdLength + offsetAfterCompanyId]; };
    const std::uint16_t company = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    if (company != manufacturerId)
        return std::nullopt;
    const int version = at(protocolVersionOffset);
    if (version < protocolVersionMin || version > protocolVersionMax)
        return std::nullopt;
    const int capability = at(capabilityOffset);
    if ((capability & securePairingCapability) == 0)
        return std::nullopt;
    if (at(magicFirstOffset) != magicFirst || at(magicSecondOffset) != magicSecond)
        return std::nullopt;

    A out;
    char code[5];
    std::snprintf(code, sizeof code, "%02X%02X", at(codeHighOffset), at(codeLowOffset));
    out.pairingCode = code;
    if (data.size() > minimumLength)
        out.pairingGeneration = data[minimumLength];
    out.pairingMode = at(pairingFlagOffset) == pairingDiscoverable;
    out.ownerChanged = (capability & ownerChangedFlag) != 0;
    return out;
}

std::optional<VorlenLivePairingAdvertisement>
VorlenLivePairingAdvertisement::parse(const std::optional<std::span<const std::uint8_t>>& manufacturerData)
{
    if (!manufacturerData)
        return std::nullopt;
    return parse(*manufacturerData);
}

bool VorlenLiveDiscoveryPolicy::isPartialAdvertisement(bool secureCapable,
                                                       std::optional<std::int64_t> lastSecureTrailerAtMs,
                                                       std::int64_t nowMs)
{
    if (secureCapable || !lastSecureTrailerAtMs)
        return false;
    const std::int64_t age = saturatingSub(nowMs, *lastSecureTrailerAtMs);
    return age >= 0 && age <= secureTrailerMemoryMs;
}

void VorlenLiveSecureTrailerMemory::recordSecureTrailer(const BleUuid& identifier, std::int64_t nowMs)
{
    // Negative ages (a clock that stepped back) stay: only old entries go.
    std::erase_if(seenAtMs, [&](const auto& entry) {
        return saturatingSub(nowMs, entry.second) > VorlenLiveDiscoveryPolicy::secureTrailerMemoryMs;
    });
    seenAtMs[identifier] = nowMs;
}

bool VorlenLiveSecureTrailerMemory::isPartialAdvertisement(const BleUuid& identifier, bool secureCapable,
                                                           std::int64_t nowMs) const
{
    const auto found = seenAtMs.find(identifier);
    return VorlenLiveDiscoveryPolicy::isPartialAdvertisement(
        secureCapable, found == seenAtMs.end() ? std::nullopt : std::optional(found->second), nowMs);
}

bool VorlenLiveSecureTrailerMemory::hasRecentSecureTrailer(const BleUuid& identifier, std::int64_t nowMs) const
{
    return isPartialAdvertisement(identifier, false, nowMs);
}

} // namespace vorlen::live
