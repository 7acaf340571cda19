#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorlen::g2::EvenAIProto {

using Bytes = std::vector<std::uint8_t>;

Bytes setHeyEven(std::int32_t magicRandom, bool enabled);
Bytes aiAsk(std::int32_t magicRandom, const std::string& text, bool streamEnable);
Bytes aiCtrl(std::int32_t magicRandom, std::int32_t status);
Bytes triggerSkill(std::int32_t magicRandom, std::int32_t skillId, std::int32_t skillParam, const std::string& text,
                   bool streamEnable, bool fTextEnd);

} // namespace vorlen::g2::EvenAIProto
