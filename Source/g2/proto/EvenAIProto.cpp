#include "vorlen/g2/proto/EvenAIProto.hpp"

#include "vorlen/g2/proto/Protobuf.hpp"

namespace vorlen::g2::EvenAIProto {

Bytes setHeyEven(std::int32_t magicRandom, bool enabled)
{
    ProtobufWriter block;
    if (enabled)
        block.writeInt32Field(1, 1);
    block.writeInt32Field(2, 32);
    return commandMessage(10, magicRandom, 13, block.data);
}

Bytes aiAsk(std::int32_t magicRandom, const std::string& text, bool streamEnable)
{
    ProtobufWriter block;
    block.writeBoolField(2, streamEnable);
    block.writeStringField(4, text); // the text's UTF-8 bytes
    return commandMessage(3, magicRandom, 5, block.data);
}

Bytes aiCtrl(std::int32_t magicRandom, std::int32_t status)
{
    ProtobufWriter block;
    block.writeInt32Field(1, status);
    return commandMessage(1, magicRandom, 3, block.data);
}

Bytes triggerSkill(std::int32_t magicRandom, std::int32_t skillId, std::int32_t skillParam, const std::string& text,
                   bool streamEnable, bool fTextEnd)
{
    ProtobufWriter block;
    block.writeBoolField(1, streamEnable);
    block.writeInt32Field(2, skillId);
    block.writeInt32Field(3, skillParam);
    block.writeStringField(4, text); // the text's UTF-8 bytes
    block.writeBoolField(6, fTextEnd);
    return commandMessage(6, magicRandom, 8, block.data);
}

} // namespace vorlen::g2::EvenAIProto
