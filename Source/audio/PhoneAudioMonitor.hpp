#pragma once

#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/audio/AudioBackend.hpp"

#include <memory>
#include <mutex>
#include <vector>

namespace vorlen {

class PhoneAudioMonitorListener {
public:
    virtual ~PhoneAudioMonitorListener() = default;
    virtual void onPhoneAudioStateChanged(bool isPlaying) = 0;
};

// Whether the phone plays audio (another app, or the host's own playback) and
// when that changes: one listener, told on the main loop, never inside the call
// that found the change. Polls once a second while monitoring. Its fields are
// guarded by one lock, so each compare-and-set is whole.
class PhoneAudioMonitor : public std::enable_shared_from_this<PhoneAudioMonitor> {
public:
    static std::shared_ptr<PhoneAudioMonitor> getInstance();
    ~PhoneAudioMonitor();

    bool isPlaying() const;
    bool isOwnAppAudioPlaying() const;
    void setOwnAppAudioPlaying(bool playing);
    void startMonitoring(std::weak_ptr<PhoneAudioMonitorListener> listener);
    void stopMonitoring();
    // Stops and forgets the shared instance; the next getInstance() makes a new one.
    void destroy();

    bool monitoring() const;

private:
    PhoneAudioMonitor();
    void notifyIfStateChanged(bool state);
    void handleSilenceSecondaryAudioHint(const AudioNotification& n);
    void handleAudioInterruption(const AudioNotification& n);
    void startPolling();
    void stopPolling();

    static constexpr double pollingIntervalSeconds = 1.0;

    mutable std::mutex mutex_;
    std::weak_ptr<PhoneAudioMonitorListener> listener_;
    bool isMonitoring_ = false;
    bool lastKnownState_ = false;
    bool ownAppAudioPlaying_ = false;
    std::shared_ptr<RepeatingTimer> pollingTimer_;
    std::vector<AudioNotificationCenter::Subscription> subscriptions_;
};

} // namespace vorlen
