#include "vorlen/g2/proto/DevSettingsProto.hpp"

#include "vorlen/g2/proto/Protobuf.hpp"
#include "vorlen/platform/Clock.hpp"

#include <ctime>

namespace vorlen::g2::DevSettingsProto {

namespace {
Bytes message(DevCfgCommandId command, std::int32_t magicRandom, int field, const ProtobufWriter& nested)
{
    return commandMessage(static_cast<std::int32_t>(command), magicRandom, field, nested.data);
}
} // namespace

std::int64_t localZoneOffsetSeconds(std::int64_t secondsSince1970)
{
    const auto at = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
    if (!localtime_r(&at, &local))
        return 0;
    return local.tm_gmtoff;
}

Bytes authCmd(std::int32_t magicRandom)
{
    ProtobufWriter block;
    block.writeBoolField(1, true);
    block.writeInt32Field(2, 3);
    return message(DevCfgCommandId::authentication, magicRandom, 3, block);
}

Bytes pipeRoleChange(std::int32_t magicRandom)
{
    ProtobufWriter block;
    block.writeInt32Field(1, 1);
    return message(DevCfgCommandId::pipeRoleChange, magicRandom, 4, block);
}

Bytes timeSync(std::int32_t magicRandom, std::int64_t timestampMs)
{
    const std::int64_t seconds = timestampMs / 1000;
    const std::int64_t local = seconds + localZoneOffsetSeconds(seconds);
    ProtobufWriter block;
    block.writeInt32Field(1, static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(local))));
    return message(DevCfgCommandId::timeSync, magicRandom, 128, block);
}

Bytes timeSync(std::int32_t magicRandom)
{
    return timeSync(magicRandom, Clock::wallMillis());
}

Bytes timeSyncVariant(std::int32_t magicRandom, int tsField, std::int64_t tsValue, bool tsBits64,
                      std::optional<int> tzField, std::int32_t tzValue)
{
    ProtobufWriter block;
    if (tsBits64)
        block.writeInt64Field(tsField, tsValue);
    else
        block.writeInt32Field(tsField, static_cast<std::int32_t>(static_cast<std::uint32_t>(tsValue)));
    if (tzField)
        block.writeInt32Field(*tzField, tzValue);
    return message(DevCfgCommandId::timeSync, magicRandom, 128, block);
}

Bytes baseHeartbeat(std::int32_t magicRandom)
{
    return message(DevCfgCommandId::baseConnHeartBeat, magicRandom, 13, ProtobufWriter{});
}

Bytes ringConnectInfo(std::int32_t magicRandom, bool connect, std::span<const std::uint8_t> ringMac,
                      const std::string& ringName)
{
    ProtobufWriter block;
    block.writeBoolField(1, connect);
    block.writeBytesField(2, ringMac);
    if (!ringName.empty())
        block.writeStringField(3, ringName);
    return message(DevCfgCommandId::ringConnectInfo, magicRandom, 5, block);
}

} // namespace vorlen::g2::DevSettingsProto
