#include "vorlen/g2/pairing/G2SetupMessages.hpp"

#include "vorlen/g2/proto/Protobuf.hpp"

namespace vorlen::g2::G2SetupMessages {

Bytes gestureControlA(std::int32_t magicRandom)
{
    ProtobufWriter writer;
    writer.writeInt32Field(1, 0);
    writer.writeInt32Field(2, magicRandom);
    return writer.data;
}

Bytes gestureControlB(std::int32_t magicRandom)
{
    ProtobufWriter nested;
    nested.writeInt32Field(1, 1);
    nested.writeInt32Field(2, 0);
    ProtobufWriter writer;
    writer.writeInt32Field(1, 2);
    writer.writeInt32Field(2, magicRandom);
    writer.writeMessageField(4, nested.data);
    return writer.data;
}

Bytes dashboardDisplaySettings(std::int32_t magicRandom, std::int32_t halfDayFormat, std::int32_t temperatureUnit)
{
    static constexpr std::uint8_t fixed3[] = {0x01, 0x02, 0x03};
    static constexpr std::uint8_t fixed5[] = {0x03, 0x01, 0x02, 0x04, 0x05};
    ProtobufWriter settings;
    settings.writeInt32Field(1, 4);
    settings.writeInt32Field(2, 3);
    settings.writeBytesField(3, fixed3);
    settings.writeInt32Field(4, 4);
    settings.writeBytesField(5, fixed5);
    settings.writeInt32Field(6, halfDayFormat);
    settings.writeInt32Field(7, temperatureUnit);
    ProtobufWriter wrapper;
    wrapper.writeMessageField(2, settings.data);
    ProtobufWriter outer;
    outer.writeInt32Field(1, 2);
    outer.writeInt32Field(2, magicRandom);
    outer.writeMessageField(4, wrapper.data);
    return outer.data;
}

} // namespace vorlen::g2::G2SetupMessages
