/*
 * Tells one listener when audio starts or stops, combining the session's report of other audio
 * with a flag for this app's own. Session notifications, a repeating poll and
 * setOwnAppAudioPlaying all end in notifyIfStateChanged, which drops repeats and posts the
 * listener call to the runtime. mutex_ guards the fields and is released before a method that
 * takes it again is called; a separate mutex guards the single instance. Subscriptions, timer
 * ticks and posted tasks hold weak references, so they do not keep the monitor alive.
 */
#include "vorlen/audio/PhoneAudioMonitor.hpp"

#include "vorlen/utils/Bridge.hpp"

namespace vorlen {
namespace {

std::mutex instanceMutex;
std::shared_ptr<PhoneAudioMonitor>& instance()
{
    static std::shared_ptr<PhoneAudioMonitor> monitor;
    return monitor;
}

bool otherAudioPlaying()
{
    auto backend = AudioBackend::sharedPtr();
    // Without a backend, no other audio is assumed.
    return backend && backend->session().isOtherAudioPlaying();
}

} // namespace

std::shared_ptr<PhoneAudioMonitor> PhoneAudioMonitor::getInstance()
{
    std::lock_guard lock(instanceMutex);
    auto& slot = instance();
    if (!slot)
        slot = std::shared_ptr<PhoneAudioMonitor>(new PhoneAudioMonitor());
    return slot;
}

PhoneAudioMonitor::PhoneAudioMonitor()
{
    Bridge::log("PhoneAudioMonitor: Initialized");
}

PhoneAudioMonitor::~PhoneAudioMonitor() = default;

bool PhoneAudioMonitor::isPlaying() const
{
    // The session is asked before the lock is taken, so mutex_ is not held during a call into the
    // audio backend.
    if (otherAudioPlaying())
        return true;
    std::lock_guard lock(mutex_);
    return ownAppAudioPlaying_;
}

bool PhoneAudioMonitor::isOwnAppAudioPlaying() const
{
    std::lock_guard lock(mutex_);
    return ownAppAudioPlaying_;
}

bool PhoneAudioMonitor::monitoring() const
{
    std::lock_guard lock(mutex_);
    return isMonitoring_;
}

void PhoneAudioMonitor::notifyIfStateChanged(bool state)
{
    {
        std::lock_guard lock(mutex_);
        // Starting from false, the reports true, true, false post two calls, one for each change.
        if (state == lastKnownState_)
            return;
        lastKnownState_ = state;
    }
    Bridge::log(std::string("PhoneAudioMonitor: Audio state changed -> ") + (state ? "PLAYING" : "STOPPED"));
    // The listener is read when the task runs, not now.
    Runtime::shared().post([weak = weak_from_this(), state] {
        auto self = weak.lock();
        if (!self)
            return;
        std::shared_ptr<PhoneAudioMonitorListener> listener;
        {
            std::lock_guard lock(self->mutex_);
            // Empty after stopMonitoring or once the listener's owner has dropped it; the task
            // then calls nothing.
            listener = self->listener_.lock();
        }
        if (listener)
            listener->onPhoneAudioStateChanged(state);
    });
}

void PhoneAudioMonitor::setOwnAppAudioPlaying(bool playing)
{
    {
        std::lock_guard lock(mutex_);
        if (playing == ownAppAudioPlaying_)
            return;
        ownAppAudioPlaying_ = playing;
    }
    Bridge::log(std::string("PhoneAudioMonitor: Own app audio -> ") + (playing ? "PLAYING" : "STOPPED"));
    // Reports the combined state, so stopping our own audio while another app plays changes
    // nothing for the listener.
    notifyIfStateChanged(isPlaying());
}

void PhoneAudioMonitor::startMonitoring(std::weak_ptr<PhoneAudioMonitorListener> listener)
{
    if (monitoring()) {
        Bridge::log("PhoneAudioMonitor: Already monitoring");
        return;
    }
    bool initial = isPlaying();
    {
        std::lock_guard lock(mutex_);
        listener_ = std::move(listener);
        // Serves as the baseline, so the listener is not called for the state it starts with, only
        // for a later change.
        lastKnownState_ = initial;
        isMonitoring_ = true;
    }
    Bridge::log(std::string("PhoneAudioMonitor: Starting audio playback monitoring (initial state: ") +
                (initial ? "playing" : "not playing") + ")");
    auto& center = AudioBackend::shared().notifications();
    std::weak_ptr<PhoneAudioMonitor> weak = weak_from_this();
    std::vector<AudioNotificationCenter::Subscription> subs;
    subs.push_back(
        center.subscribe(AudioNotification::Kind::silenceSecondaryAudioHint, [weak](const AudioNotification& n) {
            if (auto s = weak.lock())
                s->handleSilenceSecondaryAudioHint(n);
        }));
    subs.push_back(center.subscribe(AudioNotification::Kind::interruption, [weak](const AudioNotification& n) {
        if (auto s = weak.lock())
            s->handleAudioInterruption(n);
    }));
    {
        std::lock_guard lock(mutex_);
        subscriptions_ = std::move(subs);
    }
    startPolling();
}

void PhoneAudioMonitor::stopMonitoring()
{
    if (!monitoring()) {
        Bridge::log("PhoneAudioMonitor: Not currently monitoring");
        return;
    }
    Bridge::log("PhoneAudioMonitor: Stopping audio playback monitoring");
    // Takes over the subscriptions so that they end outside mutex_, which their handlers take as
    // well.
    std::vector<AudioNotificationCenter::Subscription> ended;
    {
        std::lock_guard lock(mutex_);
        ended = std::move(subscriptions_);
        subscriptions_.clear();
    }
    ended.clear(); // the hint first, then the interruption
    stopPolling();
    std::lock_guard lock(mutex_);
    listener_.reset();
    isMonitoring_ = false;
}

void PhoneAudioMonitor::destroy()
{
    stopMonitoring();
    // Outlives the lock below, so the monitor, if this was its last reference, is destroyed after
    // instanceMutex is free.
    std::shared_ptr<PhoneAudioMonitor> old;
    {
        std::lock_guard lock(instanceMutex);
        // An instance that has already been replaced must not clear its successor.
        if (instance().get() == this)
            old = std::move(instance());
    }
}

// Catches changes that arrive without a hint or an interruption, by reading isPlaying at a fixed
// interval.
void PhoneAudioMonitor::startPolling()
{
    auto timer = std::make_shared<RepeatingTimer>(Runtime::shared());
    {
        std::lock_guard lock(mutex_);
        pollingTimer_ = timer;
    }
    // The timer lives on the main loop; starting it there keeps it on one thread.
    Runtime::shared().dispatch([timer, weak = weak_from_this()] {
        timer->start(seconds(pollingIntervalSeconds), [weak] {
            auto self = weak.lock();
            if (!self || !self->monitoring())
                return;
            self->notifyIfStateChanged(self->isPlaying());
        });
    });
}

void PhoneAudioMonitor::stopPolling()
{
    std::shared_ptr<RepeatingTimer> timer;
    {
        std::lock_guard lock(mutex_);
        timer = std::move(pollingTimer_);
    }
    // The lambda keeps the timer alive until stop has run on the main loop.
    if (timer)
        Runtime::shared().dispatch([timer] { timer->stop(); });
}

void PhoneAudioMonitor::handleSilenceSecondaryAudioHint(const AudioNotification& n)
{
    if (!n.hintType)
        return;
    // Types 1 and 0 are taken as the state itself, without asking isPlaying; another value leads
    // to a fresh reading. The next poll can still change the result.
    if (*n.hintType == 1) {
        Bridge::log("PhoneAudioMonitor: Received silenceSecondaryAudioHint - begin");
        notifyIfStateChanged(true);
    } else if (*n.hintType == 0) {
        Bridge::log("PhoneAudioMonitor: Received silenceSecondaryAudioHint - end");
        notifyIfStateChanged(false);
    } else {
        notifyIfStateChanged(isPlaying());
    }
}

void PhoneAudioMonitor::handleAudioInterruption(const AudioNotification& n)
{
    if (!n.interruptionType)
        return;
    if (*n.interruptionType == AudioNotification::interruptionBegan) {
        Bridge::log("PhoneAudioMonitor: Audio interruption began");
        notifyIfStateChanged(isPlaying());
    } else if (*n.interruptionType == AudioNotification::interruptionEnded) {
        Bridge::log("PhoneAudioMonitor: Audio interruption ended");
        Runtime::shared().post([weak = weak_from_this()] {
            // The state is read 0.3 s after the interruption ends, not at once; a monitor
            // destroyed in between is skipped.
            postDelayed(seconds(0.3), [weak] {
                if (auto self = weak.lock())
                    self->notifyIfStateChanged(self->isPlaying());
            });
        });
    }
}

} // namespace vorlen
