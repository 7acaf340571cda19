#pragma once

#include "vorlen/types/SdkImage.hpp"

#include <QQuickImageProvider>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace vorlen::example {

// The last photo the phone holds, as the Camera tab's photo layer shows it. Each new picture gets a new address, so
// the screen reloads it rather than showing a cached one.
class CameraPhotoStore {
public:
    // The address of `image` ("image://camera-photo/<n>"), or an empty text without one.
    QString publish(const std::optional<SdkImage>& image);
    std::shared_ptr<const image::Bitmap> latest() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const image::Bitmap> bitmap_;
    unsigned long long generation_ = 0;
};

// The store the app's snapshots write and its image provider reads.
const std::shared_ptr<CameraPhotoStore>& cameraPhotos();

// "image://camera-photo/<anything>": the store's picture, or a null image without one.
class CameraPhotoImageProvider : public QQuickImageProvider {
public:
    static constexpr const char* name = "camera-photo";

    explicit CameraPhotoImageProvider(std::shared_ptr<CameraPhotoStore> store);
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    std::shared_ptr<CameraPhotoStore> store_;
};

} // namespace vorlen::example
