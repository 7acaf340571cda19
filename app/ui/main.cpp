#include "core/SimulatedPhoneBluetooth.hpp"
#include "ui/AppFonts.hpp"
#include "ui/KitThread.hpp"
#include "ui/SessionBus.hpp"
#include "ui/SimulatedDefault.hpp"
#include "ui/ViewModelBridge.hpp"
#include "ui/camera/CameraPhotoProvider.hpp"
#include "ui/camera/player/ModuleTypes.hpp"
#include "ui/stream/PhoneReceiverImageProvider.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/Paths.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#ifdef VORLEN_APP_WITH_KIT
#include "ui/KitModelFactory.hpp"
#endif

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <malloc.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

namespace {

vorlen::example::ModelFactory modelFactory(bool bluez, const std::string& simulatedModel, bool saveSimulatedDefault)
{
#ifdef VORLEN_APP_WITH_KIT
    // The phone's WHIP receiver puts its pictures where the Stream tab shows them.
    vorlen::example::ExampleAppOptions options;
    options.simulatedModel = simulatedModel;
    options.saveSimulatedDefault = saveSimulatedDefault;
    // The simulated camera glasses publish their test picture to the receiver when a stream starts.
    auto publisher = vorlen::example::makeTestStreamPublisher();
    options.publishStream = publisher.publish;
    options.stopPublishing = publisher.stop;
    options.whipReceiver = vorlen::example::makeDefaultWhipReceiver();
    options.whipReceiver->setFrameSink(vorlen::example::phoneReceiverFrames());
#ifdef VORLEN_HAS_BLUEZ
    if (bluez)
        return vorlen::example::hostAdapterModel(options);
#endif
    (void)bluez;
    return vorlen::example::simulatedGlassesModel(options);
#else
    (void)bluez;
    (void)simulatedModel;
    (void)saveSimulatedDefault;
    // Without the kit's facade there is no view model: the screens show their empty state.
    return {};
#endif
}

struct StoreEntry {
    std::string category;
    std::string key;
    nlohmann::json value;
};

// "category.key=JSON", e.g. glasses.hotspotEnabled=true; nothing when the text has another form.
std::optional<StoreEntry> parseStoreEntry(const std::string& text)
{
    const auto dot = text.find('.');
    const auto equals = text.find('=');
    if (dot == std::string::npos || equals == std::string::npos || dot == 0 || equals < dot + 2)
        return std::nullopt;
    auto value = nlohmann::json::parse(text.substr(equals + 1), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return StoreEntry{text.substr(0, dot), text.substr(dot + 1, equals - dot - 1), std::move(value)};
}

// Screens come from loaders, so they are found in the item tree.
QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name)
        return item;
    for (auto* child : item->childItems())
        if (auto* found = findItem(child, name))
            return found;
    return nullptr;
}

// The Camera tab, shown at start, switched to video capture as a tap on its Video button does.
bool showVideoMode(QObject* root)
{
    auto* window = qobject_cast<QQuickWindow*>(root);
    auto* screen = window ? findItem(window->contentItem(), "cameraScreen") : nullptr;
    return screen && screen->setProperty("captureMode", QStringLiteral("video"));
}

