#include <QFontDatabase>
#include <QObject>
#include <QQmlEngine>
#include <QtQuickTest>

// Loads the icon font as the app does, so icon texts measure as they will in the app.
class UiTestSetup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        QFontDatabase::addApplicationFont(
            "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
    }
};

QUICK_TEST_MAIN_WITH_SETUP(vorlen_app_ui, UiTestSetup)

#include "UiQuickTestMain.moc"
