#include "ui/camera/player/MediaPlayerPlatform.hpp"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

#include <cmath>

namespace vorlen::example {

MediaPlayerPlatform::MediaPlayerPlatform(QMediaPlayer* player) : player_(player)
{
    if (!player_)
        return;
    // Qt stops at the end and may rewind; the preview keeps the last picture and a paused position instead.
    ended_ = QObject::connect(player_, &QMediaPlayer::mediaStatusChanged, player_, [this](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::EndOfMedia && player_->duration() > 0) {
            wantsPlay_ = false;
            player_->pause();
            player_->setPosition(player_->duration());
        } else if (s == QMediaPlayer::LoadedMedia && wantsPlay_) {
            player_->play();
        }
    });
}

MediaPlayerPlatform::~MediaPlayerPlatform()
{
    QObject::disconnect(ended_);
}

void MediaPlayerPlatform::load(const std::string& url)
{
    if (player_)
        player_->setSource(QUrl(QString::fromStdString(url)));
}

void MediaPlayerPlatform::setMuted(bool muted)
{
    // Without an audio output the player plays no sound at all.
    if (player_ && player_->audioOutput())
        player_->audioOutput()->setMuted(muted);
}

void MediaPlayerPlatform::play()
{
    wantsPlay_ = true;
    // A play asked while the item loads can be lost; it is asked once the item has loaded instead.
    if (player_ && player_->mediaStatus() != QMediaPlayer::LoadingMedia)
        player_->play();
}

void MediaPlayerPlatform::pause()
{
    wantsPlay_ = false;
    if (player_)
        player_->pause();
}

void MediaPlayerPlatform::seek(double seconds)
{
    if (player_ && std::isfinite(seconds))
        player_->setPosition(static_cast<qint64>(std::llround(std::max(0.0, seconds) * 1000)));
}

bool MediaPlayerPlatform::playing() const
{
    if (!player_ || player_->playbackState() != QMediaPlayer::PlayingState)
        return false;
    const auto status = player_->mediaStatus();
    return status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::BufferingMedia ||
           status == QMediaPlayer::LoadedMedia;
}

double MediaPlayerPlatform::currentSeconds() const
{
    return player_ ? static_cast<double>(player_->position()) / 1000.0 : 0;
}

double MediaPlayerPlatform::itemDurationSeconds() const
{
    // Qt reports 0 while the length is unknown.
    return player_ ? static_cast<double>(player_->duration()) / 1000.0 : 0;
}

PlatformPlayer::ObserverToken MediaPlayerPlatform::addPeriodicObserver(double intervalSeconds,
                                                                       std::function<void()> tick)
{
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(static_cast<int>(std::lround(intervalSeconds * 1000)));
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(tick));
    timer->start();
    observers_.emplace(++next_, std::move(timer));
    return next_;
}

void MediaPlayerPlatform::removeObserver(ObserverToken token)
{
    observers_.erase(token);
}

} // namespace vorlen::example
