#include "OpenGLDriverKept.hpp"
#include "camera/FakePlatformPlayer.hpp"
#include "ui/AppFonts.hpp"
#include "ui/SessionBus.hpp"
#include "ui/camera/CameraPhotoProvider.hpp"
#include "ui/camera/player/ModuleTypes.hpp"
#include "ui/stream/PhoneReceiverImageProvider.hpp"

#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqml.h>
#include <QtQuickTest>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

// Loads the icon font as the app does, so icon texts measure as they will in the app.
class UiTestSetup : public QObject {
    Q_OBJECT
public:
    // Built before the application, as the web engine needs; without a session bus given it uses none, as the app
    // starts (under a display, libdbus would otherwise launch a bus and leave that attempt's memory behind).
    UiTestSetup()
    {
        vorlen::example::useNoSessionBusUnlessGiven();
        QtWebEngineQuick::initialize();
    }

public Q_SLOTS:
    void applicationAvailable()
    {
        vorlen::example::loadAppFonts();
        vorlen::example::keepModuleTypes();
        qmlRegisterType<FakePlatformPlayer>("Vorlen.Testing", 1, 0, "FakePlatformPlayer");
    }
    void cleanupTestCase() { vorlen::example::keepOpenGLDriversLoaded(); }
    // The phone-receiver surface reads the app's frame store, as in the app.
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImageProvider(
            vorlen::example::PhoneReceiverImageProvider::name,
            new vorlen::example::PhoneReceiverImageProvider(vorlen::example::phoneReceiverFrames()));
        engine->addImageProvider(vorlen::example::CameraPhotoImageProvider::name,
                                 new vorlen::example::CameraPhotoImageProvider(vorlen::example::cameraPhotos()));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(vorlen_app_ui, UiTestSetup)

#include "UiQuickTestMain.moc"
