#include "core/SimulatedPhoneBluetooth.hpp"
#include "ui/AppFonts.hpp"
#include "ui/KitThread.hpp"
#include "ui/SessionBus.hpp"
#include "ui/SimulatedDefault.hpp"
#include "ui/ViewModelBridge.hpp"
#include "ui/camera/CameraPhotoProvider.hpp"
#include "ui/camera/player/ModuleTypes.hpp"
#include "ui/stream/PhoneReceiverImageProvider.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/Paths.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#ifdef VORLEN_APP_WITH_KIT
#include "ui/KitModelFactory.hpp"
#include "ui/SystemClipboard.hpp"
#endif

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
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
    options.pasteboard = std::make_shared<vorlen::example::SystemClipboard>();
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

// Lets go of the pictures of `item` and of the items in it; true when there was one.
bool releasePictures(QQuickItem* item)
{
    bool released = false;
    if (item->inherits("QQuickImageBase") && !item->property("source").toUrl().isEmpty()) {
        item->setProperty("source", QUrl());
        released = true;
    }
    for (auto* child : item->childItems())
        released = releasePictures(child) || released;
    return released;
}

// Qt's software scene graph deletes the texture of a picture that an image let go only as it syncs its next frame,
// and none comes after the loop. Every image of the window (the phone receiver's live picture, the photo preview) lets
// go of its picture here and one frame is drawn, so that no texture (nor the pixels it holds) outlives the window.
void releasePictures(QObject* root)
{
    auto* window = qobject_cast<QQuickWindow*>(root);
    if (window && releasePictures(window->contentItem()))
        window->grabWindow();
}

// Whether Qt has somewhere to put a window: a platform chosen by the caller, or an X or Wayland display.
bool hasDisplayPlatform()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Whether Qt's Wayland platform would start: its plugin is installed and a compositor answers at WAYLAND_DISPLAY.
bool waylandDisplayOpens()
{
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
    if (platforms.entryList({"libqwayland*"}, QDir::Files).isEmpty())
        return false;
    void* client = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!client)
        return false;
    using Connect = void* (*)(const char*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(dlsym(client, "wl_display_connect"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(client, "wl_display_disconnect"));
    bool opens = false;
    if (connect && disconnect) {
        if (void* display = connect(nullptr)) {
            opens = true;
            disconnect(display);
        }
    }
    dlclose(client);
    return opens;
}

// The X display that Qt's xcb platform is about to open, when that is the platform it picks: QT_QPA_PLATFORM unset
// outside a Wayland session, or set to xcb. Empty text for the default display (DISPLAY unset).
std::optional<std::string> xcbDisplay(int argc, char** argv)
{
    QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    // Qt takes a platform named on the command line over the environment.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "-platform" || std::string_view(argv[i]) == "--platform")
            platform = QString::fromLocal8Bit(argv[i + 1]);
    // In a Wayland session Qt tries Wayland first, and falls back to xcb when that fails.
    const bool wayland = qEnvironmentVariable("XDG_SESSION_TYPE") == "wayland" &&
                         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && waylandDisplayOpens();
    if (platform.isEmpty() ? wayland : !platform.startsWith("xcb"))
        return std::nullopt;
    return qEnvironmentVariable("DISPLAY").toStdString();
}

// Whether an X client can connect to the display. Qt's xcb platform aborts the process when it cannot, so the app
// asks first, through the same library the platform uses, loaded only for the question.
bool xDisplayOpens(const std::string& name)
{
    void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb)
        return false;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    using GetSetup = const void* (*)(void*);
    using RootsLength = int (*)(const void*);
    const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    const auto getSetup = reinterpret_cast<GetSetup>(dlsym(xcb, "xcb_get_setup"));
    const auto rootsLength = reinterpret_cast<RootsLength>(dlsym(xcb, "xcb_setup_roots_length"));
    bool opens = false;
    if (connect && hasError && disconnect && getSetup && rootsLength) {
        // A failed connection is still an object to release.
        int screen = 0;
        void* connection = connect(name.empty() ? nullptr : name.c_str(), &screen);
        opens = connection && hasError(connection) == 0;
        // The server answers for a screen it lacks (":0.5") too; Qt then aborts all the same.
        if (opens)
            opens = screen >= 0 && screen < rootsLength(getSetup(connection));
        if (connection)
            disconnect(connection);
    }
    dlclose(xcb);
    return opens;
}

