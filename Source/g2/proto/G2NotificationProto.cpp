#include "vorlen/g2/proto/G2NotificationProto.hpp"

#include "vorlen/g2/proto/Protobuf.hpp"

namespace vorlen::g2::G2NotificationProto {

Bytes iosNotification(std::int32_t magicRandom, const std::string& appID, const std::string& displayName)
{
    ProtobufWriter block;
    block.writeStringField(1, appID);
    block.writeStringField(2, displayName);
    return commandMessage(2, magicRandom, 4, block.data);
}

Bytes notificationCtrl(std::int32_t magicRandom, std::int32_t notifEnable, std::int32_t autoDispEnable,
                       std::int32_t dispTime, std::int32_t avoidDisturbEnable)
{
    ProtobufWriter block;
    block.writeInt32Field(1, notifEnable);
    block.writeInt32Field(2, autoDispEnable);
    block.writeInt32Field(3, dispTime);
    block.writeInt32Field(5, avoidDisturbEnable);
    return commandMessage(1, magicRandom, 3, block.data);
}

} // namespace vorlen::g2::G2NotificationProto
