#include "vorlen/g2/proto/G2SettingProto.hpp"

#include "vorlen/g2/proto/Protobuf.hpp"

namespace vorlen::g2::G2SettingProto {

namespace {
// A setting travels as the settings block (field 3) holding one sub-block under `field`.
Bytes setting(std::int32_t magicRandom, int field, const ProtobufWriter& value)
{
    ProtobufWriter block;
    block.writeMessageField(field, value.data);
    return commandMessage(static_cast<std::int32_t>(G2SettingCommandId::deviceReceiveInfo), magicRandom, 3, block.data);
}

Bytes levelSetting(std::int32_t magicRandom, int field, std::int32_t level)
{
    ProtobufWriter value;
    value.writeInt32Field(1, level);
    return setting(magicRandom, field, value);
}
} // namespace

Bytes setBrightness(std::int32_t magicRandom, std::int32_t level, bool autoAdjust)
{
    ProtobufWriter value;
    value.writeBoolField(1, autoAdjust);
    value.writeInt32Field(2, level);
    return setting(magicRandom, 1, value);
}

Bytes requestInfo(std::int32_t magicRandom)
{
    ProtobufWriter block;
    block.writeInt32Field(1, 1);
    return commandMessage(static_cast<std::int32_t>(G2SettingCommandId::deviceReceiveRequest), magicRandom, 4,
                          block.data);
}

Bytes setHeadUpSwitch(std::int32_t magicRandom, bool enabled)
{
    ProtobufWriter value;
    value.writeBoolField(1, enabled);
    return setting(magicRandom, 4, value);
}

Bytes setHeadUpAngle(std::int32_t magicRandom, std::int32_t angle)
{
    ProtobufWriter value;
    value.writeInt32Field(2, angle);
    return setting(magicRandom, 4, value);
}

Bytes setScreenHeight(std::int32_t magicRandom, std::int32_t level)
{
    return levelSetting(magicRandom, 2, level);
}

Bytes setScreenDepth(std::int32_t magicRandom, std::int32_t level)
{
    return levelSetting(magicRandom, 3, level);
}

} // namespace vorlen::g2::G2SettingProto
