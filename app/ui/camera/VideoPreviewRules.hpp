#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vorlen::example {

// What the preview needs of the platform's media player; the app puts its player behind it, tests a fake.
class PlatformPlayer {
public:
    using ObserverToken = std::uint64_t;

    virtual ~PlatformPlayer() = default;
    // Replaces the current item; the player pauses at its end and keeps it.
    virtual void load(const std::string& url) = 0;
    virtual void setMuted(bool muted) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // An exact seek.
    virtual void seek(double seconds) = 0;
    // Whether the player is playing now (not merely asked to, nor waiting to).
    virtual bool playing() const = 0;
    virtual double currentSeconds() const = 0;
    // The current item's length; anything not finite and above 0 while unknown or without an item.
    virtual double itemDurationSeconds() const = 0;
    virtual ObserverToken addPeriodicObserver(double intervalSeconds, std::function<void()> tick) = 0;
    virtual void removeObserver(ObserverToken token) = 0;
    // Why the player cannot play the current item, in its own words; empty while it can.
    virtual std::string failure() const { return {}; }
};

// The video preview's playback rules: what the control bar shows and what its controls do to the player.
class VideoPreviewRules {
public:
    static constexpr double tickSeconds = 0.25;
    static constexpr double restartWithinSeconds = 0.2;

    VideoPreviewRules(PlatformPlayer& player, std::string url);
    ~VideoPreviewRules();
    VideoPreviewRules(const VideoPreviewRules&) = delete;
    VideoPreviewRules& operator=(const VideoPreviewRules&) = delete;

    // Loads the address and plays it muted from the start.
    void appear();
    void setUrl(std::string url);
    // Pauses and stops observing; the item stays.
    void disappear();
    void togglePlayback();
    // The scrubber: a drag moves the shown position only; its end seeks there once.
    void setSeeking(bool seeking);
    void scrub(double seconds);
    void seek(double seconds);
    // One periodic tick of the player.
    void tick();

    double position() const { return position_; }
    double duration() const { return duration_; }
    bool isPlaying() const { return isPlaying_; }
    bool isSeeking() const { return isSeeking_; }
    double scrubberUpperBound() const;
    double scrubberValue() const;
    bool scrubberEnabled() const { return duration_ > 0; }
    std::string elapsedLabel() const;
    std::string totalLabel() const;
    // The player's reason when it cannot play the address; empty while it plays or loads.
    const std::string& failure() const { return failure_; }

    // Called after every change of what the bar shows.
    std::function<void()> changed;

private:
    void removeTimeObserver();
    void notify();

    PlatformPlayer& player_;
    std::string url_;
    double position_ = 0;
    double duration_ = 0;
    bool isPlaying_ = true;
    bool isSeeking_ = false;
    std::string failure_;
    std::optional<PlatformPlayer::ObserverToken> timeObserver_;
};

} // namespace vorlen::example
