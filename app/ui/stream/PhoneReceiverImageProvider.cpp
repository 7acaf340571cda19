/*
 * Answers QML image requests with the store's newest frame, wrapped in a QImage and scaled if
 * another size is asked for.
 */
#include "ui/stream/PhoneReceiverImageProvider.hpp"

namespace vorlen::example {

PhoneReceiverImageProvider::PhoneReceiverImageProvider(std::shared_ptr<StreamFrameStore> store)
    : QQuickImageProvider(QQuickImageProvider::Image), store_(std::move(store))
{
}

QImage PhoneReceiverImageProvider::requestImage(const QString&, QSize* size, const QSize& requestedSize)
{
    QImage image;
    if (auto frame = store_->latest()) {
        // BGRA bytes are ARGB32 words on this little-endian platform; the copy keeps the frame alive meanwhile.
        auto* keep = new std::shared_ptr<const WhipVideoFrame>(frame);
        // QImage calls the lambda when its last copy goes, which deletes the held pointer and
        // gives up this share of the frame.
        image = QImage(
            frame->bgra.data(), frame->width, frame->height, frame->stride, QImage::Format_ARGB32_Premultiplied,
            [](void* held) { delete static_cast<std::shared_ptr<const WhipVideoFrame>*>(held); }, keep);
    } else {
        image = QImage(480, 270, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
    }
    if (size)
        *size = image.size();
    // Keeps the proportions: a 1280x720 frame asked for at 400x400 comes back as 400x225.
    if (requestedSize.isValid() && requestedSize != image.size())
        return image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace vorlen::example
