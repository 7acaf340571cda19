#pragma once

#include "ui/camera/VideoPreviewRules.hpp"

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <optional>
#include <string>

class QMediaPlayer;
class QTimer;

namespace vorlen::example {

// Qt Multimedia's player behind the preview's rules. Observers are timers on the UI thread; at the end of an item
// the player stays paused on its last position, as the rules expect.
class MediaPlayerPlatform : public PlatformPlayer {
public:
    explicit MediaPlayerPlatform(QMediaPlayer* player);
    ~MediaPlayerPlatform() override;

    void load(const std::string& url) override;
    void setMuted(bool muted) override;
    void play() override;
    void pause() override;
    void seek(double seconds) override;
    bool playing() const override;
    double currentSeconds() const override;
    double itemDurationSeconds() const override;
    ObserverToken addPeriodicObserver(double intervalSeconds, std::function<void()> tick) override;
    void removeObserver(ObserverToken token) override;
    std::string failure() const override { return failure_; }

private:
    void reload();

    QPointer<QMediaPlayer> player_;
    std::string url_;
    std::map<ObserverToken, std::unique_ptr<QTimer>> observers_;
    ObserverToken next_ = 0;
    bool wantsPlay_ = false;
    // Where the item ended, while the player rests there.
    std::optional<double> endedAt_;
    QMetaObject::Connection ended_;
    QMetaObject::Connection failed_;
    std::string failure_;
};

} // namespace vorlen::example
