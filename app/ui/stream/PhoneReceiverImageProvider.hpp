#pragma once

#include "ui/stream/StreamFrameStore.hpp"

#include <QQuickImageProvider>

#include <memory>

namespace vorlen::example {

// "image://phone-receiver/<anything>": the newest picture of the store, black 480x270 without one. The picture's
// pixels are shared with the store, not copied.
class PhoneReceiverImageProvider : public QQuickImageProvider {
public:
    static constexpr const char* name = "phone-receiver";

    explicit PhoneReceiverImageProvider(std::shared_ptr<StreamFrameStore> store);
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    std::shared_ptr<StreamFrameStore> store_;
};

} // namespace vorlen::example
