#pragma once

#include "ui/stream/HlsPreviewRetry.hpp"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace vorlen::example {

// Drives the HLS preview's media player with the preview's retry rule: the player plays `source`, and reports back
// when it plays, fails or stalls; a retry runs on this object's thread.
class HlsPreviewController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QUrl source READ source NOTIFY sourceChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool retryPending READ retryPending NOTIFY messageChanged)
    Q_PROPERTY(int loads READ loads NOTIFY sourceChanged)

public:
    explicit HlsPreviewController(QObject* parent = nullptr);

    QString url() const { return url_; }
    // A new address loads at once; the same address again (a redraw) leaves the player alone.
    void setUrl(const QString& url);
    QUrl source() const { return source_; }
    QString message() const { return QString::fromStdString(retry_.message()); }
    bool retryPending() const { return retry_.retryPending(); }
    int loads() const { return loads_; }

    Q_INVOKABLE void playing();
    Q_INVOKABLE void loadFailed();
    Q_INVOKABLE void errorOrStall();

Q_SIGNALS:
    void urlChanged();
    void sourceChanged();
    void messageChanged();

private:
    void changed(const QString& before, bool pendingBefore);

    QString url_;
    QUrl source_;
    int loads_ = 0;
    HlsPreviewRetry retry_;
};

} // namespace vorlen::example