// Whether Qt has somewhere to put a window: a platform chosen by the caller, or an X or Wayland display.
bool hasDisplayPlatform()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char** argv)
{
    // The media pipeline, the scene graph and the kit each start threads, and glibc would give most of them an arena of
    // their own that keeps its freed memory; a stream's memory then stays with the process after the stream ends.
    mallopt(M_ARENA_MAX, 2);
    // Chromium refuses its sandbox to root; other users keep it.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setApplicationName("VorlenExample");
    QCoreApplication::setApplicationVersion(VORLEN_APP_VERSION);
    // The app's saved settings and files live under its own name, apart from other hosts of the kit.
    vorlen::Paths::setAppName("VorlenExample");

    QCommandLineParser parser;
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    QCommandLineOption grab("grab", "Render the tab to a PNG file and quit.", "file");
    QCommandLineOption tab("tab", "The tab to show: device, camera, stream, system or console.", "name", "device");
    QCommandLineOption delay("grab-delay", "Milliseconds to wait before grabbing.", "ms", "1500");
    QCommandLineOption saveDefault("save-simulated-default",
                                   "Save the simulated glasses as the default device when none is saved.");
    QCommandLineOption simulate("simulate",
                                "Put simulated glasses of the model on the simulated Bluetooth, for the model's own "
                                "driver to find: live (the camera glasses), g1, g2, nimo, ar99, r1, or simulated "
                                "(the kit's minimal glasses, the default).",
                                "model", "simulated");
    QCommandLineOption bluetooth("bluetooth",
                                 "The phone Bluetooth: simulated (the default) or bluez, this host's adapter. "
                                 "Also read from VORLEN_BLUETOOTH.",
                                 "backend", qEnvironmentVariable("VORLEN_BLUETOOTH", "simulated"));
    QCommandLineOption cameraMode(
        "camera-mode", "The Camera tab's capture mode at start: photo (the default) or video.", "mode", "photo");

    QCommandLineOption store("store",
                             "Once the glasses are connected, set a value of the kit's store: category.key=JSON "
                             "(repeatable).",
                             "entry");

    parser.addOptions({grab, tab, delay, saveDefault, bluetooth, store, cameraMode, simulate});
    // Help and version print without a display: they are answered before any GUI object exists.
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        const bool parsed = parser.parse(arguments);
        if (parsed && (parser.isSet(help) || parser.isSet(version) || parser.isSet("help-all"))) {
            QCoreApplication console(argc, argv);
            parser.process(console); // prints and exits
        }
        // Without a grab the app is a window that stays until it is closed; the delay alone would wait for nothing.
        if (parsed && parser.isSet(delay) && !parser.isSet(grab)) {
            std::cerr << "--grab-delay needs --grab FILE\n";
            return 2;
        }
    }
    // Without a display Qt's default platform aborts the process. A grab needs no screen, so it renders offscreen;
    // a window needs one, so the app says so and stops.
    if (!hasDisplayPlatform()) {
        if (!parser.isSet(grab)) {
            std::cerr << "no display: set DISPLAY or WAYLAND_DISPLAY (for example run under xvfb-run), or pass --grab "
                         "FILE to render a tab offscreen\n";
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    vorlen::example::useNoSessionBusUnlessGiven();
    // The WebRTC preview's web engine shares its OpenGL context with Qt Quick; only these two settings must come
    // before the application. The engine itself loads with the preview's QML import, when a stream tab needs it.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (QQuickWindow::graphicsApi() != QSGRendererInterface::Software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    parser.process(app);
    const QString backend = parser.value(bluetooth);
    if (backend != "simulated" && backend != "bluez") {
        std::cerr << "unknown bluetooth backend: " << backend.toStdString() << "\n";
        return 2;
    }
    const std::string simulatedModel = parser.value(simulate).toStdString();
    if (!vorlen::example::SimulatedPhoneBluetooth::modelOf(simulatedModel)) {
        std::cerr << "unknown simulated model: " << simulatedModel << "\n";
        return 2;
    }
    if (backend == "bluez" && parser.isSet(simulate)) {
        std::cerr << "--simulate puts glasses on the simulated Bluetooth, not on this host's adapter\n";
        return 2;
    }
#ifndef VORLEN_HAS_BLUEZ
    if (backend == "bluez") {
        std::cerr << "this build has no BlueZ backend (sdbus-c++ was not found)\n";
        return 2;
    }
#endif
    std::vector<StoreEntry> storeEntries;
    for (const auto& text : parser.values(store)) {
        auto entry = parseStoreEntry(text.toStdString());
        if (!entry) {
            std::cerr << "bad store entry: " << text.toStdString() << "\n";
            return 2;
        }
        storeEntries.push_back(std::move(*entry));
    }

    static const QStringList tabs = {"device", "camera", "stream", "system", "console"};
    const QString tabName = parser.value(tab);
    if (!tabs.contains(tabName)) {
        std::cerr << "unknown tab: " << tabName.toStdString() << "\n";
        return 2;
    }
    const QString startMode = parser.value(cameraMode);
    if (startMode != "photo" && startMode != "video") {
        std::cerr << "unknown camera mode: " << startMode.toStdString() << "\n";
        return 2;
    }
    bool delayOk = false;
    const int grabDelay = parser.value(delay).toInt(&delayOk);
    if (!delayOk || grabDelay < 0) {
        std::cerr << "bad grab delay: " << parser.value(delay).toStdString() << "\n";
        return 2;
    }

    vorlen::example::loadAppFonts();
    vorlen::example::keepModuleTypes();

    // The kit's main loop runs on a thread of its own; the UI thread only posts to it.
    auto& runtime = vorlen::Runtime::shared();
    vorlen::example::KitThread kit(runtime);
    // Glasses of another model are saved by the app once they are on the simulated Bluetooth, under their own name.
    const bool saveModelDefault = parser.isSet(saveDefault) && simulatedModel != "simulated";
    if (parser.isSet(saveDefault) && !saveModelDefault)
        runtime.runSync([] { vorlen::example::saveSimulatedDefaultIfNone(vorlen::Defaults::standard()); });

    int result = 0;
    {
        vorlen::example::ViewModelBridge bridge;
        // Paced values (microphone counters and the like) reach the screens at most once per frame of the screen.
        if (const auto* screen = QGuiApplication::primaryScreen(); screen && screen->refreshRate() > 0)
            bridge.setFrameInterval(std::chrono::duration_cast<vorlen::Clock::duration>(
                std::chrono::duration<double>(1.0 / screen->refreshRate())));
        bridge.start(modelFactory(backend == "bluez", simulatedModel, saveModelDefault));

        // The entries go in a moment after the connection, once the System tab's own scan has cleared the list.
        QTimer storeWatch;
        if (!storeEntries.empty()) {
            storeWatch.setInterval(100);
            QObject::connect(&storeWatch, &QTimer::timeout, &app, [&] {
                if (!bridge.sharedArea()->value("glassesConnected").toBool())
                    return;
                storeWatch.stop();
                QTimer::singleShot(500, &app, [&runtime, entries = storeEntries] {
                    runtime.post([entries] {
                        for (const auto& entry : entries)
                            vorlen::DeviceStore::shared().apply(entry.category, entry.key, entry.value);
                    });
                });
            });
            storeWatch.start();
        }

        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.addImageProvider(
            vorlen::example::PhoneReceiverImageProvider::name,
            new vorlen::example::PhoneReceiverImageProvider(vorlen::example::phoneReceiverFrames()));
        engine.addImageProvider(vorlen::example::CameraPhotoImageProvider::name,
                                new vorlen::example::CameraPhotoImageProvider(vorlen::example::cameraPhotos()));
        engine.setInitialProperties({{"appModel", QVariant::fromValue(&bridge)}, {"initialTab", tabName}});
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vorlen/Example/Main.qml")));
        if (engine.rootObjects().isEmpty()) {
            result = 1;
        } else if (startMode == "video" && !showVideoMode(engine.rootObjects().first())) {
            std::cerr << "the camera mode applies to the camera tab only\n";
            result = 2;
        } else if (parser.isSet(grab)) {
            auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
            const QString file = parser.value(grab);
            QTimer::singleShot(grabDelay, &app, [window, file] {
                const bool saved = window && window->grabWindow().save(file, "PNG");
                if (!saved)
                    std::cerr << "could not write " << file.toStdString() << "\n";
                QCoreApplication::exit(saved ? 0 : 1);
            });
            result = app.exec();
        } else {
            result = app.exec();
        }
        // The view model and the kit go on the main loop while it still runs; the screens then go with the engine.
        bridge.stop();
    }
    return result;
}
