#pragma once

#include <cstdint>
#include <vector>

namespace vorlen::g2 {

// Command in field 1 of every G2-settings message; the last two come only from the glasses.
enum class G2SettingCommandId : std::int32_t {
    none = 0,
    deviceReceiveInfo = 1,
    deviceReceiveRequest = 2,
    deviceSendToApp = 3,
    deviceRespondToApp = 4,
};

// Builders of the G2-settings service's payloads; stateless. Values are written as given: their ranges are
// the callers'.
namespace G2SettingProto {

using Bytes = std::vector<std::uint8_t>;

Bytes setBrightness(std::int32_t magicRandom, std::int32_t level, bool autoAdjust);
Bytes requestInfo(std::int32_t magicRandom);
Bytes setHeadUpSwitch(std::int32_t magicRandom, bool enabled);
Bytes setHeadUpAngle(std::int32_t magicRandom, std::int32_t angle);
Bytes setScreenHeight(std::int32_t magicRandom, std::int32_t level);
Bytes setScreenDepth(std::int32_t magicRandom, std::int32_t level);

} // namespace G2SettingProto
} // namespace vorlen::g2
