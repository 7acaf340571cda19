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
    // Qt stops at the end, where its picture stays; the preview reads that as paused at the end. It does not seek
    // there: over HTTP a seek asks the server for a byte range, which many media servers refuse, failing the item.
    ended_ = QObject::connect(player_, &QMediaPlayer::mediaStatusChanged, player_, [this](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::EndOfMedia && player_->duration() > 0) {
            wantsPlay_ = false;
            endedAt_ = static_cast<double>(player_->duration()) / 1000.0;
        } else if (s == QMediaPlayer::LoadedMedia && wantsPlay_) {
            player_->play();
        }
    });
    failed_ = QObject::connect(
        player_, &QMediaPlayer::errorOccurred, player_, [this](QMediaPlayer::Error error, const QString& text) {
            if (error == QMediaPlayer::NoError)
                return;
            failure_ = text.isEmpty() ? "error " + std::to_string(static_cast<int>(error)) : text.toStdString();
        });
}

MediaPlayerPlatform::~MediaPlayerPlatform()
{
    QObject::disconnect(ended_);
    QObject::disconnect(failed_);
}

void MediaPlayerPlatform::load(const std::string& url)
{
    url_ = url;
    failure_.clear();
    endedAt_.reset();
    if (player_)
        player_->setSource(QUrl(QString::fromStdString(url)));
}

void MediaPlayerPlatform::reload()
{
    failure_.clear();
    endedAt_.reset();
    if (!player_)
        return;
    player_->setSource(QUrl());
    player_->setSource(QUrl(QString::fromStdString(url_)));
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
    // A failed item is loaded again rather than asked to play on.
    if (!failure_.empty())
        reload();
    endedAt_.reset();
    // A play asked while the item loads can be lost; it is asked once the item has loaded instead.
    if (player_ && player_->mediaStatus() != QMediaPlayer::LoadingMedia)
        player_->play();
}

void MediaPlayerPlatform::pause()
{
    wantsPlay_ = false;
    // An item that ended already rests at its end.
    if (player_ && !endedAt_)
        player_->pause();
}

void MediaPlayerPlatform::seek(double seconds)
{
    // Back to the start of an item that ended or failed: loading it again needs no byte range of the server.
    if ((endedAt_ || !failure_.empty()) && seconds <= 0) {
        reload();
        return;
    }
    endedAt_.reset();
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
    if (endedAt_)
        return *endedAt_;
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
