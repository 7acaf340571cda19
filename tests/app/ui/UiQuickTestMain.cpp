#include "ui/AppFonts.hpp"

#include <QObject>
#include <QtQuickTest>

// Loads the icon font as the app does, so icon texts measure as they will in the app.
class UiTestSetup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable() { vorlen::example::loadAppFonts(); }
};

QUICK_TEST_MAIN_WITH_SETUP(vorlen_app_ui, UiTestSetup)

#include "UiQuickTestMain.moc"
