#pragma once

#include "vorlen/platform/ble/BleUuid.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

namespace vorlen::live {

// The pairing block that secure-pairing firmware appends to the manufacturer data of its advertisement.
struct VorlenLivePairingAdvertisement {
    static constexpr std::uint16_t manufacturerId = 0xB822;
    static constexpr int companyIdLength = 2;
    // Offsets below count from the end of the company identifier.
    static constexpr int pairingFlagOffset = 5;
    static constexpr std::uint8_t pairingDiscoverable = 1;
    static constexpr int protocolVersionOffset = 6;
    static constexpr int protocolVersionMin = 2;
    static constexpr int protocolVersionMax = 15;
    static constexpr int capabilityOffset = 7;
    static constexpr int securePairingCapability = 0x01;
    static constexpr int ownerChangedFlag = 0x04;
    static constexpr int codeLowOffset = 8;
    static constexpr int codeHighOffset = 9;
    static constexpr int magicFirstOffset = 10;
    static constexpr int magicSecondOffset = 11;
    static constexpr std::uint8_t magicFirst = 77;  // "M"
    static constexpr std::uint8_t magicSecond = 80; // "P"
    // The company identifier and every field up to the second magic byte; the generation follows when present.
    static constexpr std::size_t minimumLength = 14;

    bool pairingMode = false;
    std::string pairingCode;
    std::optional<std::int64_t> pairingGeneration;
    bool ownerChanged = false;

    bool operator==(const VorlenLivePairingAdvertisement&) const = default;

    // The block of the advertisement's manufacturer data (company identifier included), or nothing when the data
    // is missing, too short, of another company or not from secure-pairing firmware. Never reads past the data.
    static std::optional<VorlenLivePairingAdvertisement> parse(std::span<const std::uint8_t> manufacturerData);
    static std::optional<VorlenLivePairingAdvertisement>
    parse(const std::optional<std::span<const std::uint8_t>>& manufacturerData);
};

namespace VorlenLiveDiscoveryPolicy {
inline constexpr std::int64_t secureTrailerMemoryMs = 10000;

// An advertisement without the pairing block from a device that sent one moments ago: a half of secure-pairing
// firmware's alternating advertisement, not legacy firmware.
bool isPartialAdvertisement(bool secureCapable, std::optional<std::int64_t> lastSecureTrailerAtMs, std::int64_t nowMs);
} // namespace VorlenLiveDiscoveryPolicy

// When each peripheral's advertisement last carried the pairing block, on the caller's millisecond clock.
struct VorlenLiveSecureTrailerMemory {
    std::unordered_map<BleUuid, std::int64_t> seenAtMs;

    void recordSecureTrailer(const BleUuid& identifier, std::int64_t nowMs);
    bool isPartialAdvertisement(const BleUuid& identifier, bool secureCapable, std::int64_t nowMs) const;
    bool hasRecentSecureTrailer(const BleUuid& identifier, std::int64_t nowMs) const;
    void clear() { seenAtMs.clear(); }
};

} // namespace vorlen::live
