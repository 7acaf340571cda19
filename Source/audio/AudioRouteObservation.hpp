#pragma once

#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/audio/AudioNotifications.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vorlen {

// Turns a burst of route notifications into a short series of re-checks: the
// client's onChange runs at once and again after each settling delay; a newer
// notification abandons the running series. Lives on the main loop.
class AudioRouteObservation : public std::enable_shared_from_this<AudioRouteObservation> {
public:
    static std::vector<double> defaultSettlingDelays() { return {0.2, 0.3, 0.5}; }

    static std::shared_ptr<AudioRouteObservation> create(AudioNotificationCenter& center,
                                                         std::vector<AudioNotification::Kind> names,
                                                         std::vector<double> settlingDelays,
                                                         std::function<void()> onChange);
    ~AudioRouteObservation();

    // Main thread only: a call from any other thread throws std::logic_error.
    void refresh();

private:
    AudioRouteObservation(std::vector<double> settlingDelays, std::function<void()> onChange);
    void reconcile(std::int64_t generation, std::size_t nextDelay);

    std::vector<AudioNotificationCenter::Subscription> subscriptions_;
    DelayedWork pendingRecheck_;
    std::int64_t generation_ = 0;
    std::vector<double> settlingDelays_;
    std::function<void()> onChange_;
};

} // namespace vorlen
