#include "ui/SystemClipboard.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QString>

namespace vorlen::example {

void SystemClipboard::setString(const std::string& text)
{
    auto* application = QCoreApplication::instance();
    if (!application)
        return;
    QMetaObject::invokeMethod(
        application,
        [copied = QString::fromStdString(text)] {
            if (auto* clipboard = QGuiApplication::clipboard())
                clipboard->setText(copied);
        },
        Qt::QueuedConnection);
}

} // namespace vorlen::example
