#pragma once

#include "vorlen/platform/audio/AudioTypes.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vorlen {

// One audio-session notification. Fields a sender left out stay absent, so a
// receiver can tell "no information" from a value.
struct AudioNotification {
    enum class Kind {
        interruption,
        routeChange,
        mediaServicesReset,
        // The platform's audio server went away: what was made on the backend no longer plays or records.
        mediaServicesLost,
        silenceSecondaryAudioHint,
        applicationDidBecomeActive
    };

    Kind kind = Kind::interruption;
    std::optional<std::uint64_t> interruptionType;    // 1 began, 0 ended
    std::optional<std::uint64_t> interruptionOptions; // bit 1: should resume
    std::optional<std::uint64_t> routeChangeReason;   // 1 new device, 2 old device unavailable, 3 category change...
    std::optional<AudioRoute> previousRoute;
    std::optional<std::uint64_t> hintType; // 1 begin, 0 end

    static constexpr std::uint64_t interruptionBegan = 1;
    static constexpr std::uint64_t interruptionEnded = 0;
    static constexpr std::uint64_t shouldResume = 1;
};

// Delivers each notification to its subscribers on the thread that posts it.
class AudioNotificationCenter {
public:
    using Handler = std::function<void(const AudioNotification&)>;

    // Ends its subscription when destroyed or reset. A post already under way on
    // another thread may still reach the handler once.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&&) noexcept = default;
        Subscription& operator=(Subscription&& other) noexcept;
        ~Subscription() { reset(); }
        void reset();
        explicit operator bool() const { return static_cast<bool>(entry_); }

    private:
        friend class AudioNotificationCenter;
        struct Entry;
        std::shared_ptr<Entry> entry_;
    };

    AudioNotificationCenter();
    ~AudioNotificationCenter();
    AudioNotificationCenter(const AudioNotificationCenter&) = delete;
    AudioNotificationCenter& operator=(const AudioNotificationCenter&) = delete;

    [[nodiscard]] Subscription subscribe(AudioNotification::Kind kind, Handler handler);
    void post(const AudioNotification& notification);
    std::size_t subscriberCount(AudioNotification::Kind kind) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace vorlen
