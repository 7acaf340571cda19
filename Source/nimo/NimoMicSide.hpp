#pragma once

#include "vorlen/platform/Clock.hpp"

#include <chrono>

namespace vorlen::nimo {

// Which arm's microphone stream to use when both send: the right arm wins while it flows; the left is used before
// the first right packet and again once the right has been silent for 2 s or more, and then until the right
// returns. Kept for the driver's life, not per connection.
class NimoMicSide {
public:
    static constexpr auto FALLBACK = std::chrono::seconds(2);

    // Whether a packet from that arm, arriving at `now`, is to be decoded.
    bool accept(bool rightArm, Clock::time_point now)
    {
        if (rightArm) {
            lastRightPacketTime_ = now;
            preferRightMic_ = true;
            return true;
        }
        if (preferRightMic_ && hasRight() && now - lastRightPacketTime_ < FALLBACK)
            return false;
        preferRightMic_ = false;
        return true;
    }

    bool preferRightMic() const { return preferRightMic_; }

private:
    // The last right time starts in the distant past.
    bool hasRight() const { return lastRightPacketTime_ != Clock::time_point::min(); }

    Clock::time_point lastRightPacketTime_ = Clock::time_point::min();
    bool preferRightMic_ = true;
};

} // namespace vorlen::nimo
