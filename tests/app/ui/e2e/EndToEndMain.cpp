#include "core/MicPlayback.hpp"
#include "support/HttpFixture.hpp"
#include "ui/AppFonts.hpp"
#include "ui/KitModelFactory.hpp"
#include "ui/KitThread.hpp"
#include "ui/SimulatedDefault.hpp"
#include "ui/ViewModelBridge.hpp"
#include "ui/camera/CameraPhotoProvider.hpp"
#include "ui/camera/player/ModuleTypes.hpp"
#include "vorlen/internal/CloudSettings.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/Paths.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Stands in for the browser: remembers what the app asked to open.
class RecordingUrlOpener : public vorlen::example::UrlOpener {
public:
    bool open(const std::string& url) override
    {
        std::lock_guard lock(mutex_);
        opened_.push_back(url);
        return true;
    }
    void openAppSettings() override {}
    QStringList opened() const
    {
        std::lock_guard lock(mutex_);
        QStringList out;
        for (const auto& url : opened_)
            out.append(QString::fromStdString(url));
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

// What the QML side may do to the world around the app: write the kit's store as the glasses would, and read what
// the app opened and where the loopback gallery listens.
class EndToEndWorld : public QObject {
    Q_OBJECT
    Q_PROPERTY(int galleryPort READ galleryPort CONSTANT)
public:
    EndToEndWorld(std::shared_ptr<RecordingUrlOpener> opener, int galleryPort)
        : opener_(std::move(opener)), galleryPort_(galleryPort)
    {
    }
    int galleryPort() const { return galleryPort_; }
    Q_INVOKABLE QStringList openedUrls() const { return opener_->opened(); }
    // `json` is the value in JSON form, e.g. "true" or "\"GL-1\"".
    Q_INVOKABLE void storeApply(const QString& category, const QString& key, const QString& json)
    {
        auto value = nlohmann::json::parse(json.toStdString());
        vorlen::Runtime::shared().runSync([category = category.toStdString(), key = key.toStdString(), value] {
            vorlen::DeviceStore::shared().apply(category, key, value);
        });
    }

private:
    std::shared_ptr<RecordingUrlOpener> opener_;
    int galleryPort_;
};

// What the glasses would report once they joined a network, written into the kit's store on its main loop.
class GlassesNetwork : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void joinWifi()
    {
        vorlen::Runtime::shared().runSync([] {
            auto& store = vorlen::DeviceStore::shared();
            store.apply("glasses", "wifiConnected", true);
            store.apply("glasses", "wifiSsid", "Home");
            store.apply("glasses", "wifiLocalIp", "127.0.0.1");
        });
    }
};

// The app as it starts on a machine without glasses: an empty settings folder in which the simulated glasses are
// saved as the default device, the kit's main loop on its own thread, the real kit, view model and bridge. The QML
// side drives the screens as a person would.
class EndToEndSetup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        vorlen::example::loadAppFonts();
        vorlen::example::keepModuleTypes();
    }

    // The kit starts here rather than in applicationAvailable(): Qt's test runner still sets environment variables
    // after that, and the kit's thread reads the environment.
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        if (!bridge_)
            startKit();
        engine->addImageProvider(vorlen::example::CameraPhotoImageProvider::name,
                                 new vorlen::example::CameraPhotoImageProvider(vorlen::example::cameraPhotos()));
        engine->rootContext()->setContextProperty("appModel", bridge_.get());
        engine->rootContext()->setContextProperty("glassesNetwork", &network_);
        engine->rootContext()->setContextProperty("world", world_.get());
    }

    void cleanupTestCase()
    {
        bridge_->stop();
        bridge_.reset();
        kit_.reset();
        gallery_.stop();
    }

private:
    void startKit()
    {
        vorlen::CloudSettings::override(vorlen::CloudSettings{}); // no update check leaves the machine
        vorlen::Paths::setRoot(root_.path().toStdString());
        vorlen::Defaults::resetStandard();
        auto& runtime = vorlen::Runtime::shared();
        kit_ = std::make_unique<vorlen::example::KitThread>(runtime);
        runtime.runSync([] { vorlen::example::saveSimulatedDefaultIfNone(vorlen::Defaults::standard()); });

        vorlen::example::ExampleAppOptions options;
        options.analytics = false; // nothing leaves the machine
        options.systemAudio = false;
        options.environment = [](const std::string&) { return std::optional<std::string>(); };
        // The phone's WHIP receiver and proxy on any free ports of this machine only.
        options.directStreamPortPairs = {{0, 0}};
        options.localAddress = [] { return std::optional<std::string>("127.0.0.1"); };
        // The glasses' gallery, answering its status page on loopback.
        gallery_.on("GET", "/api/status", vorlen::test::ScriptedResponse::json(200, "{}"));
        gallery_.start();
        options.galleryPort = gallery_.port();
        auto opener = std::make_shared<RecordingUrlOpener>();
        options.urlOpener = opener;
        world_ = std::make_unique<EndToEndWorld>(opener, gallery_.port());
        bridge_ = std::make_unique<vorlen::example::ViewModelBridge>();
        bridge_->start(vorlen::example::simulatedGlassesModel(options));
    }

    GlassesNetwork network_;
    QTemporaryDir root_;
    std::unique_ptr<vorlen::example::KitThread> kit_;
    std::unique_ptr<vorlen::example::ViewModelBridge> bridge_;
    vorlen::test::HttpFixture gallery_;
    std::unique_ptr<EndToEndWorld> world_;
};

QUICK_TEST_MAIN_WITH_SETUP(vorlen_app_end_to_end, EndToEndSetup)

#include "EndToEndMain.moc"
