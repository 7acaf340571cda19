#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

#include <mutex>

namespace vorlen::example {

// A media player's picture where Qt Quick draws without a graphics API: VideoOutput draws its frames with shaders,
// which the software renderer cannot run, so this item paints each frame itself. A MediaPlayer takes it as its
// videoOutput. The newest frame is all it keeps, and none once the player has stopped.
class PaintedVideoOutput : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Qt::AspectRatioMode fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)

public:
    explicit PaintedVideoOutput(QQuickItem* parent = nullptr);

    Q_INVOKABLE QVideoSink* videoSink() { return &sink_; }
    Qt::AspectRatioMode fillMode() const { return fillMode_; }
    void setFillMode(Qt::AspectRatioMode mode);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void fillModeChanged();

private:
    void showNewest();

    std::mutex frameMutex_;
    QVideoFrame newest_;      // guarded by frameMutex_
    bool showPosted_ = false; // guarded by frameMutex_
    QImage picture_;
    Qt::AspectRatioMode fillMode_ = Qt::KeepAspectRatio;
    // Last, so that it goes first: no frame arrives once the rest is gone.
    QVideoSink sink_;
};

} // namespace vorlen::example
