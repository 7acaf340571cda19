/*
 * Keeps what the preview asks of its player in plain fields and shows them as properties, so a QML
 * test can read the calls back and set what the player reports. No time passes by itself: now_
 * moves only on a load, a seek or a write by the test, and observers run only when the test calls
 * tick(). A load or a property write that changes a value emits changed(), while muting, playing,
 * pausing and seeking store their values without a signal.
 */
#pragma once

#include "ui/camera/VideoPreviewRules.hpp"

#include <QObject>
#include <QString>

#include <map>

// A media player for the preview's Quick tests: the test sets what the player reports and fires its ticks.
class FakePlatformPlayer : public QObject, public vorlen::example::PlatformPlayer {
    Q_OBJECT
    Q_PROPERTY(QString loadedUrl MEMBER loadedUrl_ NOTIFY changed)
    Q_PROPERTY(int loads MEMBER loads_ NOTIFY changed)
    Q_PROPERTY(bool muted MEMBER muted_ NOTIFY changed)
    Q_PROPERTY(bool reportsPlaying MEMBER playing_ NOTIFY changed)
    Q_PROPERTY(double now MEMBER now_ NOTIFY changed)
    Q_PROPERTY(double length MEMBER length_ NOTIFY changed)
    Q_PROPERTY(int seeks MEMBER seeks_ NOTIFY changed)
    Q_PROPERTY(double lastSeek MEMBER lastSeek_ NOTIFY changed)
    Q_PROPERTY(int observerCount READ observerCount NOTIFY changed)
    Q_PROPERTY(QString failureText MEMBER failure_ NOTIFY changed)

public:
    using QObject::QObject;

    void load(const std::string& url) override
    {
        loadedUrl_ = QString::fromStdString(url);
        ++loads_;
        // A new item starts at 0, but the length, the mute and the playing state stay as the test
        // left them.
        now_ = 0;
        Q_EMIT changed();
    }
    void setMuted(bool muted) override { muted_ = muted; }
    void play() override { playing_ = true; }
    void pause() override { playing_ = false; }
    void seek(double seconds) override
    {
        ++seeks_;
        lastSeek_ = seconds;
        now_ = seconds;
    }
    bool playing() const override { return playing_; }
    double currentSeconds() const override { return now_; }
    double itemDurationSeconds() const override { return length_; }
    // The interval is dropped, since ticks come only from tick().
    ObserverToken addPeriodicObserver(double, std::function<void()> tick) override
    {
        // Counting up before use makes the first token 1 and never reuses one, so an old token
        // cannot erase a later observer.
        observers_.emplace(++next_, std::move(tick));
        return next_;
    }
    void removeObserver(ObserverToken token) override { observers_.erase(token); }
    std::string failure() const override { return failure_.toStdString(); }
    int observerCount() const { return static_cast<int>(observers_.size()); }

    Q_INVOKABLE void tick()
    {
        // Walks a copy, so an observer may add or remove observers while it runs; one removed
        // during the round is still called in it.
        for (auto& [token, observer] : std::map(observers_))
            observer();
    }

Q_SIGNALS:
    void changed();

private:
    QString loadedUrl_;
    int loads_ = 0;
    bool muted_ = false;
    bool playing_ = false;
    double now_ = 0;
    double length_ = 0;
    int seeks_ = 0;
    // Negative until the first seek, which tells "no seek yet" from a seek to 0.
    double lastSeek_ = -1;
    QString failure_;
    std::map<ObserverToken, std::function<void()>> observers_;
    ObserverToken next_ = 0;
};
