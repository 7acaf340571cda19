// Plain device commands: the head-up angle, the shutdown and the glasses' clock.
#include "vorlen/g2/G2Driver.hpp"

#include "vorlen/g2/proto/DevSettingsProto.hpp"
#include "vorlen/g2/proto/G2SettingProto.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <algorithm>

namespace vorlen::g2 {

void G2::setHeadUpAngle(std::int64_t angle)
{
    const auto clamped = static_cast<std::int32_t>(std::clamp<std::int64_t>(angle, 0, 60));
    Bridge::log("G2: setHeadUpAngle(" + std::to_string(clamped) + ")");
    queues_.sendG2SettingCommand(G2SettingProto::setHeadUpSwitch(queues_.sendManager.nextMagicRandom(), true));
    queues_.sendG2SettingCommand(G2SettingProto::setHeadUpAngle(queues_.sendManager.nextMagicRandom(), clamped));
}

void G2::sendShutdown()
{
    Bridge::log("G2: sendShutdown()");
    display_.clearDisplay();
    disconnect();
}

void G2::syncTime()
{
    Bridge::log("G2: syncTime()");
    sendSetSystemTime(Clock::wallMillis());
}

void G2::sendSetSystemTime(std::int64_t millisSince1970)
{
    Bridge::log("G2: sendSetSystemTime()");
    const auto magic = queues_.sendManager.nextMagicRandom();
    const auto& zoneOffset = display_.zoneOffset();
    const auto message =
        zoneOffset ? DevSettingsProto::timeSyncVariant(
                         magic, 1, millisSince1970 / 1000 + zoneOffset(millisSince1970 / 1000), false, std::nullopt, 0)
                   : DevSettingsProto::timeSync(magic, millisSince1970);
    queues_.sendDevSettingsCommand(message, true, true);
}

// ---- Even AI, the compass and the notifications panel

} // namespace vorlen::g2
