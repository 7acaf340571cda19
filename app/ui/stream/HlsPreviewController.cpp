/*
 * Ties the retry rule to Qt: the hooks built in the constructor turn a load into a new source and
 * a delay into a single-shot timer. The calls QML makes and the timer's own work take a snapshot
 * of message and pending flag first, run the rule, then let changed() compare.
 */
#include "ui/stream/HlsPreviewController.hpp"

#include <QDateTime>
#include <QTimer>

namespace vorlen::example {

HlsPreviewController::HlsPreviewController(QObject* parent)
    : QObject(parent),
      retry_({[this](const std::string& source) {
                  source_ = QUrl(QString::fromStdString(source));
                  ++loads_;
                  Q_EMIT sourceChanged();
              },
              [this](std::chrono::milliseconds delay, std::function<void()> work) {
                  // The timer dies with this object, so a retry never outlives the surface.
                  QTimer::singleShot(delay, this, [this, work = std::move(work)] {
                      // Taken when the timer fires, not when the retry was scheduled: the message
                      // may have changed during the delay.
                      const auto before = message();
                      const bool pendingBefore = retryPending();
                      work();
                      changed(before, pendingBefore);
                  });
              },
              [] { return QDateTime::currentMSecsSinceEpoch(); }})
{
}

void HlsPreviewController::changed(const QString& before, bool pendingBefore)
{
    if (message() != before || retryPending() != pendingBefore)
        Q_EMIT messageChanged();
}

void HlsPreviewController::setUrl(const QString& url)
{
    // The count lets the very first call through even when its address equals the initial empty
    // one.
    if (url == url_ && loads_ > 0)
        return;
    url_ = url;
    Q_EMIT urlChanged();
    if (url.isEmpty())
        return;
    const auto before = message();
    const bool pendingBefore = retryPending();
    // show() runs the load hook before it returns, so sourceChanged goes out ahead of
    // messageChanged.
    retry_.show(url.toStdString());
    changed(before, pendingBefore);
}

void HlsPreviewController::playing()
{
    const auto before = message();
    const bool pendingBefore = retryPending();
    retry_.playing();
    changed(before, pendingBefore);
}

void HlsPreviewController::loadFailed()
{
    const auto before = message();
    const bool pendingBefore = retryPending();
    retry_.loadFailed();
    changed(before, pendingBefore);
}

void HlsPreviewController::errorOrStall()
{
    const auto before = message();
    const bool pendingBefore = retryPending();
    retry_.errorOrStall();
    changed(before, pendingBefore);
}

} // namespace vorlen::example