// What a context of the platform's OpenGL says it renders with: "none" when no context can be made, empty when that
// could not be learnt. It is asked in a child process, so that the driver never loads into the app when the screens end
// up drawing without it (Mesa's llvmpipe alone keeps some 60 MB of its LLVM resident once loaded).
std::string probeOpenGLRenderer(int argc, char** argv)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return {};
    }
    if (child == 0) {
        close(fds[0]);
        // The app says what it has to say about the display itself.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        std::string renderer = "none";
        {
            int probeArgc = argc;
            QGuiApplication probe(probeArgc, argv);
            QOffscreenSurface surface;
            surface.create();
            QOpenGLContext context;
            if (context.create() && context.makeCurrent(&surface)) {
                const auto* name = context.functions()->glGetString(GL_RENDERER);
                renderer = name ? reinterpret_cast<const char*>(name) : "";
                context.doneCurrent();
            }
        }
        const ssize_t written = write(fds[1], renderer.data(), renderer.size());
        _exit(written == static_cast<ssize_t>(renderer.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string renderer;
    // A driver that hangs leaves the choice to Qt.
    const auto deadline = vorlen::Clock::now() + std::chrono::seconds(10);
    bool complete = false;
    while (!complete) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - vorlen::Clock::now());
        pollfd readable{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) == 0) {
            kill(child, SIGKILL);
            renderer.clear();
            break;
        }
        char buffer[256];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            complete = true;
        else
            renderer.append(buffer, static_cast<size_t>(got));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return renderer;
}

// Rasterisers that draw OpenGL on the processor; Qt Quick's own software renderer does the same work for far less
// memory.
bool isSoftwareRasteriser(const std::string& renderer)
{
    for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast", "SwiftShader"})
        if (renderer.find(name) != std::string::npos)
            return true;
    return false;
}

// How the screens are drawn: true when Qt Quick's software renderer draws them. A backend the user names
// (QT_QUICK_BACKEND or QMLSCENE_DEVICE, QSG_RHI_BACKEND) is Qt's to honour; otherwise OpenGL, unless the platform has
// none or only draws it on the processor, where the software renderer does the same work for far less memory.
bool chooseSceneGraph(int argc, char** argv)
{
    // Qt reads them in this order.
    QString backend = qEnvironmentVariable("QMLSCENE_DEVICE");
    if (backend.isEmpty())
        backend = qEnvironmentVariable("QT_QUICK_BACKEND");
    bool software = backend == "software";
    if (backend.isEmpty() && !qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) {
        const std::string renderer = probeOpenGLRenderer(argc, argv);
        software = renderer == "none" || isSoftwareRasteriser(renderer);
        QQuickWindow::setGraphicsApi(software ? QSGRendererInterface::Software : QSGRendererInterface::OpenGL);
    }
    // Nothing then needs the X server's OpenGL, whose driver Qt would otherwise load with the display connection.
    if (software && !qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    return software;
}

// Drawing without OpenGL, Qt still asks for the web engine's shared OpenGL context as the application starts, the
// shadows' effects ask for one to learn its limits, and the video pictures for one to convert frames; each then says
// that none could be made, which is as meant here.
QtMessageHandler qtMessages = nullptr;
void withoutOpenGLNotices(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains("Cannot create platform OpenGL context") ||
        message.contains("failed to acquire GL context to resolve capabilities") ||
        message.contains("No RHI backend. Using CPU conversion."))
        return;
    qtMessages(type, context, message);
}

