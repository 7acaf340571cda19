#include "core/ExampleStorage.hpp"
#include "platform/Defaults.hpp"
#include "platform/Runtime.hpp"
#include "ui/ViewModelBridge.hpp"

#include <QCommandLineParser>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <iostream>
#include <thread>

namespace {

// Saves the simulated glasses as the app's default device, unless some glasses are saved already.
void saveSimulatedDefault()
{
    using namespace vorlen;
    auto& defaults = Defaults::standard();
    if (example::loadPersistedDefaultDevice(defaults))
        return;
    const std::string name{deviceType(DeviceModel::simulated)};
    example::savePersistedDefaultDevice(defaults, Device(DeviceModel::simulated, name, std::nullopt, std::nullopt,
                                                         std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                         std::nullopt));
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName("VorlenExample");

    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption grab("grab", "Render the tab to a PNG file and quit.", "file");
    QCommandLineOption tab("tab", "The tab to show: device, camera, stream, system or console.", "name", "device");
    QCommandLineOption delay("grab-delay", "Milliseconds to wait before grabbing.", "ms", "1500");
    QCommandLineOption saveDefault("save-simulated-default",
                                   "Save the simulated glasses as the default device when none is saved.");
    parser.addOptions({grab, tab, delay, saveDefault});
    parser.process(app);

    static const QStringList tabs = {"device", "camera", "stream", "system", "console"};
    const QString tabName = parser.value(tab);
    if (!tabs.contains(tabName)) {
        std::cerr << "unknown tab: " << tabName.toStdString() << "\n";
        return 2;
    }

    QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");

    // The kit's main loop runs on a thread of its own; the UI thread only posts to it.
    auto& runtime = vorlen::Runtime::shared();
    std::thread kit([&runtime] { runtime.run(); });
    if (parser.isSet(saveDefault))
        runtime.runSync([] { saveSimulatedDefault(); });

    int result = 0;
    {
        vorlen::example::ViewModelBridge bridge;
        bridge.start();

        QQmlApplicationEngine engine;
        engine.rootContext()->setContextProperty("appModel", &bridge);
        engine.rootContext()->setContextProperty("initialTab", tabName);
        engine.load(QUrl("qrc:/app/ui/Main.qml"));
        if (engine.rootObjects().isEmpty()) {
            result = 1;
        } else if (parser.isSet(grab)) {
            auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
            const QString file = parser.value(grab);
            QTimer::singleShot(parser.value(delay).toInt(), &app, [window, file] {
                const bool saved = window && window->grabWindow().save(file, "PNG");
                if (!saved)
                    std::cerr << "could not write " << file.toStdString() << "\n";
                QCoreApplication::exit(saved ? 0 : 1);
            });
            result = app.exec();
        } else {
            result = app.exec();
        }
    }

    runtime.stop();
    kit.join();
    return result;
}
