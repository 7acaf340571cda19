/*
 * Gives QML one object to bind a control bar to: two inputs, player and url, and read-only values
 * that share one change signal. The class keeps the rules and, for a plain media player, the
 * adapter they drive. Both are replaced when the player changes, so what must outlast them, such
 * as the address and whether the preview is shown, lives here.
 */
#pragma once

#include "ui/camera/VideoPreviewRules.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vorlen::example {

// The video preview's rules for QML: `player` is the MediaPlayer the picture comes from, or any object that is a
// PlatformPlayer (tests hand a fake). Playback starts on appear() and stops on disappear().
class VideoPreviewController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(double position READ position NOTIFY stateChanged)
    Q_PROPERTY(double duration READ duration NOTIFY stateChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY stateChanged)
    Q_PROPERTY(bool isSeeking READ isSeeking NOTIFY stateChanged)
    Q_PROPERTY(double scrubberTo READ scrubberTo NOTIFY stateChanged)
    Q_PROPERTY(double scrubberValue READ scrubberValue NOTIFY stateChanged)
    Q_PROPERTY(bool scrubberEnabled READ scrubberEnabled NOTIFY stateChanged)
    Q_PROPERTY(QString elapsedLabel READ elapsedLabel NOTIFY stateChanged)
    Q_PROPERTY(QString totalLabel READ totalLabel NOTIFY stateChanged)
    Q_PROPERTY(QString failure READ failure NOTIFY stateChanged)

public:
    explicit VideoPreviewController(QObject* parent = nullptr);
    ~VideoPreviewController() override;

    QObject* player() const { return playerObject_; }
    void setPlayer(QObject* player);
    QString url() const { return url_; }
    void setUrl(const QString& url);

    double position() const;
    double duration() const;
    bool isPlaying() const;
    bool isSeeking() const;
    double scrubberTo() const;
    double scrubberValue() const;
    bool scrubberEnabled() const;
    QString elapsedLabel() const;
    QString totalLabel() const;
    QString failure() const;

    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();
    Q_INVOKABLE void togglePlayback();
    Q_INVOKABLE void setSeeking(bool seeking);
    Q_INVOKABLE void scrub(double seconds);

Q_SIGNALS:
    void playerChanged();
    void urlChanged();
    // Covers every read-only property, so a periodic tick has the bindings read all of them again.
    void stateChanged();

private:
    void rebuild();

    // Not owned; it turns null when the object is destroyed.
    QPointer<QObject> playerObject_;
    QString url_;
    bool shown_ = false;
    // Null when the player object is itself a PlatformPlayer.
    std::unique_ptr<PlatformPlayer> ownedPlatform_;
    // Holds a reference to the platform, so it is declared after it and destroyed first. Null
    // without a usable player.
    std::unique_ptr<VideoPreviewRules> rules_;
};

} // namespace vorlen::example