// Qt's xcb platform says this and calls exit(1) when the X server has gone. The kit's exit hook then moves after the
// static objects built since it was registered, so that they are still there while the kit ends.
std::atomic<vorlen::example::KitThread*> kitEndingAtExit{nullptr};
QtMessageHandler messagesBeforeXLoss = nullptr;
void onXConnectionLoss(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (auto* kit = kitEndingAtExit.load(); kit && message.startsWith("The X11 connection broke"))
        kit->rearmAtExit();
    messagesBeforeXLoss(type, context, message);
}

// Ctrl+C and SIGTERM end the app as closing its window does, so that what runs on the glasses is stopped first. The
// handler only writes a byte, which Qt's loop reads; it is reset as it runs, so a second signal ends the app at once.
int quitSignalPipe[2] = {-1, -1};
void onQuitSignal(int signal)
{
    const char byte = static_cast<char>(signal);
    (void)!write(quitSignalPipe[1], &byte, 1);
}

void quitOnSignals(QCoreApplication& app)
{
    if (pipe2(quitSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(quitSignalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        while (read(quitSignalPipe[0], &byte, 1) > 0) {
        }
        std::cerr << "quitting on " << (byte == SIGINT ? "SIGINT" : "SIGTERM") << "\n";
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    // The media pipeline, the scene graph and the kit each start threads, and glibc would give most of them an arena of
    // their own that keeps its freed memory; a stream's memory then stays with the process after the stream ends.
    mallopt(M_ARENA_MAX, 2);
    // glibc raises its trim and mmap thresholds after a large block is freed, up to 32 MB, so after a stream the free
    // tops of its arenas stay with the process; fixed thresholds give them back.
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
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
        "camera-mode", "The Camera tab's capture mode at start, with --tab camera: photo (the default) or video.",
        "mode", "photo");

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
    bool displayed = hasDisplayPlatform();
    if (const auto display = displayed ? xcbDisplay(argc, argv) : std::nullopt; display && !xDisplayOpens(*display)) {
        if (!parser.isSet(grab)) {
            std::cerr << "no display: the X display " << (display->empty() ? std::string("(DISPLAY unset)") : *display)
                      << " could not be opened; check DISPLAY (for example run under xvfb-run), or pass --grab FILE "
                         "to render a tab offscreen\n";
            return 1;
        }
        displayed = false;
    }
    if (!displayed) {
        if (!parser.isSet(grab)) {
            std::cerr << "no display: set DISPLAY or WAYLAND_DISPLAY (for example run under xvfb-run), or pass --grab "
                         "FILE to render a tab offscreen\n";
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    // Before the renderer is chosen: the probe's application would otherwise launch a session bus too.
    vorlen::example::useNoSessionBusUnlessGiven();
    if (displayed && chooseSceneGraph(argc, argv))
        qtMessages = qInstallMessageHandler(withoutOpenGLNotices);
    // The WebRTC preview's web engine shares its OpenGL context with Qt Quick, and also needs this setting before the
    // application when it draws without OpenGL. The engine itself loads with the preview's QML import, when a stream
    // tab needs it.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    quitOnSignals(app);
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
        // From here an exit() (Qt's xcb platform calls exit(1) when the X server goes) ends the bridge and the kit as
        // the lines after the loop do, before the static objects go. Those first built after the hook go before it
        // runs, so the hook waits for the model's factory, which builds the kit's stores.
        runtime.runSync([] {});
        kit.stopAtExit([&bridge] { bridge.stop(); });
        kitEndingAtExit.store(&kit);
        messagesBeforeXLoss = qInstallMessageHandler(onXConnectionLoss);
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
        kitEndingAtExit.store(nullptr);
        kit.endingNormally();
        bridge.stop();
        if (!engine.rootObjects().isEmpty())
            releasePictures(engine.rootObjects().first());
    }
    return result;
}
