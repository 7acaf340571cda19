/*
 * Runs a callback on the main loop after audio route notifications and repeats it after a list of
 * delays. Notifications post refresh, which starts a new generation, and reconcile then schedules
 * itself until the delays run out or a newer generation takes over.
 */
#include "vorlen/audio/AudioRouteObservation.hpp"

#include <stdexcept>

namespace vorlen {

std::shared_ptr<AudioRouteObservation> AudioRouteObservation::create(AudioNotificationCenter& center,
                                                                     std::vector<AudioNotification::Kind> names,
                                                                     std::vector<double> settlingDelays,
                                                                     std::function<void()> onChange)
{
    std::shared_ptr<AudioRouteObservation> self(
        new AudioRouteObservation(std::move(settlingDelays), std::move(onChange)));
    // The object owns its subscriptions, so a strong capture in their handlers would keep it alive
    // forever.
    std::weak_ptr<AudioRouteObservation> weak = self;
    for (auto kind : names)
        self->subscriptions_.push_back(center.subscribe(kind, [weak](const AudioNotification&) {
            // Posted because refresh throws when called off the main thread.
            Runtime::shared().post([weak] {
                if (auto s = weak.lock())
                    s->refresh();
            });
        }));
    return self;
}

AudioRouteObservation::AudioRouteObservation(std::vector<double> settlingDelays, std::function<void()> onChange)
    : settlingDelays_(std::move(settlingDelays)), onChange_(std::move(onChange))
{
}

AudioRouteObservation::~AudioRouteObservation()
{
    pendingRecheck_.cancel();
}

void AudioRouteObservation::refresh()
{
    if (!Runtime::shared().isMain())
        throw std::logic_error("AudioRouteObservation::refresh must be called on the main thread");
    pendingRecheck_.cancel();
    ++generation_;
    reconcile(generation_, 0);
}

void AudioRouteObservation::reconcile(std::int64_t generation, std::size_t nextDelay)
{
    if (generation != generation_)
        return;
    onChange_();
    // onChange_ may itself call refresh, which has then already scheduled the newer series.
    if (generation != generation_ || nextDelay >= settlingDelays_.size())
        return;
    // Delays add up: with 0.2, 0.3 and 0.5 the callback runs at about 0, 0.2, 0.5 and 1.0 s.
    pendingRecheck_ =
        DelayedWork::after(seconds(settlingDelays_[nextDelay]), [weak = weak_from_this(), generation, nextDelay] {
            if (auto s = weak.lock())
                s->reconcile(generation, nextDelay + 1);
        });
}

} // namespace vorlen
