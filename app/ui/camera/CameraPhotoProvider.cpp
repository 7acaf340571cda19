/*
 * Keeps the newest photo in a store and serves its pixels to Qt Quick through an image provider.
 * publish() stores the bitmap and returns its address; when Qt later asks for that address,
 * requestImage() reads the store through latest(). The store's mutex lets the two run on different
 * threads.
 */
#include "ui/camera/CameraPhotoProvider.hpp"

namespace vorlen::example {

QString CameraPhotoStore::publish(const std::optional<SdkImage>& image)
{
    std::lock_guard lock(mutex_);
    if (!image || !image->bitmap() || !image->bitmap()->valid()) {
        bitmap_.reset();
        return {};
    }
    // Bitmaps are compared by pointer, not by pixels: the first one gives address 1, the same one
    // published again still 1, another one 2.
    if (image->bitmap() != bitmap_) {
        bitmap_ = image->bitmap();
        ++generation_;
    }
    return QStringLiteral("image://%1/%2").arg(QLatin1String(CameraPhotoImageProvider::name)).arg(generation_);
}

std::shared_ptr<const image::Bitmap> CameraPhotoStore::latest() const
{
    std::lock_guard lock(mutex_);
    return bitmap_;
}

const std::shared_ptr<CameraPhotoStore>& cameraPhotos()
{
    static const auto store = std::make_shared<CameraPhotoStore>();
    return store;
}

CameraPhotoImageProvider::CameraPhotoImageProvider(std::shared_ptr<CameraPhotoStore> store)
    : QQuickImageProvider(QQuickImageProvider::Image), store_(std::move(store))
{
}

// The id is ignored, so an old address also gets the newest picture. `size` reports the picture
// before scaling.
QImage CameraPhotoImageProvider::requestImage(const QString&, QSize* size, const QSize& requestedSize)
{
    QImage picture;
    if (auto bitmap = store_->latest()) {
        QImage::Format format = QImage::Format_RGB888;
        if (bitmap->format == image::PixelFormat::grey8)
            format = QImage::Format_Grayscale8;
        else if (bitmap->format == image::PixelFormat::rgba8)
            format = QImage::Format_RGBA8888;
        // The pixels stay shared with the store; the held copy keeps them alive while Qt uses them.
        auto* keep = new std::shared_ptr<const image::Bitmap>(bitmap);
        picture = QImage(
            bitmap->pixels.data(), bitmap->width, bitmap->height, static_cast<qsizetype>(bitmap->stride()), format,
            [](void* held) { delete static_cast<std::shared_ptr<const image::Bitmap>*>(held); }, keep);
    }
    if (size)
        *size = picture.size();
    // Expanding covers the requested box: 400x300 asked at 100x100 becomes 133x100.
    if (!picture.isNull() && requestedSize.isValid() && requestedSize != picture.size())
        return picture.scaled(requestedSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return picture;
}

} // namespace vorlen::example
