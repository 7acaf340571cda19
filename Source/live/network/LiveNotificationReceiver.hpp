#pragma once

#include "vorlen/live/link/VorlenLiveNotificationIngress.hpp"

#include <cstdint>
#include <span>

namespace vorlen::live {

// Where notified bytes of a session go, with their session token at hand.
class LiveNotificationReceiver {
public:
    virtual void receiveBleNotification(std::span<const std::uint8_t> data,
                                        const VorlenLiveNotificationIngress::Token& token) = 0;

protected:
    ~LiveNotificationReceiver() = default;
};

// Asked before each queued write leaves.
class LiveWriteAdmission {
public:
    // False when a write must be dropped because the command it belongs to lost its admission.
    virtual bool admitQueuedWrite() = 0;

protected:
    ~LiveWriteAdmission() = default;
};

} // namespace vorlen::live
