#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorlen::g2 {

// Command in field 1 of every device-settings message.
enum class DevCfgCommandId : std::int32_t {
    authentication = 4,
    pipeRoleChange = 5,
    ringConnectInfo = 6,
    timeSync = 128,
    baseConnHeartBeat = 14,
};

// Builders of the device-settings service's payloads; stateless.
namespace DevSettingsProto {

using Bytes = std::vector<std::uint8_t>;

Bytes authCmd(std::int32_t magicRandom);
Bytes pipeRoleChange(std::int32_t magicRandom);
// Local wall-clock time as seconds since 1970: the UTC seconds plus the zone's offset at that instant.
Bytes timeSync(std::int32_t magicRandom, std::int64_t timestampMs);
Bytes timeSync(std::int32_t magicRandom); // now, by the kit's wall clock
Bytes timeSyncVariant(std::int32_t magicRandom, int tsField, std::int64_t tsValue, bool tsBits64,
                      std::optional<int> tzField, std::int32_t tzValue);
Bytes baseHeartbeat(std::int32_t magicRandom);
Bytes ringConnectInfo(std::int32_t magicRandom, bool connect, std::span<const std::uint8_t> ringMac,
                      const std::string& ringName = {});

// Offset of the local time zone from GMT in seconds at the given instant.
std::int64_t localZoneOffsetSeconds(std::int64_t secondsSince1970);

} // namespace DevSettingsProto
} // namespace vorlen::g2
