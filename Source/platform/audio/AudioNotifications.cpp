/*
 * Passes audio notifications to handlers registered by kind. The centre and its subscriptions meet
 * in a shared State: subscribe() adds an entry there, reset() takes it out, and post() copies the
 * matching handlers under the lock and calls them after releasing it.
 */
#include "vorlen/platform/audio/AudioNotifications.hpp"

#include <algorithm>

namespace vorlen {

struct AudioNotificationCenter::State {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Subscription::Entry>> entries;
};

// The link back to the centre is weak, so a Subscription may outlive the centre and its reset()
// then merely drops the entry.
struct AudioNotificationCenter::Subscription::Entry {
    AudioNotification::Kind kind;
    std::shared_ptr<Handler> handler;
    std::weak_ptr<State> center;
};

AudioNotificationCenter::Subscription& AudioNotificationCenter::Subscription::operator=(Subscription&& other) noexcept
{
    if (this != &other) {
        // Ends the subscription held so far, whose entry would otherwise stay registered with
        // nobody able to remove it.
        reset();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void AudioNotificationCenter::Subscription::reset()
{
    if (!entry_)
        return;
    if (auto state = entry_->center.lock()) {
        std::lock_guard lock(state->mutex);
        std::erase(state->entries, entry_);
    }
    // Lets go of the entry after the lock is released, so a handler destroyed here may use the
    // centre from its captures' destructors.
    entry_.reset();
}

AudioNotificationCenter::AudioNotificationCenter() : state_(std::make_shared<State>()) {}
AudioNotificationCenter::~AudioNotificationCenter() = default;

AudioNotificationCenter::Subscription AudioNotificationCenter::subscribe(AudioNotification::Kind kind, Handler handler)
{
    auto entry = std::make_shared<Subscription::Entry>();
    entry->kind = kind;
    entry->handler = std::make_shared<Handler>(std::move(handler));
    entry->center = state_;
    {
        std::lock_guard lock(state_->mutex);
        state_->entries.push_back(entry);
    }
    Subscription s;
    s.entry_ = std::move(entry);
    return s;
}

void AudioNotificationCenter::post(const AudioNotification& notification)
{
    // Handlers run without the lock, so they may subscribe, unsubscribe or post.
    std::vector<std::shared_ptr<Handler>> handlers;
    {
        std::lock_guard lock(state_->mutex);
        // Copying the shared pointer keeps a handler alive through its call even if it is
        // unsubscribed meanwhile.
        for (auto& e : state_->entries)
            if (e->kind == notification.kind)
                handlers.push_back(e->handler);
    }
    for (auto& h : handlers)
        (*h)(notification);
}

std::size_t AudioNotificationCenter::subscriberCount(AudioNotification::Kind kind) const
{
    std::lock_guard lock(state_->mutex);
    return static_cast<std::size_t>(
        std::count_if(state_->entries.begin(), state_->entries.end(), [&](auto& e) { return e->kind == kind; }));
}

} // namespace vorlen
