#include "PaintedVideoOutput.hpp"

#include <QMetaObject>
#include <QPainter>

namespace vorlen::example {

PaintedVideoOutput::PaintedVideoOutput(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    // Frames may come from the player's own threads. The UI thread turns only the newest into a picture, so frames
    // never queue up behind a busy screen.
    connect(
        &sink_, &QVideoSink::videoFrameChanged, this,
        [this](const QVideoFrame& frame) {
            std::lock_guard lock(frameMutex_);
            newest_ = frame;
            if (!showPosted_) {
                showPosted_ = true;
                QMetaObject::invokeMethod(this, &PaintedVideoOutput::showNewest, Qt::QueuedConnection);
            }
        },
        Qt::DirectConnection);
}

void PaintedVideoOutput::setFillMode(Qt::AspectRatioMode mode)
{
    if (mode == fillMode_)
        return;
    fillMode_ = mode;
    Q_EMIT fillModeChanged();
    update();
}

void PaintedVideoOutput::showNewest()
{
    QVideoFrame frame;
    {
        std::lock_guard lock(frameMutex_);
        frame = std::move(newest_);
        newest_ = QVideoFrame();
        showPosted_ = false;
    }
    picture_ = frame.isValid() ? frame.toImage() : QImage();
    update();
}

void PaintedVideoOutput::paint(QPainter* painter)
{
    if (picture_.isNull() || width() <= 0 || height() <= 0)
        return;
    const QSizeF area = size();
    QSizeF scaled = picture_.size();
    scaled.scale(area, fillMode_);
    const QRectF target((area.width() - scaled.width()) / 2, (area.height() - scaled.height()) / 2, scaled.width(),
                        scaled.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // A cropped picture overflows the item and is clipped to it.
    painter->setClipRect(QRectF(QPointF(0, 0), area));
    painter->drawImage(target, picture_);
}

} // namespace vorlen::example
