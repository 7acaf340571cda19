#include "ui/SystemClipboard.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QString>

namespace vorlen::example {

ClipboardOutcomes* clipboardOutcomes()
{
    static auto* outcomes = new ClipboardOutcomes; // lives as long as the process, as the application's clipboard
    return outcomes;
}

void SystemClipboard::setString(const std::string& text)
{
    auto* application = QCoreApplication::instance();
    if (!application)
        return;
    QMetaObject::invokeMethod(
        application,
        [copied = QString::fromStdString(text)] {
            auto* clipboard = QGuiApplication::clipboard();
            if (clipboard)
                clipboard->setText(copied);
            // A desktop may refuse the text (a Wayland compositor without focus, say): read it back.
            Q_EMIT clipboardOutcomes()->copyDone(clipboard && clipboard->text() == copied);
        },
        Qt::QueuedConnection);
}

} // namespace vorlen::example
