/*
 * Turns the control bar's actions and the player's periodic tick into the values the bar shows,
 * and tells of changes through one callback. appear() loads the item, starts it and registers the
 * tick, which from then on copies the player's state in. During a drag scrub() moves the shown
 * position alone, and the drag's end sends it to the player through seek(). The observer captures
 * this, so it is removed before a reload, on disappear() and on destruction.
 */
#include "ui/camera/VideoPreviewRules.hpp"

#include "ui/camera/CameraState.hpp"

#include <algorithm>
#include <cmath>

namespace vorlen::example {

VideoPreviewRules::VideoPreviewRules(PlatformPlayer& player, std::string url) : player_(player), url_(std::move(url))
{
}

VideoPreviewRules::~VideoPreviewRules()
{
    removeTimeObserver();
}

void VideoPreviewRules::appear()
{
    // setUrl() can come here while an observer still runs; without this two would tick.
    removeTimeObserver();
    player_.load(url_);
    player_.setMuted(true);
    position_ = 0;
    duration_ = 0;
    isPlaying_ = true;
    failure_.clear();
    player_.play();
    timeObserver_ = player_.addPeriodicObserver(tickSeconds, [this] { tick(); });
    notify();
}

void VideoPreviewRules::setUrl(std::string url)
{
    if (url == url_)
        return;
    url_ = std::move(url);
    appear();
}

void VideoPreviewRules::disappear()
{
    player_.pause();
    removeTimeObserver();
}

void VideoPreviewRules::togglePlayback()
{
    if (player_.playing()) {
        player_.pause();
        isPlaying_ = false;
        notify();
        return;
    }
    // Play at the end starts over: in a 10 s item, from 9.8 s on. An unknown length of 0 skips
    // this.
    if (duration_ > 0 && position_ >= duration_ - restartWithinSeconds)
        seek(0);
    player_.play();
    isPlaying_ = true;
    notify();
}

void VideoPreviewRules::setSeeking(bool seeking)
{
    isSeeking_ = seeking;
    if (!seeking)
        seek(position_);
    notify();
}

void VideoPreviewRules::scrub(double seconds)
{
    position_ = sanitizedPlaybackSeconds(seconds);
    notify();
}

void VideoPreviewRules::seek(double seconds)
{
    // A NaN would pass through the clamp below, so anything not finite becomes 0 first.
    double target = std::isfinite(seconds) ? seconds : 0;
    if (duration_ > 0)
        target = std::clamp(target, 0.0, duration_);
    position_ = std::max(0.0, target);
    player_.seek(position_);
    notify();
}

void VideoPreviewRules::tick()
{
    if (!isSeeking_)
        position_ = sanitizedPlaybackSeconds(player_.currentSeconds());
    const double length = player_.itemDurationSeconds();
    // A length not known yet leaves the last one standing.
    if (std::isfinite(length) && length > 0)
        duration_ = length;
    isPlaying_ = player_.playing();
    failure_ = player_.failure();
    notify();
}

double VideoPreviewRules::scrubberUpperBound() const
{
    return std::max(duration_, 1.0);
}

double VideoPreviewRules::scrubberValue() const
{
    return std::min(position_, scrubberUpperBound());
}

std::string VideoPreviewRules::elapsedLabel() const
{
    return formatPlaybackSeconds(position_);
}

std::string VideoPreviewRules::totalLabel() const
{
    return duration_ > 0 ? formatPlaybackSeconds(duration_) : "--:--";
}

void VideoPreviewRules::removeTimeObserver()
{
    if (!timeObserver_)
        return;
    player_.removeObserver(*timeObserver_);
    timeObserver_.reset();
}

void VideoPreviewRules::notify()
{
    if (changed)
        changed();
}

} // namespace vorlen::example
