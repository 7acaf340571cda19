/*
 * Builds one fixed command: a magic value of 7 gives the bytes 08 01 10 07 1A 02 08 04.
 */
#include "vorlen/g2/proto/OnboardingProto.hpp"

#include "vorlen/g2/proto/Protobuf.hpp"

namespace vorlen::g2::OnboardingProto {

std::vector<std::uint8_t> skipOnboarding(std::int32_t magicRandom)
{
    ProtobufWriter block;
    block.writeInt32Field(1, 4);
    return commandMessage(1, magicRandom, 3, block.data);
}

} // namespace vorlen::g2::OnboardingProto
