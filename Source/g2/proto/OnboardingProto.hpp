#pragma once

#include <cstdint>
#include <vector>

namespace vorlen::g2::OnboardingProto {

// Skips the glasses' first-use guide.
std::vector<std::uint8_t> skipOnboarding(std::int32_t magicRandom);

} // namespace vorlen::g2::OnboardingProto
