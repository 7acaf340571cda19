/*
 * Builds the error texts, turns a jitter allowance into a frame count and holds back odd bytes so
 * that blocks contain whole samples.
 */
#include "vorlen/audio/PcmStreamTypes.hpp"

#include <algorithm>

namespace vorlen {

PcmStreamError::PcmStreamError(Case c, std::string carried) : case_(c), carried_(std::move(carried))
{
    switch (case_) {
    case Case::invalidArgument:
    case Case::native:
        description_ = carried_;
        break;
    case Case::notOpen:
        description_ = "pcm stream " + carried_ + " is not open";
        break;
    case Case::closed:
        description_ = "PCM stream is closed";
        break;
    case Case::aborted:
        description_ = "aborted";
        break;
    }
}

// At 24000 Hz an allowance of 200 ms gives 4800 frames; an absent one counts as 500 ms, and 20 ms
// is raised to 80.
PcmJitterGate::PcmJitterGate(std::optional<std::int64_t> allowance, std::int64_t sampleRate)
{
    jitterMs = std::clamp<std::int64_t>(allowance.value_or(defaultJitterMs), minimumJitterMs, defaultJitterMs);
    startFrames = std::max<std::int64_t>(1, sampleRate * jitterMs / 1000);
}

std::vector<std::uint8_t> PcmByteCarry::align(std::span<const std::uint8_t> block)
{
    std::vector<std::uint8_t> out;
    out.reserve(block.size() + 1);
    // A byte held back is the first half of a sample, so it must precede the new block: 3 and 3
    // bytes come out as 2 and 4.
    if (pending_) {
        out.push_back(*pending_);
        pending_.reset();
    }
    out.insert(out.end(), block.begin(), block.end());
    if (out.size() % 2 != 0) {
        pending_ = out.back();
        out.pop_back();
    }
    return out;
}

} // namespace vorlen
