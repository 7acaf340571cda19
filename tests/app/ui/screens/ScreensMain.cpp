// The app's real screens (Main.qml) over its bridge, view model and the kit on the simulated world, driven as a
// person drives them: taps on the items a user taps, found by object name, and waits on what the screen then
// shows. Every wait has a limit; nothing sleeps for a fixed time.
#include "core/BluetoothViewModel.hpp"
#include "core/DirectStream.hpp"
#include "core/ExampleApp.hpp"
#include "core/SimulatedPhoneBluetooth.hpp"
#include "ui/AppFonts.hpp"
#include "ui/KitModelFactory.hpp"
#include "ui/KitThread.hpp"
#include "ui/SessionBus.hpp"
#include "ui/SystemClipboard.hpp"
#include "ui/ViewModelBridge.hpp"
#include "ui/camera/CameraPhotoProvider.hpp"
#include "ui/camera/player/ModuleTypes.hpp"
#include "vorlen/internal/CloudSettings.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/Paths.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/audio/sim/SimAudioBackend.hpp"
#include "vorlen/platform/audio/sim/SimAudioEngines.hpp"
#include "vorlen/sim/peers/PeerBase.hpp"
#include "vorlen/sim/peers/SimulatedGlasses.hpp"
#include "vorlen/sim/peers/live/LiveCameraGlasses.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include "app/ui/OpenGLDriverKept.hpp"
#include "support/HttpFixture.hpp"

#include <QClipboard>
#include <QColor>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace vorlen::example {
namespace {

constexpr int waitLimitMs = 30000;

KitThread* kitThread = nullptr;

// `heldToo`: also an item kept out of sight.
QQuickItem* findItem(QQuickItem* item, const QString& name, bool heldToo = false)
{
    if (item->objectName() == name && (heldToo || item->isVisible()))
        return item;
    for (auto* child : item->childItems())
        if (auto* found = findItem(child, name, heldToo))
            return found;
    return nullptr;
}

// The app's model factory: on the simulated Bluetooth, or on this host's adapter as --bluetooth bluez starts it.
ModelFactory appModel(const ExampleAppOptions& options, bool hostAdapter)
{
#ifdef VORLEN_HAS_BLUEZ
    if (hostAdapter)
        return hostAdapterModel(options);
#endif
    (void)hostAdapter;
    return simulatedGlassesModel(options);
}

// One start of the app on a settings folder that outlives it, so that a second start reads what the first saved.
class AppRun {
public:
    // `hostAdapter`: this host's Bluetooth, as --bluetooth bluez starts the app.
    // `audio`: the computer's audio; none: no audio server.
    // `held`: the kit is built only once it is ready, so that the screens show what they show before the app's first
    // state for as long as a test looks.
    AppRun(const std::string& model, bool saveDefault, bool hostAdapter = false,
           std::shared_ptr<AudioBackend> audio = nullptr, std::shared_future<void> held = {})
    {
        ExampleAppOptions options;
        options.analytics = false; // nothing leaves the machine
        options.systemAudio = false;
        options.audio = std::move(audio);
        options.environment = [](const std::string&) { return std::optional<std::string>(); };
        options.directStreamPortPairs = {{0, 0}};
        // The simulated camera glasses publish their test picture when a stream starts, as in the app.
        const auto publisher = makeTestStreamPublisher();
        options.publishStream = publisher.publish;
        options.stopPublishing = publisher.stop;
        options.localAddress = [] { return std::optional<std::string>("127.0.0.1"); };
        options.pasteboard = std::make_shared<SystemClipboard>();
        options.simulatedModel = model;
        options.saveSimulatedDefault = saveDefault;
        // The screens show their empty defaults until the app's first state reaches them.
        QObject::connect(&bridge_, &ViewModelBridge::snapshotApplied, &bridge_, [this] { stateShown_ = true; });
        bridge_.start([this, factory = appModel(options, hostAdapter), held] {
            if (held.valid())
                held.wait();
            auto owner = factory();
            app_ = std::static_pointer_cast<ExampleApp>(owner.keepAlive);
            return owner;
        });
        engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine_.addImageProvider(CameraPhotoImageProvider::name, new CameraPhotoImageProvider(cameraPhotos()));
        engine_.setInitialProperties({{"appModel", QVariant::fromValue(&bridge_)}, {"initialTab", "device"}});
        engine_.load(QUrl(QStringLiteral("qrc:/qt/qml/Vorlen/Example/Main.qml")));
        window_ = engine_.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine_.rootObjects()[0]);
        if (window_) {
            window_->show();
            (void)QTest::qWaitForWindowExposed(window_);
        }
    }
    ~AppRun()
    {
        bridge_.stop();
        // What a new process starts without: the kit's state of this run.
        Runtime::shared().runSync([] {
            DeviceManager::resetShared();
            DeviceStore::resetShared();
        });
        Defaults::resetStandard();
    }

    QQuickWindow* window() const { return window_; }
    ViewModelBridge& bridge() { return bridge_; }
    bool stateShown() const { return stateShown_; }

    // Runs `work` on the kit's loop with the app (null once it is gone).
    void onApp(const std::function<void(ExampleApp*)>& work)
    {
        Runtime::shared().runSync([&] { work(app_.lock().get()); });
    }
    // Runs `change` on the kit's loop with the simulated glasses around (null for the kit's own, which have none).
    void onGlasses(const std::function<void(peers::SimulatedGlasses*)>& change)
    {
        onApp([&](ExampleApp* app) { change(app ? app->phoneBluetooth().glasses() : nullptr); });
    }

private:
    std::weak_ptr<ExampleApp> app_; // read and written on the kit's loop
    ViewModelBridge bridge_;
    QQmlApplicationEngine engine_;
    QQuickWindow* window_ = nullptr;
    bool stateShown_ = false;
};

// The lines the Console listed while the watch ran, oldest first, as "TAG text", gathered at each state the screens
// are given: the Console itself keeps only its newest 30, which a connection's own lines soon push out.
class ConsoleWatch {
public:
    explicit ConsoleWatch(ViewModelBridge& bridge) : console_(bridge.consoleArea())
    {
        take();
        connection_ = QObject::connect(&bridge, &ViewModelBridge::snapshotApplied, [this] { take(); });
    }
    ~ConsoleWatch() { QObject::disconnect(connection_); }
    ConsoleWatch(const ConsoleWatch&) = delete;
    ConsoleWatch& operator=(const ConsoleWatch&) = delete;

    const QStringList& lines() const { return lines_; }
    bool listed(const QString& id) const { return seen_.count(id) > 0; }
    bool saw(const QString& tag, const QString& start) const
    {
        return std::any_of(lines_.begin(), lines_.end(),
                           [&](const QString& line) { return line.startsWith(tag + " " + start); });
    }

private:
    void take()
    {
        const auto rows = console_->value("eventsByTag").toMap().value("ALL").toList(); // newest first
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            const auto event = row->toMap();
            if (seen_.insert(event.value("id").toString()).second)
                lines_ << event.value("tag").toString() + " " + event.value("text").toString();
        }
    }

    QQmlPropertyMap* console_;
    QMetaObject::Connection connection_;
    std::set<QString> seen_;
    QStringList lines_;
};

class Screens : public ::testing::Test {
protected:
    Screens()
    {
        CloudSettings::override(CloudSettings{}); // no update check leaves the machine
        Paths::setRoot(root_.path().toStdString());
        Defaults::resetStandard();
        useStandInOpener();
    }
    ~Screens() override { qputenv("PATH", pathBefore_); }

    // A tap on Open never starts the desktop's browser: a stand-in opener comes first on PATH. It keeps what it was
    // given ("argument count|first argument") and exits with the status setOpenerStatus() gave, 0 before.
    void useStandInOpener()
    {
        const auto file = [&](const char* name) { return opener_.filePath(name).toUtf8(); };
        QFile script(opener_.filePath("xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + file("heard.part") + "' && mv '" +
                     file("heard.part") + "' '" + file("heard") + "'\nexit \"$(cat '" + file("status") +
                     "' 2>/dev/null || echo 0)\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(opener_.path()) + ":" + pathBefore_);
    }
    QString openerHeard()
    {
        QFile heard(opener_.filePath("heard"));
        return heard.open(QIODevice::ReadOnly) ? QString::fromUtf8(heard.readAll()) : QString();
    }
    void setOpenerStatus(int status)
    {
        QFile file(opener_.filePath("status"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(status));
    }

    void start(const std::string& model, bool saveDefault = false, bool hostAdapter = false)
    {
        run_.reset();
        run_ = std::make_unique<AppRun>(model, saveDefault, hostAdapter, computerAudio_);
        ASSERT_NE(run_->window(), nullptr) << "the screens did not load";
        // A user sees the app once it shows its state; before that a card reads as a fresh app's, whatever the glasses.
        ASSERT_TRUE(waitFor([&] { return run_->stateShown(); })) << "the app's state never reached the screens";
    }

    QQuickItem* item(const QString& name) { return findItem(run_->window()->contentItem(), name); }
    QQuickItem* itemIn(QQuickItem* parent, const QString& name) { return parent ? findItem(parent, name) : nullptr; }

    bool waitFor(const std::function<bool()>& done, int limitMs = waitLimitMs)
    {
        return QTest::qWaitFor(done, limitMs);
    }
    bool waitForItem(const QString& name)
    {
        return waitFor([&] { return item(name) != nullptr; });
    }

    QString textOf(QQuickItem* found) { return found ? found->property("text").toString() : QString(); }
    // The value of a row of the Device tab's live status card.
    QString statusValue(const QString& row) { return textOf(itemIn(item("kv_" + row), "kvValue")); }
    // The Device tab's notice of the settings file read at start; empty when none shows.
    QString storeNotice()
    {
        auto* slot = item("storeNoticeSlot");
        return slot && slot->isVisible() ? textOf(itemIn(item("storeNotice"), "offlineNoticeText")) : QString();
    }
    bool consoleStoreLine(const std::string& line)
    {
        const auto rows = run_->bridge().consoleArea()->value("eventsByTag").toMap().value("STORE").toList();
        return std::any_of(rows.begin(), rows.end(), [&](const QVariant& row) {
            return row.toMap().value("text").toString().toStdString() == line;
        });
    }
    // Writes the settings file by hand, as a user would, before the app starts.
    std::filesystem::path writeDefaults(const nlohmann::json& held)
    {
        const auto folder = Paths::config();
        std::filesystem::create_directories(folder);
        const auto file = folder / "defaults.json";
        std::ofstream(file) << held.dump();
        return file;
    }
    // Every key the file held by hand, still there with its value.
    void expectFileKeeps(const std::filesystem::path& file, const nlohmann::json& held)
    {
        std::ifstream in(file);
        const auto now = nlohmann::json::parse(in, nullptr, false);
        ASSERT_TRUE(now.is_object());
        for (const auto& [key, value] : held.items())
            EXPECT_TRUE(now.contains(key) && now.at(key) == value)
                << key << " now " << now.value(key, nlohmann::json());
    }

    // Scrolls the item's screen so that the item shows, then taps its centre. A button that has just taken another's
    // place is tapped once it answers for itself, as a user looks before tapping it; `atOnce` taps it all the same.
    void tap(QQuickItem* target, bool atOnce = false)
    {
        ASSERT_NE(target, nullptr);
        // Positioners place their items when the window polishes them: before that an item that just showed, or one
        // below it, is still where the last layout put it, and a tap there meets something else.
        const QPointer<QQuickItem> alive(target);
        if (!atOnce && target->property("takesTaps").isValid())
            ASSERT_TRUE(waitFor([&] { return alive.isNull() || target->property("takesTaps").toBool(); }, 3000))
                << "the button never answers taps";
        ASSERT_FALSE(alive.isNull()) << "the item was made again before the tap";
        (void)QQuickTest::qWaitForPolish(run_->window());
        ASSERT_FALSE(alive.isNull()) << "the item was made again before the tap";
        for (auto* up = target->parentItem(); up; up = up->parentItem()) {
            if (!up->inherits("QQuickFlickable"))
                continue;
            auto* content = up->property("contentItem").value<QQuickItem*>();
            const qreal y = target->mapToItem(content, QPointF(0, 0)).y();
            const qreal most = std::max<qreal>(0, up->property("contentHeight").toReal() - up->height());
            up->setProperty("contentY", std::clamp<qreal>(y - up->height() / 3, 0, most));
            break;
        }
        (void)QQuickTest::qWaitForPolish(run_->window()); // the scrolled items lay out before the tap is placed
        ASSERT_FALSE(alive.isNull()) << "the item was made again while its screen scrolled";
        const auto centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(run_->window(), Qt::LeftButton, Qt::NoModifier, centre);
    }
    void tap(const QString& name)
    {
        ASSERT_TRUE(waitForItem(name)) << name.toStdString() << " is not shown";
        tap(item(name));
    }
    void showTab(const QString& tab) { tap("tab_" + tab); }

    bool connected() { return run_->bridge().sharedArea()->value("glassesConnected").toBool(); }

    // Changes the simulated camera glasses' answers, on the kit's loop.
    void onCameraGlasses(const std::function<void(peers::LiveChannelPeer&)>& change)
    {
        run_->onGlasses([&](peers::SimulatedGlasses* glasses) {
            auto* live = dynamic_cast<peers::LiveCameraGlasses*>(glasses);
            ASSERT_NE(live, nullptr) << "no simulated camera glasses";
            change(live->peer());
        });
    }

    // The picker's chip of a model. The chips are made again on each change, so each look finds them afresh.
    QQuickItem* scanChip(const QString& chipLabel)
    {
        for (int i = 0; auto* found = item("scanChip" + QString::number(i)); ++i)
            if (textOf(itemIn(found, "chipLabel")) == chipLabel)
                return found;
        return nullptr;
    }
    bool scanChipActive(const QString& chipLabel)
    {
        return scanChip(chipLabel) && scanChip(chipLabel)->property("active").toBool();
    }

    void chooseScanModel(const QString& chipLabel)
    {
        ASSERT_TRUE(waitForItem("scanModelPicker"));
        ASSERT_TRUE(waitFor([&] { return scanChip(chipLabel) != nullptr; }))
            << "the picker has no chip " << chipLabel.toStdString();
        if (!scanChipActive(chipLabel))
            tap(scanChip(chipLabel));
        ASSERT_TRUE(waitFor([&] { return scanChipActive(chipLabel); })) << "chip not chosen";
    }

    // Scan for the model (its chip first when it is not the one chosen), tap the row it lists, Pair.
    void pairByHand(const QString& chipLabel, const QString& rowName)
    {
        ASSERT_NO_FATAL_FAILURE(chooseScanModel(chipLabel));
        ASSERT_NO_FATAL_FAILURE(scanTapAndPair("actionScan", rowName, "actionPair"));
    }

    // Beside connected glasses the ring has a scan and a pair of its own.
    void pairRingBeside(const QString& rowName)
    {
        ASSERT_NO_FATAL_FAILURE(scanTapAndPair("actionScanRing", rowName, "actionPairRing"));
    }

    void scanTapAndPair(const QString& scanName, const QString& rowName, const QString& pairName)
    {
        tap(scanName);
        ASSERT_TRUE(waitFor([&] {
            auto* row = item("discoveredRow");
            return row && row->property("name").toString() == rowName;
        })) << "the scan listed no "
            << rowName.toStdString();
        auto* pair = item(pairName);
        ASSERT_NE(pair, nullptr);
        EXPECT_FALSE(pair->isEnabled()) << "Pair before a choice";
        tap("discoveredRow");
        EXPECT_TRUE(waitFor([&] { return statusValue("LAST ACTION") == "Selected: " + rowName; }))
            << "last action: " << statusValue("LAST ACTION").toStdString();
        EXPECT_TRUE(
            waitFor([&] { return item("discoveredRow") && item("discoveredRow")->property("selected").toBool(); }));
        ASSERT_TRUE(waitFor([&] { return pair->isEnabled(); })) << "Pair stays disabled";
        tap(pair);
    }

    bool ringConnected()
    {
        return waitFor([] {
            bool ring = false;
            Runtime::shared().runSync(
                [&] { ring = DeviceStore::shared().get("glasses", "controllerConnected") == nlohmann::json(true); });
            return ring;
        });
    }

    // The kit's simulated glasses report no battery level; every other model does.
    void expectConnectedWithBattery(bool battery = true)
    {
        ASSERT_TRUE(waitFor([&] { return connected(); }))
            << "not connected; Bluetooth: " << statusValue("BLUETOOTH").toStdString();
        EXPECT_TRUE(!battery || waitFor([&] {
            bool number = false;
            textOf(item("batteryNumber")).toInt(&number);
            return number;
        })) << "battery: "
            << textOf(item("batteryNumber")).toStdString();
        EXPECT_EQ(textOf(itemIn(item("connectedTargetRow"), "rowDetail")), "Active BLE connection");
    }

    QTemporaryDir root_;
    QTemporaryDir opener_;
    const QByteArray pathBefore_ = qgetenv("PATH");
    // The computer's audio for the next start; none: no audio server, as on the test machines.
    std::shared_ptr<AudioBackend> computerAudio_;
    std::unique_ptr<AppRun> run_;
};

struct ModelCase {
    const char* simulate; // --simulate
    const char* chip;     // the picker's chip
    const char* row;      // the name the scan lists
};

class PairedByHand : public Screens, public ::testing::WithParamInterface<ModelCase> {};

// Scan, tap the row, Pair: connected with the battery shown; then the next start connects to the saved default.
TEST_P(PairedByHand, ScanTapPairConnectsAndARestartReconnects)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.simulate));
    ASSERT_NO_FATAL_FAILURE(pairByHand(c.chip, c.row));
    ASSERT_NO_FATAL_FAILURE(expectConnectedWithBattery());

    ASSERT_NO_FATAL_FAILURE(start(c.simulate));
    ASSERT_NO_FATAL_FAILURE(expectConnectedWithBattery());
}

const ModelCase models[] = {
    {"live", "Vorlen Live", "Vorlen_Live_A1B2"}, {"g1", "Even G1", "Even G1_45"},
    {"g2", "Even G2", "S110LABC123456"},         {"nimo", "Nimo", "NIMO_A1B2"},
    {"ar99", "AR99", "SN: 123456789012"},
};
INSTANTIATE_TEST_SUITE_P(Models, PairedByHand, ::testing::ValuesIn(models),
                         [](const auto& info) { return std::string(info.param.simulate); });

// Saved glasses connected: the hero card, the connected glasses' row and the Console's typed status all give them the
// name the scan lists them by, whatever they call themselves once connected; the status says no microphone runs.
class ConnectedName : public Screens, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ConnectedName, TheCardsAndTheTypedStatusNameTheGlassesAsTheScanListsThem)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.simulate, true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
    const QString name = c.row;
    const auto hero = [&] { return textOf(item("heroDeviceLabel")); };
    EXPECT_TRUE(waitFor([&] { return hero() == name; })) << hero().toStdString();
    const auto row = [&] { return textOf(itemIn(item("connectedTargetRow"), "rowName")); };
    EXPECT_TRUE(waitFor([&] { return row() == name; })) << row().toStdString();
    showTab("console");
    tap("jsonHeader");
    const auto status = [&] { return textOf(item("jsonPanelText")); };
    const QString wanted = "glasses=GlassesRuntimeState(connected: " + name +
                           ", ready: true)\nsdk=PhoneSdkRuntimeState(searching: false, currentMic: none)";
    EXPECT_TRUE(waitFor([&] { return status() == wanted; })) << status().toStdString();
}

// Every model the scan lists, the kit's simulated glasses, and those the ring's run saves.
const auto connectedNames = [] {
    std::vector<ModelCase> runs(std::begin(models), std::end(models));
    runs.push_back({"simulated", "Simulated", "Simulated Glasses"});
    runs.push_back({"r1", "Simulated", "Simulated Glasses"});
    return runs;
}();
INSTANTIATE_TEST_SUITE_P(Models, ConnectedName, ::testing::ValuesIn(connectedNames),
                         [](const auto& info) { return std::string(info.param.simulate); });

// The kit's simulated glasses answer no scan: they are saved as the default and connect at every start.
TEST_F(Screens, TheSimulatedGlassesConnectAsTheSavedDefaultAtEveryStart)
{
    ASSERT_NO_FATAL_FAILURE(start("simulated", true));
    ASSERT_NO_FATAL_FAILURE(expectConnectedWithBattery(false));
    ASSERT_NO_FATAL_FAILURE(start("simulated"));
    ASSERT_NO_FATAL_FAILURE(expectConnectedWithBattery(false));
}

// After a reconnection the firmware tile waits for these glasses' versions, as at the first connection: it never
// shows the firmware version the last session read, beside an application version that is gone.
TEST_F(Screens, AReconnectionShowsNoFirmwareVersionOfTheLastSession)
{
    ASSERT_NO_FATAL_FAILURE(start("live", true));
    const auto tile = [&] {
        auto* found = connected() ? item("statTile_firmware") : nullptr;
        return found ? textOf(itemIn(found, "tileValue")) + " / " + textOf(itemIn(found, "tileSub")) : QString();
    };
    const QString clientVersion = "2.4.0 / ASG client";
    ASSERT_TRUE(waitFor([&] { return tile() == clientVersion; }))
        << "first connection: " << tile().toStdString() << "; " << statusValue("LAST ACTION").toStdString();
    tap("actionDisconnect");
    // The card lays out again when the disconnect's action ends; a tap placed before that meets another button.
    ASSERT_TRUE(waitFor([&] { return !connected() && statusValue("LAST ACTION") == "Requested: Disconnect"; }))
        << statusValue("LAST ACTION").toStdString();
    tap("actionConnect");
    QStringList shown;
    EXPECT_TRUE(waitFor([&] {
        const auto now = tile();
        if (!now.isEmpty() && (shown.isEmpty() || shown.last() != now))
            shown << now;
        return now == clientVersion;
    })) << "after the reconnection: "
        << shown.join("; ").toStdString() << "; connected " << connected() << "; "
        << statusValue("LAST ACTION").toStdString();
    for (const auto& text : shown)
        EXPECT_TRUE(text == clientVersion || text == "Unknown / not reported") << text.toStdString();
}

#ifdef VORLEN_HAS_BLUEZ
// On this host's adapter with no system bus to reach BlueZ through, the Device tab says why Bluetooth cannot be used,
// and the very first scan after the start says so too; it does not ask to try again.
TEST_F(Screens, TheFirstScanOnTheHostAdapterSaysWhyBluetoothCannotBeUsed)
{
    const auto previous = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QFile::encodeName(root_.filePath("no-bus")));
    const QString noBus = "No D-Bus system bus is running, so BlueZ cannot be reached. Start the system bus (dbus) "
                          "and the BlueZ daemon (bluetoothd).";
    ASSERT_NO_FATAL_FAILURE(start("simulated", false, true));
    const auto notice = [&] { return textOf(itemIn(item("bluetoothNotice"), "offlineNoticeText")); };
    EXPECT_TRUE(waitFor([&] { return notice() == noBus; })) << notice().toStdString();
    EXPECT_EQ(statusValue("BLUETOOTH"), noBus);
    tap("actionScan");
    EXPECT_TRUE(waitFor([&] { return statusValue("LAST ACTION").startsWith("Failed: Scan"); }));
    EXPECT_EQ(statusValue("LAST ACTION").toStdString(), ("Failed: Scan Vorlen Live - " + noBus).toStdString());
    run_.reset();
    if (previous.isNull())
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    else
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", previous);
}
#endif

// An impatient double tap of Pair pairs once: the glasses connect and the action line does not report a pairing
// with nothing chosen beside them.
TEST_F(Screens, PairTappedTwiceConnectsWithoutAFailure)
{
    ASSERT_NO_FATAL_FAILURE(start("live"));
    tap("actionScan");
    ASSERT_TRUE(waitFor([&] { return item("discoveredRow") != nullptr; }));
    tap("discoveredRow");
    ASSERT_TRUE(waitFor([&] { return item("actionPair") && item("actionPair")->isEnabled(); }));
    auto* pair = item("actionPair");
    const auto centre = pair->mapToScene(QPointF(pair->width() / 2, pair->height() / 2)).toPoint();
    QTest::mouseClick(run_->window(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseClick(run_->window(), Qt::LeftButton, Qt::NoModifier, centre);
    QStringList failures;
    EXPECT_TRUE(waitFor([&] {
        if (statusValue("LAST ACTION").startsWith("Failed") && !failures.contains(statusValue("LAST ACTION")))
            failures << statusValue("LAST ACTION");
        return connected();
    }));
    EXPECT_TRUE(failures.isEmpty()) << failures.join("; ").toStdString();
    EXPECT_FALSE(statusValue("LAST ACTION").startsWith("Failed")) << statusValue("LAST ACTION").toStdString();
}

// A first start with nothing saved, as the app starts without --save-simulated-default: the Device tab names the
// model the picker is set to, a scan that finds nothing says so on the picker's card, the glasses pair by hand, and
// after Unpair the picker stays on the model just unpaired, ready to find them again.
TEST_F(Screens, AFreshStartPairsByHandAndTheDeviceTabFollowsThePicker)
{
    ASSERT_NO_FATAL_FAILURE(start("g1"));
    ASSERT_NO_FATAL_FAILURE(chooseScanModel("Vorlen Live"));
    EXPECT_FALSE(connected()) << "nothing was saved, yet glasses connected";
    EXPECT_EQ(statusValue("DEVICE"), "Vorlen Live");
    tap("actionScan");
    const QString nothing =
        "The scan found no Vorlen Live. Check that they are switched on and nearby, then scan again.";
    EXPECT_TRUE(waitFor([&] { return textOf(item("scanHintText")) == nothing; }))
        << "scan hint: " << textOf(item("scanHintText")).toStdString() << "; "
        << statusValue("LAST ACTION").toStdString();
    EXPECT_EQ(statusValue("LAST ACTION"), "Finished: Scan Vorlen Live - nothing found");

    ASSERT_NO_FATAL_FAILURE(chooseScanModel("Even G1"));
    EXPECT_TRUE(waitFor([&] { return statusValue("DEVICE") == "Even G1"; })) << statusValue("DEVICE").toStdString();
    EXPECT_EQ(item("scanHintText"), nullptr) << "the last model's scan hint stays";
    ASSERT_NO_FATAL_FAILURE(scanTapAndPair("actionScan", "Even G1_45", "actionPair"));
    ASSERT_NO_FATAL_FAILURE(expectConnectedWithBattery());

    tap("actionUnpair");
    ASSERT_TRUE(waitFor([&] { return !connected() && statusValue("LAST ACTION") == "Requested: Unpair"; }))
        << statusValue("LAST ACTION").toStdString();
    EXPECT_TRUE(waitFor([&] { return scanChipActive("Even G1"); }))
        << "after Unpair the picker is on " << (scanChipActive("Vorlen Live") ? "Vorlen Live" : "another model");
    EXPECT_EQ(statusValue("DEVICE"), "Even G1");
    EXPECT_EQ(statusValue("CAMERA"), "Camera: no glasses paired") << "a camera the unpaired glasses never had";
}

// A fresh start with nothing paired awaits no photo or video, whichever model the picker starts on or is moved to: the
// Camera tab and the Device tab's camera line say no glasses are paired, as after an Unpair.
TEST_F(Screens, AFreshStartWithNothingPairedWaitsForNoCapture)
{
    for (const char* model : {"live", "g1", "g2"}) {
        SCOPED_TRACE(model);
        ASSERT_NO_FATAL_FAILURE(start(model));
        ASSERT_NO_FATAL_FAILURE(chooseScanModel("Vorlen Live"));
        ASSERT_FALSE(connected());
        EXPECT_TRUE(waitFor([&] { return statusValue("CAMERA") == "Camera: no glasses paired"; }))
            << statusValue("CAMERA").toStdString();
        showTab("camera");
        EXPECT_TRUE(waitFor([&] { return textOf(item("sdkCameraStatus")) == "Camera: no glasses paired"; }))
            << textOf(item("sdkCameraStatus")).toStdString();
        EXPECT_EQ(textOf(itemIn(item("photoDetails"), "detailsSummary")), "No glasses paired: no photo preview");
        for (const char* name : {"photoBadge", "videoBadge"}) {
            if (item(name))
                EXPECT_FALSE(item(name)->property("label").toString().contains("waiting")) << name;
        }
        EXPECT_FALSE(textOf(item("sdkStatusDetail")).contains("Waiting"))
            << textOf(item("sdkStatusDetail")).toStdString();
    }
}

// What glasses without a camera refused belongs to their connection: after Unpair the Wi-Fi card tells of it no more,
// though it still says the model picked has no Wi-Fi, and paired again the photo card says NO CAMERA before any tap,
// as at the first pairing, not the last ERROR.
TEST_F(Screens, TheRefusalsOfUnpairedGlassesLeaveTheirCards)
{
    const QString refused = "This command requires Vorlen Live glasses.";
    ASSERT_NO_FATAL_FAILURE(start("g1"));
    ASSERT_NO_FATAL_FAILURE(pairByHand("Even G1", "Even G1_45"));
    ASSERT_TRUE(waitFor([&] { return connected(); }));
    showTab("system");
    ASSERT_TRUE(waitFor([&] { return item("wifiExplanation") && item("wifiExplanation")->isVisible(); }));
    EXPECT_FALSE(item("wifiScanButton")->isEnabled());

    showTab("device");
    tap("actionUnpair");
    ASSERT_TRUE(waitFor([&] { return !connected() && statusValue("LAST ACTION") == "Requested: Unpair"; }));
    showTab("system");
    ASSERT_TRUE(waitForItem("wifiScanButton"));
    EXPECT_FALSE(textOf(item("wifiStatus")).contains(refused)) << "with no glasses connected";
    EXPECT_NE(item("wifiExplanation"), nullptr) << "the picker is on Even G1, which have no Wi-Fi";

    showTab("device");
    ASSERT_NO_FATAL_FAILURE(pairByHand("Even G1", "Even G1_45"));
    ASSERT_TRUE(waitFor([&] { return connected(); }));
    showTab("camera");
    EXPECT_TRUE(waitFor([&] { return textOf(item("photoStateWord")) == "NO CAMERA"; }))
        << textOf(item("photoStateWord")).toStdString();
    EXPECT_FALSE(textOf(itemIn(item("photoDetails"), "detailsSummary")).contains(refused));
    showTab("system");
    ASSERT_TRUE(waitForItem("wifiScanButton"));
    EXPECT_FALSE(textOf(item("wifiStatus")).contains(refused)) << "before any scan of these glasses";
}

// Every text the window shows that matches, where a user reads it: on the tab in front, wherever it has scrolled to.
// `heldToo`: also the texts of the cards kept out of sight, which show as they are the moment they come back.
QStringList shownTexts(QQuickItem* item, const QRegularExpression& pattern, bool heldToo = false)
{
    QStringList found;
    if (!heldToo && !item->isVisible())
        return found;
    if (const auto text = item->property("text"); text.isValid() && pattern.match(text.toString()).hasMatch())
        found << text.toString();
    for (auto* child : item->childItems())
        found << shownTexts(child, pattern, heldToo);
    return found;
}

// Every text the window shows that asks for a pair ("Pair glasses...", "..., then Pair.").
QStringList pairAsked(QQuickItem* item)
{
    static const QRegularExpression pair("\\bPair\\b");
    return shownTexts(item, pair);
}

// With nothing paired, at a fresh start or after an Unpair of camera glasses or of glasses without a camera, the Stream
// tab asks for a pair on every line: no glasses are there to connect, nor any that cannot stream.
TEST_F(Screens, WithNothingPairedTheStreamTabAsksForAPair)
{
    const struct {
        const char* simulate;
        bool unpair;
        bool disconnectFirst = false; // the Unpair comes while the glasses are away
    } cases[] = {{"live", false}, {"live", true}, {"ar99", true}, {"g2", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.simulate) + (c.unpair ? " after Unpair" : " at a fresh start") +
                     (c.disconnectFirst ? " while away" : ""));
        ASSERT_NO_FATAL_FAILURE(start(c.simulate, c.unpair));
        if (c.unpair) {
            ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
            if (c.disconnectFirst) {
                tap("actionDisconnect");
                ASSERT_TRUE(waitFor([&] {
                    return !connected() && statusValue("LAST ACTION") == "Requested: Disconnect";
                })) << statusValue("LAST ACTION").toStdString();
            }
            tap("actionUnpair");
            ASSERT_TRUE(waitFor([&] { return !connected() && statusValue("LAST ACTION") == "Requested: Unpair"; }))
                << statusValue("LAST ACTION").toStdString();
        }
        showTab("stream");
        EXPECT_TRUE(waitFor([&] { return textOf(item("previewDetail")) == "Pair glasses to stream"; }))
            << textOf(item("previewDetail")).toStdString();
        EXPECT_TRUE(textOf(item("offlineNoticeText")).startsWith("Pair glasses on the Device tab"))
            << textOf(item("offlineNoticeText")).toStdString();
        EXPECT_EQ(textOf(item("previewBadgeText")).toStdString(), "OFFLINE");
        EXPECT_EQ(textOf(item("streamButtonTitle")).toStdString(), "Pair glasses first");
        EXPECT_FALSE(item("streamButton")->isEnabled());
        // Not the last link's "Unpaired" or "Disconnected" either.
        EXPECT_EQ(textOf(item("streamStatusText")).toStdString(), "Pair glasses first to start streaming.");
        EXPECT_EQ(textOf(item("uptimeText")).toStdString(), "no uptime: no glasses connected");
        // As the Camera tab says of its receiver: no stream can start one.
        EXPECT_EQ(textOf(item("phoneReceiverText")).toStdString(), "No glasses paired: no phone receiver");
        EXPECT_EQ(item("streamSettingsNote"), nullptr) << textOf(item("streamSettingsNote")).toStdString();
        static const QRegularExpression ofGlassesInHand("Connect glasses|[Tt]hese glasses");
        EXPECT_EQ(shownTexts(run_->window()->contentItem(), ofGlassesInHand).join(" | ").toStdString(), "");
    }
}

// After an Unpair of glasses without a camera (the picker stays on their model; the ring's run saves the kit's
// simulated glasses) nothing is in hand: the Device tab's Wi-Fi tile and firmware notice, held for the next glasses,
// say none are paired, and no text of the tab speaks of these glasses but the newest Console line, told as logged.
TEST_F(Screens, AfterAnUnpairTheDeviceTabSpeaksOfNoGlassesInHand)
{
    for (const char* simulate : {"g1", "r1"}) {
        SCOPED_TRACE(simulate);
        ASSERT_NO_FATAL_FAILURE(start(simulate, true));
        ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
        tap("actionUnpair");
        ASSERT_TRUE(waitFor([&] { return !connected() && statusValue("LAST ACTION") == "Requested: Unpair"; }))
            << statusValue("LAST ACTION").toStdString();
        auto* screen = item("deviceScreen");
        ASSERT_NE(screen, nullptr);
        const auto held = [&](const char* parent, const char* name) {
            auto* found = findItem(screen, parent, true);
            return textOf(found ? findItem(found, name, true) : nullptr).toStdString();
        };
        EXPECT_TRUE(waitFor([&] { return held("statTile_wifi", "tileSub") == "no glasses paired"; }))
            << held("statTile_wifi", "tileSub");
        EXPECT_EQ(held("statTile_wifi", "tileValue"), "Unknown");
        EXPECT_EQ(held("wifiNotice", "offlineNoticeText"), "No glasses paired: OTA updates need Vorlen Live glasses.");
        EXPECT_EQ(statusValue("OTA").toStdString(), "No glasses paired");
        static const QRegularExpression ofGlassesInHand("[Tt]hese glasses");
        auto said = shownTexts(screen, ofGlassesInHand, true);
        said.removeAll(textOf(item("latestEventText")));
        EXPECT_EQ(said.join(" | ").toStdString(), "");
    }
}

// A start on saved glasses (camera glasses, and glasses of another kind): from the first frame, before the app's first
// state reaches the screens and while the glasses are looked for and connect, no tab asks for a pair.
class SavedGlassesStart : public Screens, public ::testing::WithParamInterface<const char*> {};

TEST_P(SavedGlassesStart, NoTabAsksForAPairFromTheFirstFrame)
{
    ASSERT_NO_FATAL_FAILURE(start(GetParam(), true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the glasses were not saved";
    run_.reset();
    std::promise<void> kitBuilt;
    // However the test ends, the kit is built before the run ends: its end waits for the kit's loop.
    struct Release {
        std::promise<void>& promise;
        bool done = false;
        void operator()()
        {
            if (!std::exchange(done, true))
                promise.set_value();
        }
        ~Release() { (*this)(); }
    } release{kitBuilt};
    run_ = std::make_unique<AppRun>(GetParam(), false, false, computerAudio_, kitBuilt.get_future().share());
    ASSERT_NE(run_->window(), nullptr) << "the screens did not load";
    for (const char* tab : {"camera", "stream", "system", "console", "device"}) {
        SCOPED_TRACE(std::string("before the first state, tab ") + tab);
        showTab(tab);
        (void)QQuickTest::qWaitForPolish(run_->window());
        EXPECT_EQ(pairAsked(run_->window()->contentItem()).join(" | ").toStdString(), "");
        // Nor do the notices name controls the glasses in hand may lack.
        if (auto* notice = item("offlineNoticeText"))
            EXPECT_EQ(textOf(notice).toStdString(), "Connect glasses on the Device tab.");
    }
    ASSERT_FALSE(run_->stateShown());
    release();
    // Every state the screens are given until the glasses connect, on the Device tab and on a tab with a notice.
    QStringList asked;
    const auto look = [&] { asked << pairAsked(run_->window()->contentItem()); };
    // Bindings take each state at once: the texts read are those the next frame draws.
    const auto watch = QObject::connect(&run_->bridge(), &ViewModelBridge::snapshotApplied, look);
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
    showTab("system");
    look();
    QObject::disconnect(watch);
    EXPECT_EQ(asked.join(" | ").toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Models, SavedGlassesStart, ::testing::Values("live", "g1"),
                         [](const auto& info) { return std::string(info.param); });

// The System tab speaks of the glasses in hand: connected, every card says what these glasses lack. After Unpair the
// picker stays on Even G1 and its controls stay off, but no glasses are in hand: the cards say none are paired and
// speak of "these glasses" no more; the Console's phone line says no gallery mode either.
TEST_F(Screens, AfterUnpairTheSystemTabSpeaksOfNoGlassesPaired)
{
    ASSERT_NO_FATAL_FAILURE(start("g1", true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
    showTab("system");
    ASSERT_TRUE(waitForItem("micRecordButton"));
    tap("micRecordButton");
    ASSERT_TRUE(waitFor([&] { return textOf(item("micStatus")).startsWith("recording"); }))
        << textOf(item("micStatus")).toStdString();
    tap("micRecordButton");
    ASSERT_TRUE(waitFor([&] { return !textOf(item("micStatus")).startsWith("recording"); }));

    const struct {
        const char* item;
        QString connected;
        QString unpaired;
    } lines[] = {
        {"wifiSubtitle", "no Wi-Fi on these glasses", "0 networks nearby"},
        {"wifiExplanation", "These glasses have no Wi-Fi: scanning and joining need Vorlen Live glasses.",
         "No glasses paired: scanning and joining need Vorlen Live glasses."},
        {"hotspotSubtitle", "no hotspot on these glasses", "connect glasses to toggle"},
        {"hotspotExplanation", "These glasses have no hotspot: the hotspot switch needs Vorlen Live glasses.",
         "No glasses paired: the hotspot switch needs Vorlen Live glasses."},
        {"galleryUrlLine", "No gallery server: it runs on the hotspot of Vorlen Live glasses",
         "No gallery server: it runs on the hotspot of Vorlen Live glasses"},
        {"wifiAdbStatus", "no Wi-Fi ADB on these glasses", "connect glasses first"},
        // This build's kit cannot switch it on any model, paired or not: one reason.
        {"wifiAdbNote", "Wi-Fi ADB cannot be switched from this build of the app: its kit has no wireless debugging.",
         "Wi-Fi ADB cannot be switched from this build of the app: its kit has no wireless debugging."},
        {"speakingLabel", "not detected by these glasses", "no glasses paired"},
        {"vadLabel", "No VAD", "No VAD"},
        {"galleryModeExplanation",
         "These glasses have no gallery mode: saving media in gallery mode needs Vorlen Live glasses.",
         "No glasses paired: saving media in gallery mode needs Vorlen Live glasses."},
        {"touchSwitchesExplanation",
         "These glasses have no touchpad default actions: the switches need Vorlen Live glasses.",
         "No glasses paired: the switches need Vorlen Live glasses."},
        {"ledExplanation", "These glasses have no RGB LED: the LED controls need Vorlen Live glasses.",
         "No glasses paired: the LED controls need Vorlen Live glasses."},
    };
    const auto expectLines = [&](bool paired) {
        SCOPED_TRACE(paired ? "connected" : "unpaired");
        for (const auto& line : lines)
            EXPECT_EQ(textOf(item(line.item)).toStdString(), (paired ? line.connected : line.unpaired).toStdString())
                << line.item;
        for (const char* gesture : {"single_tap", "double_tap", "long_press"})
            EXPECT_FALSE(item(QString("gesture_") + gesture)->property("on").toBool()) << gesture;
        for (const char* control : {"wifiScanButton", "hotspotToggle", "chipAdbEnable", "vadToggle"})
            EXPECT_FALSE(item(control)->isEnabled()) << control;
    };
    expectLines(true);

    ConsoleWatch console(run_->bridge());
    const auto linesBefore = console.lines().size();
    showTab("device");
    tap("actionUnpair");
    ASSERT_TRUE(waitFor([&] { return !connected() && statusValue("LAST ACTION") == "Requested: Unpair"; }))
        << statusValue("LAST ACTION").toStdString();
    ASSERT_TRUE(waitFor([&] { return scanChipActive("Even G1"); })) << "the picker left Even G1";
    showTab("system");
    ASSERT_TRUE(waitForItem("wifiSubtitle"));
    expectLines(false);
    // The newest phone line written since Unpair.
    QString phoneLine;
    for (auto i = linesBefore; i < console.lines().size(); ++i)
        if (console.lines()[i].startsWith("BLE searching: "))
            phoneLine = console.lines()[i];
    EXPECT_TRUE(phoneLine.endsWith(", galleryMode: none on these glasses")) << phoneLine.toStdString();
}

// With nothing paired and the picker on the camera glasses (a fresh start of their run, after their Unpair, or their
// chip tapped in another run) the System tab says in words that no glasses are paired, as it does with another model
// picked: no card asks for a hotspot, promises Wi-Fi ADB or keeps its blurb beside controls that are off.
TEST_F(Screens, WithNothingPairedTheCameraGlassesPickedTheSystemTabSaysNoneArePaired)
{
    const struct {
        const char* simulate;
        bool unpair;
        bool tapChip;
    } cases[] = {{"live", false, false}, {"live", true, false}, {"nimo", false, true}};
    const struct {
        const char* item;
        QString text;
    } lines[] = {
        {"wifiExplanation", "No glasses paired: scanning and joining need Vorlen Live glasses."},
        {"hotspotSubtitle", "connect glasses to toggle"},
        {"hotspotExplanation", "No glasses paired: the hotspot switch needs Vorlen Live glasses."},
        {"galleryUrlLine", "No gallery server: it runs on the hotspot of Vorlen Live glasses"},
        {"galleryStatus", ""},
        {"wifiAdbStatus", "connect glasses first"},
        {"wifiAdbNote", "Wi-Fi ADB cannot be switched from this build of the app: its kit has no wireless debugging."},
        {"speakingLabel", "no glasses paired"},
        {"galleryModeExplanation", "No glasses paired: saving media in gallery mode needs Vorlen Live glasses."},
        {"touchSwitchesExplanation", "No glasses paired: the switches need Vorlen Live glasses."},
        {"ledExplanation", "No glasses paired: the LED controls need Vorlen Live glasses."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.simulate) + (c.unpair    ? " after Unpair"
                                                : c.tapChip ? " with the Vorlen Live chip tapped"
                                                            : " at a fresh start"));
        ASSERT_NO_FATAL_FAILURE(start(c.simulate, c.unpair));
        if (c.unpair) {
            ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
            tap("actionUnpair");
            ASSERT_TRUE(waitFor([&] { return !connected() && statusValue("LAST ACTION") == "Requested: Unpair"; }))
                << statusValue("LAST ACTION").toStdString();
        }
        if (c.tapChip)
            ASSERT_NO_FATAL_FAILURE(chooseScanModel("Vorlen Live"));
        ASSERT_TRUE(waitFor([&] { return scanChipActive("Vorlen Live"); })) << "the picker is on another model";
        ASSERT_FALSE(connected());
        showTab("system");
        EXPECT_TRUE(waitFor([&] { return textOf(item("ledExplanation")) == lines[std::size(lines) - 1].text; }))
            << textOf(item("ledExplanation")).toStdString();
        for (const auto& line : lines)
            EXPECT_EQ(textOf(item(line.item)).toStdString(), line.text.toStdString()) << line.item;
        for (const char* control :
             {"wifiScanButton", "hotspotToggle", "chipAdbEnable", "chipAdbDisable", "vadToggle", "ledTabSolid"}) {
            ASSERT_NE(item(control), nullptr) << control;
            EXPECT_FALSE(item(control)->isEnabled()) << control;
        }
        static const QRegularExpression promise("[Ee]nable hotspot|Vorlen Live only|RGB controls demonstrate");
        EXPECT_EQ(shownTexts(run_->window()->contentItem(), promise).join(" | ").toStdString(), "");
    }
}

// The ring pairs by hand while the simulated glasses are not yet saved.
TEST_F(Screens, TheRingPairsByHand)
{
    ASSERT_NO_FATAL_FAILURE(start("r1"));
    ASSERT_NO_FATAL_FAILURE(pairByHand("R1", "7F3A"));
    EXPECT_TRUE(ringConnected()) << "the ring did not connect";
}

// With the simulated glasses saved and connected, the ring is scanned for and paired beside them, and the glasses
// stay connected; the next start connects the glasses again, and the ring paired at the first start is reached
// again beside them on its own (the app keeps it), so nothing is left to pair.
TEST_F(Screens, TheRingPairsBesideConnectedGlasses)
{
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "second start");
        ASSERT_NO_FATAL_FAILURE(start("r1", true));
        ASSERT_NO_FATAL_FAILURE(expectConnectedWithBattery(false));
        EXPECT_EQ(item("scanModelPicker"), nullptr) << "the glasses' scan beside connected glasses";
        if (run == 0)
            ASSERT_NO_FATAL_FAILURE(pairRingBeside("7F3A"));
        EXPECT_TRUE(ringConnected()) << "the ring did not connect";
        EXPECT_TRUE(connected()) << "the glasses went with the ring's pairing";
        EXPECT_EQ(textOf(itemIn(item("connectedTargetRow"), "rowDetail")), "Active BLE connection");
    }
}

// ---- The ring on the Device tab, and at the next start.

class RingScreens : public Screens {
protected:
    // The simulated ring reports 87 %.
    static constexpr const char* connectedRing = "Ring connected \u00b7 battery 87%";

    QString ringRow() { return textOf(itemIn(item("ringStatusRow"), "rowDetail")); }
    // What the kit says of the ring now.
    bool kitRingConnected()
    {
        bool ring = false;
        Runtime::shared().runSync(
            [&] { ring = DeviceStore::shared().get("glasses", "controllerConnected") == nlohmann::json(true); });
        return ring;
    }
    QString ringName() { return textOf(itemIn(item("ringStatusRow"), "rowName")); }
    bool ringShows(const QString& detail)
    {
        return waitFor([&] { return ringName() == "7F3A" && ringRow() == detail; });
    }
    // The ring's run, beside the saved glasses connected or on its own, and the ring paired from its scan.
    void startAndPairTheRing(bool beside)
    {
        ASSERT_NO_FATAL_FAILURE(start("r1", beside));
        if (beside) {
            ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
            ASSERT_NO_FATAL_FAILURE(pairRingBeside("7F3A"));
        } else {
            ASSERT_NO_FATAL_FAILURE(pairByHand("R1", "7F3A"));
        }
    }
    // Taps Connect and gathers each ring row that shows (a scan's, or the ring's own) until past the glasses' own
    // reports of their coming back, and the kit's of its last scan.
    void connectWatchingRingRows(QStringList& rows)
    {
        tap("actionConnect");
        const auto watch = [&] {
            QString now;
            if (auto* listed = item("discoveredRow"))
                now = listed->property("name").toString() + " / " + listed->property("detail").toString();
            if (item("ringStatusRow"))
                now += "ring row " + ringName() + " / " + ringRow();
            if (!now.isEmpty() && (rows.isEmpty() || rows.last() != now))
                rows << now;
            return false;
        };
        ASSERT_TRUE(waitFor([&] {
            watch();
            return connected() && item("ringBesideBlock") != nullptr;
        })) << "the glasses did not come back";
        (void)waitFor(watch, 1500);
    }
    // With the ring paired, the picker's row asks only for the glasses.
    void expectOnlyGlassesToPair()
    {
        ASSERT_TRUE(waitForItem("scanRequiredRow")) << "no Scan required row";
        EXPECT_EQ(textOf(itemIn(item("scanRequiredRow"), "rowDetail")).toStdString(),
                  "No glasses paired yet. Scan, choose glasses, then Pair.");
    }
    void cutRingPairingBy(const QString& action, const QString& console, const QString& card);
    void disconnectAfterARingScan(bool letItEnd);
    void unreadRingRecordIsSaidUntilARingIsPaired(const char* record, const std::string& what);
};

// Paired beside the glasses, the ring shows on the Device tab with its battery, as the Console says it connected;
// the glasses' Unpair lets it go, and the tab says so; the next start reaches it again.
TEST_F(RingScreens, TheTabShowsTheRingBesideTheGlassesAndTheNextStartReachesItAgain)
{
    ASSERT_NO_FATAL_FAILURE(start("r1", true));
    ASSERT_NO_FATAL_FAILURE(expectConnectedWithBattery(false));
    EXPECT_EQ(item("ringStatusRow"), nullptr) << "a ring before any was paired";
    // Before any ring scan, the room of the ring block's line and of the ring it will list says what comes there.
    ASSERT_TRUE(waitForItem("ringBesideBlock"));
    EXPECT_EQ(textOf(item("ringScanningLine")).toStdString(),
              "No ring paired yet: tap Scan ring to look for one nearby");
    EXPECT_EQ(
        (textOf(itemIn(item("ringRowsRoom"), "rowName")) + " / " + textOf(itemIn(item("ringRowsRoom"), "rowDetail")))
            .toStdString(),
        "No ring listed / Rings found by Scan ring show here");
    ASSERT_NO_FATAL_FAILURE(pairRingBeside("7F3A"));
    ASSERT_TRUE(ringConnected());
    EXPECT_TRUE(ringShows(connectedRing)) << ringName().toStdString() << ": " << ringRow().toStdString();

    ASSERT_NO_FATAL_FAILURE(start("r1"));
    ASSERT_NO_FATAL_FAILURE(expectConnectedWithBattery(false));
    EXPECT_TRUE(ringConnected()) << "the paired ring did not come back";
    EXPECT_TRUE(ringShows(connectedRing)) << ringName().toStdString() << ": " << ringRow().toStdString();

    tap("actionUnpair");
    ASSERT_TRUE(waitFor([&] { return !connected() && statusValue("LAST ACTION") == "Requested: Unpair"; }));
    EXPECT_TRUE(ringShows("Ring paired, not connected")) << ringName().toStdString() << ": " << ringRow().toStdString();
    ASSERT_NO_FATAL_FAILURE(expectOnlyGlassesToPair());
    bool ring = true;
    Runtime::shared().runSync(
        [&] { ring = DeviceStore::shared().get("glasses", "controllerConnected") == nlohmann::json(true); });
    EXPECT_FALSE(ring) << "the tab and the kit disagree";
}

// The glasses' Disconnect and Connect: the ring row says what the kit says of the ring at each step.
TEST_F(RingScreens, TheRingRowFollowsTheKitAcrossADisconnectOfTheGlasses)
{
    ASSERT_NO_FATAL_FAILURE(start("r1", true));
    ASSERT_NO_FATAL_FAILURE(expectConnectedWithBattery(false));
    ASSERT_NO_FATAL_FAILURE(pairRingBeside("7F3A"));
    ASSERT_TRUE(ringConnected());
    const auto agrees = [&] {
        bool ring = false;
        Runtime::shared().runSync(
            [&] { ring = DeviceStore::shared().get("glasses", "controllerConnected") == nlohmann::json(true); });
        return ringName() == "7F3A" && ringRow() == (ring ? connectedRing : "Ring paired, not connected");
    };
    tap("actionDisconnect");
    ASSERT_TRUE(waitFor([&] { return !connected() && statusValue("LAST ACTION") == "Requested: Disconnect"; }));
    EXPECT_TRUE(waitFor(agrees, 5000)) << ringName().toStdString() << ": " << ringRow().toStdString();
    // The glasses are still the paired ones: both Camera lines say what they lack.
    EXPECT_EQ(statusValue("CAMERA"), "Camera: these glasses have no camera");
    showTab("camera");
    EXPECT_TRUE(waitFor([&] { return textOf(item("sdkCameraStatus")) == "Camera: these glasses have no camera"; }))
        << textOf(item("sdkCameraStatus")).toStdString();
    showTab("device");
    tap("actionConnect");
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "no reconnection";
    EXPECT_TRUE(waitFor(agrees, 5000)) << ringName().toStdString() << ": " << ringRow().toStdString();
}

// The ring let go with the glasses' Disconnect comes back with their Connect, as at a start.
TEST_F(RingScreens, TheGlassesConnectBringsThePairedRingBack)
{
    ASSERT_NO_FATAL_FAILURE(start("r1", true));
    ASSERT_NO_FATAL_FAILURE(expectConnectedWithBattery(false));
    ASSERT_NO_FATAL_FAILURE(pairRingBeside("7F3A"));
    ASSERT_TRUE(ringConnected());
    tap("actionDisconnect");
    ASSERT_TRUE(waitFor([&] { return !connected() && statusValue("LAST ACTION") == "Requested: Disconnect"; }));
    EXPECT_TRUE(ringShows("Ring paired, not connected")) << ringName().toStdString() << ": " << ringRow().toStdString();
    tap("actionConnect");
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "no reconnection";
    EXPECT_TRUE(ringConnected()) << "the paired ring did not come back";
    EXPECT_TRUE(ringShows(connectedRing)) << ringName().toStdString() << ": " << ringRow().toStdString();
    EXPECT_TRUE(connected()) << "the glasses went with the ring";
}

// After the glasses' Unpair, glasses paired again by hand bring the paired ring back as a Connect does, with one
// connect of the ring, and stay connected beside it.
TEST_F(RingScreens, GlassesPairedAgainAfterAnUnpairBringThePairedRingBack)
{
    ASSERT_NO_FATAL_FAILURE(start("r1", true));
    ASSERT_NO_FATAL_FAILURE(expectConnectedWithBattery(false));
    ASSERT_NO_FATAL_FAILURE(pairRingBeside("7F3A"));
    ASSERT_TRUE(ringConnected());
    tap("actionUnpair");
    ASSERT_TRUE(waitFor([&] { return !connected() && statusValue("LAST ACTION") == "Requested: Unpair"; }));
    ASSERT_TRUE(ringShows("Ring paired, not connected")) << ringName().toStdString() << ": " << ringRow().toStdString();
    EXPECT_EQ(statusValue("CAMERA"), "Camera: no glasses paired") << "a camera the unpaired glasses never had";
    ConsoleWatch console(run_->bridge());
    ASSERT_NO_FATAL_FAILURE(pairByHand("Simulated", "Simulated Glasses"));
    ASSERT_NO_FATAL_FAILURE(expectConnectedWithBattery(false));
    EXPECT_EQ(statusValue("CAMERA"), "Camera: these glasses have no camera");
    EXPECT_TRUE(ringConnected()) << "the paired ring did not come back";
    EXPECT_TRUE(ringShows(connectedRing)) << ringName().toStdString() << ": " << ringRow().toStdString();
    EXPECT_TRUE(connected()) << "the glasses went with the ring";
    EXPECT_EQ(console.lines().filter("R1: connectById(7F3A)").size(), 1)
        << console.lines().filter("R1: ").join(" | ").toStdString();
}

// The ring scanned for again while it is connected is not offered to pair again, as connected glasses are not: it
// stays connected, its row says so as the kit does, and the glasses stay connected beside it.
TEST_F(RingScreens, TheConnectedRingScannedForAgainIsNotOfferedAndStaysConnected)
{
    ASSERT_NO_FATAL_FAILURE(start("r1", true));
    ASSERT_NO_FATAL_FAILURE(expectConnectedWithBattery(false));
    ASSERT_NO_FATAL_FAILURE(pairRingBeside("7F3A"));
    ASSERT_TRUE(ringConnected());
    ASSERT_TRUE(ringShows(connectedRing)) << ringName().toStdString() << ": " << ringRow().toStdString();
    EXPECT_EQ(item("discoveredRow"), nullptr) << "the last scan's row stays offered beside the connected ring";
    tap("actionScanRing");
    // The scan finds it (the DISCOVERED line names it), yet offers nothing to pick.
    ASSERT_TRUE(waitFor([&] {
        return statusValue("LAST ACTION") == "Requested: Scan R1" && statusValue("DISCOVERED") == "7F3A";
    })) << statusValue("LAST ACTION").toStdString()
        << "; " << statusValue("DISCOVERED").toStdString();
    EXPECT_EQ(item("discoveredRow"), nullptr) << "the connected ring is offered as a scan result";
    ASSERT_NE(item("actionPairRing"), nullptr);
    EXPECT_FALSE(item("actionPairRing")->isEnabled());
    EXPECT_TRUE(ringConnected()) << "the ring went with the scan";
    EXPECT_TRUE(ringShows(connectedRing)) << ringName().toStdString() << ": " << ringRow().toStdString();
    EXPECT_TRUE(connected()) << "the glasses went with the ring's scan";
}

// The ring found while its scan runs on beside connected glasses: the line over the list still says the scan runs,
// and for how long, as the glasses' picker does.
TEST_F(RingScreens, TheRingScanSaysItRunsOnBesideTheListedRing)
{
    ASSERT_NO_FATAL_FAILURE(start("r1", true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
    tap("actionScanRing");
    const QRegularExpression running(R"(^1 found \x{00b7} scanning \(0:\d\d left\)$)");
    const auto line = [&] { return item("ringScanningLine") ? textOf(item("ringScanningLine")) : QString(); };
    EXPECT_TRUE(waitFor([&] {
        auto* row = item("discoveredRow");
        return row && row->property("name") == "7F3A" && running.match(line()).hasMatch();
    })) << line().toStdString();
}

// An impatient double tap of Pair ring: the second tap comes where Pair ring was once the first is heard. The ring's
// row stays listed, saying it pairs, so nothing has moved under the finger: the tap meets no Unpair, the glasses stay
// paired and connected, and the ring connects.
TEST_F(RingScreens, PairRingTappedTwiceLeavesTheGlassesPaired)
{
    ASSERT_NO_FATAL_FAILURE(start("r1", true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
    tap("actionScanRing");
    ASSERT_TRUE(waitFor([&] {
        auto* row = item("discoveredRow");
        return row && row->property("name") == "7F3A";
    }));
    tap("discoveredRow");
    ASSERT_TRUE(waitFor([&] { return item("actionPairRing") && item("actionPairRing")->isEnabled(); }));
    tap("actionPairRing");
    auto* pair = item("actionPairRing");
    ASSERT_NE(pair, nullptr);
    const auto centre = pair->mapToScene(QPointF(pair->width() / 2, pair->height() / 2)).toPoint();
    ASSERT_TRUE(waitFor([&] { return statusValue("LAST ACTION") == "Requested: Pair"; }))
        << statusValue("LAST ACTION").toStdString();
    (void)QQuickTest::qWaitForPolish(run_->window());
    // Still pairing, the row says so; connected already, the ring has its own row in the listed one's place.
    auto* row = item("discoveredRow");
    if (row)
        EXPECT_EQ(textOf(itemIn(row, "rowDetail")).toStdString(), "R1 \u00b7 pairing...");
    else
        EXPECT_EQ(ringRow().toStdString(), connectedRing) << "the ring's row left the card while it pairs";
    ASSERT_NE(item("actionPairRing"), nullptr);
    EXPECT_EQ(item("actionPairRing")->mapToScene(QPointF(pair->width() / 2, pair->height() / 2)).toPoint(), centre);
    QTest::mouseClick(run_->window(), Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_TRUE(ringConnected());
    EXPECT_TRUE(ringShows(connectedRing)) << ringName().toStdString() << ": " << ringRow().toStdString();
    EXPECT_TRUE(connected()) << "the second tap let the glasses go";
    EXPECT_FALSE(statusValue("LAST ACTION").endsWith(": Unpair")) << statusValue("LAST ACTION").toStdString();
}

// A ring scan beside the connected ring ends with a word in the ring's own line, which does not contradict the
// Console's find of that ring; the line keeps its room from the scan's start to its end, so Scan ring stays put.
TEST_F(RingScreens, TheRingScanEndsWithAWordWhereScanRingWasTapped)
{
    ASSERT_NO_FATAL_FAILURE(start("r1", true));
    ASSERT_EQ(run_->window()->width(), 390) << "not the app's own window width";
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
    ASSERT_NO_FATAL_FAILURE(pairRingBeside("7F3A"));
    ASSERT_TRUE(ringShows(connectedRing)) << ringName().toStdString() << ": " << ringRow().toStdString();
    const auto line = [&] { return textOf(item("ringScanningLine")); };
    const auto scanAt = [&] { return item("actionScanRing")->mapToScene(QPointF(0, 0)); };
    tap("actionScanRing");
    ASSERT_TRUE(waitFor([&] { return line().startsWith("Scanning for R1... (0:"); })) << line().toStdString();
    (void)QQuickTest::qWaitForPolish(run_->window());
    const auto whileScanning = scanAt();
    const std::string said = "No other R1 found: only the connected 7F3A answered";
    // The scan's own 10 s, and some room.
    EXPECT_TRUE(waitFor([&] { return line().toStdString() == said; }, 20000)) << line().toStdString();
    (void)QQuickTest::qWaitForPolish(run_->window());
    EXPECT_FALSE(item("ringScanningLine")->property("truncated").toBool()) << "the scan's end is cut short on screen";
    EXPECT_EQ(scanAt(), whileScanning) << "Scan ring moved at the scan's end";
    EXPECT_TRUE(ringShows(connectedRing)) << ringName().toStdString() << ": " << ringRow().toStdString();
}

// Once a ring scan has ended, the paired ring's row is followed by Scan ring as a listed ring's row is: no blank line
// is left between them where the scan's line said nothing more.
TEST_F(RingScreens, NoBlankIsLeftBelowThePairedRingOnceItsScanEnds)
{
    ASSERT_NO_FATAL_FAILURE(start("r1", true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
    const auto gapAbove = [&](QQuickItem* row) {
        (void)QQuickTest::qWaitForPolish(run_->window());
        auto* scan = item("actionScanRing");
        return scan && row ? scan->mapToScene(QPointF(0, 0)).y() - row->mapToScene(QPointF(0, row->height())).y()
                           : -1.0;
    };
    tap("actionScanRing");
    ASSERT_TRUE(waitFor([&] { return item("discoveredRow") && item("discoveredRow")->property("name") == "7F3A"; }))
        << "the scan listed no ring";
    const auto listedGap = gapAbove(item("discoveredRow"));
    ASSERT_GT(listedGap, 0.0);
    tap("discoveredRow");
    ASSERT_TRUE(waitFor([&] { return item("actionPairRing")->isEnabled(); })) << "Pair ring stays disabled";
    tap("actionPairRing");
    ASSERT_TRUE(ringShows(connectedRing)) << ringName().toStdString() << ": " << ringRow().toStdString();
    const auto line = [&] { return run_->bridge().deviceArea()->value("ringScanLine").toString(); };
    // The scan's own 10 s, and some room.
    ASSERT_TRUE(waitFor([&] { return line().isEmpty() && !statusValue("BLUETOOTH").startsWith("Scanning"); }, 20000))
        << line().toStdString();
    EXPECT_EQ(gapAbove(item("ringStatusRow")), listedGap) << "a blank below the ring's row";
}

// The paired ring back beside the glasses at a start, before any ring scan: its row follows the glasses' box after the
// card's 12 points, with no blank room above it for a line that has nothing to say. A Scan ring then says how the scan
// goes, and ends, below its buttons: Scan ring and Pair ring stay where they were from the tap to the scan's end.
TEST_F(RingScreens, ThePairedRingBesideTheGlassesHasNoBlankAboveItAndItsScanMovesNoRingButton)
{
    ASSERT_NO_FATAL_FAILURE(start("r1", true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
    ASSERT_NO_FATAL_FAILURE(pairRingBeside("7F3A"));
    ASSERT_TRUE(ringShows(connectedRing)) << ringName().toStdString() << ": " << ringRow().toStdString();
    ASSERT_NO_FATAL_FAILURE(start("r1"));
    ASSERT_TRUE(waitFor([&] { return connected() && item("ringBesideBlock"); })) << "the saved glasses did not connect";
    ASSERT_TRUE(ringShows(connectedRing)) << ringName().toStdString() << ": " << ringRow().toStdString();
    // Within the card, which the screen may scroll.
    const auto at = [&](const char* name, bool bottom = false) {
        auto* found = item(name);
        return found ? found->mapToItem(item("quickActionsCard"), QPointF(0, bottom ? found->height() : 0))
                     : QPointF(-1, -1);
    };
    (void)QQuickTest::qWaitForPolish(run_->window());
    EXPECT_EQ(at("ringStatusRow").y() - at("targetPicker", true).y(), 12.0) << "a blank above the ring's row";

    const auto scanAt = at("actionScanRing");
    const auto pairAt = at("actionPairRing");
    const auto line = [&] { return textOf(item("ringScanningLine")); };
    QStringList moved;
    const auto watch = [&] {
        (void)QQuickTest::qWaitForPolish(run_->window());
        if (at("actionScanRing") != scanAt || at("actionPairRing") != pairAt)
            moved << line();
    };
    tap("actionScanRing");
    // The scan's own 10 s, and some room.
    EXPECT_TRUE(waitFor(
        [&] {
            watch();
            return line() == "No other R1 found: only the connected 7F3A answered";
        },
        20000))
        << line().toStdString();
    watch();
    EXPECT_TRUE(moved.isEmpty()) << "moved while the line said: " << moved.join("; ").toStdString();
    EXPECT_FALSE(item("ringScanningLine")->property("truncated").toBool()) << "the scan's end is cut short on screen";
    EXPECT_TRUE(ringShows(connectedRing)) << ringName().toStdString() << ": " << ringRow().toStdString();
}

// The ring paired on its own, in the app's own 390-point window: R1, Scan, the ring, Pair. The ring that connects takes
// its listed row's place, so Scan and Pair stay where they were, and a tap where Scan was meets Scan.
TEST_F(RingScreens, TheRingThatConnectsOnItsOwnMovesNeitherScanNorPair)
{
    ASSERT_NO_FATAL_FAILURE(start("r1"));
    ASSERT_EQ(run_->window()->width(), 390) << "not the app's own window width";
    ASSERT_NO_FATAL_FAILURE(chooseScanModel("R1"));
    tap("actionScan");
    ASSERT_TRUE(waitFor([&] { return item("discoveredRow") && item("discoveredRow")->property("name") == "7F3A"; }));
    tap("discoveredRow");
    ASSERT_TRUE(waitFor([&] { return item("actionPair") && item("actionPair")->isEnabled(); }));
    const auto centreOf = [&](const char* name) {
        auto* found = item(name);
        return found ? found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint() : QPoint();
    };
    tap("actionPair");
    // Where the tap left them: the screen scrolls no more from here.
    const auto scanAt = centreOf("actionScan");
    const auto pairAt = centreOf("actionPair");
    QStringList moved;
    EXPECT_TRUE(waitFor([&] {
        if (centreOf("actionScan") != scanAt || centreOf("actionPair") != pairAt)
            moved << ringRow();
        return ringName() == "7F3A" && ringRow() == connectedRing;
    })) << ringName().toStdString()
        << ": " << ringRow().toStdString();
    (void)QQuickTest::qWaitForPolish(run_->window());
    EXPECT_TRUE(centreOf("actionScan") == scanAt)
        << "Scan moved from y " << scanAt.y() << " to " << centreOf("actionScan").y();
    EXPECT_TRUE(centreOf("actionPair") == pairAt)
        << "Pair moved from y " << pairAt.y() << " to " << centreOf("actionPair").y();
    EXPECT_TRUE(moved.isEmpty()) << "moved while the ring row said: " << moved.join("; ").toStdString();
    QTest::mouseClick(run_->window(), Qt::LeftButton, Qt::NoModifier, scanAt);
    EXPECT_TRUE(waitFor([&] { return statusValue("LAST ACTION") == "Requested: Scan R1"; }))
        << statusValue("LAST ACTION").toStdString();
}

// Disconnect, then Connect, with the ring paired beside the glasses: the ring comes back in its one row, said to
// connect, never beside a second row for the same ring from the kit's search for it.
TEST_F(RingScreens, TheRingComingBackHasOneRow)
{
    ASSERT_NO_FATAL_FAILURE(start("r1", true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
    ASSERT_NO_FATAL_FAILURE(pairRingBeside("7F3A"));
    ASSERT_TRUE(ringShows(connectedRing)) << ringName().toStdString() << ": " << ringRow().toStdString();
    tap("actionDisconnect");
    ASSERT_TRUE(waitFor([&] { return !connected() && item("actionConnect") != nullptr; }));
    tap("actionConnect");
    QStringList twice;
    EXPECT_TRUE(waitFor([&] {
        auto* listed = item("discoveredRow");
        if (item("ringStatusRow") && listed && listed->property("name") == "7F3A")
            twice << ringRow() + " / " + listed->property("detail").toString();
        return connected() && ringRow() == connectedRing;
    })) << ringRow().toStdString();
    EXPECT_TRUE(twice.isEmpty()) << twice.join("; ").toStdString();
}

// Glasses paired by hand stay listed, said to pair, until they connect: never "Scan required" meanwhile.
TEST_F(Screens, TheGlassesBeingPairedStayListedUntilTheyConnect)
{
    ASSERT_NO_FATAL_FAILURE(start("simulated", true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
    tap("actionUnpair");
    ASSERT_TRUE(waitFor([&] { return !connected() && item("actionScan") != nullptr; }));
    tap("actionScan");
    ASSERT_TRUE(waitFor([&] {
        auto* row = item("discoveredRow");
        return row && row->property("name") == "Simulated Glasses";
    }));
    tap("discoveredRow");
    ASSERT_TRUE(waitFor([&] { return item("actionPair") && item("actionPair")->isEnabled(); }));
    tap("actionPair");
    QStringList unsaid;
    EXPECT_TRUE(waitFor([&] {
        if (item("scanRequiredRow"))
            unsaid << "Scan required";
        if (statusValue("DISCOVERED") == "None yet")
            unsaid << "DISCOVERED None yet";
        return connected();
    }));
    EXPECT_TRUE(unsaid.isEmpty()) << unsaid.join("; ").toStdString();
}

// The ring once paired, beside the glasses or on its own, leaves the scan list while it is connected (its own row shows
// it), in what the last scan listed and in a new scan that finds it again; once it is gone, a scan that finds it
// lists it marked paired.
class PairedRingScan : public RingScreens, public ::testing::WithParamInterface<bool> {};

TEST_P(PairedRingScan, APairedRingIsMarkedPairedInTheScanList)
{
    const bool beside = GetParam();
    ASSERT_NO_FATAL_FAILURE(startAndPairTheRing(beside));
    ASSERT_TRUE(ringConnected());
    ASSERT_TRUE(ringShows(connectedRing)) << ringName().toStdString() << ": " << ringRow().toStdString();
    const auto offered = [&] {
        auto* row = item("discoveredRow");
        return row && row->property("name") == "7F3A";
    };
    EXPECT_FALSE(offered()) << "the connected ring is offered from the last scan";
    const auto scan = beside ? "actionScanRing" : "actionScan";
    tap(scan);
    ASSERT_TRUE(waitFor([&] {
        return statusValue("LAST ACTION") == "Requested: Scan R1" && statusValue("DISCOVERED") == "7F3A";
    })) << statusValue("LAST ACTION").toStdString()
        << "; " << statusValue("DISCOVERED").toStdString();
    EXPECT_FALSE(offered()) << "the connected ring is offered as a new scan result";

    // The ring out of reach: the kit lets it go and cannot reach it again.
    run_->onGlasses([](peers::SimulatedGlasses* ring) {
        ASSERT_NE(ring, nullptr);
        for (auto* peripheral : ring->peripherals()) {
            peripheral->setUnreachable(true);
            peripheral->dropLink();
        }
    });
    ASSERT_TRUE(ringShows("Ring paired, not connected")) << ringName().toStdString() << ": " << ringRow().toStdString();
    tap(scan);
    ASSERT_TRUE(waitFor([&] { return statusValue("LAST ACTION") == "Requested: Scan R1" && offered(); }))
        << statusValue("LAST ACTION").toStdString() << "; " << statusValue("DISCOVERED").toStdString();
    const auto detail = item("discoveredRow")->property("detail").toString();
    EXPECT_TRUE(detail.startsWith("R1")) << detail.toStdString();
    EXPECT_TRUE(detail.endsWith(" \u00b7 paired")) << detail.toStdString();
    EXPECT_EQ(textOf(itemIn(item("discoveredRow"), "rowDetail")), detail);
}
INSTANTIATE_TEST_SUITE_P(Ring, PairedRingScan, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "BesideTheGlasses" : "OnItsOwn"); });

// Paired on its own, with no glasses saved: the tab shows it connected, and the next start reaches it alone.
TEST_F(RingScreens, ARingPairedOnItsOwnShowsAndTheNextStartReachesItAlone)
{
    ASSERT_NO_FATAL_FAILURE(start("r1"));
    ASSERT_NO_FATAL_FAILURE(pairByHand("R1", "7F3A"));
    ASSERT_TRUE(ringConnected());
    EXPECT_TRUE(ringShows(connectedRing)) << ringName().toStdString() << ": " << ringRow().toStdString();
    EXPECT_EQ(textOf(item("liveConnectionText")), "DISCONNECTED") << "no glasses were paired";

    ASSERT_NO_FATAL_FAILURE(start("r1"));
    EXPECT_TRUE(ringConnected()) << "the paired ring did not come back";
    EXPECT_TRUE(ringShows(connectedRing)) << ringName().toStdString() << ": " << ringRow().toStdString();
    EXPECT_FALSE(connected());
    // No glasses were saved to connect: no action asked for them.
    EXPECT_EQ(statusValue("LAST ACTION").toStdString(), "No actions yet.");
}

// The kit's simulated glasses paired by hand, alone or beside a ring paired first: the chosen glasses say they pair
// until they are connected, connect once and stay so, with no disconnection on the Console, and the ring comes back.
struct HandPairCase {
    const char* simulate;
    bool ringFirst;
};

class SimulatedGlassesPairedByHand : public RingScreens, public ::testing::WithParamInterface<HandPairCase> {};

TEST_P(SimulatedGlassesPairedByHand, OnePairIsOneConnection)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.simulate));
    if (c.ringFirst) {
        ASSERT_NO_FATAL_FAILURE(pairByHand("R1", "7F3A"));
        ASSERT_TRUE(ringConnected());
    }
    ConsoleWatch console(run_->bridge());
    ASSERT_NO_FATAL_FAILURE(pairByHand("Simulated", "Simulated Glasses"));
    const QString pairing = "Simulated \u00b7 pairing...";
    const auto shown = [&] {
        auto* row = item("discoveredRow");
        return (row ? textOf(itemIn(row, "rowDetail")) : QString("no row")) + " / " +
               textOf(item("liveConnectionText"));
    };
    ASSERT_TRUE(waitFor([&] { return connected() || shown().startsWith(pairing + " / "); })) << shown().toStdString();
    // From the tap on: said to pair until connected, then connected.
    QStringList seen;
    const auto watch = [&] {
        const auto now = (connected() ? "connected: " : "") + shown();
        if (seen.isEmpty() || seen.last() != now)
            seen << now;
    };
    ASSERT_TRUE(waitFor([&] {
        watch();
        return connected() && textOf(item("liveConnectionText")) == "CONNECTED";
    }));
    // Long past the drop that came within a tenth of a second.
    (void)waitFor(
        [&] {
            watch();
            return false;
        },
        1500);
    // The row may go a moment before the tab's other areas hear of the connection; nothing may follow it but that.
    // Meanwhile the CONNECTION row says the glasses connect.
    const QRegularExpression expected("^(" + QRegularExpression::escape(pairing + " / CONNECTING") +
                                      "\n)*(no row / CONNECTING\n)?(connected: [^\n]* / CONNECTED\n)+$");
    EXPECT_TRUE(expected.match(seen.join("\n") + "\n").hasMatch()) << seen.join("; ").toStdString();
    EXPECT_EQ(console.lines().filter("MAN: handleDeviceReady(): Simulated Glasses").size(), 1)
        << console.lines().filter("MAN: ").join(" | ").toStdString();
    EXPECT_TRUE(console.lines().filter("MAN: Device disconnected").isEmpty())
        << console.lines().filter("MAN: ").join(" | ").toStdString();
    EXPECT_TRUE(connected());
    if (c.ringFirst)
        EXPECT_TRUE(ringShows(connectedRing)) << ringName().toStdString() << ": " << ringRow().toStdString();
}

const HandPairCase handPairCases[] = {{"simulated", false}, {"r1", false}, {"r1", true}};
INSTANTIATE_TEST_SUITE_P(Runs, SimulatedGlassesPairedByHand, ::testing::ValuesIn(handPairCases), [](const auto& info) {
    return std::string(info.param.simulate) + (info.param.ringFirst ? "BesideTheRing" : "");
});

// Saved glasses connected, Scan ring, the ring picked, Pair ring and at once the glasses' Disconnect or Unpair: the
// ring is left with no row, the Console and the card say its pairing was stopped, and by what.
void RingScreens::cutRingPairingBy(const QString& action, const QString& console, const QString& card)
{
    ASSERT_NO_FATAL_FAILURE(start("r1", true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
    ConsoleWatch said(run_->bridge());
    tap("actionScanRing");
    ASSERT_TRUE(waitFor([&] { return item("discoveredRow") && item("discoveredRow")->property("name") == "7F3A"; }));
    tap("discoveredRow");
    ASSERT_TRUE(waitFor([&] { return item("actionPairRing") && item("actionPairRing")->isEnabled(); }));
    tap("actionPairRing");
    tap(item("action" + action), true);
    ASSERT_TRUE(waitFor([&] { return !connected() && statusValue("LAST ACTION").endsWith(": " + action); }))
        << statusValue("LAST ACTION").toStdString();
    ASSERT_EQ(item("ringStatusRow"), nullptr) << "the ring was paired before the " << action.toStdString();
    EXPECT_TRUE(said.saw("BLE", console)) << said.lines().filter("BLE ").join(" | ").toStdString();
    EXPECT_TRUE(waitFor([&] { return textOf(item("ringPairHint")) == card; }, 3000))
        << textOf(item("ringPairHint")).toStdString();
    EXPECT_FALSE(kitRingConnected());
}

// Pair ring cut by the glasses' Disconnect: the card says so at once, as the Console does; once the glasses are back,
// the ring that is neither paired nor being paired has no row, nor a choice left to pair, and the ring block says the
// pairing was stopped and how to pair again; a new Scan ring lists it again.
TEST_F(RingScreens, APairRingCutByADisconnectLeavesNoRingRow)
{
    ASSERT_NO_FATAL_FAILURE(
        cutRingPairingBy("Disconnect",
                         "Pairing the ring 7F3A was stopped by the Disconnect. Connect the glasses, "
                         "then tap Scan ring and Pair ring again.",
                         "Ring pairing stopped by the Disconnect. A ring pairs beside these "
                         "glasses once they are connected, with Scan ring and Pair ring."));
    QStringList rows;
    ASSERT_NO_FATAL_FAILURE(connectWatchingRingRows(rows));
    EXPECT_TRUE(rows.isEmpty()) << rows.join("; ").toStdString();
    EXPECT_FALSE(item("actionPairRing")->isEnabled()) << "a choice from before the Disconnect is left to pair";
    EXPECT_FALSE(kitRingConnected());
    EXPECT_EQ(textOf(item("ringScanningLine")).toStdString(),
              "Ring pairing stopped by the Disconnect: tap Scan ring, then Pair ring again");
    tap("actionScanRing");
    EXPECT_TRUE(waitFor([&] { return item("discoveredRow") && item("discoveredRow")->property("name") == "7F3A"; }))
        << "a new scan does not list the ring";
}

// Cut by the Unpair no ring row is left either, and no glasses to pair it beside: the card says where the ring row
// would be that its pairing stopped.
TEST_F(RingScreens, APairRingCutByAnUnpairIsSaid)
{
    ASSERT_NO_FATAL_FAILURE(cutRingPairingBy("Unpair",
                                             "Pairing the ring 7F3A was stopped by the Unpair. Pair glasses and "
                                             "connect them, then tap Scan ring and Pair ring again.",
                                             "Ring pairing stopped by the Unpair. A ring pairs beside glasses once "
                                             "they are paired and connected, with Scan ring and Pair ring."));
}

// A Scan ring before the glasses' Disconnect, cut by it (as a Pair ring is) or ended on its own: its row goes at once,
// and DISCOVERED with it; once the glasses are back, no row of that scan shows again; a new Scan ring lists the ring.
void RingScreens::disconnectAfterARingScan(bool letItEnd)
{
    ASSERT_NO_FATAL_FAILURE(start("r1", true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
    tap("actionScanRing");
    const auto listed = [&] { return item("discoveredRow") && item("discoveredRow")->property("name") == "7F3A"; };
    ASSERT_TRUE(waitFor([&] { return listed() && statusValue("DISCOVERED") == "7F3A"; }));
    const auto scanning = [&] { return textOf(item("ringScanningLine")).contains("scanning"); };
    ASSERT_TRUE(scanning()) << textOf(item("ringScanningLine")).toStdString();
    if (letItEnd)
        ASSERT_TRUE(waitFor([&] { return !scanning() && listed(); })) << textOf(item("ringScanningLine")).toStdString();
    tap("actionDisconnect");
    ASSERT_TRUE(waitFor([&] { return !connected() && statusValue("LAST ACTION") == "Requested: Disconnect"; }))
        << statusValue("LAST ACTION").toStdString();
    EXPECT_TRUE(waitFor([&] { return statusValue("DISCOVERED") == "None yet"; }))
        << statusValue("DISCOVERED").toStdString();
    QStringList rows;
    ASSERT_NO_FATAL_FAILURE(connectWatchingRingRows(rows));
    EXPECT_TRUE(rows.isEmpty()) << rows.join("; ").toStdString();
    EXPECT_FALSE(statusValue("DISCOVERED").contains("7F3A")) << statusValue("DISCOVERED").toStdString();
    tap("actionScanRing");
    EXPECT_TRUE(waitFor(listed)) << "a new scan does not list the ring";
}

TEST_F(RingScreens, ARingScanCutByADisconnectLeavesNoRingRow)
{
    disconnectAfterARingScan(false);
}

TEST_F(RingScreens, ARingScanEndedBeforeADisconnectLeavesNoRingRow)
{
    disconnectAfterARingScan(true);
}

// A hand-edited paired ring's record the app cannot read back (a name that is not text, a record of another version):
// the start says so as it does of saved glasses (the Device tab's notice and the Console), the glasses connect without
// a ring asked for, and the file keeps the record; a ring paired then is saved over it, and the notice goes.
void RingScreens::unreadRingRecordIsSaidUntilARingIsPaired(const char* record, const std::string& what)
{
    const auto held = nlohmann::json::parse(record);
    const auto file = writeDefaults(held);
    const auto line =
        "Defaults file " + file.string() + ": " + what + "; starting without the paired ring, its record left as it is";
    ASSERT_NO_FATAL_FAILURE(start("r1", true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
    EXPECT_TRUE(waitFor([&] { return storeNotice().toStdString() == line; })) << storeNotice().toStdString();
    EXPECT_TRUE(consoleStoreLine(line));
    EXPECT_EQ(item("ringStatusRow"), nullptr) << ringRow().toStdString();
    expectFileKeeps(file, held);

    ASSERT_NO_FATAL_FAILURE(pairRingBeside("7F3A"));
    ASSERT_TRUE(ringConnected());
    EXPECT_TRUE(waitFor([&] { return storeNotice().isEmpty(); })) << storeNotice().toStdString();
}

TEST_F(RingScreens, APairedRingNameThatIsNotTextIsSaidAtStartUntilARingIsPaired)
{
    unreadRingRecordIsSaidUntilARingIsPaired(R"({"vorlen.example.pairedRing.version": 1,
        "vorlen.example.pairedRing.name": 7, "vorlen.example.pairedRing.savedAt": 1700000000})",
                                             "the paired ring's name (vorlen.example.pairedRing.name) is not text");
}

TEST_F(RingScreens, APairedRingRecordOfAnotherVersionIsSaidAtStartUntilARingIsPaired)
{
    unreadRingRecordIsSaidUntilARingIsPaired(
        R"({"vorlen.example.pairedRing.version": 2,
        "vorlen.example.pairedRing.name": "7F3A", "vorlen.example.pairedRing.savedAt": 1700000000})",
        "the paired ring's record (vorlen.example.pairedRing.version) is not of version 1");
}

// A ring paired in the ring's run, then shown in a run of any model on the same settings: its row offers Forget,
// which lets it go for good. The row goes, the kit holds no ring, a Connect of the glasses does not bring it back, and
// neither does the next start.
struct ForgetRingCase {
    const char* name;
    const char* simulate;
    bool glassesSaved; // else the ring is the model chosen, and its row is in the glasses' box
};

class ForgetSavedRing : public RingScreens, public ::testing::WithParamInterface<ForgetRingCase> {
protected:
    // The run's start on the saved settings, watched from its first lines on.
    void startOnTheSavedRing(const ForgetRingCase& c)
    {
        ASSERT_NO_FATAL_FAILURE(start(c.simulate, c.glassesSaved));
        console_ = std::make_unique<ConsoleWatch>(run_->bridge());
        if (c.glassesSaved)
            ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
        else
            ASSERT_NO_FATAL_FAILURE(chooseScanModel("R1"));
    }
    // The Console's lines from the Forget on.
    QStringList sinceForget() const
    {
        const auto& lines = console_->lines();
        const auto at = lines.indexOf("TX Forget ring");
        return at < 0 ? QStringList() : lines.mid(at);
    }

    std::unique_ptr<ConsoleWatch> console_;
};

TEST_P(ForgetSavedRing, TheRingRowForgetsTheRingInEveryRun)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start("r1"));
    ASSERT_NO_FATAL_FAILURE(pairByHand("R1", "7F3A"));
    ASSERT_TRUE(ringConnected());

    ASSERT_NO_FATAL_FAILURE(startOnTheSavedRing(c));
    ASSERT_TRUE(waitFor([&] { return ringName() == "7F3A"; })) << "the saved ring is not shown";
    auto* forget = itemIn(item("ringStatusRow"), "actionForgetRing");
    ASSERT_NE(forget, nullptr) << "the ring's row offers no Forget: " << ringRow().toStdString();
    tap(forget);
    EXPECT_TRUE(waitFor([&] { return item("ringStatusRow") == nullptr; }))
        << "the ring row stays: " << ringName().toStdString() << " / " << ringRow().toStdString();
    EXPECT_EQ(statusValue("LAST ACTION"), "Requested: Forget ring");
    EXPECT_EQ(sinceForget().filter("BLE Forgot the ring 7F3A").size(), 1) << sinceForget().join(" | ").toStdString();
    bool searching = true;
    Runtime::shared().runSync(
        [&] { searching = DeviceStore::shared().get("bluetooth", "searchingController") == nlohmann::json(true); });
    EXPECT_FALSE(searching) << "the kit still looks for the forgotten ring";
    EXPECT_FALSE(kitRingConnected());
    if (c.glassesSaved) {
        tap("actionDisconnect");
        ASSERT_TRUE(waitFor([&] { return !connected() && item("actionConnect") != nullptr; }));
        tap("actionConnect");
        ASSERT_TRUE(waitFor([&] { return connected(); })) << "no reconnection";
    }
    EXPECT_TRUE(sinceForget().filter("R1: connectById").isEmpty())
        << "the forgotten ring was asked for again: " << sinceForget().join(" | ").toStdString();
    EXPECT_EQ(item("ringStatusRow"), nullptr) << ringName().toStdString() << " / " << ringRow().toStdString();

    ASSERT_NO_FATAL_FAILURE(startOnTheSavedRing(c));
    EXPECT_EQ(item("ringStatusRow"), nullptr) << ringName().toStdString() << " / " << ringRow().toStdString();
    EXPECT_TRUE(console_->lines().filter("R1: connectById").isEmpty())
        << "the forgotten ring was asked for at the next start";
    EXPECT_FALSE(kitRingConnected());
}

const ForgetRingCase forgetRingCases[] = {
    {"RingBesideTheGlasses", "r1", true},
    {"RingInTheGlassesBox", "r1", false},
    {"Live", "live", true},
    {"G1", "g1", true},
    {"G2", "g2", true},
    {"Nimo", "nimo", true},
    {"Ar99", "ar99", true},
    {"Simulated", "simulated", true},
};
INSTANTIATE_TEST_SUITE_P(Runs, ForgetSavedRing, ::testing::ValuesIn(forgetRingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The paired ring with no glasses at hand: saved glasses away, or none paired.

class RingWithoutGlasses : public RingScreens {
protected:
    // The ring paired on its own in the ring's run; with `liveSaved`, Vorlen Live glasses are then saved in their own
    // run, so that the ring's next run looks for glasses that are away. Watched from that run's first lines on.
    void startWithThePairedRing(bool liveSaved)
    {
        ASSERT_NO_FATAL_FAILURE(start("r1"));
        ASSERT_NO_FATAL_FAILURE(pairByHand("R1", "7F3A"));
        ASSERT_TRUE(ringConnected());
        if (liveSaved) {
            ASSERT_NO_FATAL_FAILURE(start("live", true));
            ASSERT_TRUE(waitFor([&] { return connected(); })) << "the Vorlen Live glasses were not saved";
        }
        ASSERT_NO_FATAL_FAILURE(start("r1"));
        console_ = std::make_unique<ConsoleWatch>(run_->bridge());
    }
    QString savedTargetDetail() { return textOf(itemIn(item("savedTargetRow"), "rowDetail")); }
    // The ring's run on the paired ring and Vorlen Live glasses saved away: looked for, with the ring connected.
    void lookForTheGlassesAwayBesideTheRing()
    {
        ASSERT_NO_FATAL_FAILURE(startWithThePairedRing(true));
        ASSERT_TRUE(waitFor([&] {
            return savedTargetDetail() == "Looking for Vorlen Live glasses nearby..." && ringRow() == connectedRing;
        })) << savedTargetDetail().toStdString()
            << "; ring " << ringRow().toStdString();
    }
    // The ring out of reach: the kit lets it go and cannot reach it again, though a scan still finds it.
    void ringOutOfReach()
    {
        run_->onGlasses([](peers::SimulatedGlasses* ring) {
            ASSERT_NE(ring, nullptr);
            for (auto* peripheral : ring->peripherals()) {
                peripheral->setUnreachable(true);
                peripheral->dropLink();
            }
        });
        ASSERT_TRUE(ringShows("Ring paired, not connected"))
            << ringName().toStdString() << ": " << ringRow().toStdString();
    }
    QPoint centreOf(const char* name)
    {
        auto* found = item(name);
        return found ? found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint() : QPoint();
    }
    // Every row on the tab that names the ring, as "objectName: detail".
    QStringList ringRows()
    {
        QStringList rows;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (!at->isVisible())
                return;
            if ((at->objectName() == "ringStatusRow" || at->objectName() == "discoveredRow") &&
                at->property("name") == "7F3A")
                rows << at->objectName() + ": " + at->property("detail").toString();
            for (auto* child : at->childItems())
                walk(child);
        };
        walk(run_->window()->contentItem());
        return rows;
    }

    std::unique_ptr<ConsoleWatch> console_;
};

// The search for saved glasses that are away ends, by Cancel: the glasses' connect ends, and the ring that was
// connected meanwhile is connected again, as the user ended only the glasses' search.
TEST_F(RingWithoutGlasses, TheEndOfTheSearchForGlassesAwayLeavesTheRingConnected)
{
    ASSERT_NO_FATAL_FAILURE(lookForTheGlassesAwayBesideTheRing());
    const auto detail = [&] { return savedTargetDetail(); };
    const QString stopped = "No Vorlen Live glasses were found. The search was stopped by the Cancel: tap "
                            "Connect to look for them again.";
    tap("actionConnect");
    ASSERT_TRUE(waitFor([&] { return detail() == stopped; })) << detail().toStdString();
    // Past the kit's letting go of the ring with the glasses' connect.
    ASSERT_TRUE(waitFor([&] { return console_->saw("BLE", stopped); }));
    (void)waitFor([] { return false; }, 1500);
    EXPECT_TRUE(waitFor([&] { return kitRingConnected() && ringRow() == connectedRing; }))
        << ringName().toStdString() << ": " << ringRow().toStdString();
    EXPECT_FALSE(connected());
}

// Saved glasses away and no ring paired: neither the ring's chip nor its scan is offered, and the card says in words
// how the ring pairs.
TEST_F(RingWithoutGlasses, WithSavedGlassesAwayTheCardSaysHowTheRingPairs)
{
    ASSERT_NO_FATAL_FAILURE(start("live", true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the Vorlen Live glasses were not saved";
    ASSERT_NO_FATAL_FAILURE(start("r1"));
    ASSERT_TRUE(waitFor([&] {
        return textOf(itemIn(item("savedTargetRow"), "rowDetail")) == "Looking for Vorlen Live glasses nearby...";
    }));
    EXPECT_EQ(item("actionScanRing"), nullptr);
    EXPECT_EQ(textOf(item("ringPairHint")).toStdString(),
              "A ring pairs beside these glasses once they are connected, with Scan ring and Pair ring.");
}

// No glasses paired, the ring paired (connected, or out of reach): tapping the Simulated and R1 chips in turn moves
// neither Scan nor Pair.
class RingChips : public RingWithoutGlasses, public ::testing::WithParamInterface<bool> {};

TEST_P(RingChips, AChipTappedMovesNeitherScanNorPair)
{
    ASSERT_NO_FATAL_FAILURE(startWithThePairedRing(false));
    ASSERT_TRUE(ringShows(connectedRing)) << ringRow().toStdString();
    if (!GetParam())
        ASSERT_NO_FATAL_FAILURE(ringOutOfReach());
    ASSERT_NO_FATAL_FAILURE(chooseScanModel("Simulated"));
    (void)QQuickTest::qWaitForPolish(run_->window());
    const auto scanAt = centreOf("actionScan");
    const auto pairAt = centreOf("actionPair");
    for (const char* chip : {"R1", "Simulated", "R1"}) {
        ASSERT_NO_FATAL_FAILURE(chooseScanModel(chip));
        (void)QQuickTest::qWaitForPolish(run_->window());
        for (const auto& [name, was] : {std::pair{"actionScan", scanAt}, std::pair{"actionPair", pairAt}})
            EXPECT_EQ(centreOf(name), was)
                << chip << ": " << name << " at y " << centreOf(name).y() << ", was " << was.y();
    }
}
INSTANTIATE_TEST_SUITE_P(Ring, RingChips, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Connected" : "OutOfReach"); });

// The paired ring out of reach, found by a scan for it: one row for it, which is chosen and paired, under a count
// that is the rows'.
TEST_F(RingWithoutGlasses, AScanListsThePairedRingOnceAndItCanBeChosen)
{
    ASSERT_NO_FATAL_FAILURE(startWithThePairedRing(false));
    ASSERT_TRUE(ringShows(connectedRing)) << ringRow().toStdString();
    ASSERT_NO_FATAL_FAILURE(ringOutOfReach());
    ASSERT_NO_FATAL_FAILURE(chooseScanModel("R1"));
    tap("actionScan");
    ASSERT_TRUE(waitFor([&] { return item("discoveredRow") && item("discoveredRow")->property("name") == "7F3A"; }));
    (void)QQuickTest::qWaitForPolish(run_->window());
    const auto rows = ringRows();
    ASSERT_EQ(rows.size(), 1) << rows.join("; ").toStdString();
    EXPECT_TRUE(rows[0].startsWith("discoveredRow: R1") && rows[0].endsWith(" \u00b7 paired")) << rows[0].toStdString();
    EXPECT_TRUE(textOf(item("targetPickerCount")).startsWith("1 found"))
        << textOf(item("targetPickerCount")).toStdString();
    tap("discoveredRow");
    EXPECT_TRUE(waitFor([&] { return item("actionPair") && item("actionPair")->isEnabled(); }))
        << "the ring cannot be chosen";
}

// ---- What the ring's rows say at once, and Forget on every row of the paired ring.

// The paired ring still looked for beside saved glasses that are away: the Cancel of the glasses' search lets the ring
// go too, and the ring's row says so at once, as the Console does, and as the kit has it.
TEST_F(RingWithoutGlasses, TheCancelOfTheSearchForGlassesAwaySaysTheRingsSearchStoppedToo)
{
    ASSERT_NO_FATAL_FAILURE(lookForTheGlassesAwayBesideTheRing());
    const auto detail = [&] { return savedTargetDetail(); };
    ASSERT_NO_FATAL_FAILURE(ringOutOfReach());
    tap("actionConnect"); // Cancel
    ASSERT_TRUE(waitFor([&] { return detail().startsWith("No Vorlen Live glasses were found."); }))
        << detail().toStdString();
    // Looked for again, the ring out of reach with them: both searches run on.
    tap("actionConnect");
    ASSERT_TRUE(waitFor([&] {
        return detail() == "Looking for Vorlen Live glasses nearby..." && ringRow() == "Ring paired, connecting...";
    })) << detail().toStdString()
        << "; ring " << ringRow().toStdString();
    tap("actionConnect"); // Cancel
    EXPECT_TRUE(waitFor([&] { return ringRow() == "Ring search stopped by the Cancel"; }, 3000))
        << ringRow().toStdString();
    EXPECT_TRUE(waitFor(
        [&] {
            return console_->saw("BLE", "The search for the paired ring 7F3A was stopped by the Cancel. Tap Connect to "
                                        "look for it again.");
        },
        3000))
        << console_->lines().filter("BLE ").join(" | ").toStdString();
    bool searching = true;
    Runtime::shared().runSync(
        [&] { searching = DeviceStore::shared().get("bluetooth", "searchingController") == nlohmann::json(true); });
    EXPECT_FALSE(searching) << "the row says the ring's search stopped while the kit looks on";
    EXPECT_FALSE(kitRingConnected());
}

// The paired ring out of reach, listed by a scan for it, beside connected glasses or on its own: its listed row
// offers Forget, which forgets the ring without choosing it, as the ring's own row does.
class ListedPairedRing : public RingWithoutGlasses, public ::testing::WithParamInterface<bool> {};

TEST_P(ListedPairedRing, TheListedRowOfThePairedRingOffersForget)
{
    const bool beside = GetParam();
    if (beside) {
        ASSERT_NO_FATAL_FAILURE(start("r1", true));
        ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
        ASSERT_NO_FATAL_FAILURE(pairRingBeside("7F3A"));
        ASSERT_TRUE(ringShows(connectedRing)) << ringRow().toStdString();
        console_ = std::make_unique<ConsoleWatch>(run_->bridge());
    } else {
        ASSERT_NO_FATAL_FAILURE(startWithThePairedRing(false));
        ASSERT_TRUE(ringShows(connectedRing)) << ringRow().toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(ringOutOfReach());
    if (!beside)
        ASSERT_NO_FATAL_FAILURE(chooseScanModel("R1"));
    tap(beside ? "actionScanRing" : "actionScan");
    const auto listed = [&] {
        auto* row = item("discoveredRow");
        return row && row->property("name") == "7F3A" ? row : nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return listed() && listed()->property("detail").toString().endsWith(" \u00b7 paired"); }))
        << (listed() ? listed()->property("detail").toString().toStdString() : std::string("not listed"));
    auto* forget = itemIn(listed(), "actionForgetRing");
    ASSERT_NE(forget, nullptr) << "the listed row of the paired ring offers no Forget";
    tap(forget);
    EXPECT_TRUE(waitFor([&] { return console_->saw("BLE", "Forgot the ring 7F3A"); }))
        << console_->lines().filter("BLE ").join(" | ").toStdString();
    EXPECT_TRUE(waitFor([&] { return item("ringStatusRow") == nullptr; })) << ringRow().toStdString();
    EXPECT_EQ(statusValue("LAST ACTION"), "Requested: Forget ring");
    // Still listed as the scan found it, no longer paired: nothing to forget there.
    if (auto* row = listed()) {
        EXPECT_FALSE(row->property("detail").toString().endsWith(" \u00b7 paired"))
            << row->property("detail").toString().toStdString();
        EXPECT_EQ(itemIn(row, "actionForgetRing"), nullptr);
        EXPECT_FALSE(row->property("selected").toBool());
    }
}
INSTANTIATE_TEST_SUITE_P(Ring, ListedPairedRing, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "BesideTheGlasses" : "OnItsOwn"); });

// The ring just paired from a scan, beside connected glasses or on its own, then forgotten on its row: the scan's row
// from before it connected does not come back, and a new scan lists the ring to be paired again.
class ForgetPairedRing : public RingWithoutGlasses, public ::testing::WithParamInterface<bool> {};

TEST_P(ForgetPairedRing, TheScansRowFromBeforeThePairingDoesNotComeBack)
{
    const bool beside = GetParam();
    ASSERT_NO_FATAL_FAILURE(startAndPairTheRing(beside));
    ASSERT_TRUE(ringShows(connectedRing)) << ringRow().toStdString();
    tap(itemIn(item("ringStatusRow"), "actionForgetRing"));
    ASSERT_TRUE(waitFor([&] { return item("ringStatusRow") == nullptr; })) << ringRow().toStdString();
    // Past the kit's reports as it lets the ring go.
    (void)waitFor([] { return false; }, 1500);
    EXPECT_TRUE(ringRows().isEmpty()) << ringRows().join("; ").toStdString();
    tap(beside ? "actionScanRing" : "actionScan");
    ASSERT_TRUE(waitFor([&] { return item("discoveredRow") && item("discoveredRow")->property("name") == "7F3A"; }))
        << "a new scan does not list the ring";
    tap("discoveredRow");
    EXPECT_TRUE(waitFor([&] {
        auto* pair = item(beside ? "actionPairRing" : "actionPair");
        return pair && pair->isEnabled();
    })) << "the ring found again cannot be paired";
}
INSTANTIATE_TEST_SUITE_P(Ring, ForgetPairedRing, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "BesideTheGlasses" : "OnItsOwn"); });

// ---- The kit's simulated glasses, paired by hand.

// With only the kit's simulated glasses around and nothing saved, the picker offers them: Scan lists them, Pair
// connects, and the next start connects them again.
TEST_F(Screens, TheSimulatedGlassesPairByHandAndTheNextStartReconnects)
{
    ASSERT_NO_FATAL_FAILURE(start("simulated"));
    EXPECT_FALSE(connected()) << "nothing was saved, yet glasses connected";
    ASSERT_NO_FATAL_FAILURE(pairByHand("Simulated", "Simulated Glasses"));
    ASSERT_NO_FATAL_FAILURE(expectConnectedWithBattery(false));

    ASSERT_NO_FATAL_FAILURE(start("simulated"));
    ASSERT_NO_FATAL_FAILURE(expectConnectedWithBattery(false));
    tap("actionUnpair");
    ASSERT_TRUE(waitFor([&] { return !connected() && statusValue("LAST ACTION") == "Requested: Unpair"; }));
    EXPECT_TRUE(waitFor([&] { return scanChipActive("Simulated"); })) << "after Unpair the picker is elsewhere";
    EXPECT_EQ(statusValue("CAMERA"), "Camera: no glasses paired") << "a camera the unpaired glasses never had";
    showTab("camera");
    EXPECT_TRUE(waitFor([&] { return textOf(item("sdkCameraStatus")) == "Camera: no glasses paired"; }))
        << textOf(item("sdkCameraStatus")).toStdString();
}

// What a model's tabs answer: the camera glasses take photos, scan Wi-Fi and wait for Wi-Fi to stream; every other
// model is refused at once with the kit's answer for a camera-glasses command, on the card that was tapped.
struct TabsCase {
    const char* simulate;
    const char* chip; // the picker's chip; none for the simulated glasses, which connect as the saved default
    const char* row;  // the row to tap; for the ring, the one listed beside the glasses
    bool cameraGlasses;
    const char* skip = nullptr; // a known fault that stops the case
};

class EveryTab : public Screens, public ::testing::WithParamInterface<TabsCase> {
protected:
    static constexpr int atOnceMs = 5000; // far below the kit's 15 s and 30 s request time-outs

    QString lastAction() { return statusValue("LAST ACTION"); }

    // The rows the Console lists under one tag, after a tap on that tag's chip.
    ::testing::AssertionResult consoleShows(const QString& tag, const std::function<bool(const QString&)>& matches)
    {
        tap("chip_" + tag);
        QStringList shown;
        const bool found = waitFor([&] {
            shown.clear();
            auto* rows = item("consoleRows");
            if (!rows)
                return false;
            for (auto* row : rows->childItems()) {
                if (row->objectName() != "consoleRow")
                    continue;
                shown << textOf(itemIn(row, "rowTag")) + " " + textOf(itemIn(row, "rowText"));
                if (textOf(itemIn(row, "rowTag")) == tag && matches(textOf(itemIn(row, "rowText"))))
                    return true;
            }
            return false;
        });
        if (found)
            return ::testing::AssertionSuccess();
        auto* rows = item("consoleRows");
        return ::testing::AssertionFailure() << "the Console shows: " << shown.join(" | ").toStdString() << " ("
                                             << (rows ? rows->childItems().size() : -1) << " items in its list)";
    }
};

const QString notCameraGlasses = "This command requires Vorlen Live glasses.";

TEST_P(EveryTab, EachTabAnswersWhatTheModelHasAndRefusesWhatItLacks)
{
    const auto& c = GetParam();
    if (c.skip)
        GTEST_SKIP() << c.skip;
    // The ring is no glasses: the kit's simulated glasses are saved as the default, and the ring pairs beside them.
    const bool ring = std::string(c.simulate) == "r1";
    ASSERT_NO_FATAL_FAILURE(start(c.simulate, !c.chip || ring));
    if (ring) {
        ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
        ASSERT_NO_FATAL_FAILURE(pairRingBeside(c.row));
        ASSERT_TRUE(ringConnected()) << "the ring did not connect beside the glasses";
    } else if (c.chip) {
        ASSERT_NO_FATAL_FAILURE(pairByHand(c.chip, c.row));
    }
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "no glasses connected" << (ring ? " beside the ring" : "");

    // Console: the kit's Bluetooth trace lines are BLE events, listed and counted under that chip. A pairing writes
    // some; the Console keeps only the newest 30 lines, so they are looked for at once.
    showTab("console");
    if (c.chip && !ring)
        ASSERT_TRUE(consoleShows("BLE", [](const QString& text) { return text.startsWith("BLE_TRACE "); }));
    else
        tap("chip_BLE");
    const auto listed = [&] {
        int rows = 0;
        for (auto* row : item("consoleRows")->childItems())
            rows += row->objectName() == "consoleRow";
        return rows;
    };
    EXPECT_TRUE(waitFor([&] { return textOf(itemIn(item("chip_BLE"), "chipCount")) == QString::number(listed()); }))
        << "BLE count " << textOf(itemIn(item("chip_BLE"), "chipCount")).toStdString() << ", rows " << listed();
    tap("chip_LIVE");
    ASSERT_TRUE(waitFor([&] { return item("chip_LIVE") && item("chip_LIVE")->property("active").toBool(); }));
    for (auto* row : item("consoleRows")->childItems())
        if (row->objectName() == "consoleRow")
            EXPECT_FALSE(textOf(itemIn(row, "rowText")).startsWith("BLE_TRACE "))
                << "under LIVE: " << textOf(itemIn(row, "rowText")).toStdString();

    showTab("device");

    // Device: glasses without Wi-Fi are not asked to join one before an update; they are told they take none. The
    // camera glasses' firmware card, which keeps its room while they are connected, asks it in the notice's place.
    const auto notice = [&] { return textOf(itemIn(item("wifiNotice"), "offlineNoticeText")); };
    auto* checkOta = item("actionCheckOta");
    ASSERT_NE(checkOta, nullptr);
    if (c.cameraGlasses) {
        const auto card = [&] { return textOf(item("otaDetail")); };
        EXPECT_TRUE(waitFor([&] { return card().startsWith("Connect the glasses to Wi-Fi"); }))
            << "firmware card: " << card().toStdString() << "; notice: " << notice().toStdString();
        EXPECT_EQ(item("wifiNotice"), nullptr) << "said twice: " << notice().toStdString();
    } else {
        EXPECT_TRUE(waitFor([&] { return notice().startsWith("These glasses have no Wi-Fi"); }))
            << notice().toStdString();
        EXPECT_NE(textOf(itemIn(checkOta, "buttonTitle")), "Connect Wi-Fi");
        EXPECT_FALSE(checkOta->isEnabled());
    }
    // A text for the display ends as handed to the glasses, not as a request that never settles.
    if (item("actionDisplayHello")) {
        tap("actionDisplayHello");
        EXPECT_TRUE(waitFor([&] { return lastAction() == "Sent to the glasses: Display Hello"; }, atOnceMs))
            << lastAction().toStdString();
        tap("actionClearDisplay");
        EXPECT_TRUE(waitFor([&] { return lastAction() == "Sent to the glasses: Clear Display"; }, atOnceMs))
            << lastAction().toStdString();
    }

    // Camera: the photo shows on the card, or the card says why none comes.
    showTab("camera");
    ASSERT_TRUE(waitForItem("captureButton"));
    if (!c.cameraGlasses) {
        // Said before the tap: no camera, and no Wi-Fi to ask for.
        EXPECT_TRUE(waitFor([&] { return textOf(item("photoStateWord")) == "NO CAMERA"; }))
            << textOf(item("photoStateWord")).toStdString();
        EXPECT_EQ(item("wifiNotice"), nullptr) << "the Camera tab asks glasses without Wi-Fi to join one";
    }
    if (!c.cameraGlasses) {
        // The capture asks nothing of glasses without a camera: its button says why it is off.
        EXPECT_FALSE(item("captureButton")->isEnabled());
        EXPECT_EQ(textOf(itemIn(item("captureButton"), "captureTitle")), "No camera on these glasses");
    }
    // The settings: glasses without a camera take none, and the upload card says so before any tap; a tap asks them
    // nothing. The camera glasses take every setting, and their field of view is applied.
    const auto receiver = [&] { return textOf(item("receiverText")); };
    const auto settingsStatus = [&] { return textOf(item("cameraSettingsStatus")); };
    const char* const settings[] = {"applyButton", "scanModeSwitch", "manualExposureSwitch"};
    if (c.cameraGlasses) {
        EXPECT_TRUE(waitFor([&] { return receiver() == "Phone receiver starts on capture"; }))
            << receiver().toStdString();
        EXPECT_EQ(item("cameraSettingsExplanation"), nullptr);
        for (const auto* name : settings)
            EXPECT_TRUE(item(name)->isEnabled()) << name;
        EXPECT_FALSE(itemIn(item("photoSizeRow"), "optionChip_max")->property("disabled").toBool());
        tap("applyButton");
        EXPECT_TRUE(waitFor(
            [&] { return settingsStatus() == "Camera settings: applied; field of view 102\u00B0, Center crop"; },
            atOnceMs))
            << settingsStatus().toStdString();
    } else {
        EXPECT_TRUE(waitFor([&] { return receiver() == "No camera on these glasses: no phone receiver"; }))
            << receiver().toStdString();
        // The whole line stays inside its row on the narrow phone screen.
        auto* line = item("receiverText");
        auto* row = item("phoneReceiverRow");
        ASSERT_TRUE(line && row);
        (void)QQuickTest::qWaitForPolish(run_->window());
        const auto right = line->mapToItem(row, QPointF(line->property("contentWidth").toReal(), 0)).x();
        EXPECT_LE(right, row->width() - 14) << "the line runs " << right - row->width() + 14 << " past its row";
        ASSERT_TRUE(waitForItem("cameraSettingsExplanation"));
        EXPECT_EQ(textOf(item("cameraSettingsExplanation")),
                  "These glasses have no camera: the camera settings need Vorlen Live glasses.");
        for (const auto* name : settings)
            EXPECT_FALSE(item(name)->isEnabled()) << name;
        const std::pair<const char*, const char*> chips[] = {{"photoSizeRow", "optionChip_max"},
                                                             {"photoCompressionRow", "optionChip_low"},
                                                             {"aeDivisorRow", "optionChip_Unset"},
                                                             {"ispAnalogGainRow", "optionChip_Unset"}};
        for (const auto& [row, chip] : chips) {
            auto* found = itemIn(item(row), chip);
            ASSERT_NE(found, nullptr) << row << " " << chip;
            EXPECT_TRUE(found->property("disabled").toBool()) << row << " " << chip;
        }
        const auto before = run_->bridge().sharedArea()->value("activeAction");
        for (const auto* name : settings)
            tap(name);
        tap(itemIn(item("photoSizeRow"), "optionChip_low"));
        for (int turn = 0; turn < 4; ++turn)
            Runtime::shared().runSync([] {});
        QCoreApplication::processEvents();
        EXPECT_EQ(run_->bridge().sharedArea()->value("activeAction"), before) << "a camera setting started";
        EXPECT_EQ(settingsStatus(), "Camera settings: default") << "the glasses were asked all the same";
        EXPECT_FALSE(lastAction().contains("camera settings")) << lastAction().toStdString();
        EXPECT_FALSE(lastAction().contains("preset")) << lastAction().toStdString();
        // A fresh app's size is max; the tap on low changed nothing.
        EXPECT_TRUE(itemIn(item("photoSizeRow"), "optionChip_max")->property("highlight").toBool())
            << "the size changed";
    }
    tap("captureButton");
    if (c.cameraGlasses) {
        EXPECT_TRUE(waitFor([&] {
            auto* image = item("photoImage");
            return image && !image->property("source").toString().isEmpty() &&
                   textOf(item("photoStateWord")) == "PREVIEW READY";
        })) << "photo state: "
            << textOf(item("photoStateWord")).toStdString() << "; " << lastAction().toStdString();
    } else {
        for (int turn = 0; turn < 4; ++turn)
            Runtime::shared().runSync([] {});
        QCoreApplication::processEvents();
        EXPECT_EQ(textOf(item("photoStateWord")), "NO CAMERA");
        EXPECT_FALSE(lastAction().contains("Capture")) << lastAction().toStdString();

        tap("modeButton_Video");
        EXPECT_TRUE(waitFor([&] {
            return textOf(itemIn(item("recordButton"), "captureTitle")) == "Video needs camera glasses";
        })) << textOf(itemIn(item("recordButton"), "captureTitle")).toStdString();
        EXPECT_EQ(textOf(item("videoStateWord")), "NO CAMERA");
        // The upload card tells what it keeps for camera glasses, and no set-up of recordings these cannot make.
        EXPECT_EQ(textOf(item("uploadCheckText")).toStdString(),
                  "The upload address typed here is kept for camera glasses.");
        EXPECT_EQ(item("setupHintPanel"), nullptr) << textOf(item("setupHintText")).toStdString();
        tap("modeButton_Photo");
    }

    // Stream: the camera glasses need Wi-Fi first; other glasses cannot stream at all, and the button does nothing.
    showTab("stream");
    ASSERT_TRUE(waitForItem("streamButtonTitle"));
    auto* button = item("streamButton");
    ASSERT_NE(button, nullptr);
    const auto configSummary = [&] { return textOf(item("configSummary")); };
    const auto statusLine = [&] { return textOf(item("streamStatusText")); };
    if (c.cameraGlasses) {
        EXPECT_TRUE(waitFor([&] { return textOf(item("streamButtonTitle")) == "Connect glasses to Wi-Fi"; }))
            << textOf(item("streamButtonTitle")).toStdString();
        EXPECT_NE(textOf(item("previewDetail")), "These glasses cannot stream");
        // No stream runs or starts: no status is on its way.
        EXPECT_EQ(configSummary().toStdString(), "No stream running");
        EXPECT_EQ(item("streamSettingsNote"), nullptr) << "camera glasses are told they cannot stream";
        // A protocol change that stops nothing ends at once, and RTMP's default address follows the untouched one.
        tap("serverSwitch");
        tap("protocolTab_rtmp");
        // The label and the line are set by the one change: once the label says RTMP the change has ended. Its
        // "ready" line would contradict the header beside glasses without Wi-Fi: the line says what a start needs.
        ASSERT_TRUE(waitFor([&] { return textOf(item("streamInputLabel")) == "RTMP"; }));
        EXPECT_EQ(statusLine().toStdString(),
                  "Connect the glasses to Wi-Fi from the System tab before you start streaming.");
        EXPECT_EQ(textOf(item("streamUrlField")).toStdString(), "rtmp://<computer-ip>:1935/live/vorlen-live");
    } else {
        EXPECT_TRUE(waitFor([&] { return textOf(item("previewDetail")) == "These glasses cannot stream"; }))
            << textOf(item("previewDetail")).toStdString();
        EXPECT_FALSE(button->isEnabled());
        const auto before = run_->bridge().sharedArea()->value("activeAction");
        tap(button);
        QTest::qWait(0);
        EXPECT_EQ(run_->bridge().sharedArea()->value("activeAction"), before) << "a stream action started";
        EXPECT_EQ(textOf(item("previewDetail")), "These glasses cannot stream");
        // The status line under the button agrees with the preview.
        EXPECT_EQ(textOf(item("streamStatusText")), "These glasses cannot stream");
        // No stream status can come from these glasses; the config card says why instead of waiting.
        EXPECT_EQ(configSummary().toStdString(), "These glasses cannot stream");
        // Opened, the card waits for no config, and the kit card tells of no uptime.
        tap("configToggle");
        ASSERT_TRUE(waitForItem("configRowValue"));
        EXPECT_EQ(textOf(item("configRowLabel")), "Status");
        EXPECT_EQ(textOf(item("configRowValue")), "These glasses cannot stream");
        EXPECT_EQ(textOf(item("uptimeText")), "no uptime: these glasses cannot stream");
        tap("configToggle");
        // The stream settings are the app's and stay editable; the card says they reach no stream here.
        ASSERT_TRUE(waitForItem("streamSettingsNote"));
        EXPECT_EQ(
            textOf(item("streamSettingsNote")),
            "These glasses cannot stream. The protocol and the address typed for it here are kept for camera glasses.");
        // Only what the note says is kept can be changed: the server switch and the frame rate are off, and a tap on
        // them changes nothing.
        const auto streamState = [&](const char* key) { return run_->bridge().streamArea()->value(key); };
        const auto server = streamState("streamCloudServerEnabled");
        const auto fps = streamState("streamFps");
        const char* const off[] = {"serverSwitch", "fpsMinus", "fpsPlus", "fpsSlider"};
        for (const auto* name : off) {
            ASSERT_NE(item(name), nullptr) << name;
            EXPECT_FALSE(item(name)->isEnabled()) << name;
            tap(name);
        }
        for (int turn = 0; turn < 4; ++turn)
            Runtime::shared().runSync([] {});
        QCoreApplication::processEvents();
        EXPECT_EQ(streamState("streamCloudServerEnabled"), server) << "the server switch moved";
        EXPECT_EQ(streamState("streamFps"), fps) << "the frame rate changed";
        EXPECT_EQ(item("protocolStrip") != nullptr, server.toBool()) << "the protocols opened or closed";
    }

    // System: the microphone records on every model; a Wi-Fi scan lists networks only on the camera glasses.
    showTab("system");
    // The kit's simulated glasses, alone or beside the ring, have no microphone: the card says so and asks nothing.
    if (!c.chip || ring) {
        EXPECT_TRUE(waitFor([&] { return textOf(item("micStatus")) == "no microphone on these glasses"; }))
            << "microphone: " << textOf(item("micStatus")).toStdString();
        EXPECT_FALSE(item("micRecordButton")->isEnabled());
    } else {
        tap("micRecordButton");
        EXPECT_TRUE(waitFor([&] { return textOf(item("micStatus")).startsWith("recording \u00b7 "); }))
            << "microphone: " << textOf(item("micStatus")).toStdString();
        tap("micRecordButton");
        EXPECT_TRUE(waitFor([&] { return !textOf(item("micStatus")).startsWith("recording"); }))
            << "microphone: " << textOf(item("micStatus")).toStdString();
    }
    const char* const wifiControls[] = {"wifiScanButton", "hotspotToggle", "chipAdbEnable", "chipAdbDisable"};
    if (!c.cameraGlasses) {
        // Said before any tap: these glasses have no Wi-Fi and no hotspot, and neither the scan, the hotspot nor
        // Wi-Fi ADB can be asked for.
        const auto explanation = [&] { return item("wifiExplanation"); };
        EXPECT_TRUE(waitFor([&] { return explanation() && explanation()->isVisible(); }, atOnceMs));
        EXPECT_EQ(textOf(explanation()), "These glasses have no Wi-Fi: scanning and joining need Vorlen Live glasses.");
        EXPECT_NE(item("hotspotExplanation"), nullptr);
        EXPECT_EQ(textOf(item("hotspotExplanation")),
                  "These glasses have no hotspot: the hotspot switch needs Vorlen Live glasses.");
        EXPECT_EQ(textOf(item("wifiAdbNote")),
                  "Wi-Fi ADB cannot be switched from this build of the app: its kit has no wireless debugging.");
        EXPECT_EQ(textOf(item("wifiAdbStatus")), "no Wi-Fi ADB on these glasses");
        for (const auto* name : wifiControls) {
            ASSERT_NE(item(name), nullptr) << name;
            EXPECT_FALSE(item(name)->isEnabled()) << name;
        }
        const auto before = run_->bridge().sharedArea()->value("activeAction");
        for (const auto* name : wifiControls)
            tap(name);
        for (int turn = 0; turn < 4; ++turn)
            Runtime::shared().runSync([] {});
        QCoreApplication::processEvents();
        EXPECT_EQ(run_->bridge().sharedArea()->value("activeAction"), before) << "a Wi-Fi action started";
        EXPECT_FALSE(textOf(item("wifiStatus")).contains(notCameraGlasses)) << "the glasses were asked all the same";
        EXPECT_EQ(textOf(item("hotspotSubtitle")).toStdString(), "no hotspot on these glasses")
            << "the glasses were asked all the same";
        EXPECT_FALSE(textOf(item("wifiAdbFailure")).contains(notCameraGlasses))
            << "the glasses were asked all the same";
        const auto last = run_->bridge().sharedArea()->value("lastAction").toString();
        EXPECT_FALSE(last.contains("hotspot")) << last.toStdString();
        return;
    }
    tap("wifiScanButton");

    // Console: the scan's lines, as the action runner and the scan write them. It keeps only the newest 30 lines,
    // and the camera glasses keep writing, so it is read right after the tap, before a slow run's later lines push
    // the scan's out.
    showTab("console");
    EXPECT_TRUE(consoleShows("TX", [](const QString& text) { return text == "Scan Wi-Fi"; }));
    EXPECT_TRUE(consoleShows("LIVE", [](const QString& text) { return text.startsWith("Wi-Fi scan returned "); }));

    // Back on System: the networks, on the card where the scan was asked for.
    showTab("system");
    EXPECT_TRUE(waitFor([&] { return item("wifiRow0") && !item("wifiRow0")->property("name").toString().isEmpty(); }))
        << "no network listed; " << textOf(item("wifiStatus")).toStdString();
    EXPECT_EQ(item("wifiExplanation"), nullptr);
    EXPECT_EQ(item("hotspotExplanation"), nullptr);
    // Wi-Fi ADB stays off: this build's kit cannot switch it.
    for (const auto* name : wifiControls)
        EXPECT_EQ(item(name)->isEnabled(), !QString(name).startsWith("chipAdb")) << name;
}

const TabsCase tabsCases[] = {
    {"live", "Vorlen Live", "Vorlen_Live_A1B2", true},
    {"g1", "Even G1", "Even G1_45", false},
    {"g2", "Even G2", "S110LABC123456", false},
    {"nimo", "Nimo", "NIMO_A1B2", false},
    {"ar99", "AR99", "SN: 123456789012", false},
    {"simulated", nullptr, nullptr, false},
    {"r1", "R1", "7F3A", false},
};
INSTANTIATE_TEST_SUITE_P(Models, EveryTab, ::testing::ValuesIn(tabsCases),
                         [](const auto& info) { return std::string(info.param.simulate); });

// ---- The video card and the LED card, as the glasses' answers leave them.

class SettledTaps : public Screens {
protected:
    // A tap on an item that shows and stays: a screen just brought to the front may still make its items again.
    void press(const QString& name)
    {
        QPointer<QQuickItem> found;
        ASSERT_TRUE(waitFor([&] {
            (void)QQuickTest::qWaitForPolish(run_->window());
            found = item(name);
            if (!found)
                return false;
            QTest::qWait(0); // runs the deletions already asked for
            // What those made pending is laid out here, so that the tap's own wait for the layout finds none and
            // cannot let the item go under it.
            (void)QQuickTest::qWaitForPolish(run_->window());
            return !found.isNull() && found->isVisible();
        })) << name.toStdString()
            << " is not shown";
        tap(found.data());
    }
    QString savedTargetDetail() { return textOf(itemIn(item("savedTargetRow"), "rowDetail")); }
    // Saves G1 glasses, then starts a run where only G2 glasses are around, and waits until the G1 ones are looked for.
    void lookForSavedG1()
    {
        ASSERT_NO_FATAL_FAILURE(start("g1", true));
        ASSERT_TRUE(waitFor([&] { return connected(); })) << "the G1 glasses were not saved";
        ASSERT_NO_FATAL_FAILURE(start("g2"));
        ASSERT_TRUE(waitFor([&] { return savedTargetDetail() == "Looking for Even G1 glasses nearby..."; }, 5000))
            << savedTargetDetail().toStdString();
    }
    // Joins the simulated network from the System tab, as a user does, and waits until the glasses report it.
    void joinWifi()
    {
        showTab("system");
        // The rows are made again with each part of the scan's answer: the tap waits for the whole answer.
        ASSERT_TRUE(waitFor([&] {
            return item("wifiRow0") && !item("wifiRow0")->property("name").toString().isEmpty() &&
                   textOf(item("wifiStatus")).isEmpty() &&
                   run_->bridge().sharedArea()->value("activeAction").toString() != "Scan Wi-Fi";
        })) << textOf(item("wifiStatus")).toStdString();
        press("wifiRow0");
        press("joinSheetPassword");
        ASSERT_TRUE(waitFor([&] { return item("joinSheetPassword")->hasActiveFocus(); }));
        for (const QChar character : QString("lab-password"))
            QTest::keyClick(run_->window(), character.toLatin1());
        press("joinSheetConnect");
        ASSERT_TRUE(waitFor([&] { return item("currentWifiRow") != nullptr; }))
            << textOf(item("wifiStatus")).toStdString();
    }
};

// After a Disconnect or an Unpair the Wi-Fi card shows the networks of the last scan as that, and offers no join: the
// pills are grey, a tap opens no sheet and the card says why. After the Disconnect the hotspot card's gallery line asks
// for the glasses, as no hotspot switch-off was sent; after the Unpair no glasses are paired to have a gallery server.
TEST_F(SettledTaps, WithoutGlassesTheNetworksOfTheLastScanAreNotOffered)
{
    const QColor grey("#9DA29A"); // the theme's soft muted colour
    const auto pillColour = [&] {
        return itemIn(item("wifiRow0"), "networkPillTitle")->property("color").value<QColor>();
    };
    for (const QString action : {"Disconnect", "Unpair"}) {
        SCOPED_TRACE(action.toStdString());
        ASSERT_NO_FATAL_FAILURE(start("live", true));
        ASSERT_TRUE(waitFor([&] { return connected(); }));
        showTab("system");
        ASSERT_TRUE(waitFor([&] {
            return item("wifiRow0") && !item("wifiRow0")->property("name").toString().isEmpty() &&
                   textOf(item("wifiStatus")).isEmpty() &&
                   run_->bridge().sharedArea()->value("activeAction").toString() != "Scan Wi-Fi";
        })) << textOf(item("wifiStatus")).toStdString();
        EXPECT_EQ(item("wifiLastScanNote"), nullptr);
        EXPECT_NE(pillColour(), grey);

        showTab("device");
        press("action" + action);
        ASSERT_TRUE(waitFor([&] { return !connected() && statusValue("LAST ACTION") == "Requested: " + action; }))
            << statusValue("LAST ACTION").toStdString();
        showTab("system");
        ASSERT_TRUE(waitForItem("wifiRow0")) << "the last scan's networks went";
        EXPECT_EQ(textOf(item("wifiLastScanNote")), "Found by the last scan. " +
                                                        QString(action == "Unpair" ? "Pair" : "Connect") +
                                                        " glasses to join one of these networks.");
        EXPECT_EQ(pillColour(), grey);
        const auto name = item("wifiRow0")->property("name").toString();
        press("wifiRow0");
        EXPECT_TRUE(waitFor([&] {
            return textOf(item("wifiStatus")) ==
                   "Could not join " + name + ": Connect glasses first to send Wi-Fi credentials.";
        })) << textOf(item("wifiStatus")).toStdString();
        EXPECT_EQ(item("joinSheetBackdrop"), nullptr) << "a join sheet for glasses that are not there";
        if (action == "Disconnect") {
            EXPECT_EQ(textOf(item("galleryStatus")), "Gallery server: connect glasses first");
        } else {
            EXPECT_EQ(textOf(item("galleryStatus")), "");
            EXPECT_EQ(textOf(item("galleryUrlLine")),
                      "No gallery server: it runs on the hotspot of Vorlen Live glasses");
            EXPECT_EQ(textOf(item("wifiExplanation")),
                      "No glasses paired: scanning and joining need Vorlen Live glasses.");
        }
    }
}

// The camera glasses on Wi-Fi, their video card in front and the media server's upload address typed into its field.
class VideoCard : public SettledTaps {
protected:
    void SetUp() override
    {
        media.on("GET", "/", vorlen::test::ScriptedResponse::json(200, R"({"ok":true})"));
        media.start();
        ASSERT_NO_FATAL_FAILURE(start("live", true));
        ASSERT_TRUE(waitFor([&] { return connected(); })) << "the camera glasses did not connect";
        // Wi-Fi first: the glasses upload over it.
        ASSERT_NO_FATAL_FAILURE(joinWifi());
        showTab("camera");
        press("modeButton_Video");
        ASSERT_TRUE(waitFor([&] { return buttonTitle() == "Start video"; })) << buttonTitle().toStdString();
        // What fresh settings show, before the address is typed.
        freshEnabled = item("recordButton")->isEnabled();
        freshReason = textOf(item("videoBlockedReason"));
        freshReasonShown = item("videoBlockedReason") != nullptr;
        freshWord = stateWord();
        ASSERT_NO_FATAL_FAILURE(type("webhookUrlField", QString::fromStdString(media.url("/upload")), true));
        // The button comes on once the view model has the address.
        ASSERT_TRUE(waitFor([&] { return item("recordButton") && item("recordButton")->isEnabled(); }));
    }

    // Taps the field, replaces what it holds and confirms it: typed, or pasted as the setup hint tells for an address.
    void type(const QString& field, const QString& text, bool paste = false)
    {
        press(field);
        ASSERT_TRUE(waitFor([&] { return item(field) && item(field)->hasActiveFocus(); })) << field.toStdString();
        QTest::keyClick(run_->window(), Qt::Key_A, Qt::ControlModifier);
        if (paste) {
            QGuiApplication::clipboard()->setText(text);
            QTest::keyClick(run_->window(), Qt::Key_V, Qt::ControlModifier);
        } else {
            for (const QChar character : text)
                QTest::keyClick(run_->window(), character.toLatin1());
        }
        QTest::keyClick(run_->window(), Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return !item(field) || textOf(item(field)) == text; }))
            << field.toStdString() << " holds " << textOf(item(field)).toStdString();
    }

    QString buttonTitle() { return item("recordButton") ? item("recordButton")->property("title").toString() : ""; }
    QString summary() { return textOf(itemIn(item("videoDetails"), "detailsSummary")); }
    QString stateWord() { return textOf(item("videoStateWord")); }
    // Whether the simulated camera glasses record.
    bool glassesRecord()
    {
        bool recording = false;
        run_->onGlasses([&](peers::SimulatedGlasses* glasses) {
            auto* live = dynamic_cast<peers::LiveCameraGlasses*>(glasses);
            recording = live && live->recording().has_value();
        });
        return recording;
    }

    // The request identifier the glasses' upload names in its form.
    static std::string postedRequestId(const vorlen::test::RecordedRequest& request)
    {
        return postedField(request, "requestId");
    }
    // A field of the posted form; the photo is the last part, and may hold line ends of its own.
    static std::string postedField(const vorlen::test::RecordedRequest& request, const std::string& name)
    {
        const auto head = request.body.find("name=\"" + name + "\"");
        const auto start = request.body.find("\r\n\r\n", head);
        if (head == std::string::npos || start == std::string::npos)
            return std::string();
        const auto end = name == "photo" ? request.body.rfind("\r\n--") : request.body.find("\r\n", start + 4);
        return request.body.substr(start + 4, end - start - 4);
    }

    // Start, then stop: the stop sends the glasses' recording to the upload address.
    void recordAndStop()
    {
        press("recordButton");
        ASSERT_TRUE(waitFor([&] { return buttonTitle() == "Stop & upload video"; }))
            << buttonTitle().toStdString() << "; " << statusValue("LAST ACTION").toStdString();
        press("recordButton");
    }

    vorlen::test::HttpFixture media;
    bool freshEnabled = true;
    QString freshReason;
    bool freshReasonShown = false;
    QString freshWord;
};

// Fresh settings hold the address template, which no upload can reach: the record button is off with the reason
// beside it before any tap, and comes on once a usable address is typed. A photo to the media server waits for the
// same address; the status line that asked for it goes once one is typed.
TEST_F(VideoCard, AnAddressNoUploadCanReachKeepsStartOffAndSaysWhyUntilAUsableOneIsTyped)
{
    const QString placeholder = "Replace <computer-ip> with the cloud server IP.";
    EXPECT_FALSE(freshEnabled) << "Start video is live on fresh settings";
    EXPECT_TRUE(freshReasonShown);
    EXPECT_EQ(freshReason, placeholder);
    // The header does not say READY above a button that is off.
    const QString blockedWord = "CHECK UPLOAD URL";
    EXPECT_EQ(freshWord, blockedWord);
    EXPECT_EQ(stateWord(), "READY");
    const auto shown = [&](const QString& name) { return item(name) != nullptr; };
    EXPECT_FALSE(shown("videoBlockedReason"))
        << "typed a usable address: " << textOf(item("videoBlockedReason")).toStdString();
    EXPECT_EQ(buttonTitle(), "Start video");

    ASSERT_NO_FATAL_FAILURE(type("webhookUrlField", "ftp://127.0.0.1/upload", true));
    EXPECT_TRUE(waitFor([&] { return !item("recordButton")->isEnabled(); }));
    EXPECT_TRUE(waitFor([&] { return shown("videoBlockedReason"); }));
    EXPECT_EQ(textOf(item("videoBlockedReason")), "Enter a valid http:// or https:// media upload URL.");
    EXPECT_EQ(stateWord(), blockedWord);
    const auto status = [&] { return textOf(item("sdkCameraStatus")); };
    const auto before = status();
    press("recordButton");
    QTest::qWait(200);
    EXPECT_EQ(status(), before) << "the tap on an off button ran";

    // Photos to the media server at the template address: off, with the same words, and the status line asks for it.
    ASSERT_NO_FATAL_FAILURE(type("webhookUrlField", "http://<computer-ip>:8787/upload", true));
    press("modeButton_Photo");
    ASSERT_TRUE(waitForItem("cloudSwitchRow"));
    tap(itemIn(item("cloudSwitchRow"), "switch"));
    EXPECT_TRUE(waitFor([&] { return status() == "Camera: " + placeholder; })) << status().toStdString();
    EXPECT_TRUE(waitFor([&] { return item("captureButton") && !item("captureButton")->isEnabled(); }));
    EXPECT_TRUE(waitFor([&] { return shown("photoBlockedReason"); }));
    EXPECT_EQ(textOf(item("photoBlockedReason")), placeholder);
    EXPECT_EQ(textOf(item("photoStateWord")), blockedWord);
    ASSERT_NO_FATAL_FAILURE(type("webhookUrlField", QString::fromStdString(media.url("/upload")), true));
    EXPECT_TRUE(waitFor([&] { return item("captureButton")->isEnabled() && !shown("photoBlockedReason"); }));
    EXPECT_EQ(textOf(item("photoStateWord")), "READY");
    EXPECT_TRUE(waitFor([&] { return status() == "Camera: ready to upload to the media server"; }))
        << status().toStdString();
}

// The phone's photo receiver, once a photo to this phone started it, refuses every upload it handed no credential
// for: its address typed as the media server's is refused as it is typed, with the words the start's check would
// give, and a usable address typed after it brings the button back.
TEST_F(VideoCard, TheAppsOwnPhotoReceiverTypedAsTheUploadAddressIsRefusedAtOnce)
{
    press("modeButton_Photo");
    ASSERT_TRUE(waitForItem("captureButton"));
    tap("captureButton");
    ASSERT_TRUE(waitFor([&] { return textOf(item("photoStateWord")) == "PREVIEW READY"; }))
        << textOf(item("photoStateWord")).toStdString();
    std::string receiver;
    run_->onApp([&](ExampleApp* app) { receiver = app->viewModel().phonePhotoUploadUrl.get(); });
    ASSERT_TRUE(receiver.starts_with("http://127.0.0.1:")) << receiver;
    const auto port = receiver.substr(17, receiver.find('/', 17) - 17);
    press("modeButton_Video");
    const auto status = [&] { return textOf(item("sdkCameraStatus")); };
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        const auto root = "http://" + host + ":" + port + "/";
        const auto refusal = QString::fromStdString(root + " is this app's own photo receiver, not a media server. "
                                                           "Enter the media server's upload URL.");
        ASSERT_NO_FATAL_FAILURE(type("webhookUrlField", QString::fromStdString(root + "upload"), true));
        EXPECT_TRUE(waitFor([&] { return status() == "Camera: " + refusal; })) << status().toStdString();
        EXPECT_FALSE(item("recordButton")->isEnabled());
        ASSERT_TRUE(waitForItem("videoBlockedReason"));
        EXPECT_EQ(textOf(item("videoBlockedReason")), refusal);
        EXPECT_EQ(stateWord(), "CHECK UPLOAD URL");
        EXPECT_EQ(item("statusSymbol")->property("name").toString(), "xmark") << "a green check beside a refusal";
    }
    ASSERT_NO_FATAL_FAILURE(type("webhookUrlField", QString::fromStdString(media.url("/upload")), true));
    EXPECT_TRUE(waitFor([&] { return item("recordButton")->isEnabled() && !item("videoBlockedReason"); }));
    EXPECT_TRUE(waitFor([&] { return status() == "Camera: ready to upload to the media server"; }))
        << status().toStdString();
}

// The Camera tab's lines about photos, beside the same connected camera glasses on Wi-Fi.
class CameraLines : public VideoCard {
protected:
    QString detail() { return textOf(item("sdkStatusDetail")); }
    QString status() { return textOf(item("sdkCameraStatus")); }
    // Photos go to the media server at the typed address.
    void chooseTheMediaServer()
    {
        press("modeButton_Photo");
        ASSERT_TRUE(waitForItem("cloudSwitchRow"));
        tap(itemIn(item("cloudSwitchRow"), "switch"));
        ASSERT_TRUE(waitFor([&] { return status() == "Camera: ready to upload to the media server"; }))
            << status().toStdString();
    }
};

// A preview the phone's receiver gave is said to be from there whatever destination is chosen since, and beside it
// where the next photo goes.
TEST_F(CameraLines, APhotoPreviewIsSaidToComeByThePathItTook)
{
    press("modeButton_Photo");
    ASSERT_TRUE(waitForItem("captureButton"));
    tap("captureButton");
    const QString phone = "Photo preview loaded from phone receiver";
    // The glasses' answer and the upload come in either order: the capture has ended once both are in.
    ASSERT_TRUE(waitFor([&] {
        return textOf(item("photoStateWord")) == "PREVIEW READY" &&
               status() == "Camera: photo delivered to phone receiver" && detail() == phone;
    })) << textOf(item("photoStateWord")).toStdString()
        << "; " << status().toStdString() << "; " << detail().toStdString();
    tap(itemIn(item("cloudSwitchRow"), "switch"));
    ASSERT_TRUE(waitFor([&] { return status() == "Camera: ready to upload to the media server"; }))
        << status().toStdString();
    EXPECT_EQ(detail(), phone + "; the next photo goes to the cloud server");
    tap(itemIn(item("glassesSwitchRow"), "switch"));
    ASSERT_TRUE(waitFor([&] { return status() != "Camera: ready to upload to the media server"; }))
        << status().toStdString();
    EXPECT_EQ(textOf(item("photoStateWord")), "PREVIEW READY");
    EXPECT_EQ(detail(), phone + "; the next photo saves on the glasses");
}

// While the glasses are away no camera line says they are ready, on the Camera tab in either mode nor on the Device
// tab, whatever the photos' destination; the preview of the last photo is still said to be of it. Back, the line of
// what the destination allows returns.
TEST_F(CameraLines, WhileTheGlassesAreAwayNoCameraLineSaysTheyAreReady)
{
    const QString away = "Camera: glasses not connected";
    const QString galleryReady = "Camera: ready to save and preview from glasses";
    const auto destination = [&] { return run_->bridge().cameraArea()->value("photoDestination").toString(); };
    const auto choose = [&](const char* row, const char* chosen) {
        press("modeButton_Photo");
        ASSERT_TRUE(waitForItem(row));
        tap(itemIn(item(row), "switch"));
        ASSERT_TRUE(waitFor([&] { return destination() == chosen; })) << row << ": " << destination().toStdString();
    };
    ASSERT_NO_FATAL_FAILURE(choose("glassesSwitchRow", "glassesStorage"));
    ASSERT_TRUE(waitFor([&] { return status() == galleryReady; }, 20000)) << status().toStdString();
    tap("captureButton");
    const QString gallery = "Photo preview downloaded from glasses";
    ASSERT_TRUE(
        waitFor([&] { return textOf(item("photoStateWord")) == "PREVIEW READY" && detail() == gallery; }, 20000))
        << textOf(item("photoStateWord")).toStdString() << "; " << detail().toStdString();
    // Off and on again: the line says the glasses are ready for the next photo, beside the last one's preview.
    ASSERT_NO_FATAL_FAILURE(choose("glassesSwitchRow", "thisPhone"));
    ASSERT_NO_FATAL_FAILURE(choose("glassesSwitchRow", "glassesStorage"));
    ASSERT_TRUE(waitFor([&] { return status() == galleryReady; }, 20000)) << status().toStdString();
    showTab("device");
    tap("actionDisconnect");
    ASSERT_TRUE(waitFor([&] { return !connected() && statusValue("LAST ACTION") == "Requested: Disconnect"; }))
        << statusValue("LAST ACTION").toStdString();
    EXPECT_TRUE(waitFor([&] { return statusValue("CAMERA") == away; })) << statusValue("CAMERA").toStdString();
    showTab("camera");
    EXPECT_TRUE(waitFor([&] { return status() == away; })) << status().toStdString();
    EXPECT_EQ(detail(), gallery);
    // The other destinations (the glasses' switch off goes back to the phone's receiver, and says the glasses' hotspot
    // was left as it was), and the video mode.
    const QString hotspotLeft = "Camera: the glasses were not connected, so their hotspot was not switched off; once "
                                "they are back, switch it off on the System tab if it is on";
    for (const auto& [row, chosen, said] :
         {std::tuple{"glassesSwitchRow", "thisPhone", hotspotLeft}, {"cloudSwitchRow", "macBookServer", away}}) {
        SCOPED_TRACE(row);
        ASSERT_NO_FATAL_FAILURE(choose(row, chosen));
        EXPECT_TRUE(waitFor([&, said = said] { return status() == said; })) << status().toStdString();
        press("modeButton_Video");
        EXPECT_TRUE(waitFor([&] { return status() == away; })) << status().toStdString();
    }
    showTab("device");
    EXPECT_TRUE(waitFor([&] { return statusValue("CAMERA") == away; })) << statusValue("CAMERA").toStdString();
    tap("actionConnect");
    EXPECT_TRUE(waitFor([&] { return connected() && statusValue("CAMERA") != away; }, 20000))
        << statusValue("CAMERA").toStdString();
    EXPECT_EQ(statusValue("CAMERA"), "Camera: ready to upload to the media server");
}

// The kit's upload from the phone side to a media server that is not running: the card and the Camera line say
// once that the upload failed, and why.
TEST_F(CameraLines, APhotoToAStoppedMediaServerSaysUploadFailedOnce)
{
    media.stop();
    ASSERT_NO_FATAL_FAILURE(chooseTheMediaServer());
    tap("captureButton");
    const QString reason = "Upload failed: Could not connect to the server.";
    const auto summary = [&] { return textOf(itemIn(item("photoDetails"), "detailsSummary")); };
    EXPECT_TRUE(waitFor([&] { return summary() == "Error \u00b7 " + reason; })) << summary().toStdString();
    EXPECT_EQ(status(), "Camera: photo failed (" + reason + ")");
    EXPECT_EQ(textOf(item("photoStateWord")), "ERROR");
}

// A photo the glasses delivered to a media server that has not written its upload record: the card keeps the photo
// acknowledged and says, beside it, that it waits for the record and how long is left.
TEST_F(CameraLines, APhotoWaitingForItsUploadRecordSaysSoOnTheCard)
{
    media.on("POST", "/upload", vorlen::test::ScriptedResponse::json(200, R"({"ok":true})"));
    ASSERT_NO_FATAL_FAILURE(chooseTheMediaServer());
    tap("captureButton");
    const auto summary = [&] { return textOf(itemIn(item("photoDetails"), "detailsSummary")); };
    const QString waiting = "Cloud server \u00b7 acknowledged \u00b7 waiting for the media server's upload record, 0:4";
    EXPECT_TRUE(waitFor([&] { return summary().startsWith(waiting); }, 20000)) << summary().toStdString();
    EXPECT_TRUE(summary().endsWith(" left")) << summary().toStdString();
    EXPECT_EQ(textOf(item("photoStateWord")), "ACKNOWLEDGED");
    // The camera line under the call card tells the same time left, and both move on together.
    const auto leftIn = [](const QString& text) {
        const auto end = text.lastIndexOf(" left");
        return end < 4 ? QString() : text.mid(end - 4, 4);
    };
    QSet<QString> times;
    for (int look = 0; look < 12; ++look) {
        const auto line = status();
        ASSERT_TRUE(line.startsWith("Camera: photo delivered; waiting for ")) << line.toStdString();
        EXPECT_EQ(leftIn(line), leftIn(summary())) << line.toStdString() << " / " << summary().toStdString();
        times.insert(leftIn(line));
        QTest::qWait(250);
    }
    EXPECT_GE(times.size(), 2) << "the line stood still for three seconds";
}

// The glasses delivered the photo to a media server that has not written its record yet: a Disconnect leaves the card
// waiting for the record, not failed, and the record that comes while the glasses are away shows the photo.
TEST_F(CameraLines, APhotoTheGlassesDeliveredStillShowsWhenTheyDisconnectBeforeItsRecord)
{
    media.on("POST", "/upload", vorlen::test::ScriptedResponse::json(200, R"({"ok":true})"));
    ASSERT_NO_FATAL_FAILURE(chooseTheMediaServer());
    tap("captureButton");
    const auto summary = [&] { return textOf(itemIn(item("photoDetails"), "detailsSummary")); };
    const QString waiting = "Cloud server \u00b7 acknowledged \u00b7 waiting for the media server's upload record, 0:";
    ASSERT_TRUE(waitFor([&] { return summary().startsWith(waiting); }, 20000)) << summary().toStdString();
    showTab("device");
    tap("actionDisconnect");
    ASSERT_TRUE(waitFor([&] { return !connected(); }));
    showTab("camera");
    if (!item("photoDetails") || !item("photoDetails")->isVisible())
        press("modeButton_Photo");
    ASSERT_TRUE(waitForItem("photoDetails"));
    EXPECT_TRUE(summary().startsWith(waiting) && summary().endsWith(" left")) << summary().toStdString();
    EXPECT_EQ(textOf(item("photoStateWord")), "ACKNOWLEDGED");
    ASSERT_NE(item("photoBadge"), nullptr);
    EXPECT_EQ(item("photoBadge")->property("label").toString(), "JPEG \u00b7 waiting");
    EXPECT_NE(status(), "Disconnected before photo upload completed");
    // The server writes the record now, with the glasses away.
    const auto requests = media.requests();
    const auto post = std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.method == "POST"; });
    ASSERT_NE(post, requests.end());
    const auto id = postedRequestId(*post);
    media.on("GET", "/photos/" + id + ".jpg",
             vorlen::test::ScriptedResponse{.headers = {{"Content-Type", "image/jpeg"}},
                                            .body = postedField(*post, "photo")});
    const nlohmann::json record = {{"requestId", id}, {"photoUrl", media.url("/photos/" + id + ".jpg")}};
    media.on("GET", "/uploads/" + id + ".json", vorlen::test::ScriptedResponse::json(200, record.dump()));
    EXPECT_TRUE(waitFor([&] { return textOf(item("photoStateWord")) == "PREVIEW READY"; }, 20000))
        << textOf(item("photoStateWord")).toStdString() << "; " << summary().toStdString();
    EXPECT_EQ(status(), "Camera: loaded photo preview");
}

// The upload record names where the media server keeps the photo. A picture there shows, PREVIEW READY; a body that is
// no picture ends the photo with why, on the card and on the camera line, and the empty preview no longer waits.
TEST_F(CameraLines, APhotoIsReadyOnlyWithAPictureElseTheCardSaysWhyItCannotBeShown)
{
    struct Case {
        const char* name;
        bool picture; // the posted photo, else "{}"
    };
    // Read on the server's thread, which may still post after the test.
    const auto servePicture = std::make_shared<std::atomic<bool>>(true);
    media.on("POST", "/upload", [this, servePicture](const vorlen::test::RecordedRequest& request) {
        const auto field = [&](const std::string& name) { return postedField(request, name); };
        const auto id = field("requestId");
        const auto photoUrl = media.url("/photos/" + id + ".jpg");
        media.on("GET", "/photos/" + id + ".jpg",
                 *servePicture ? vorlen::test::ScriptedResponse{.headers = {{"Content-Type", "image/jpeg"}},
                                                                .body = field("photo")}
                               : vorlen::test::ScriptedResponse::json(200, "{}"));
        const nlohmann::json record = {{"requestId", id}, {"photoUrl", photoUrl}, {"contentType", "image/jpeg"}};
        media.on("GET", "/uploads/" + id + ".json", vorlen::test::ScriptedResponse::json(200, record.dump()));
        return vorlen::test::ScriptedResponse::json(200, R"({"ok":true})");
    });
    ASSERT_NO_FATAL_FAILURE(chooseTheMediaServer());
    const auto summary = [&] { return textOf(itemIn(item("photoDetails"), "detailsSummary")); };
    const auto word = [&] { return textOf(item("photoStateWord")); };
    for (const Case& c : {Case{"a picture", true}, Case{"JSON", false}}) {
        SCOPED_TRACE(c.name);
        *servePicture = c.picture;
        ASSERT_TRUE(waitFor([&] { return item("captureButton")->isEnabled(); }));
        tap("captureButton");
        // Each case ends on another word than the one before it.
        const QString ended = c.picture ? "PREVIEW READY" : "ERROR";
        ASSERT_TRUE(waitFor([&] { return word() == ended; }, 20000))
            << word().toStdString() << "; " << summary().toStdString();
        // Only what shows is found.
        if (c.picture) {
            auto* picture = item("photoImage");
            ASSERT_TRUE(picture) << "no picture shows";
            EXPECT_EQ(word(), "PREVIEW READY") << summary().toStdString();
            EXPECT_TRUE(waitFor([&] { return picture->property("status").toInt() == 1; }))
                << "the picture is not shown";
            EXPECT_GT(picture->property("implicitWidth").toInt(), 0);
            EXPECT_EQ(detail(), "Photo preview loaded from cloud server");
            EXPECT_EQ(status(), "Camera: loaded photo preview");
            EXPECT_EQ(item("emptyDecoration"), nullptr);
            continue;
        }
        EXPECT_EQ(word(), "ERROR");
        EXPECT_TRUE(summary().startsWith("Error \u00b7 The photo could not be shown: the media server answered GET "))
            << summary().toStdString();
        EXPECT_TRUE(summary().endsWith(" with a body that is not a JPEG, PNG or AVIF picture (application/json, 2 "
                                       "bytes)."))
            << summary().toStdString();
        EXPECT_TRUE(status().startsWith("Camera: photo could not be shown (the media server answered GET "))
            << status().toStdString();
        EXPECT_EQ(detail(), "Photo received, but it could not be shown");
        EXPECT_EQ(item("photoImage"), nullptr) << "an empty picture shows";
        EXPECT_NE(item("emptyDecoration"), nullptr);
        ASSERT_NE(item("photoBadge"), nullptr);
        EXPECT_EQ(item("photoBadge")->property("label").toString(), "JPEG \u00b7 no photo");
    }
}

// The glasses upload the recording to the media server, which keeps an upload record beside the upload address;
// the card then shows the uploaded video.
TEST_F(VideoCard, AStoppedVideoIsUploadedAndItsPreviewShows)
{
    media.on("POST", "/upload", [this](const vorlen::test::RecordedRequest& request) {
        const auto id = postedRequestId(request);
        const auto mediaUrl = media.url("/media/" + id + ".mp4");
        const nlohmann::json record = {
            {"requestId", id},      {"mediaType", "video"},       {"videoUrl", mediaUrl},
            {"mediaUrl", mediaUrl}, {"contentType", "video/mp4"}, {"fileSizeBytes", request.body.size()}};
        media.on("GET", "/uploads/" + id + ".json", vorlen::test::ScriptedResponse::json(200, record.dump()));
        return vorlen::test::ScriptedResponse::json(200, R"({"ok":true,"mediaUrl":")" + mediaUrl + "\"}");
    });
    ASSERT_NO_FATAL_FAILURE(recordAndStop());
    EXPECT_TRUE(waitFor([&] { return stateWord() == "PREVIEW READY"; }))
        << stateWord().toStdString() << "; " << summary().toStdString() << "; button " << buttonTitle().toStdString();
    EXPECT_TRUE(summary().endsWith("preview ready")) << summary().toStdString();
    EXPECT_EQ(buttonTitle(), "Start video");
    const auto uploads = media.requests();
    const auto posted = std::count_if(uploads.begin(), uploads.end(), [](const auto& r) {
        return r.method == "POST" && r.path == "/upload" &&
               r.header("Content-Type").value_or("").rfind("multipart/form-data; boundary=", 0) == 0;
    });
    EXPECT_EQ(posted, 1);
}

// An address that refuses the upload, as the phone's photo receiver refuses a post without a capture's credential:
// the card says why in words, not with the server's raw answer, and the button starts the next video.
TEST_F(VideoCard, ARefusedUploadEndsTheVideoWithTheReasonOnTheCard)
{
    const std::string refusal = R"({"ok":false,"error":"upload_credential_required"})";
    media.on("POST", "/upload", vorlen::test::ScriptedResponse::json(403, refusal));
    ASSERT_NO_FATAL_FAILURE(recordAndStop());
    const auto reason = QString::fromStdString("Error \u00b7 Upload failed with code 403: Forbidden (upload credential "
                                               "required)");
    EXPECT_TRUE(waitFor([&] { return summary() == reason; }))
        << summary().toStdString() << "; button " << buttonTitle().toStdString();
    EXPECT_EQ(stateWord(), "ERROR");
    EXPECT_TRUE(waitFor([&] { return buttonTitle() == "Start video" && item("recordButton")->isEnabled(); }))
        << buttonTitle().toStdString();
}

// Glasses whose upload the media server holds open: while the stop waits for them the button reads "Uploading
// video...", and beside it the card says what the stop awaits and how long the kit's ten minutes have left.
TEST_F(VideoCard, TheStopsWaitSaysWhatItAwaitsAndTheTimeLeft)
{
    media.on("POST", "/upload",
             vorlen::test::ScriptedResponse{.mode = vorlen::test::ScriptedResponse::Mode::neverAnswer});
    ASSERT_NO_FATAL_FAILURE(recordAndStop());
    const auto note = [&] { return textOf(item("videoStopWait")); };
    EXPECT_TRUE(waitFor([&] {
        return note().startsWith("Waiting for the glasses to upload the video to the media server (9:5");
    })) << note().toStdString();
    EXPECT_TRUE(note().endsWith(" left)")) << note().toStdString();
    EXPECT_EQ(buttonTitle(), "Uploading video...");
}

// A media server that took the upload and answers for its record with a body that is no upload record: the card says
// the video is uploaded, not still uploading, and what the server's answers are while the wait for the record runs.
TEST_F(VideoCard, AnUploadedVideoWhoseServerAnswersWithNoRecordSaysSoWhileItWaits)
{
    media.on("POST", "/upload", [this](const vorlen::test::RecordedRequest& request) {
        media.on("GET", "/uploads/" + postedRequestId(request) + ".json",
                 vorlen::test::ScriptedResponse::text(200, "ok"));
        return vorlen::test::ScriptedResponse::json(200, R"({"ok":true})");
    });
    ASSERT_NO_FATAL_FAILURE(recordAndStop());
    const QString waiting = " \u00b7 uploaded \u00b7 the media server answers with a body that is not an upload "
                            "record, 2:5";
    EXPECT_TRUE(waitFor([&] { return summary().contains(waiting); }, 30000))
        << summary().toStdString() << "; " << stateWord().toStdString();
    EXPECT_TRUE(summary().startsWith("Cloud server \u00b7 ") && summary().endsWith(" left")) << summary().toStdString();
    EXPECT_EQ(stateWord(), "UPLOADED");
    EXPECT_EQ(textOf(item("videoFooterState")), "uploaded");
    EXPECT_EQ(buttonTitle(), "Start video");
    // The details panel's State row says what the card says.
    ASSERT_NO_FATAL_FAILURE(tap(itemIn(item("videoDetails"), "detailsToggle")));
    const auto stateRow = [&] { return textOf(itemIn(itemIn(item("videoDetails"), "detailsRow_State"), "rowValue")); };
    EXPECT_TRUE(waitFor([&] { return stateRow() == "uploaded"; })) << stateRow().toStdString();
}

// A media server that took the upload but has not written its record: a Disconnect during the wait for the record
// leaves the card saying the upload was taken, with no error, and the Connect takes the wait up again.
TEST_F(VideoCard, ADisconnectDuringTheRecordWaitSaysTheUploadWasTaken)
{
    media.on("POST", "/upload", vorlen::test::ScriptedResponse::json(200, R"({"ok":true})"));
    ASSERT_NO_FATAL_FAILURE(recordAndStop());
    const auto status = [&] { return textOf(item("sdkCameraStatus")); };
    const QString waiting = "Camera: video uploaded; waiting for the media server's upload record (";
    ASSERT_TRUE(waitFor([&] { return status().startsWith(waiting); }, 30000)) << status().toStdString();
    showTab("device");
    tap("actionDisconnect");
    ASSERT_TRUE(waitFor([&] { return !connected(); }));
    showTab("camera");
    if (!item("videoCard") || !item("videoCard")->isVisible())
        press("modeButton_Video");
    EXPECT_TRUE(waitFor([&] { return stateWord() == "UPLOADED"; })) << stateWord().toStdString();
    // The glasses' stop tells how long the recording ran, which the summary shows between the source and the state;
    // the wait's time left stays, with why it stands still.
    EXPECT_TRUE(summary().startsWith("Cloud server \u00b7 ") &&
                summary().contains(" \u00b7 uploaded \u00b7 wait for its upload record paused while camera glasses "
                                   "are away (once back they are asked first whether they record on), 2:5") &&
                summary().endsWith(" left"))
        << summary().toStdString();
    EXPECT_TRUE(status().startsWith("Camera: video uploaded; the app looks for its upload record again once camera "
                                    "glasses are back ("))
        << status().toStdString();
    showTab("device");
    tap("actionConnect");
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "no reconnection";
    showTab("camera");
    if (!item("videoCard") || !item("videoCard")->isVisible())
        press("modeButton_Video");
    EXPECT_TRUE(waitFor([&] { return status().startsWith(waiting); }, 30000)) << status().toStdString();
    EXPECT_TRUE(waitFor([&] { return stateWord() == "UPLOADED"; })) << stateWord().toStdString();
    EXPECT_TRUE(summary().contains(" \u00b7 uploaded \u00b7 waiting for the media server's upload record, "))
        << summary().toStdString();
}

// The same wait, the glasses then unpaired: nothing is left to connect, so the card asks for a pair and says its wait
// goes on once camera glasses are paired and connected, with the time it had left.
TEST_F(VideoCard, AnUnpairDuringTheRecordWaitAsksForAPair)
{
    media.on("POST", "/upload", vorlen::test::ScriptedResponse::json(200, R"({"ok":true})"));
    ASSERT_NO_FATAL_FAILURE(recordAndStop());
    const auto status = [&] { return textOf(item("sdkCameraStatus")); };
    ASSERT_TRUE(
        waitFor([&] { return status().startsWith("Camera: video uploaded; waiting for the media server's "); }, 30000))
        << status().toStdString();
    showTab("device");
    press("actionUnpair");
    ASSERT_TRUE(waitFor([&] { return !connected() && statusValue("LAST ACTION") == "Requested: Unpair"; }))
        << statusValue("LAST ACTION").toStdString();
    showTab("camera");
    if (!item("videoCard") || !item("videoCard")->isVisible())
        press("modeButton_Video");
    EXPECT_TRUE(waitFor([&] { return buttonTitle() == "Pair glasses first"; })) << buttonTitle().toStdString();
    EXPECT_EQ(stateWord(), "UPLOADED");
    EXPECT_TRUE(summary().contains(" \u00b7 uploaded \u00b7 wait for its upload record paused until camera glasses "
                                   "are paired and connected, 2:5") &&
                summary().endsWith(" left"))
        << summary().toStdString();
    EXPECT_TRUE(status().startsWith("Camera: video uploaded; the app looks for its upload record again once camera "
                                    "glasses are paired and connected (2:5"))
        << status().toStdString();
}

// Where the upload address is typed, the card says what a recording first asks of the server; "test webhook" asks
// the same of that address, whatever the photos' destination, and a recording the server refuses says the same.
TEST_F(VideoCard, TheAddressSaysWhatARecordingChecksAndTestWebhookChecksThatAddress)
{
    const auto root = QString::fromStdString(media.url("/"));
    const auto check = "Before recording, this app sends GET " + root +
                       " and records only when the server answers with a 2xx status. The glasses then POST the video "
                       "to this address.";
    // Said of the address just typed, once the view model has it.
    EXPECT_TRUE(waitFor([&] { return textOf(item("uploadCheckText")) == check; }))
        << textOf(item("uploadCheckText")).toStdString();
    const auto status = [&] { return textOf(item("sdkCameraStatus")); };
    press("testWebhookButton");
    EXPECT_TRUE(waitFor([&] { return status() == "Camera: webhook reachable (127.0.0.1)"; })) << status().toStdString();

    media.on("GET", "/", vorlen::test::ScriptedResponse::text(404, "not here"));
    const auto refused = "This app reached " + root + ", but the media server returned HTTP 404.";
    press("testWebhookButton");
    EXPECT_TRUE(waitFor([&] { return status() == "Camera: webhook test failed: " + refused; }))
        << status().toStdString();
    press("recordButton");
    EXPECT_TRUE(waitFor([&] { return summary() == QString("Error \u00b7 ") + refused; })) << summary().toStdString();
    EXPECT_EQ(buttonTitle(), "Start video");
}

// The media server keeps what the glasses posted and serves it at the address its upload record names; `served`
// turns the posted file into what that address answers.
class VideoPlayback : public VideoCard {
protected:
    void serveUploads(std::function<vorlen::test::ScriptedResponse(const std::string& file)> served)
    {
        media.on("POST", "/upload", [this, served](const vorlen::test::RecordedRequest& request) {
            const auto field = [&](const std::string& name) {
                const auto head = request.body.find("name=\"" + name + "\"");
                const auto start = request.body.find("\r\n\r\n", head);
                if (head == std::string::npos || start == std::string::npos)
                    return std::string();
                const auto end = name == "video" ? request.body.rfind("\r\n--") : request.body.find("\r\n", start + 4);
                return request.body.substr(start + 4, end - start - 4);
            };
            const auto id = field("requestId");
            const auto mediaUrl = media.url("/media/" + id + ".mp4");
            media.on("GET", "/media/" + id + ".mp4", served(field("video")));
            const nlohmann::json record = {
                {"requestId", id}, {"mediaType", "video"}, {"videoUrl", mediaUrl}, {"contentType", "video/mp4"}};
            media.on("GET", "/uploads/" + id + ".json", vorlen::test::ScriptedResponse::json(200, record.dump()));
            return vorlen::test::ScriptedResponse::json(200, R"({"ok":true,"mediaUrl":")" + mediaUrl + "\"}");
        });
    }
    QString playerText(const QString& name) { return textOf(itemIn(item("videoPreviewPlayer"), name)); }
    QString failureShown()
    {
        auto* text = itemIn(item("videoPreviewPlayer"), "playerFailureText");
        return text ? textOf(text) : QString();
    }
};

// The glasses' recording plays on the card: its length shows, the picture runs to its end, and Play starts it again.
TEST_F(VideoPlayback, TheUploadedVideoPlaysOnTheCardAndPlayStartsItAgain)
{
    serveUploads([](const std::string& file) {
        return vorlen::test::ScriptedResponse{.headers = {{"Content-Type", "video/mp4"}}, .body = file};
    });
    ASSERT_NO_FATAL_FAILURE(recordAndStop());
    ASSERT_TRUE(waitFor([&] { return stateWord() == "PREVIEW READY"; })) << stateWord().toStdString();
    ASSERT_TRUE(waitForItem("videoPreviewPlayer"));
    EXPECT_TRUE(waitFor([&] { return playerText("totalLabel") == "0:03"; }))
        << "length " << playerText("totalLabel").toStdString() << "; " << failureShown().toStdString();
    // Played muted from the start, to its end, where it stays paused.
    EXPECT_TRUE(waitFor([&] {
        return playerText("elapsedLabel") == "0:03" &&
               itemIn(item("videoPreviewPlayer"), "playPauseSymbol")->property("name") == "play.fill";
    })) << "at "
        << playerText("elapsedLabel").toStdString();
    EXPECT_EQ(failureShown().toStdString(), "");
    tap(itemIn(item("videoPreviewPlayer"), "playPauseButton"));
    // From the start again, and on through it.
    EXPECT_TRUE(waitFor([&] { return playerText("elapsedLabel") == "0:02"; }, 10000))
        << "Play did not start the video again: at " << playerText("elapsedLabel").toStdString() << "; "
        << failureShown().toStdString();
    EXPECT_EQ(failureShown().toStdString(), "");
}

// A file the player cannot play: the card says why, in the player's words, over the black picture.
TEST_F(VideoPlayback, AFileThePlayerCannotPlayShowsItsReasonOnTheCard)
{
    serveUploads([](const std::string&) {
        return vorlen::test::ScriptedResponse{.headers = {{"Content-Type", "video/mp4"}},
                                              .body = std::string(2048, 'x')};
    });
    ASSERT_NO_FATAL_FAILURE(recordAndStop());
    ASSERT_TRUE(waitFor([&] { return stateWord() == "PREVIEW READY"; })) << stateWord().toStdString();
    ASSERT_TRUE(waitForItem("videoPreviewPlayer"));
    const QString said = "This video cannot be played: ";
    EXPECT_TRUE(waitFor([&] { return failureShown().startsWith(said) && failureShown().size() > said.size(); }))
        << "the card shows " << failureShown().toStdString() << "; length " << playerText("totalLabel").toStdString();
    EXPECT_EQ(playerText("totalLabel"), "--:--");
}

// The Camera tab's status line under SDK CALL, in the mode in view.
class CameraModeLines : public VideoPlayback {
protected:
    QString status() { return textOf(item("sdkCameraStatus")); }
    QString mark()
    {
        auto* symbol = itemIn(item("sdkCard"), "statusSymbol");
        return symbol ? symbol->property("name").toString() : QString();
    }
    // Selects all the field holds and deletes it, as a user empties it.
    void empty(const QString& field)
    {
        press(field);
        ASSERT_TRUE(waitFor([&] { return item(field) && item(field)->hasActiveFocus(); })) << field.toStdString();
        QTest::keyClick(run_->window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(run_->window(), Qt::Key_Backspace);
        QTest::keyClick(run_->window(), Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return textOf(item(field)).isEmpty(); })) << textOf(item(field)).toStdString();
    }
    bool says(const QString& line, const char* symbol)
    {
        return waitFor([&] { return status() == line && mark() == symbol; });
    }
};

// An emptied address keeps each mode's button off with the reason beside it: the status line says the same, with
// no green check, until an address is typed again.
TEST_F(CameraModeLines, TheLineFollowsTheUploadAddressAsTheButtonDoes)
{
    const QString ready = "Camera: ready to upload to the media server";
    const QString needed = "Camera: Enter the cloud server media upload URL.";
    const auto address = QString::fromStdString(media.url("/upload"));
    for (const char* mode : {"Video", "Photo"}) {
        SCOPED_TRACE(mode);
        press(QString("modeButton_") + mode);
        const bool photo = QString(mode) == "Photo";
        if (photo) {
            ASSERT_TRUE(waitForItem("cloudSwitchRow"));
            tap(itemIn(item("cloudSwitchRow"), "switch"));
        }
        ASSERT_TRUE(says(ready, "checkmark")) << status().toStdString() << "; " << mark().toStdString();
        ASSERT_NO_FATAL_FAILURE(empty("webhookUrlField"));
        const auto reason = photo ? "photoBlockedReason" : "videoBlockedReason";
        EXPECT_TRUE(waitFor([&] { return item(reason) != nullptr; }));
        EXPECT_EQ(textOf(item(reason)), "Enter the cloud server media upload URL.");
        EXPECT_TRUE(says(needed, "xmark")) << status().toStdString() << "; " << mark().toStdString();
        ASSERT_NO_FATAL_FAILURE(type("webhookUrlField", address, true));
        EXPECT_TRUE(says(ready, "checkmark")) << status().toStdString() << "; " << mark().toStdString();
    }
}

// After a video and a photo each mode tells its own last outcome, and a destination change what the new one allows.
TEST_F(CameraModeLines, EachModeTellsItsOwnLastOutcome)
{
    serveUploads([](const std::string& file) {
        return vorlen::test::ScriptedResponse{.headers = {{"Content-Type", "video/mp4"}}, .body = file};
    });
    const QString video = "Camera: loaded video preview";
    ASSERT_NO_FATAL_FAILURE(recordAndStop());
    ASSERT_TRUE(says(video, "checkmark")) << status().toStdString();
    const auto show = [&](const char* mode) { press(QString("modeButton_") + mode); };
    show("Photo");
    EXPECT_TRUE(says("Camera: phone receiver will start before capture", "checkmark")) << status().toStdString();
    EXPECT_EQ(textOf(item("sdkStatusDetail")), "Waiting for camera capture");
    tap("captureButton");
    const QString photo = "Camera: photo delivered to phone receiver";
    ASSERT_TRUE(waitFor([&] { return textOf(item("photoStateWord")) == "PREVIEW READY" && status() == photo; }))
        << status().toStdString();
    show("Video");
    EXPECT_TRUE(says(video, "checkmark")) << status().toStdString();
    show("Photo");
    EXPECT_TRUE(says(photo, "checkmark")) << status().toStdString();
    tap(itemIn(item("cloudSwitchRow"), "switch"));
    EXPECT_TRUE(says("Camera: ready to upload to the media server", "checkmark")) << status().toStdString();
    show("Video");
    EXPECT_TRUE(says(video, "checkmark")) << status().toStdString();
}

// The LED card shows what the glasses confirmed: "off" on glasses that refuse the pattern or never answer it, and on
// the camera glasses the pattern until its time is over.
struct LedCase {
    const char* simulate;
    const char* chip; // none: the saved default connects
    const char* row;
    bool lights;
};

class LedCard : public SettledTaps, public ::testing::WithParamInterface<LedCase> {
protected:
    QString pill() { return textOf(item("ledPillText")); }
    bool tabActive(const QString& mode)
    {
        return item("ledTab" + mode) && item("ledTab" + mode)->property("active").toBool();
    }
    // The Device tab's LAST ACTION row, read while the System tab is in front.
    QString lastAction() { return run_->bridge().sharedArea()->value("lastAction").toString(); }
};

TEST_P(LedCard, ThePillAndTabShowWhatTheGlassesConfirmed)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.simulate, !c.chip));
    if (c.chip)
        ASSERT_NO_FATAL_FAILURE(pairByHand(c.chip, c.row));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "no glasses connected";
    showTab("system");
    ASSERT_TRUE(waitForItem("ledCard"));
    if (!c.lights) {
        // Glasses without the LED: the card says so at once, and its tabs ask them nothing.
        EXPECT_EQ(textOf(item("ledExplanation")),
                  "These glasses have no RGB LED: the LED controls need Vorlen Live glasses.");
        EXPECT_FALSE(item("ledTabBlink")->isEnabled());
        EXPECT_FALSE(item("ledChip_red")->isEnabled());
        tap("ledTabBlink");
        for (int turn = 0; turn < 4; ++turn)
            Runtime::shared().runSync([] {});
        QCoreApplication::processEvents();
        EXPECT_FALSE(lastAction().contains("RGB LED")) << lastAction().toStdString();
        EXPECT_EQ(pill(), "off");
        EXPECT_TRUE(tabActive("Off"));
        return;
    }
    press("ledTabBlink");
    if (c.lights) {
        EXPECT_TRUE(waitFor([&] { return pill() == "on" && tabActive("Blink"); }))
            << pill().toStdString() << "; " << lastAction().toStdString();
        // Twelve blinks of a quarter second, a quarter second apart: dark again within six seconds.
        EXPECT_TRUE(waitFor([&] { return pill() == "off"; }, 15000)) << "still " << pill().toStdString();
        EXPECT_TRUE(tabActive("Off"));
        return;
    }
    // A refusal comes at once; silent glasses are given up after the kit's 15 s.
    EXPECT_TRUE(waitFor([&] { return lastAction().startsWith("Failed: RGB LED Blink"); }))
        << lastAction().toStdString();
    EXPECT_EQ(pill(), "off");
    EXPECT_TRUE(tabActive("Off"));
    EXPECT_FALSE(tabActive("Blink"));
    EXPECT_FALSE(item("ledPillDot")) << "a lit dot beside the failure";
}

// A pattern the camera glasses confirmed, then the glasses disconnect: the card goes off, and stays off when they
// connect again.
TEST_F(Screens, TheLedCardGoesOffWhenTheGlassesDisconnect)
{
    ASSERT_NO_FATAL_FAILURE(start("live", true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the camera glasses did not connect";
    const auto pill = [&] { return textOf(item("ledPillText")); };
    showTab("system");
    ASSERT_TRUE(waitForItem("ledCard"));
    tap("ledTabSolid");
    ASSERT_TRUE(waitFor([&] { return pill() == "on"; })) << pill().toStdString();
    showTab("device");
    tap("actionDisconnect");
    ASSERT_TRUE(waitFor([&] { return !connected() && statusValue("LAST ACTION") == "Requested: Disconnect"; }))
        << statusValue("LAST ACTION").toStdString();
    showTab("system");
    // Well within the Solid pattern's 30 s, after which the card goes off by itself.
    EXPECT_TRUE(waitFor([&] { return pill() == "off"; }, 5000)) << "still " << pill().toStdString();
    EXPECT_FALSE(item("ledPillDot")) << "a lit dot beside glasses that are gone";
    showTab("device");
    tap("actionConnect");
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "no reconnection";
    showTab("system");
    ASSERT_TRUE(waitForItem("ledCard"));
    EXPECT_EQ(pill(), "off");
}

const LedCase ledCases[] = {
    {"live", nullptr, nullptr, true},
    {"g1", "Even G1", "Even G1_45", false},
    {"g2", "Even G2", "S110LABC123456", false},
    {"nimo", "Nimo", "NIMO_A1B2", false},
    {"ar99", "AR99", "SN: 123456789012", false},
    {"simulated", nullptr, nullptr, false},
};
INSTANTIATE_TEST_SUITE_P(Models, LedCard, ::testing::ValuesIn(ledCases),
                         [](const auto& info) { return std::string(info.param.simulate); });

// ---- What a card says after its own tap, and what it says of the glasses in hand.

const QColor failureRed(0xFF, 0x3B, 0x30);
const QColor mutedInk(0x6B, 0x72, 0x68);
const QColor successGreen(0x34, 0xC7, 0x59);

// WCAG's contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString lastActionOf(ViewModelBridge& bridge)
{
    return bridge.sharedArea()->value("lastAction").toString();
}

class CardOutcomes : public SettledTaps {
protected:
    QString lastAction() { return run_->bridge().sharedArea()->value("lastAction").toString(); }
    QColor colourOf(const QString& name)
    {
        return item(name) ? item(name)->property("color").value<QColor>() : QColor();
    }

    // Waits for the action line "Failed: <name> - <reason>" and gives the reason.
    ::testing::AssertionResult failureReason(const QString& name, QString& reason)
    {
        const QString prefix = "Failed: " + name + " - ";
        // A refusal comes at once; silent glasses are given up after the kit's 15 s.
        if (!waitFor([&] { return lastAction().startsWith(prefix); }, 30000))
            return ::testing::AssertionFailure() << "the action line says " << lastAction().toStdString();
        reason = lastAction().mid(prefix.size());
        return ::testing::AssertionSuccess();
    }

    // The camera glasses on the first network their scan lists.

    // Scrolls the item's screen so that the whole item shows above the tab bar.
    void bringIntoView(QQuickItem* target)
    {
        ASSERT_NE(target, nullptr);
        const QPointer<QQuickItem> alive(target);
        (void)QQuickTest::qWaitForPolish(run_->window());
        ASSERT_FALSE(alive.isNull()) << "the item was made again before the tap";
        for (auto* up = target->parentItem(); up; up = up->parentItem()) {
            if (!up->inherits("QQuickFlickable"))
                continue;
            auto* content = up->property("contentItem").value<QQuickItem*>();
            const qreal y = target->mapToItem(content, QPointF(0, 0)).y();
            const qreal most = std::max<qreal>(0, up->property("contentHeight").toReal() - up->height());
            up->setProperty("contentY", std::clamp<qreal>(y - up->height() / 3, 0, most));
            break;
        }
        (void)QQuickTest::qWaitForPolish(run_->window());
    }

    // The colour the screen shows most under the text item: the ground its glyphs are drawn on.
    QColor groundUnder(QQuickItem* text)
    {
        const auto image = run_->window()->grabWindow();
        const auto scale = image.width() / std::max<qreal>(1.0, run_->window()->width());
        const auto rect = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
        std::map<QRgb, int> counts;
        for (int y = int(rect.top() * scale); y < int(rect.bottom() * scale); ++y)
            for (int x = int(rect.left() * scale); x < int(rect.right() * scale); ++x)
                if (x >= 0 && y >= 0 && x < image.width() && y < image.height())
                    ++counts[image.pixel(x, y)];
        if (counts.empty())
            return QColor();
        return QColor(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                          return a.second < b.second;
                      })->first);
    }
};

// A word, line or colour of a card follows what the glasses in hand can do and did: glasses without Wi-Fi or a
// camera are not said to be off a network, to start a phone receiver or to have reported what they never reported,
// are not scanned unasked, and are named as the scan listed them.
TEST_P(EveryTab, CardsSayOnlyWhatTheGlassesCanDoAndDid)
{
    const auto& c = GetParam();
    if (c.skip)
        GTEST_SKIP() << c.skip;
    const bool ring = std::string(c.simulate) == "r1";
    ASSERT_NO_FATAL_FAILURE(start(c.simulate, !c.chip || ring));
    if (c.chip && !ring)
        ASSERT_NO_FATAL_FAILURE(pairByHand(c.chip, c.row));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "no glasses connected";
    const auto tile = [&](const char* name, const char* part) {
        return itemIn(item(QString("statTile_") + name), part);
    };

    // Device: the name the scan listed, the tiles' words and their colours, the camera line.
    if (c.chip && !ring) {
        EXPECT_TRUE(waitFor([&] { return textOf(itemIn(item("connectedTargetRow"), "rowName")) == c.row; }))
            << "connected as " << textOf(itemIn(item("connectedTargetRow"), "rowName")).toStdString() << ", listed as "
            << c.row;
        EXPECT_EQ(statusValue("DEVICE"), c.row);
    }
    if (c.cameraGlasses) {
        EXPECT_TRUE(waitFor([&] { return textOf(tile("firmware", "tileSub")) == "ASG client"; }));
        EXPECT_EQ(tile("firmware", "tileSub")->property("color").value<QColor>(), successGreen);
        EXPECT_TRUE(waitFor([&] { return textOf(tile("rssi", "tileValue")).endsWith(" dBm"); }));
        EXPECT_EQ(tile("rssi", "tileSub")->property("color").value<QColor>(), successGreen);
        EXPECT_EQ(statusValue("CAMERA"), "Camera: phone receiver will start before capture");
        // The glasses' first Wi-Fi report ends the tile's wait: they are on no network yet.
        EXPECT_TRUE(waitFor([&] { return textOf(tile("wifi", "tileValue")) == "Not connected"; }))
            << textOf(tile("wifi", "tileValue")).toStdString();
    } else {
        EXPECT_TRUE(waitFor([&] { return textOf(tile("wifi", "tileValue")) == "None"; }))
            << textOf(tile("wifi", "tileValue")).toStdString();
        EXPECT_EQ(textOf(tile("wifi", "tileSub")), "no Wi-Fi on these glasses");
        // Only the camera glasses' link has its signal read. NIMO and AR99 were listed at the -55 dBm the simulated
        // world gives every advertisement: the tile gives that, said to be the scan's; the others say it is not read.
        const std::string simulate = c.simulate;
        if (c.chip && (simulate == "nimo" || simulate == "ar99")) {
            EXPECT_EQ(textOf(tile("rssi", "tileValue")), "-55 dBm");
            EXPECT_TRUE(QRegularExpression("^from scan \\d\\d:\\d\\d:\\d\\d$")
                            .match(textOf(tile("rssi", "tileSub")))
                            .hasMatch())
                << textOf(tile("rssi", "tileSub")).toStdString();
        } else {
            EXPECT_EQ(textOf(tile("rssi", "tileValue")), "Unknown");
            EXPECT_EQ(textOf(tile("rssi", "tileSub")), "not read while connected");
        }
        EXPECT_EQ(statusValue("CAMERA"), "Camera: these glasses have no camera");
    }
    for (const char* name : {"firmware", "rssi"}) {
        const auto sub = textOf(tile(name, "tileSub"));
        if (sub == "not reported" || sub == "signal" || sub == "not read while connected" ||
            sub.startsWith("from scan "))
            EXPECT_EQ(tile(name, "tileSub")->property("color").value<QColor>(), mutedInk)
                << name << " " << sub.toStdString();
    }

    // Device: the hero card and the live status card say the same of the battery. The kit's simulated glasses (alone or
    // beside the ring) report none, and neither card waits for one; every other model reports its level.
    const auto heroBattery = [&] { return textOf(item("chargingLabel")); };
    const auto liveBattery = [&] { return textOf(item("liveBatteryText")); };
    if (!c.chip || ring) {
        EXPECT_TRUE(waitFor([&] { return heroBattery() == "These glasses report no battery"; }))
            << heroBattery().toStdString();
        EXPECT_EQ(liveBattery(), "These glasses report no battery");
        EXPECT_EQ(textOf(item("batteryNumber")), "--");
    } else {
        EXPECT_TRUE(waitFor([&] {
            bool number = false;
            textOf(item("batteryNumber")).toInt(&number);
            return number;
        })) << textOf(item("batteryNumber")).toStdString();
        EXPECT_TRUE(liveBattery().startsWith(textOf(item("batteryNumber")) + "%")) << liveBattery().toStdString();
        EXPECT_TRUE(heroBattery() == "Charging" || heroBattery() == "Not charging") << heroBattery().toStdString();
    }
    // Device: Check OTA is off until the glasses are on Wi-Fi, and the OTA line says so instead of "Check not run".
    auto* checkOta = item("actionCheckOta");
    ASSERT_NE(checkOta, nullptr);
    EXPECT_FALSE(checkOta->isEnabled());
    const QString otaReason = c.cameraGlasses ? "Check OTA needs Wi-Fi: connect the glasses to Wi-Fi first"
                                              : "No OTA check: these glasses have no Wi-Fi";
    EXPECT_TRUE(waitFor([&] { return statusValue("OTA") == otaReason; })) << statusValue("OTA").toStdString();

    // Camera: the video card's word in the colour of what it says; the call card's camera line.
    showTab("camera");
    tap("modeButton_Video");
    ASSERT_TRUE(waitForItem("videoStateWord"));
    const auto word = [&] { return textOf(item("videoStateWord")); };
    if (c.cameraGlasses) {
        // Not on Wi-Fi yet: the record button says to connect them, and the header is not READY above it.
        EXPECT_TRUE(waitFor([&] { return word() == "NEEDS WI-FI"; })) << word().toStdString();
        EXPECT_EQ(item("videoStateWord")->property("color").value<QColor>(), mutedInk);
    } else {
        EXPECT_TRUE(waitFor([&] { return word() == "NO CAMERA"; })) << word().toStdString();
        EXPECT_EQ(item("videoStateWord")->property("color").value<QColor>(), mutedInk);
        EXPECT_EQ(textOf(item("videoFooterState")), "no camera");
        EXPECT_EQ(textOf(item("sdkCameraStatus")), "Camera: these glasses have no camera");
    }
    tap("modeButton_Photo");

    // System: the camera glasses' networks are scanned for when the tab shows; other glasses are asked nothing until
    // Scan is tapped. The microphone's tap, made after the tab showed, tells when anything the tab asked has run.
    showTab("system");
    ASSERT_TRUE(waitForItem("micRecordButton"));
    if (!c.chip || ring) {
        // No microphone to tap: turns of the kit's loop stand in for it.
        ASSERT_TRUE(waitFor([&] { return textOf(item("micStatus")) == "no microphone on these glasses"; }))
            << textOf(item("micStatus")).toStdString();
        for (int turn = 0; turn < 4; ++turn)
            Runtime::shared().runSync([] {});
        QCoreApplication::processEvents();
        // Nothing to route to the glasses' audio: the settings button is off, and a tap asks for nothing.
        auto* settings = item("bluetoothSettingsButton");
        ASSERT_NE(settings, nullptr);
        EXPECT_FALSE(settings->isEnabled());
        EXPECT_EQ(settings->opacity(), 0.42);
        tap(settings);
        QTest::qWait(0);
        EXPECT_EQ(item("micPlaybackHint"), nullptr) << textOf(item("micPlaybackHint")).toStdString();
    } else {
        tap("micRecordButton");
        ASSERT_TRUE(waitFor([&] { return textOf(item("micStatus")).startsWith("recording"); }));
        tap("micRecordButton");
        ASSERT_TRUE(waitFor([&] { return !textOf(item("micStatus")).startsWith("recording"); }));
        EXPECT_TRUE(item("bluetoothSettingsButton")->isEnabled());
    }
    // These runs have no audio server: the recording cannot play, and the card says so before any tap. Glasses
    // without a microphone made none: the card says only that they have no microphone.
    EXPECT_FALSE(item("micPlayButton")->isEnabled());
    if (!c.chip || ring)
        EXPECT_EQ(item("micPlayUnavailableReason"), nullptr) << textOf(item("micPlayUnavailableReason")).toStdString();
    else
        EXPECT_EQ(textOf(item("micPlayUnavailableReason")), "No audio output is available.");
    // System: the gallery server's chips are off, and look it, with the reason on the card; on the camera glasses they
    // are off until the hotspot is up and then do what they say.
    const char* const galleryChips[] = {"chipOpen", "chipJoinHelp", "chipCopyUrl", "chipCopyPwd"};
    ASSERT_TRUE(waitForItem("galleryUrlLine"));
    const auto galleryStatus = textOf(item("galleryStatus"));
    for (const auto* name : galleryChips) {
        ASSERT_NE(item(name), nullptr) << name;
        EXPECT_FALSE(item(name)->isEnabled()) << name;
        EXPECT_EQ(item(name)->opacity(), c.cameraGlasses ? 1.0 : 0.45) << name;
    }
    EXPECT_EQ(textOf(item("galleryUrlLine")), c.cameraGlasses
                                                  ? "Enable hotspot to expose local gallery access"
                                                  : "No gallery server: it runs on the hotspot of Vorlen Live glasses");
    if (!c.cameraGlasses) {
        for (const auto* name : galleryChips)
            tap(name);
        for (int turn = 0; turn < 4; ++turn)
            Runtime::shared().runSync([] {});
        QCoreApplication::processEvents();
        EXPECT_EQ(textOf(item("galleryStatus")), galleryStatus) << "a gallery chip did something";
        EXPECT_FALSE(lastActionOf(run_->bridge()).contains("gallery")) << lastActionOf(run_->bridge()).toStdString();
    } else {
        tap("hotspotToggle");
        ASSERT_TRUE(waitFor([&] { return item("chipCopyUrl") && item("chipCopyUrl")->isEnabled(); }))
            << textOf(item("hotspotSubtitle")).toStdString();
        for (const auto* name : galleryChips)
            EXPECT_TRUE(item(name)->isEnabled()) << name;
        const auto url = textOf(item("galleryUrlLine"));
        EXPECT_TRUE(url.startsWith("http://")) << url.toStdString();
        tap("chipCopyUrl");
        EXPECT_TRUE(waitFor([&] { return textOf(item("galleryStatus")) == "Gallery server: copied " + url; }, atOnceMs))
            << textOf(item("galleryStatus")).toStdString();
    }
    // System: the Wi-Fi debugging chips likewise, beside the note's reason. This build's kit has no Wi-Fi debugging,
    // which the app knows before any tap: on every model, the camera glasses' too, they are off with that one reason,
    // and a tap asks nothing.
    const char* const adbChips[] = {"chipAdbEnable", "chipAdbDisable"};
    ASSERT_TRUE(waitForItem("wifiAdbNote"));
    EXPECT_EQ(textOf(item("wifiAdbNote")),
              "Wi-Fi ADB cannot be switched from this build of the app: its kit has no wireless debugging.");
    for (const auto* name : adbChips) {
        ASSERT_NE(item(name), nullptr) << name;
        EXPECT_FALSE(item(name)->isEnabled()) << name;
        EXPECT_EQ(item(name)->opacity(), 0.45) << name;
        tap(name);
    }
    for (int turn = 0; turn < 4; ++turn)
        Runtime::shared().runSync([] {});
    QCoreApplication::processEvents();
    EXPECT_EQ(textOf(item("wifiAdbFailure")), "") << "the switch was asked for all the same";
    EXPECT_FALSE(lastActionOf(run_->bridge()).contains("Wi-Fi ADB")) << lastActionOf(run_->bridge()).toStdString();
    EXPECT_EQ(textOf(item("wifiAdbStatus")), c.cameraGlasses
                                                 ? "Wireless debugging: unknown (the glasses do not report it)"
                                                 : "no Wi-Fi ADB on these glasses");

    if (c.cameraGlasses) {
        EXPECT_TRUE(waitFor([&] { return item("wifiRow0") != nullptr; })) << "no scan when the tab showed";
    } else {
        auto* console = run_->bridge().property("consoleState").value<QQmlPropertyMap*>();
        ASSERT_NE(console, nullptr);
        for (const auto& row : console->value("eventsByTag").toMap().value("TX").toList())
            EXPECT_FALSE(row.toMap().value("text").toString().startsWith("Scan Wi-Fi")) << "a scan nobody asked for";
        EXPECT_EQ(textOf(item("wifiStatus")), "");
        EXPECT_FALSE(lastActionOf(run_->bridge()).contains("Scan Wi-Fi")) << lastActionOf(run_->bridge()).toStdString();
    }

    // System: Scan is drawn live only where a tap can scan; the inputs card waits on the glasses connected.
    const auto inputChipLabel = [&] { return textOf(itemIn(item("inputChips"), "inputChipLabel")); };
    ASSERT_TRUE(waitForItem("wifiScanButton"));
    EXPECT_EQ(item("wifiScanButton")->isEnabled(), c.cameraGlasses);
    EXPECT_EQ(item("wifiScanButton")->opacity(), c.cameraGlasses ? 1.0 : 0.5);
    const auto scanColour = [&] {
        auto* title = item("wifiScanTitle");
        return title ? title->property("color").value<QColor>() : QColor();
    };
    EXPECT_EQ(scanColour(), c.cameraGlasses ? QColor(0x0E, 0x1A, 0x14) : mutedInk);
    EXPECT_EQ(inputChipLabel(), "waiting");
    // Stream: the phone receiver is promised only to glasses that can stream to it.
    const QString receiverPromise =
        c.cameraGlasses ? "Phone receiver starts on stream" : "No phone receiver: these glasses cannot stream";
    showTab("stream");
    EXPECT_TRUE(waitFor([&] { return textOf(item("phoneReceiverText")) == receiverPromise; }))
        << textOf(item("phoneReceiverText")).toStdString();

    // Device: after a Disconnect the paired card still shows these glasses, and the camera line still speaks of them:
    // camera glasses are not connected, not ready to capture.
    showTab("device");
    tap("actionDisconnect");
    // The link goes before the Disconnect has its last word: the away taps below are weighed against that word.
    ASSERT_TRUE(waitFor([&] { return !connected() && statusValue("LAST ACTION") == "Requested: Disconnect"; }))
        << "connected: " << connected() << "; " << statusValue("LAST ACTION").toStdString();
    EXPECT_EQ(statusValue("CAMERA"),
              c.cameraGlasses ? "Camera: glasses not connected" : "Camera: these glasses have no camera");

    // System, glasses away: no gallery or Wi-Fi debugging chip can be used, and every one of them looks it on every
    // model, as dimmed as the hotspot switch; a tap asks for nothing.
    showTab("system");
    // The microphone card dims as a whole once the tab knows the glasses are gone.
    ASSERT_TRUE(waitFor([&] { return item("microphoneCard") && item("microphoneCard")->opacity() == 0.55; }));
    EXPECT_EQ(textOf(item("wifiAdbStatus")),
              c.cameraGlasses ? "connect glasses first" : "no Wi-Fi ADB on these glasses");
    EXPECT_EQ(item("hotspotToggle")->opacity(), 0.45);
    const auto awayStatus = textOf(item("galleryStatus"));
    const auto awayAction = lastActionOf(run_->bridge());
    const auto awayFailure = textOf(item("wifiAdbFailure"));
    for (const auto* name :
         {"chipOpen", "chipJoinHelp", "chipCopyUrl", "chipCopyPwd", "chipAdbEnable", "chipAdbDisable"}) {
        ASSERT_NE(item(name), nullptr) << name;
        EXPECT_FALSE(item(name)->isEnabled()) << name;
        EXPECT_EQ(item(name)->opacity(), 0.45) << name;
        tap(name);
    }
    for (int turn = 0; turn < 4; ++turn)
        Runtime::shared().runSync([] {});
    QCoreApplication::processEvents();
    EXPECT_EQ(textOf(item("galleryStatus")), awayStatus) << "a gallery chip did something";
    EXPECT_EQ(lastActionOf(run_->bridge()), awayAction);
    EXPECT_EQ(textOf(item("wifiAdbFailure")), awayFailure) << "a Wi-Fi ADB chip did something";

    // Away, Scan looks as dimmed as it is on every model, and a tap asks nothing; the inputs card waits on no glasses.
    auto* scan = item("wifiScanButton");
    ASSERT_NE(scan, nullptr);
    EXPECT_FALSE(scan->isEnabled());
    EXPECT_EQ(scan->opacity(), 0.5);
    EXPECT_EQ(scanColour(), mutedInk);
    const auto awayWifiStatus = textOf(item("wifiStatus"));
    tap(scan);
    for (int turn = 0; turn < 4; ++turn)
        Runtime::shared().runSync([] {});
    QCoreApplication::processEvents();
    EXPECT_EQ(lastActionOf(run_->bridge()), awayAction) << "the scan was asked";
    EXPECT_EQ(textOf(item("wifiStatus")), awayWifiStatus);
    EXPECT_EQ(textOf(item("inputsBadgeText")), "OFF");
    EXPECT_EQ(inputChipLabel(), "no glasses connected");

    showTab("stream");
    EXPECT_TRUE(waitFor([&] { return textOf(item("phoneReceiverText")) == receiverPromise; }))
        << textOf(item("phoneReceiverText")).toStdString();
}

class RefusalsOnTheCards : public CardOutcomes, public ::testing::WithParamInterface<LedCase> {};

// Glasses without gallery mode or an RGB LED: the inputs card and the LED card say so before anything is asked of
// them, and a tap on either gallery-mode choice asks them nothing.
TEST_P(RefusalsOnTheCards, GalleryModeAndTheLedSayWhyOnTheirCards)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.simulate, !c.chip));
    if (c.chip)
        ASSERT_NO_FATAL_FAILURE(pairByHand(c.chip, c.row));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "no glasses connected";
    ConsoleWatch console(run_->bridge());
    showTab("system");
    ASSERT_TRUE(waitForItem("inputsCard"));
    EXPECT_EQ(textOf(item("galleryModeExplanation")),
              "These glasses have no gallery mode: saving media in gallery mode needs Vorlen Live glasses.");

    const auto before = run_->bridge().sharedArea()->value("activeAction");
    for (const auto* name : {"galleryModeSave", "galleryModeReport"}) {
        press(name);
        EXPECT_FALSE(item(name)->isEnabled()) << name;
        EXPECT_FALSE(item(name)->property("active").toBool()) << name;
    }
    for (int turn = 0; turn < 4; ++turn)
        Runtime::shared().runSync([] {});
    QCoreApplication::processEvents();
    EXPECT_EQ(run_->bridge().sharedArea()->value("activeAction"), before) << "a gallery-mode choice started";
    // Glasses that leave it unanswered would fail it only after 15 s, so the start itself is looked for.
    EXPECT_FALSE(console.saw("TX", "Save in gallery mode")) << console.lines().join(" | ").toStdString();
    EXPECT_FALSE(console.saw("TX", "Report button events")) << console.lines().join(" | ").toStdString();
    EXPECT_EQ(textOf(item("galleryModeFailure")), "");

    // The LED card says what these glasses lack before anything is asked of them.
    EXPECT_EQ(textOf(item("ledExplanation")),
              "These glasses have no RGB LED: the LED controls need Vorlen Live glasses.");
    EXPECT_FALSE(item("ledTabBlink")->isEnabled());
    EXPECT_EQ(textOf(item("ledFailure")), "");
    EXPECT_EQ(textOf(item("ledPillText")), "off");
}

const LedCase refusingModels[] = {
    {"g1", "Even G1", "Even G1_45", false}, {"g2", "Even G2", "S110LABC123456", false},
    {"nimo", "Nimo", "NIMO_A1B2", false},   {"ar99", "AR99", "SN: 123456789012", false},
    {"simulated", nullptr, nullptr, false},
};
INSTANTIATE_TEST_SUITE_P(Models, RefusalsOnTheCards, ::testing::ValuesIn(refusingModels),
                         [](const auto& info) { return std::string(info.param.simulate); });

class CameraGlassesCards : public CardOutcomes {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(start("live", true));
        ASSERT_TRUE(waitFor([&] { return connected(); })) << "the camera glasses did not connect";
    }
};

// The glasses confirm the forget and leave the network: the Wi-Fi card and the Device tab no longer show it joined,
// the card says it is forgotten and the action line that the glasses confirmed it.
TEST_F(CameraGlassesCards, AForgetTheGlassesConfirmLeavesTheNetworkEverywhere)
{
    ASSERT_NO_FATAL_FAILURE(joinWifi());
    const auto network = textOf(itemIn(item("currentWifiRow"), "networkName"));
    press("currentWifiRow");
    EXPECT_TRUE(waitFor([&] { return lastAction() == "Confirmed: Forget current Wi-Fi"; }))
        << lastAction().toStdString();
    EXPECT_TRUE(waitFor([&] { return item("currentWifiRow") == nullptr; }))
        << "the card still shows " << network.toStdString();
    EXPECT_EQ(textOf(item("wifiStatus")), "Forgot " + network);
    EXPECT_NE(colourOf("wifiStatus"), failureRed);
    showTab("device");
    EXPECT_TRUE(waitFor([&] { return textOf(itemIn(item("statTile_wifi"), "tileValue")) == "Not connected"; }))
        << textOf(itemIn(item("statTile_wifi"), "tileValue")).toStdString();
    // Once: in the Wi-Fi notice, or where the firmware card holds the room, in the card.
    const bool noticeAsks = item("wifiNotice") != nullptr;
    const bool cardAsks = item("otaCard") && (textOf(item("otaStartLabel")) == "Connect Wi-Fi first" ||
                                              textOf(item("otaDetail")).contains("Wi-Fi"));
    EXPECT_TRUE(noticeAsks != cardAsks) << "the notice " << noticeAsks << ", the card " << cardAsks << " (\""
                                        << textOf(item("otaTitle")).toStdString() << "\")";
}

// A check that cannot run (this build reaches no firmware manifest) says why on the firmware card, in the failure
// colour, where the Device tab's first screen shows it, as the action line says.
TEST_F(CameraGlassesCards, AnUpdateCheckThatCannotRunSaysWhyOnTheFirmwareCard)
{
    // The simulated run's firmware host is taken away; the simulated Bluetooth puts the settings back when it goes.
    auto cloud = CloudSettings::current();
    cloud.otaManifestUrl.clear();
    cloud.legacyOtaVersionUrl.clear();
    CloudSettings::override(cloud);
    ASSERT_NO_FATAL_FAILURE(joinWifi());
    showTab("device");
    ASSERT_TRUE(waitFor([&] { return item("actionCheckOta") && item("actionCheckOta")->isEnabled(); }));
    tap("actionCheckOta");
    QString reason;
    ASSERT_TRUE(failureReason("Check OTA", reason));
    EXPECT_TRUE(waitFor([&] { return textOf(item("otaTitle")) == "OTA check failed"; }, 2000))
        << "firmware card: " << textOf(item("otaTitle")).toStdString();
    EXPECT_EQ(textOf(item("otaDetail")), reason);
    EXPECT_EQ(colourOf("otaDetail"), failureRed);
    // Above the tab bar without scrolling.
    auto* card = item("otaCard");
    ASSERT_NE(card, nullptr);
    auto* bar = item("tabBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_LT(card->mapToScene(QPointF(0, card->height())).y(), bar->mapToScene(QPointF(0, 0)).y());
}

// An update found before the glasses left their network stays on the OTA line, which now says why neither Check OTA
// nor Start OTA can run; the firmware card still offers it, with the start waiting for Wi-Fi.
TEST_F(CameraGlassesCards, AnUpdateFoundBeforeTheWifiDroppedSaysWhyItCannotStart)
{
    ASSERT_NO_FATAL_FAILURE(joinWifi());
    showTab("device");
    ASSERT_TRUE(waitFor([&] { return item("actionCheckOta") && item("actionCheckOta")->isEnabled(); }));
    // Glasses that join Wi-Fi are checked at once; the tap asks again. The simulated run's firmware host serves a
    // release newer than the glasses' own.
    tap("actionCheckOta");
    ASSERT_TRUE(waitFor([&] { return statusValue("OTA") == "Firmware update available"; }, 30000))
        << statusValue("OTA").toStdString() << "; " << lastAction().toStdString();
    EXPECT_TRUE(waitFor([&] { return item("actionStartOta")->isEnabled(); }));

    showTab("system");
    press("currentWifiRow");
    ASSERT_TRUE(waitFor([&] { return lastAction() == "Confirmed: Forget current Wi-Fi"; }))
        << lastAction().toStdString();
    showTab("device");
    EXPECT_TRUE(waitFor([&] { return statusValue("OTA") == "Firmware update available \u00B7 Start OTA needs Wi-Fi"; }))
        << statusValue("OTA").toStdString();
    EXPECT_FALSE(item("actionCheckOta")->isEnabled());
    EXPECT_FALSE(item("actionStartOta")->isEnabled());
    EXPECT_EQ(textOf(item("otaTitle")), "Firmware update available");
    EXPECT_FALSE(item("otaStartButton")->isEnabled());
    EXPECT_EQ(textOf(item("otaStartLabel")), "Connect Wi-Fi first");
}

// The update runs to "complete" and the glasses restart into it, reporting their new system version unasked: the MTK
// row shows it, the firmware card's verdict names it, the OTA row says no further update is offered, and the next
// start of the app reads the same. The update is of the system only: the firmware tile shows the ASG client's
// version, which it leaves as it was.
TEST_F(CameraGlassesCards, AfterAnUpdateTheFirmwareRowsShowTheVersionTheGlassesReport)
{
    ASSERT_NO_FATAL_FAILURE(joinWifi());
    showTab("device");
    const auto tile = [&] {
        auto* found = item("statTile_firmware");
        return found ? textOf(itemIn(found, "tileValue")) + " / " + textOf(itemIn(found, "tileSub")) : QString();
    };
    const auto shown = [&] {
        return (tile() + " | MTK " + statusValue("MTK") + " | BES " + statusValue("BES") + " | OTA " +
                statusValue("OTA"))
            .toStdString();
    };
    const QString client = "2.4.0 / ASG client";
    const QString upToDate = "complete \u00B7 100% \u00B7 up to date";
    ASSERT_TRUE(waitFor([&] { return statusValue("MTK") == "MTK_20240901" && tile() == client; })) << shown();
    ASSERT_TRUE(waitFor([&] { return item("actionCheckOta") && item("actionCheckOta")->isEnabled(); }));
    tap("actionCheckOta");
    ASSERT_TRUE(waitFor([&] { return item("actionStartOta") && item("actionStartOta")->isEnabled(); }, 30000))
        << shown();
    tap("actionStartOta");
    // Download, four install steps of a second, then the system's restart of five.
    ASSERT_TRUE(waitFor([&] { return statusValue("MTK") == "MTK_20250301"; }, 30000)) << shown();
    EXPECT_TRUE(waitFor([&] { return statusValue("OTA") == upToDate; }, 10000)) << shown();
    EXPECT_EQ(textOf(item("otaDetail")).toStdString(),
              "The glasses installed the update and now run MTK firmware MTK_20250301.");
    EXPECT_EQ(statusValue("BES"), "17.2");
    EXPECT_EQ(tile(), client);

    ASSERT_NO_FATAL_FAILURE(start("live"));
    ASSERT_TRUE(waitFor([&] { return connected(); }));
    EXPECT_TRUE(waitFor([&] { return statusValue("MTK") == "MTK_20250301" && tile() == client; })) << shown();
}

// Disconnect while the update installs: the firmware card stays and says the update was cut and what Connect shows;
// the glasses go on installing what they downloaded, and once connected again the card tells what they report: the
// update complete, and their new system version on the MTK row.
TEST_F(CameraGlassesCards, AnUpdateCutByADisconnectionIsToldAndWhatTheGlassesReportAfterIt)
{
    ASSERT_NO_FATAL_FAILURE(joinWifi());
    showTab("device");
    const auto title = [&] { return textOf(item("otaTitle")); };
    const auto detail = [&] { return textOf(item("otaDetail")); };
    const auto cardShown = [&] { return item("otaSlot") && item("otaSlot")->isVisible(); };
    ASSERT_TRUE(waitFor([&] { return statusValue("MTK") == "MTK_20240901"; })) << statusValue("MTK").toStdString();
    ASSERT_TRUE(waitFor([&] { return item("actionCheckOta") && item("actionCheckOta")->isEnabled(); }));
    tap("actionCheckOta");
    ASSERT_TRUE(waitFor([&] { return item("otaStartButton") && item("otaStartButton")->isEnabled(); }, 30000))
        << title().toStdString();
    tap("otaStartButton");
    ASSERT_TRUE(waitFor([&] { return title() == "Installing update"; }, 30000)) << title().toStdString();

    tap("actionDisconnect");
    ASSERT_TRUE(waitFor([&] { return !connected(); }));
    EXPECT_TRUE(waitFor([&] { return cardShown() && title() == "Update interrupted"; }))
        << (cardShown() ? title().toStdString() : "no firmware card");
    EXPECT_EQ(detail().toStdString(),
              "The glasses disconnected during the update. They may go on and finish it; Connect to see what they "
              "report.");
    // Four install steps of a second, then the system's restart of five, all while away.
    QTest::qWait(10000);
    EXPECT_TRUE(cardShown() && title() == "Update interrupted") << "the card went while the glasses were away";

    tap("actionConnect");
    ASSERT_TRUE(waitFor([&] { return connected(); })) << statusValue("BLUETOOTH").toStdString();
    EXPECT_TRUE(waitFor([&] { return cardShown() && title() == "Update complete"; }, 15000))
        << title().toStdString() << " / " << detail().toStdString();
    EXPECT_TRUE(waitFor([&] { return statusValue("MTK") == "MTK_20250301"; }, 15000))
        << statusValue("MTK").toStdString();
}

// The System tab's join help sends the user back to a button the card has.
TEST_F(CameraGlassesCards, JoinHelpNamesAButtonTheHotspotCardHas)
{
    showTab("system");
    press("hotspotToggle");
    ASSERT_TRUE(waitFor([&] { return item("chipJoinHelp") && item("chipJoinHelp")->isEnabled(); }))
        << textOf(item("hotspotSubtitle")).toStdString();
    press("chipJoinHelp");
    ASSERT_TRUE(waitFor([&] { return textOf(item("galleryStatus")).startsWith("Password copied."); }))
        << textOf(item("galleryStatus")).toStdString();
    const auto help = textOf(item("galleryStatus"));
    EXPECT_TRUE(help.endsWith(", then return and tap Open.")) << help.toStdString();
    EXPECT_NE(item("chipOpen"), nullptr) << "no Open chip beside the help";
    EXPECT_FALSE(help.contains("Retry")) << help.toStdString();
}

// Photo or video: the mode chosen on the Camera tab is still chosen after a visit to another tab.
TEST_F(CameraGlassesCards, TheCameraTabKeepsItsModeAcrossTabs)
{
    showTab("camera");
    press("modeButton_Video");
    ASSERT_TRUE(waitForItem("videoCard"));
    showTab("device");
    ASSERT_TRUE(waitForItem("liveStatusCard"));
    showTab("camera");
    EXPECT_TRUE(waitForItem("videoCard")) << "back on the Camera tab, the video card is gone";
    EXPECT_EQ(item("previewCard"), nullptr) << "back on the Camera tab, photo mode shows";
}

// Only the picked chip is lit: with TX picked the ALL chip looks as the other unpicked chips do.
TEST_F(CameraGlassesCards, OnlyThePickedConsoleChipIsLit)
{
    showTab("console");
    ASSERT_TRUE(waitForItem("chip_ALL"));
    const auto allLabel = [&] { return itemIn(item("chip_ALL"), "chipLabel")->property("color").value<QColor>(); };
    EXPECT_EQ(allLabel(), QColor(Qt::white));
    press("chip_TX");
    ASSERT_TRUE(waitFor([&] { return item("chip_TX")->property("active").toBool(); }));
    EXPECT_TRUE(waitFor([&] { return !item("chip_ALL")->property("active").toBool(); }));
    EXPECT_GT(contrast(allLabel(), QColor(Qt::white)), 4.5) << "the ALL chip's label is still lit";
    press("chip_ALL");
    EXPECT_TRUE(
        waitFor([&] { return item("chip_ALL")->property("active").toBool() && allLabel() == QColor(Qt::white); }));
    EXPECT_FALSE(item("chip_TX")->property("active").toBool());
}

// Glasses that never answer the LED or gallery mode: each card that asked says, once the kit's reply time-out has
// passed, that the glasses did not answer, in the failure colour, and shows the choice as not taken.
TEST_F(CameraGlassesCards, ChoicesTheGlassesLeaveUnansweredTimeOutOnTheirCards)
{
    onCameraGlasses([](peers::LiveChannelPeer& glasses) {
        glasses.responders.erase("rgb_led_control_on");
        glasses.responders.erase("save_in_gallery_mode");
    });
    showTab("system");
    ASSERT_TRUE(waitForItem("ledCard"));
    // The glasses save in their gallery until told otherwise.
    const auto active = [&](const QString& name) { return item(name) && item(name)->property("active").toBool(); };
    ASSERT_TRUE(waitFor([&] { return active("galleryModeSave"); }));
    press("galleryModeReport");
    press("ledTabBlink");
    const auto failed = [&](const QString& name, const QString& text) {
        return textOf(item(name)).startsWith(text) &&
               textOf(item(name)).endsWith(" timed out waiting for glasses response.");
    };
    EXPECT_TRUE(waitFor([&] { return failed("ledFailure", "RGB LED Blink failed: RGB LED command rgb-"); }, 30000))
        << textOf(item("ledFailure")).toStdString();
    EXPECT_EQ(colourOf("ledFailure"), failureRed);
    EXPECT_EQ(textOf(item("ledPillText")), "off");
    EXPECT_TRUE(active("ledTabOff"));
    EXPECT_TRUE(waitFor([&] { return failed("galleryModeFailure", "Report button events failed: set gallery_mode"); }))
        << textOf(item("galleryModeFailure")).toStdString();
    EXPECT_EQ(colourOf("galleryModeFailure"), failureRed);
    EXPECT_TRUE(active("galleryModeSave"));
    EXPECT_FALSE(active("galleryModeReport"));
}

// Gallery mode and an LED pattern asked of glasses that then disconnect and connect again: what the old link answers
// (a time-out after the reconnection) lands on none of the new link's cards. Other glasses are asked neither. The
// Console keeps only its newest 30 lines, which a reconnection soon pushes out, so its lines are watched from the taps
// on.
struct StaleCase {
    const char* simulate;
    const char* chip; // none: the saved default
    const char* row;
    const char* galleryChoice;
    const char* galleryAction;
    bool silence; // the camera glasses answer neither, so both fail on the new link
    bool led;     // the glasses have the LED, so a pattern is asked of them too
};

class StaleOutcomes : public CardOutcomes, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StaleOutcomes, AnOutcomeOfTheLastLinkLandsOnNoCardOfTheNext)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.simulate, !c.chip));
    if (c.chip)
        ASSERT_NO_FATAL_FAILURE(pairByHand(c.chip, c.row));
    ASSERT_TRUE(waitFor([&] { return connected(); }));
    if (c.silence)
        onCameraGlasses([](peers::LiveChannelPeer& glasses) {
            glasses.responders.erase("rgb_led_control_on");
            glasses.responders.erase("save_in_gallery_mode");
        });
    ConsoleWatch console(run_->bridge());
    showTab("system");
    ASSERT_TRUE(waitForItem("ledCard"));
    press(c.galleryChoice);
    if (c.led) {
        press("ledTabBlink");
        ASSERT_TRUE(waitFor([&] { return console.saw("TX", "RGB LED Blink"); }));
    } else {
        ASSERT_TRUE(waitFor([&] { return console.saw("TX", c.galleryAction); }));
    }
    showTab("device");
    tap("actionDisconnect");
    ASSERT_TRUE(waitFor([&] { return !connected() && item("actionConnect") && item("actionConnect")->isEnabled(); }))
        << lastAction().toStdString();
    tap("actionConnect");
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "no reconnection";
    showTab("system");
    ASSERT_TRUE(waitForItem("ledCard"));
    // A refusal comes at once; silent glasses are given up after the kit's 15 s.
    ASSERT_TRUE(waitFor(
        [&] {
            return console.saw("TX", QString(c.galleryAction) + " failed: ") &&
                   (!c.led || console.saw("TX", "RGB LED Blink failed: "));
        },
        30000))
        << console.lines().filter("TX ").join(" | ").toStdString();
    for (int turn = 0; turn < 4; ++turn)
        Runtime::shared().runSync([] {});
    QCoreApplication::processEvents();
    EXPECT_EQ(textOf(item("galleryModeFailure")), "");
    EXPECT_EQ(textOf(item("ledFailure")), "");
    EXPECT_EQ(textOf(item("ledPillText")), "off");
}

const StaleCase staleCases[] = {
    {"live", nullptr, nullptr, "galleryModeReport", "Report button events", true, true},
};
INSTANTIATE_TEST_SUITE_P(Models, StaleOutcomes, ::testing::ValuesIn(staleCases),
                         [](const auto& info) { return std::string(info.param.simulate); });

// A forget the glasses leave unanswered, while the user looks at another tab and comes back: the System tab's own
// scan as it shows again does not take the Wi-Fi card's line, which then says why the network was not forgotten.
TEST_F(CameraGlassesCards, AForgetLeftUnansweredSaysWhyAfterAVisitToAnotherTab)
{
    ASSERT_NO_FATAL_FAILURE(joinWifi());
    const auto network = textOf(itemIn(item("currentWifiRow"), "networkName"));
    onCameraGlasses([](peers::LiveChannelPeer& glasses) { glasses.responders.erase("forget_wifi"); });
    ConsoleWatch console(run_->bridge());
    press("currentWifiRow");
    ASSERT_TRUE(waitFor([&] { return textOf(item("wifiStatus")) == "Forgetting " + network + "..."; }))
        << textOf(item("wifiStatus")).toStdString();
    showTab("device");
    ASSERT_TRUE(waitForItem("liveStatusCard"));
    showTab("system");
    // The kit's 15 s reply time-out.
    ASSERT_TRUE(waitFor([&] { return console.saw("TX", "Forget current Wi-Fi failed: "); }, 30000))
        << lastAction().toStdString();
    EXPECT_TRUE(console.saw("TX", "Scan Wi-Fi")) << "the tab did not scan as it showed";
    const auto said = "Could not forget " + network + ": WiFi forget request timed out waiting for glasses response.";
    EXPECT_TRUE(waitFor([&] { return textOf(item("wifiStatus")) == said; }, 2000))
        << textOf(item("wifiStatus")).toStdString();
    EXPECT_EQ(colourOf("wifiStatus"), failureRed);
    EXPECT_NE(item("currentWifiRow"), nullptr) << "the network the glasses still hold is gone from the card";
}

// The glasses gone from the view model while the screens still show them (an Unpair just tapped, then the System
// tab at once): the tab's scan as it shows asks nothing of glasses that are gone, and the action line keeps the
// Unpair's outcome, not a scan's failure that nobody asked for.
TEST_F(CameraGlassesCards, TheSystemTabShownJustAfterAnUnpairScansNothing)
{
    ConsoleWatch console(run_->bridge());
    tap("actionUnpair");
    // The tab is tapped once the view model has let the glasses go and before the screens have heard of it.
    bool gone = false;
    while (!gone)
        run_->onApp([&](ExampleApp* app) { gone = app && !app->sharedViewModel()->glassesConnected(); });
    auto* tab = item("tab_system");
    ASSERT_NE(tab, nullptr);
    QTest::mouseClick(run_->window(), Qt::LeftButton, Qt::NoModifier,
                      tab->mapToScene(QPointF(tab->width() / 2, tab->height() / 2)).toPoint());
    ASSERT_TRUE(waitForItem("wifiCard"));
    ASSERT_TRUE(waitFor([&] { return !connected() && lastAction() == "Requested: Unpair"; }) ||
                console.saw("TX", "Scan Wi-Fi"))
        << lastAction().toStdString();
    for (int turn = 0; turn < 4; ++turn)
        Runtime::shared().runSync([] {});
    QCoreApplication::processEvents();
    EXPECT_FALSE(console.saw("TX", "Scan Wi-Fi")) << console.lines().join(" | ").toStdString();
    EXPECT_EQ(lastAction().toStdString(), "Requested: Unpair");
}

// The stream's timer and the call card's status lines read against what is behind them: the timer's white on a dark
// backing of its own, whatever picture the stream shows; the status and uptime lines on a light ground.
TEST_F(CameraGlassesCards, TheStreamTimerAndTheCallCardsLinesStayReadable)
{
    showTab("stream");
    ASSERT_TRUE(waitForItem("streamPreviewCard"));
    // Hidden while no stream runs; its backing is read all the same, for the stream to come.
    auto* backing = item("streamPreviewCard")->findChild<QQuickItem*>("previewElapsedBacking");
    ASSERT_NE(backing, nullptr);
    const auto fill = backing->property("color").value<QColor>();
    // Over the whitest picture the backing stays dark enough for the white digits.
    const QColor overWhite = QColor::fromRgbF(fill.redF() * fill.alphaF() + (1 - fill.alphaF()),
                                              fill.greenF() * fill.alphaF() + (1 - fill.alphaF()),
                                              fill.blueF() * fill.alphaF() + (1 - fill.alphaF()));
    EXPECT_GT(contrast(overWhite, QColor(Qt::white)), 3.0) << "the timer has no backing of its own";

    for (const char* line : {"streamStatusText", "uptimeText"}) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(waitForItem(line));
        ASSERT_NO_FATAL_FAILURE(bringIntoView(item(line)));
        const auto ground = groundUnder(item(line));
        EXPECT_GT(contrast(colourOf(line), ground), 4.5) << "on " << ground.name().toStdString();
    }
}

// A video that failed says so in the failure colour, as the photo card's failure does, and the empty preview beside
// it says the same word.
TEST_F(VideoCard, AFailedVideoIsToldInTheFailureColour)
{
    media.on("POST", "/upload", vorlen::test::ScriptedResponse::json(403, R"({"ok":false})"));
    ASSERT_NO_FATAL_FAILURE(recordAndStop());
    ASSERT_TRUE(waitFor([&] { return stateWord() == "ERROR"; })) << stateWord().toStdString();
    EXPECT_EQ(item("videoStateWord")->property("color").value<QColor>(), failureRed);
    EXPECT_EQ(textOf(item("videoFooterState")), "error");
}

// ---- Address fields typed key by key.

// An address typed one key at a time while the view model's answer to each key comes back only after the next key,
// as on a loaded machine: the field keeps every key, and the view model ends with the whole address.
struct TypedField {
    const char* name;
    const char* tab;
    const char* field;
    const char* area;   // the state area that carries the field's value
    const char* key;    // its key there
    const char* reveal; // what to tap first so that the field shows
    const char* revealWhenHidden;
};

class TypedFields : public SettledTaps, public ::testing::WithParamInterface<TypedField> {
protected:
    // Lets the kit's loop handle what was posted so far and rebuild the screens' state from it.
    static void letTheKitCatchUp()
    {
        for (int turn = 0; turn < 4; ++turn)
            Runtime::shared().runSync([] {});
    }
};

TEST_P(TypedFields, EveryKeyTypedStaysInTheFieldWhileTheViewModelAnswersLate)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start("live", true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the camera glasses did not connect";
    showTab(c.tab);
    if (c.reveal)
        press(c.reveal);
    if (c.revealWhenHidden && !waitFor([&] { return item(c.field) != nullptr; }, 2000))
        press(c.revealWhenHidden);
    press(c.field);
    ASSERT_TRUE(waitFor([&] { return item(c.field) && item(c.field)->hasActiveFocus(); })) << c.field;
    QTest::keyClick(run_->window(), Qt::Key_A, Qt::ControlModifier);
    const QString typed = "http://127.0.0.1:8791/typed/upload";
    for (const QChar character : typed) {
        QTest::keyClick(run_->window(), character.toLatin1());
        letTheKitCatchUp();
    }
    EXPECT_EQ(textOf(item(c.field)).toStdString(), typed.toStdString());
    auto* area = run_->bridge().property(c.area).value<QQmlPropertyMap*>();
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(waitFor([&] { return area->value(c.key).toString() == typed; }))
        << "the view model holds " << area->value(c.key).toString().toStdString();
    // Confirmed: what the field and the view model hold stays.
    QTest::keyClick(run_->window(), Qt::Key_Return);
    letTheKitCatchUp();
    QCoreApplication::processEvents();
    EXPECT_EQ(textOf(item(c.field)).toStdString(), typed.toStdString());
    EXPECT_EQ(area->value(c.key).toString().toStdString(), typed.toStdString());
}

const TypedField typedFields[] = {
    {"uploadAddress", "camera", "webhookUrlField", "cameraState", "webhookUrl", "modeButton_Video", nullptr},
    {"streamAddress", "stream", "streamUrlField", "streamState", "streamUrl", nullptr, "serverSwitch"},
};
INSTANTIATE_TEST_SUITE_P(Fields, TypedFields, ::testing::ValuesIn(typedFields),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- End of the video and LED cards' block.

// ---- The camera glasses' hotspot, and what an unpair ends.

// The hotspot on its own, without a capture: the card names the network and its password and the gallery's address,
// the copy chips put them on the desktop's clipboard, and once it is off the join details are gone.
TEST_F(CameraGlassesCards, TheHotspotShowsHowToJoinItAndItsCopiesReachTheClipboard)
{
    showTab("system");
    press("hotspotToggle");
    // What the simulated glasses report of their hotspot: its name and password, their gallery on 127.0.0.1.
    ASSERT_TRUE(waitFor([&] { return textOf(item("hotspotSubtitle")) == "VorlenLive-Hotspot \u00b7 127.0.0.1"; }))
        << textOf(item("hotspotSubtitle")).toStdString();
    EXPECT_EQ(textOf(item("galleryJoinLine")), "Join Wi-Fi VorlenLive-Hotspot \u00b7 password hotspot-secret");
    const auto gallery = textOf(item("galleryUrlLine"));
    EXPECT_TRUE(gallery.startsWith("http://127.0.0.1:")) << gallery.toStdString();
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    press("chipCopyPwd");
    EXPECT_TRUE(waitFor([&] { return clipboard->text() == "hotspot-secret"; }, 5000))
        << "the clipboard holds " << clipboard->text().toStdString() << "; "
        << textOf(item("galleryStatus")).toStdString();
    press("chipCopyUrl");
    EXPECT_TRUE(waitFor([&] { return clipboard->text() == gallery; }, 5000))
        << "the clipboard holds " << clipboard->text().toStdString();

    press("hotspotToggle");
    EXPECT_TRUE(waitFor([&] { return textOf(item("hotspotSubtitle")) == "disabled"; }))
        << textOf(item("hotspotSubtitle")).toStdString();
    EXPECT_EQ(item("galleryJoinLine"), nullptr);
    EXPECT_FALSE(item("chipOpen")->isEnabled());
}

// An unpair while the glasses record stops the recording at the glasses first; the video card then shows it stopped,
// not recording, and the glasses hold no recording.
TEST_F(VideoCard, AnUnpairWhileRecordingEndsTheRecordingAndTheCardShowsItEnded)
{
    press("recordButton");
    ASSERT_TRUE(waitFor([&] { return buttonTitle() == "Stop & upload video"; })) << buttonTitle().toStdString();
    ASSERT_EQ(stateWord(), "RECORDING");
    showTab("device");
    tap("actionUnpair");
    ASSERT_TRUE(waitFor([&] { return !connected() && lastActionOf(run_->bridge()) == "Requested: Unpair"; }))
        << lastActionOf(run_->bridge()).toStdString();
    showTab("camera");
    EXPECT_TRUE(waitFor([&] { return stateWord() == "STOPPED"; })) << stateWord().toStdString();
    EXPECT_EQ(textOf(item("sdkCameraStatus")), "Camera: video recording stopped before unpair");
    // No upload was asked for: none is awaited, and the card says the Unpair stopped it and nothing was uploaded.
    EXPECT_EQ(item("videoBadge")->property("label").toString(), "MP4 \u00B7 no video");
    EXPECT_EQ(textOf(item("videoEndedLine")).toStdString(), "The Unpair stopped this recording; it was not uploaded.");
    EXPECT_TRUE(summary().endsWith(" \u00B7 stopped, not uploaded")) << summary().toStdString();
    bool recording = true;
    run_->onGlasses([&](peers::SimulatedGlasses* glasses) {
        auto* live = dynamic_cast<peers::LiveCameraGlasses*>(glasses);
        recording = !live || live->recording().has_value();
    });
    EXPECT_FALSE(recording) << "the glasses still record";
}

// The glasses leave Wi-Fi while they record: the recording's Stop goes over Bluetooth, so it stays usable, the card
// says the upload needs Wi-Fi, and a tap ends the recording at the glasses.
TEST_F(VideoCard, ARecordingOffWifiCanStillBeStopped)
{
    press("recordButton");
    ASSERT_TRUE(waitFor([&] { return buttonTitle() == "Stop & upload video"; })) << buttonTitle().toStdString();
    showTab("system");
    press("currentWifiRow");
    ASSERT_TRUE(waitFor([&] { return lastActionOf(run_->bridge()) == "Confirmed: Forget current Wi-Fi"; }))
        << lastActionOf(run_->bridge()).toStdString();
    showTab("camera");
    ASSERT_TRUE(waitFor([&] {
        return textOf(item("videoBlockedReason")) ==
               "The glasses are off Wi-Fi: a stop ends the recording, but its upload needs Wi-Fi.";
    })) << textOf(item("videoBlockedReason")).toStdString();
    EXPECT_EQ(buttonTitle(), "Stop & upload video");
    ASSERT_TRUE(item("recordButton")->isEnabled());
    press("recordButton");
    EXPECT_TRUE(waitFor([&] {
        bool recording = true;
        run_->onGlasses([&](peers::SimulatedGlasses* glasses) {
            auto* live = dynamic_cast<peers::LiveCameraGlasses*>(glasses);
            recording = live && live->recording().has_value();
        });
        return !recording;
    })) << "the glasses still record; "
        << textOf(item("sdkCameraStatus")).toStdString();
    // The glasses' own state turns first; the card follows once their answer reaches the app.
    EXPECT_TRUE(waitFor([&] { return stateWord() != "RECORDING"; })) << stateWord().toStdString();
}

// The glasses end a recording at its one-minute limit by themselves (here one they hold as begun 59 s ago): the card
// leaves RECORDING at once, says under the button why it ended, and the video goes on to its upload, with no error.
TEST_F(VideoCard, ARecordingTheGlassesEndAtItsLimitSaysSoAndGoesOnToItsUpload)
{
    media.on("POST", "/upload", vorlen::test::ScriptedResponse::json(200, R"({"ok":true})"));
    press("recordButton");
    ASSERT_TRUE(waitFor([&] { return buttonTitle() == "Stop & upload video"; })) << buttonTitle().toStdString();
    ASSERT_EQ(stateWord(), "RECORDING");
    EXPECT_EQ(item("videoEndedLine"), nullptr);
    run_->onGlasses([&](peers::SimulatedGlasses* glasses) {
        auto* live = dynamic_cast<peers::LiveCameraGlasses*>(glasses);
        ASSERT_TRUE(live && live->recording());
        live->resumeRecording({*live->recording(), Clock::wallMillis() - 59000, 1});
    });
    EXPECT_TRUE(waitFor([&] { return stateWord() != "RECORDING"; }, 5000)) << stateWord().toStdString();
    EXPECT_TRUE(waitFor([&] { return item("videoEndedLine") != nullptr; })) << summary().toStdString();
    EXPECT_EQ(textOf(item("videoEndedLine")), "The glasses ended the recording at its 1-minute limit.");
    const auto posts = [&] {
        const auto all = media.requests();
        return std::count_if(all.begin(), all.end(), [](const auto& r) { return r.method == "POST"; });
    };
    EXPECT_TRUE(waitFor([&] { return posts() == 1; })) << textOf(item("sdkCameraStatus")).toStdString();
    EXPECT_TRUE(waitFor([&] { return buttonTitle() == "Start video"; })) << buttonTitle().toStdString();
    // The glasses report the upload; the card waits on for the server's record.
    EXPECT_TRUE(waitFor([&] { return stateWord() == "UPLOADED"; })) << stateWord().toStdString();
    EXPECT_FALSE(summary().startsWith("Error")) << summary().toStdString();
    EXPECT_EQ(textOf(item("videoEndedLine")), "The glasses ended the recording at its 1-minute limit.");
}

// The glasses go out of range while they record and come back still recording: once they are connected again the
// card shows the recording, with the time it has run and its Stop, and the Stop ends it at the glasses.
TEST_F(VideoCard, ARecordingThatRanOnAcrossALostLinkShowsAgainAndItsStopEndsIt)
{
    press("recordButton");
    ASSERT_TRUE(waitFor([&] { return buttonTitle() == "Stop & upload video"; })) << buttonTitle().toStdString();
    ASSERT_EQ(stateWord(), "RECORDING");
    onCameraGlasses([](peers::LiveChannelPeer& peer) { peer.dropLink(); });
    ASSERT_TRUE(waitFor([&] { return !connected(); }));
    // No failure: the glasses record on, and the card says so and what brings the recording back.
    EXPECT_TRUE(waitFor([&] { return stateWord() == "DISCONNECTED"; })) << stateWord().toStdString();
    EXPECT_FALSE(summary().startsWith("Error")) << summary().toStdString();
    EXPECT_EQ(textOf(item("videoEndedLine")),
              "Disconnected during the recording: the glasses may still be recording. Connect them to stop and upload "
              "it.");
    ASSERT_TRUE(glassesRecord());
    // The kit connects them again by itself.
    ASSERT_TRUE(waitFor([&] { return connected(); })) << statusValue("BLUETOOTH").toStdString();
    EXPECT_TRUE(waitFor([&] { return stateWord() == "RECORDING"; })) << stateWord().toStdString();
    EXPECT_TRUE(textOf(item("sdkCameraStatus")).startsWith("Camera: the glasses are still recording (video-"))
        << textOf(item("sdkCameraStatus")).toStdString();
    // "<source> · <how long it has run, m:ss> · recording", the time running on from the glasses' report.
    const auto parts = summary().split(QString(" \u00b7 "));
    ASSERT_EQ(parts.size(), 3) << summary().toStdString();
    EXPECT_TRUE(QRegularExpression("^\\d+:\\d\\d$").match(parts[1]).hasMatch()) << summary().toStdString();
    EXPECT_EQ(parts[2], "recording");
    EXPECT_TRUE(waitFor([&] { return summary().split(QString(" \u00b7 ")).value(1) != parts[1]; }, 3000))
        << "the time stands at " << parts[1].toStdString();
    EXPECT_TRUE(textOf(item("videoFooterState")).startsWith("recording \u00b7 "))
        << textOf(item("videoFooterState")).toStdString();
    ASSERT_TRUE(waitFor([&] { return buttonTitle() == "Stop & upload video" && item("recordButton")->isEnabled(); }))
        << buttonTitle().toStdString();
    press("recordButton");
    EXPECT_TRUE(waitFor([&] { return !glassesRecord(); })) << "the glasses still record";
    EXPECT_TRUE(waitFor([&] { return buttonTitle() == "Start video"; })) << buttonTitle().toStdString();
    EXPECT_NE(stateWord(), "RECORDING");
}

// Glasses on a network that a second one refuses stay on the first: the card keeps it joined beside the refusal, and
// the refusal stays past the scan the tab asks when it shows again, as it does after a visit to the Device tab.
TEST_F(CameraGlassesCards, ARefusedJoinKeepsTheNetworkJoinedAndItsLineOutlastsAVisitToAnotherTab)
{
    ASSERT_NO_FATAL_FAILURE(joinWifi());
    const auto network = textOf(itemIn(item("currentWifiRow"), "networkName"));
    QString other;
    ASSERT_TRUE(waitFor([&] {
        for (int row = 0; row < 3 && other.isEmpty(); ++row)
            if (auto* found = item(QString("wifiRow%1").arg(row)))
                if (const auto name = found->property("name").toString(); !name.isEmpty() && name != network)
                    other = QString("wifiRow%1").arg(row);
        return !other.isEmpty();
    })) << "no other network listed";
    const auto otherName = item(other)->property("name").toString();
    press(other);
    press("joinSheetPassword");
    ASSERT_TRUE(waitFor([&] { return item("joinSheetPassword")->hasActiveFocus(); }));
    for (const QChar character : QString("wrong-password"))
        QTest::keyClick(run_->window(), character.toLatin1());
    press("joinSheetConnect");
    const auto refused = "Could not join " + otherName + ": the network refused the password. Check it and join again.";
    ASSERT_TRUE(waitFor([&] { return textOf(item("wifiStatus")) == refused; }))
        << textOf(item("wifiStatus")).toStdString();
    ASSERT_NE(item("currentWifiRow"), nullptr) << "the glasses left " << network.toStdString();
    EXPECT_EQ(textOf(itemIn(item("currentWifiRow"), "networkName")), network);

    ConsoleWatch console(run_->bridge());
    showTab("device");
    ASSERT_TRUE(waitForItem("liveStatusCard"));
    EXPECT_TRUE(waitFor([&] { return textOf(itemIn(item("statTile_wifi"), "tileValue")) != "Not connected"; }));
    EXPECT_EQ(item("wifiNotice"), nullptr) << "the Device tab asks for Wi-Fi";
    showTab("system");
    ASSERT_TRUE(waitFor([&] {
        return console.saw("TX", "Scan Wi-Fi") &&
               run_->bridge().sharedArea()->value("activeAction").toString() != "Scan Wi-Fi";
    })) << "the tab did not scan as it showed";
    EXPECT_EQ(textOf(item("wifiStatus")), refused);
    EXPECT_EQ(colourOf("wifiStatus"), failureRed);
    ASSERT_NE(item("currentWifiRow"), nullptr);
    EXPECT_EQ(textOf(itemIn(item("currentWifiRow"), "networkName")), network);
}

// Start OTA while a video records: the glasses install the update and restart into it. The link drops and comes
// back by itself, the recording has ended, the Camera tab says so instead of counting on, and the firmware card and
// rows show the update complete and the system version it installed.
TEST_F(VideoCard, TheRestartIntoAnInstalledUpdateEndsTheRecordingAndTheLinkComesBack)
{
    press("recordButton");
    ASSERT_TRUE(waitFor([&] { return buttonTitle() == "Stop & upload video"; })) << buttonTitle().toStdString();
    ASSERT_EQ(stateWord(), "RECORDING");
    showTab("device");
    ASSERT_TRUE(waitFor([&] { return statusValue("MTK") == "MTK_20240901"; })) << statusValue("MTK").toStdString();
    ASSERT_TRUE(waitFor([&] { return item("actionCheckOta") && item("actionCheckOta")->isEnabled(); }));
    tap("actionCheckOta");
    ASSERT_TRUE(waitFor([&] { return item("actionStartOta") && item("actionStartOta")->isEnabled(); }, 30000));
    tap("actionStartOta");
    // Download, four install steps of a second, then the system goes down.
    ASSERT_TRUE(waitFor([&] { return !connected(); }, 30000)) << "the link stayed up across the restart";
    ASSERT_TRUE(waitFor([&] { return connected(); }, 30000)) << statusValue("BLUETOOTH").toStdString();
    EXPECT_TRUE(waitFor([&] { return statusValue("MTK") == "MTK_20250301"; }, 15000))
        << statusValue("MTK").toStdString();
    EXPECT_TRUE(waitFor([&] { return statusValue("OTA") == "complete \u00B7 100% \u00B7 up to date"; }, 15000))
        << statusValue("OTA").toStdString();
    showTab("camera");
    EXPECT_TRUE(waitFor([&] {
        return textOf(item("videoEndedLine")) == "The glasses ended the recording while the phone was disconnected.";
    })) << textOf(item("videoEndedLine")).toStdString();
    EXPECT_NE(stateWord(), "RECORDING");
    EXPECT_TRUE(waitFor([&] { return buttonTitle() == "Start video"; })) << buttonTitle().toStdString();
}

// The camera glasses on Wi-Fi, a direct (phone receiver) stream live on the Stream tab.
class DirectStreamScreens : public SettledTaps {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(start("live", true));
        ASSERT_TRUE(waitFor([&] { return connected(); })) << "the camera glasses did not connect";
        ASSERT_NO_FATAL_FAILURE(joinWifi());
        showTab("stream");
        ASSERT_TRUE(waitFor([&] { return textOf(item("streamButtonTitle")) == "Start stream"; }))
            << textOf(item("streamButtonTitle")).toStdString();
    }
    QString badge() { return textOf(item("previewBadgeText")); }
    QString detail() { return textOf(item("previewDetail")); }
    // The stream's timer in seconds.
    int elapsed()
    {
        const auto parts = textOf(item("previewElapsed")).split(':');
        return parts.size() == 3 ? parts[0].toInt() * 3600 + parts[1].toInt() * 60 + parts[2].toInt() : -1;
    }
    // The stop messages the camera glasses received.
    int stopsReceived()
    {
        int n = 0;
        run_->onGlasses([&](peers::SimulatedGlasses* glasses) {
            if (auto* live = dynamic_cast<peers::LiveCameraGlasses*>(glasses))
                for (const auto& message : live->peer().received())
                    n += message.body.value("type", "") == "stop_stream";
        });
        return n;
    }
    std::string streamStatus() { return textOf(item("streamStatusText")).toStdString(); }
    // A live stream, a Disconnect, and End stream tapped while the glasses are away.
    void endStreamWhileAway()
    {
        press("streamButton");
        ASSERT_TRUE(waitFor([&] { return badge() == "LIVE"; }))
            << badge().toStdString() << " " << detail().toStdString();
        showTab("device");
        press("actionDisconnect");
        ASSERT_TRUE(waitFor([&] { return !connected(); }));
        showTab("stream");
        ASSERT_TRUE(waitFor([&] { return textOf(item("streamButtonTitle")) == "End stream"; }));
        press("streamButton");
        ASSERT_TRUE(waitFor([&] { return badge() == "STOP PENDING"; })) << badge().toStdString();
    }
};

// The glasses go on publishing over Wi-Fi after a plain Disconnect: the Stream tab says they are disconnected beside
// the picture still arriving, not LIVE, and its timer counts on from the stream's start through the disconnection and
// the reconnection, after which the stream is live again with the settings the glasses resolved for it.
TEST_F(DirectStreamScreens, ADisconnectDuringADirectStreamIsToldAndTheTimerCountsOn)
{
    press("streamButton");
    ASSERT_TRUE(waitFor([&] { return badge() == "LIVE"; })) << badge().toStdString() << " " << detail().toStdString();
    ASSERT_TRUE(waitFor([&] { return elapsed() >= 2; })) << elapsed();
    const auto summary = [&] { return textOf(item("configSummary")).toStdString(); };
    ASSERT_NE(summary(), "Waiting for stream status from the glasses");

    showTab("device");
    press("actionDisconnect");
    ASSERT_TRUE(waitFor([&] { return !connected(); }));
    showTab("stream");
    const int before = elapsed();
    EXPECT_TRUE(waitFor([&] {
        return badge() == "OFFLINE" &&
               detail() == QString::fromUtf8("Glasses disconnected \u00b7 picture still arriving over Wi-Fi");
    })) << badge().toStdString()
        << " " << detail().toStdString();
    EXPECT_TRUE(waitFor([&] { return elapsed() > before; })) << "the timer went from " << before << " to " << elapsed();
    EXPECT_EQ(textOf(item("streamButtonTitle")), "End stream");

    showTab("device");
    press("actionConnect");
    ASSERT_TRUE(waitFor([&] { return connected(); })) << statusValue("BLUETOOTH").toStdString();
    showTab("stream");
    const int reconnected = elapsed();
    EXPECT_GT(reconnected, before);
    EXPECT_TRUE(waitFor([&] { return badge() == "LIVE"; })) << badge().toStdString();
    EXPECT_TRUE(waitFor([&] { return elapsed() > reconnected; })) << elapsed();
    EXPECT_NE(summary(), "Waiting for stream status from the glasses");

    press("streamButton");
    EXPECT_TRUE(waitFor([&] { return textOf(item("streamButtonTitle")) == "Start stream"; }))
        << textOf(item("streamButtonTitle")).toStdString();
}

// End stream while the glasses are away cannot reach them, and they go on publishing: the tab says the stop waits for
// them, not "Stopped", and once they are back the stop reaches them and the tab says the stream ended.
TEST_F(DirectStreamScreens, AnEndStreamTheGlassesCannotHearWaitsForThemAndReachesThemWhenBack)
{
    ASSERT_NO_FATAL_FAILURE(endStreamWhileAway());
    EXPECT_EQ(detail(), QString::fromUtf8("Glasses disconnected \u00b7 the stop is sent when they reconnect"));
    EXPECT_EQ(streamStatus(),
              "Ended on this phone; the glasses are disconnected. The glasses may still be streaming: the "
              "stop is sent when they reconnect.");
    EXPECT_EQ(stopsReceived(), 0);

    showTab("device");
    press("actionConnect");
    ASSERT_TRUE(waitFor([&] { return connected(); })) << statusValue("BLUETOOTH").toStdString();
    showTab("stream");
    EXPECT_TRUE(waitFor([&] {
        return streamStatus() == "Stream ended: the glasses stopped it after they reconnected";
    })) << streamStatus();
    EXPECT_EQ(stopsReceived(), 1);
    EXPECT_TRUE(waitFor([&] { return textOf(item("streamButtonTitle")) == "Start stream"; }))
        << textOf(item("streamButtonTitle")).toStdString();
    EXPECT_NE(badge(), "STOP PENDING");
}

// Unpair after an End stream the glasses could not hear: nothing can reach them any more, so the tab no longer says
// the stop is sent when they reconnect; it says they were unpaired first and may stream on, and leaves STOP PENDING.
TEST_F(DirectStreamScreens, AnUnpairBeforeTheStopCouldBeSentSaysTheGlassesMayStreamOn)
{
    ASSERT_NO_FATAL_FAILURE(endStreamWhileAway());

    showTab("device");
    press("actionUnpair");
    ASSERT_TRUE(waitFor([&] { return statusValue("LAST ACTION") == "Requested: Unpair"; }))
        << statusValue("LAST ACTION").toStdString();
    showTab("stream");
    EXPECT_TRUE(waitFor([&] { return badge() == "NOT STOPPED"; })) << badge().toStdString();
    EXPECT_EQ(detail(), QString::fromUtf8("Unpaired before the stop could be sent \u00b7 the glasses may still be "
                                          "streaming until they give up"));
    EXPECT_EQ(streamStatus(),
              "Unpaired before the stop could be sent: the glasses may still be streaming until they give up.");
    EXPECT_EQ(stopsReceived(), 0);
    // Nothing is paired any more: there are no glasses to connect.
    EXPECT_EQ(textOf(item("streamButtonTitle")).toStdString(), "Pair glasses first");
}

// The same, the stream left running over Wi-Fi: once Scan, a tap on the glasses and Pair bring them back, they are
// sent the stop the unpair could not send them, as glasses back from a Disconnect are, and the line says it ended.
TEST_F(DirectStreamScreens, GlassesUnpairedBeforeTheStopCouldBeSentArePairedAgainAndSentIt)
{
    press("streamButton");
    ASSERT_TRUE(waitFor([&] { return badge() == "LIVE"; })) << badge().toStdString() << " " << detail().toStdString();
    showTab("device");
    press("actionDisconnect");
    ASSERT_TRUE(waitFor([&] { return !connected() && statusValue("LAST ACTION") == "Requested: Disconnect"; }))
        << statusValue("LAST ACTION").toStdString();
    press("actionUnpair");
    ASSERT_TRUE(waitFor([&] { return statusValue("LAST ACTION") == "Requested: Unpair"; }))
        << statusValue("LAST ACTION").toStdString();
    showTab("stream");
    ASSERT_TRUE(waitFor([&] { return badge() == "NOT STOPPED"; })) << badge().toStdString();
    ASSERT_EQ(streamStatus(),
              "Unpaired before the stop could be sent: the glasses may still be streaming until they give up.");
    ASSERT_EQ(stopsReceived(), 0);

    showTab("device");
    ASSERT_NO_FATAL_FAILURE(pairByHand("Vorlen Live", "Vorlen_Live_A1B2"));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << statusValue("BLUETOOTH").toStdString();
    showTab("stream");
    EXPECT_TRUE(waitFor([&] {
        return streamStatus() == "Stream ended: the glasses stopped it after they reconnected";
    })) << streamStatus();
    EXPECT_EQ(stopsReceived(), 1);
    EXPECT_NE(badge(), "NOT STOPPED");
    EXPECT_NE(badge(), "STOP PENDING");
}

// Unpair during a live stream stops it at the glasses first, and the Stream tab says so, not only that the glasses are
// gone, until the glasses are connected again.
TEST_F(DirectStreamScreens, AnUnpairDuringAStreamSaysTheStreamWasStoppedFirst)
{
    press("streamButton");
    ASSERT_TRUE(waitFor([&] { return badge() == "LIVE"; })) << badge().toStdString() << " " << detail().toStdString();
    showTab("device");
    press("actionUnpair");
    ASSERT_TRUE(waitFor([&] { return !connected() && statusValue("LAST ACTION") == "Requested: Unpair"; }))
        << statusValue("LAST ACTION").toStdString();
    EXPECT_EQ(stopsReceived(), 1);
    showTab("stream");
    EXPECT_TRUE(waitFor([&] { return streamStatus() == "Stream ended before unpair"; })) << streamStatus();
    // The kit's later reports of the glasses gone leave the line as it is.
    QTest::qWait(1500);
    EXPECT_EQ(streamStatus(), "Stream ended before unpair");
    EXPECT_EQ(textOf(item("streamButtonTitle")).toStdString(), "Pair glasses first");
}

// The address box of each protocol shows an address of that protocol's kind: an RTMP address typed in the RTMP box is
// not carried into the SRT box, and is back in the RTMP box when RTMP is chosen again.
TEST_F(DirectStreamScreens, EachProtocolsAddressBoxShowsItsOwnKindOfAddress)
{
    const auto label = [&] { return textOf(item("streamInputLabel")); };
    const auto address = [&] { return textOf(item("streamUrlField")).toStdString(); };
    press("serverSwitch");
    press("protocolTab_rtmp");
    ASSERT_TRUE(waitFor([&] { return label() == "RTMP"; })) << label().toStdString();
    const QString typed = "rtmp://192.168.1.20:1935/live/cam";
    press("streamUrlField");
    ASSERT_TRUE(waitFor([&] { return item("streamUrlField")->hasActiveFocus(); }));
    QTest::keyClick(run_->window(), Qt::Key_A, Qt::ControlModifier);
    QGuiApplication::clipboard()->setText(typed);
    QTest::keyClick(run_->window(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(run_->window(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return address() == typed.toStdString(); })) << address();

    press("protocolTab_srt");
    ASSERT_TRUE(waitFor([&] { return label() == "SRT"; })) << label().toStdString();
    EXPECT_TRUE(waitFor([&] { return address() == "srt://<computer-ip>:8890?streamid=publish:vorlen-live"; }))
        << address();
    press("protocolTab_rtmp");
    ASSERT_TRUE(waitFor([&] { return label() == "RTMP"; })) << label().toStdString();
    EXPECT_TRUE(waitFor([&] { return address() == typed.toStdString(); })) << address();
}

// Ready for a server stream, the preview's line says what the address field holds: the template left in is not an
// address yet, and neither the badge nor the status line calls the tab ready beside it; a typed address is the one a
// start streams to, and only an empty field is asked for one.
TEST_F(DirectStreamScreens, TheReadyLineOfAServerStreamAgreesWithTheAddressField)
{
    const auto label = [&] { return textOf(item("streamInputLabel")); };
    const auto address = [&] { return textOf(item("streamUrlField")).toStdString(); };
    const auto type = [&](const QString& text) {
        press("streamUrlField");
        ASSERT_TRUE(waitFor([&] { return item("streamUrlField")->hasActiveFocus(); }));
        QTest::keyClick(run_->window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(run_->window(), Qt::Key_Backspace);
        for (const QChar character : text)
            QTest::keyClick(run_->window(), character.toLatin1());
        QTest::keyClick(run_->window(), Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return address() == text.toStdString(); })) << address();
    };
    const std::string replace = "Replace <computer-ip> with the matching publish URL printed by local demo cloud.";
    press("serverSwitch");
    ASSERT_TRUE(waitFor([&] { return label() == "WHIP"; })) << label().toStdString();
    EXPECT_EQ(address(), "http://<computer-ip>:8889/vorlen-live/whip");
    EXPECT_TRUE(waitFor([&] { return detail().toStdString() == replace; })) << detail().toStdString();
    EXPECT_EQ(badge(), "NOT STARTED");
    EXPECT_EQ(streamStatus(), replace);

    ASSERT_NO_FATAL_FAILURE(type("http://127.0.0.1:19351/whip"));
    EXPECT_TRUE(waitFor([&] { return detail() == "Ready \u00b7 streams to http://127.0.0.1:19351/whip"; }))
        << detail().toStdString();
    EXPECT_EQ(badge(), "READY");
    EXPECT_EQ(streamStatus(), "Ready to start stream");
    ASSERT_NO_FATAL_FAILURE(type(""));
    EXPECT_TRUE(waitFor([&] { return detail() == "Ready \u00b7 enter stream URL"; })) << detail().toStdString();

    press("protocolTab_rtmp");
    ASSERT_TRUE(waitFor([&] { return label() == "RTMP"; })) << label().toStdString();
    ASSERT_TRUE(waitFor([&] { return address() == "rtmp://<computer-ip>:1935/live/vorlen-live"; })) << address();
    EXPECT_TRUE(waitFor([&] { return detail().toStdString() == replace; })) << detail().toStdString();
    EXPECT_EQ(badge(), "NOT STARTED");
    EXPECT_EQ(streamStatus(), replace);
    ASSERT_NO_FATAL_FAILURE(type("rtmp://127.0.0.1:19350/live/test"));
    EXPECT_TRUE(waitFor([&] { return detail() == "Ready \u00b7 streams to rtmp://127.0.0.1:19350/live/test"; }))
        << detail().toStdString();
    EXPECT_EQ(badge(), "READY");
}

// Once End stream has ended the stream no status is on its way: the config card shows what the glasses reported last
// or that no stream runs, not a wait.
TEST_F(DirectStreamScreens, AfterEndStreamTheConfigCardWaitsNoMore)
{
    const auto summary = [&] { return textOf(item("configSummary")).toStdString(); };
    const std::string waiting = "Waiting for stream status from the glasses";
    press("streamButton");
    ASSERT_TRUE(waitFor([&] { return badge() == "LIVE"; })) << badge().toStdString() << " " << detail().toStdString();
    ASSERT_TRUE(waitFor([&] { return summary() != waiting; })) << summary();
    press("streamButton");
    ASSERT_TRUE(waitFor([&] { return textOf(item("streamButtonTitle")) == "Start stream"; }))
        << textOf(item("streamButtonTitle")).toStdString();
    EXPECT_NE(summary(), waiting);
    EXPECT_FALSE(summary().empty());
}

// A setting changed under a stream ends it; the card says so in words beside its ready badge (beside what a start
// would say while the server's box holds its template), for a direct stream and for streams to a server, and a new
// start takes the word away.
TEST_F(DirectStreamScreens, ASettingChangedUnderAStreamSaysOnTheCardThatItEndedTheStream)
{
    // The servers are reached wherever the test runs; a server elsewhere has no preview to wait for.
    run_->onGlasses([&](peers::SimulatedGlasses* glasses) {
        auto* live = dynamic_cast<peers::LiveCameraGlasses*>(glasses);
        ASSERT_NE(live, nullptr);
        const auto reached = [](std::string, std::uint16_t, std::function<void(std::optional<std::string>)> done,
                                std::function<void(std::string)>) -> peers::ServerLink {
            Runtime::shared().post([done = std::move(done)] { done(std::nullopt); });
            return nullptr;
        };
        live->rtmpReach = reached;
        live->srtReach = reached;
    });
    const auto paste = [&](const QString& text) {
        press("streamUrlField");
        ASSERT_TRUE(waitFor([&] { return item("streamUrlField")->hasActiveFocus(); }));
        QTest::keyClick(run_->window(), Qt::Key_A, Qt::ControlModifier);
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(run_->window(), Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(waitFor([&] { return textOf(item("streamUrlField")) == text; }))
            << textOf(item("streamUrlField")).toStdString();
    };
    const auto startStream = [&](const QString& running) {
        press("streamButton");
        ASSERT_TRUE(waitFor([&] { return badge() == running; }))
            << badge().toStdString() << " " << detail().toStdString();
    };
    // With the server's template address left in the box the tab is not ready: the card says what a start would.
    const std::string replace = "Replace <computer-ip> with the matching publish URL printed by local demo cloud.";
    const auto endedToChange = [&](const char* setting, bool templateLeft = false) {
        auto words = QString("Stream ended to change its %1.").arg(setting);
        if (templateLeft)
            words += " " + QString::fromStdString(replace);
        const QString ready = templateLeft ? "NOT STARTED" : "READY";
        EXPECT_TRUE(waitFor([&] { return badge() == ready && detail() == words; }))
            << badge().toStdString() << " " << detail().toStdString();
        EXPECT_EQ(streamStatus(), templateLeft ? replace : "Ready to start stream");
        EXPECT_EQ(textOf(item("streamButtonTitle")), "Start stream");
    };

    ASSERT_NO_FATAL_FAILURE(startStream("LIVE"));
    press("serverSwitch");
    ASSERT_NO_FATAL_FAILURE(endedToChange("destination", true));

    press("protocolTab_rtmp");
    ASSERT_TRUE(waitFor([&] { return textOf(item("streamInputLabel")) == "RTMP"; }));
    ASSERT_NO_FATAL_FAILURE(paste("rtmp://media.example.net/live/cam"));
    ASSERT_NO_FATAL_FAILURE(startStream("NO PREVIEW"));
    press("protocolTab_srt");
    ASSERT_NO_FATAL_FAILURE(endedToChange("protocol", true));

    ASSERT_NO_FATAL_FAILURE(paste("srt://media.example.net:8890?streamid=publish:cam"));
    ASSERT_NO_FATAL_FAILURE(startStream("NO PREVIEW"));
    ASSERT_NO_FATAL_FAILURE(paste("srt://media.example.net:8890?streamid=publish:cam2"));
    ASSERT_NO_FATAL_FAILURE(endedToChange("address"));

    ASSERT_NO_FATAL_FAILURE(startStream("NO PREVIEW"));
    EXPECT_FALSE(detail().startsWith("Stream ended")) << detail().toStdString();
}

// Start stream and Start video become End under the finger: the second tap of a double tap on Start, landing on End
// as soon as it shows, was meant for Start and ends nothing; End tapped once, well after, ends what was started.
template <typename Screen> class DoubleTaps : public Screen {
protected:
    // Taps the button, and again the moment its title turns from `start` to `end`: the second tap is made in the turn
    // of the event loop that shows the change, so that the test's own waits take none of the guard's window. Whether
    // that was a double tap is the button's own guard's say: its clock puts the second tap within its window of both
    // the first tap and the change. The glasses' answer, which brings the change, can take longer than the window on
    // a busy machine: for the double tap the window is made as long as the test's waits, and is set back before the
    // next tap.
    ::testing::AssertionResult doubleTapStart(const QString& button, const std::function<QString()>& title,
                                              const QString& start, const QString& end)
    {
        const QPointer<QQuickItem> target = this->item(button);
        const QPointer<QObject> guard = target ? target->findChild<QObject*>("secondTapGuard") : nullptr;
        if (!guard)
            return ::testing::AssertionFailure() << button.toStdString() << " has no tap guard";
        const auto at = [&](const char* name) { return guard ? guard->property(name).toDouble() : -1; };
        // The guard hears of the change before the test could see it: the second tap follows in that turn, where the
        // first was made (the title changes in place).
        QTimer second;
        second.setSingleShot(true);
        second.setInterval(0);
        bool secondMade = false;
        QPoint spot;
        QObject::connect(&second, &QTimer::timeout, [&] {
            if (secondMade || target.isNull() || title() != end)
                return;
            secondMade = true;
            QTest::mouseClick(this->run_->window(), Qt::LeftButton, Qt::NoModifier, spot);
        });
        this->tap(target);
        if (target.isNull() || guard.isNull())
            return ::testing::AssertionFailure() << "the button was made again";
        spot = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        const double first = at("lastTap");
        const QVariant usual = guard->property("interval");
        guard->setProperty("interval", waitLimitMs);
        QObject::connect(guard, SIGNAL(titleChanged()), &second, SLOT(start()));
        second.start(); // the title may have changed already
        const bool changed = this->waitFor([&] { return secondMade; });
        const double window = at("interval");
        if (guard) {
            QObject::disconnect(guard, nullptr, &second, nullptr);
            guard->setProperty("interval", usual);
        }
        if (!changed)
            return ::testing::AssertionFailure()
                   << "the title did not turn from " << start.toStdString() << " to " << end.toStdString();
        if (this->item(button) != target)
            return ::testing::AssertionFailure() << "the button was made again";
        const double made = at("lastTap");
        if (made == first)
            return ::testing::AssertionFailure() << "the second tap did not reach the button";
        if (made - first >= window || made - at("changedAt") >= window)
            return ::testing::AssertionFailure()
                   << "the second tap came " << int(made - first) << " ms after the first";
        return ::testing::AssertionSuccess();
    }
};
using DoubleTapStream = DoubleTaps<DirectStreamScreens>;
using DoubleTapVideo = DoubleTaps<VideoCard>;

TEST_F(DoubleTapStream, TheSecondTapOfADoubleTapOnStartEndsNothingAndOneEndTapEndsTheStream)
{
    const auto title = [&] { return textOf(item("streamButtonTitle")); };
    ASSERT_TRUE(doubleTapStart("streamButton", title, "Start stream", "End stream")) << title().toStdString();
    ASSERT_TRUE(waitFor([&] { return badge() == "LIVE"; })) << badge().toStdString() << " " << streamStatus();
    const int stops = stopsReceived();
    QTest::qWait(500);
    EXPECT_EQ(stopsReceived(), stops);
    EXPECT_EQ(title(), "End stream");
    EXPECT_EQ(badge(), "LIVE") << streamStatus();

    press("streamButton");
    EXPECT_TRUE(waitFor([&] { return title() == "Start stream"; })) << title().toStdString();
    EXPECT_EQ(stopsReceived(), stops + 1);
}

TEST_F(DoubleTapVideo, TheSecondTapOfADoubleTapOnStartEndsNothingAndOneStopTapStopsTheRecording)
{
    const auto title = [&] { return buttonTitle(); };
    ASSERT_TRUE(doubleTapStart("recordButton", title, "Start video", "Stop & upload video")) << title().toStdString();
    QTest::qWait(500);
    EXPECT_TRUE(glassesRecord()) << summary().toStdString();
    EXPECT_EQ(title(), "Stop & upload video");
    EXPECT_EQ(stateWord().toStdString(), "RECORDING") << summary().toStdString();

    press("recordButton");
    EXPECT_TRUE(waitFor([&] { return !glassesRecord(); })) << "the glasses still record";
}

// ---- words of the Stream and Camera tabs that must not run ahead of the glasses

// A server stream the glasses are still setting up (their server has not answered) has no uptime yet: the timer
// starts at their word that the stream is live.
TEST_F(DirectStreamScreens, AStreamBeingSetUpCountsNoUptimeUntilTheGlassesSayItIsLive)
{
    auto answer = std::make_shared<std::function<void(std::optional<std::string>)>>();
    run_->onGlasses([&](peers::SimulatedGlasses* glasses) {
        auto* live = dynamic_cast<peers::LiveCameraGlasses*>(glasses);
        ASSERT_NE(live, nullptr);
        live->rtmpReach = [answer](std::string, std::uint16_t, std::function<void(std::optional<std::string>)> done,
                                   std::function<void(std::string)>) -> peers::ServerLink {
            *answer = std::move(done);
            return nullptr;
        };
    });
    press("serverSwitch");
    press("protocolTab_rtmp");
    ASSERT_TRUE(waitFor([&] { return textOf(item("streamInputLabel")) == "RTMP"; }));
    press("streamUrlField");
    ASSERT_TRUE(waitFor([&] { return item("streamUrlField")->hasActiveFocus(); }));
    QTest::keyClick(run_->window(), Qt::Key_A, Qt::ControlModifier);
    QGuiApplication::clipboard()->setText("rtmp://media.example.net/live/cam");
    QTest::keyClick(run_->window(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return textOf(item("streamUrlField")) == "rtmp://media.example.net/live/cam"; }));

    press("streamButton");
    bool reached = false;
    ASSERT_TRUE(waitFor([&] {
        run_->onApp([&](ExampleApp*) { reached = static_cast<bool>(*answer); });
        return reached && textOf(item("streamButtonTitle")) == "End stream";
    })) << textOf(item("streamButtonTitle")).toStdString();
    // Long enough for a timer that counts to show it.
    QTest::qWait(2500);
    EXPECT_EQ(elapsed(), 0);
    EXPECT_TRUE(textOf(item("uptimeText")).startsWith("uptime 00:00:00")) << textOf(item("uptimeText")).toStdString();

    run_->onApp([&](ExampleApp*) { (*answer)(std::nullopt); });
    EXPECT_TRUE(waitFor([&] { return elapsed() >= 1; })) << elapsed();
}

// After a reconnection the camera glasses tell their Wi-Fi a moment later: until then the Camera tab says it is being
// checked, never that it is off.
TEST_F(CameraGlassesCards, AReconnectionSaysTheWifiIsCheckedNotOff)
{
    ASSERT_NO_FATAL_FAILURE(joinWifi());
    showTab("camera");
    bool saidOff = false;
    const auto watch = QObject::connect(&run_->bridge(), &ViewModelBridge::snapshotApplied, [&] {
        saidOff = saidOff || run_->bridge().cameraArea()->value("glassesWifiOff").toBool();
    });
    showTab("device");
    press("actionDisconnect");
    ASSERT_TRUE(waitFor([&] { return !connected(); }));
    press("actionConnect");
    ASSERT_TRUE(waitFor([&] { return connected(); })) << statusValue("BLUETOOTH").toStdString();
    showTab("camera");
    EXPECT_TRUE(waitFor([&] {
        return !run_->bridge().cameraArea()->value("glassesWifiChecking").toBool() && item("wifiNotice") == nullptr;
    })) << textOf(itemIn(item("wifiNotice"), "offlineNoticeText")).toStdString();
    QObject::disconnect(watch);
    EXPECT_FALSE(saidOff) << "the Camera tab said the glasses' Wi-Fi was off before they told it";
}

// ---- the Stream tab before the glasses' Wi-Fi report

// After a reconnection the Stream tab says the glasses' Wi-Fi is being checked until they tell it, with the stream
// button off all along, never that they have none; once they tell it, the tab is ready to stream.
TEST_F(CameraGlassesCards, AReconnectionSaysOnTheStreamTabThatTheWifiIsCheckedNotMissing)
{
    ASSERT_NO_FATAL_FAILURE(joinWifi());
    std::vector<std::string> wrong;
    const auto watch = QObject::connect(&run_->bridge(), &ViewModelBridge::snapshotApplied, [&] {
        auto* stream = run_->bridge().streamArea();
        const auto badge = stream->value("previewBadge").toString().toStdString();
        const auto title = stream->value("streamButtonTitle").toString().toStdString();
        if (badge == "NO WI-FI" || title == "Connect glasses to Wi-Fi" || stream->value("wifiRequired").toBool())
            wrong.push_back(badge + " / " + title);
        if (title == "Checking glasses Wi-Fi..." && !stream->value("streamButtonDisabled").toBool())
            wrong.push_back("a live button: " + title);
    });
    showTab("device");
    press("actionDisconnect");
    ASSERT_TRUE(waitFor([&] { return !connected(); }));
    press("actionConnect");
    ASSERT_TRUE(waitFor([&] { return connected(); })) << statusValue("BLUETOOTH").toStdString();
    showTab("stream");
    EXPECT_TRUE(waitFor([&] {
        auto* button = item("streamButton");
        return textOf(item("previewBadgeText")) == "READY" && textOf(item("streamButtonTitle")) == "Start stream" &&
               button && button->isEnabled() && item("wifiNotice") == nullptr;
    })) << textOf(item("previewBadgeText")).toStdString()
        << " / " << textOf(item("streamButtonTitle")).toStdString();
    QObject::disconnect(watch);
    EXPECT_TRUE(wrong.empty()) << "the Stream tab said before the glasses' report: " << wrong.front();
}

// With nothing paired, or before the glasses connect, no stream exists: the kit card counts no uptime and the config
// card's row says what is known, whichever model the run simulates.
TEST_F(SettledTaps, WithNoGlassesTheStreamTabCountsNoUptime)
{
    for (const char* model : {"live", "g1", "g2"}) {
        SCOPED_TRACE(model);
        ASSERT_NO_FATAL_FAILURE(start(model));
        ASSERT_NO_FATAL_FAILURE(chooseScanModel("Vorlen Live"));
        ASSERT_FALSE(connected());
        showTab("stream");
        EXPECT_TRUE(waitFor([&] { return textOf(item("uptimeText")) == "no uptime: no glasses connected"; }))
            << textOf(item("uptimeText")).toStdString();
        EXPECT_EQ(textOf(item("configSummary")).toStdString(), "No stream running");
        press("configToggle");
        ASSERT_TRUE(waitForItem("configRowValue"));
        EXPECT_EQ(textOf(item("configRowLabel")).toStdString(), "Status");
        EXPECT_EQ(textOf(item("configRowValue")).toStdString(), "No glasses connected");
    }
}

// ---- Glasses without the camera glasses' features, and saved glasses that are not around.

class WithoutCameraGlasses : public SettledTaps, public ::testing::WithParamInterface<LedCase> {};

// Glasses without a camera, the camera glasses' touchpad actions or speech detection are waited for by no card: the
// empty video preview says no video comes, every touchpad switch shows off beside the reason, and the microphone card
// records but claims no verdict on speech.
TEST_P(WithoutCameraGlasses, TheVideoTouchpadAndMicrophoneCardsSayWhatTheseGlassesLack)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.simulate));
    ASSERT_NO_FATAL_FAILURE(pairByHand(c.chip, c.row));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "no glasses connected";

    showTab("camera");
    press("modeButton_Video");
    ASSERT_TRUE(waitForItem("videoBadge"));
    EXPECT_TRUE(waitFor([&] { return item("videoBadge")->property("label").toString() == "MP4 \u00b7 no camera"; }))
        << item("videoBadge")->property("label").toString().toStdString();
    EXPECT_EQ(textOf(itemIn(item("videoDetails"), "detailsSummary")), "No camera on these glasses: no video preview");
    press("modeButton_Photo");

    showTab("system");
    ASSERT_TRUE(waitForItem("touchSwitchesExplanation"));
    EXPECT_EQ(textOf(item("touchSwitchesExplanation")),
              "These glasses have no touchpad default actions: the switches need Vorlen Live glasses.");
    for (const char* gesture : {"single_tap", "double_tap", "long_press", "forward_swipe", "down_swipe"}) {
        auto* toggle = item(QString("gesture_") + gesture);
        ASSERT_NE(toggle, nullptr) << gesture;
        EXPECT_FALSE(toggle->property("on").toBool()) << gesture << " shows on";
        EXPECT_FALSE(toggle->isEnabled()) << gesture;
    }

    // The microphone sends the simulated glasses' tone in their own codec; the recording keeps it. Only the camera
    // glasses detect speech: these say they do not, and offer no switch for it.
    EXPECT_EQ(textOf(item("speakingLabel")), "not detected by these glasses");
    EXPECT_FALSE(item("vadToggle")->isEnabled());
    press("micRecordButton");
    EXPECT_TRUE(waitFor([&] { return textOf(item("micStatus")).endsWith(" KB PCM captured"); }))
        << textOf(item("micStatus")).toStdString();
    press("micRecordButton");
    EXPECT_TRUE(waitFor([&] { return textOf(item("micStatus")).startsWith("last "); }))
        << textOf(item("micStatus")).toStdString();
    EXPECT_TRUE(textOf(item("micStatus")).endsWith(" KB PCM")) << textOf(item("micStatus")).toStdString();
    EXPECT_EQ(item("micPlaybackHint"), nullptr) << textOf(item("micPlaybackHint")).toStdString();
}

const LedCase withoutCameraGlasses[] = {
    {"g1", "Even G1", "Even G1_45", false},
    {"nimo", "Nimo", "NIMO_A1B2", false},
    {"ar99", "AR99", "SN: 123456789012", false},
};
INSTANTIATE_TEST_SUITE_P(Models, WithoutCameraGlasses, ::testing::ValuesIn(withoutCameraGlasses),
                         [](const auto& info) { return std::string(info.param.simulate); });

// The Video tab's upload card and field of view, for the glasses in hand: connected, saved and not around, or the
// model picked after an Unpair. Only the camera glasses use the address "test webhook" tests and take a field of
// view: for the others both are as pale as the other camera settings, and a tap asks nothing and leaves the camera
// line saying they have no camera.
struct CameraSettingsCase {
    const char* simulate;
    const char* chip; // the picker's chip; none: the saved default connects
    const char* row;
    const char* hand;   // "connected", "saved away" or "unpaired"
    const char* around; // --simulate of the run where saved glasses are away
    bool camera;
};

void PrintTo(const CameraSettingsCase& c, std::ostream* os)
{
    *os << c.simulate << " " << c.hand;
}

class CameraSettingsInHand : public SettledTaps, public ::testing::WithParamInterface<CameraSettingsCase> {
protected:
    // The green of a live control; the pale ones are white or grey.
    static bool liveGreen(const QColor& colour)
    {
        return colour.alpha() > 0 && colour.hsvSaturation() > 100 && colour.hsvHue() >= 100 && colour.hsvHue() <= 160;
    }
    QColor colourOf(QQuickItem* found) { return found ? found->property("color").value<QColor>() : QColor(); }
    void settle()
    {
        for (int turn = 0; turn < 4; ++turn)
            Runtime::shared().runSync([] {});
        QCoreApplication::processEvents();
    }
    QString lastAction() { return run_->bridge().sharedArea()->value("lastAction").toString(); }
    // Brings the case's glasses in hand: connected, saved and not around, or unpaired.
    void holdGlasses()
    {
        const auto& c = GetParam();
        const std::string hand = c.hand;
        if (hand == "connected") {
            ASSERT_NO_FATAL_FAILURE(start(c.simulate, c.chip == nullptr));
            if (c.chip)
                ASSERT_NO_FATAL_FAILURE(pairByHand(c.chip, c.row));
            ASSERT_TRUE(waitFor([&] { return connected(); })) << "no glasses connected";
            return;
        }
        ASSERT_NO_FATAL_FAILURE(start(c.simulate, true));
        ASSERT_TRUE(waitFor([&] { return connected(); })) << "the glasses were not saved";
        if (hand == "saved away") {
            ASSERT_NO_FATAL_FAILURE(start(c.around));
            // The start asks for the saved glasses by itself; the taps are weighed against the line that leaves.
            ASSERT_TRUE(waitFor([&] { return lastAction() == "Requested: Auto-connect default"; }))
                << lastAction().toStdString();
        } else {
            showTab("device");
            tap("actionUnpair");
            ASSERT_TRUE(waitFor([&] { return !connected() && statusValue("LAST ACTION") == "Requested: Unpair"; }))
                << statusValue("LAST ACTION").toStdString();
        }
    }
};

TEST_P(CameraSettingsInHand, TestWebhookAndTheFieldOfViewAreLiveOnlyForCameraGlasses)
{
    const auto& c = GetParam();
    const std::string hand = c.hand;
    ASSERT_NO_FATAL_FAILURE(holdGlasses());

    showTab("camera");
    press("modeButton_Video");
    const auto line = [&] { return textOf(item("sdkCameraStatus")); };
    // Unpaired, the line says that nothing is paired rather than speak of the model picked to scan for.
    const QString noCamera = hand == "unpaired" ? "Camera: no glasses paired" : "Camera: these glasses have no camera";
    if (!c.camera)
        EXPECT_TRUE(waitFor([&] { return line() == noCamera; })) << line().toStdString();
    ASSERT_TRUE(waitForItem("testWebhookButton"));
    ASSERT_TRUE(waitForItem("applyButton"));
    auto* webhook = item("testWebhookButton");
    auto* apply = item("applyButton");
    auto* fill = itemIn(item("fovSliderRow"), "sliderFill");
    ASSERT_NE(fill, nullptr);
    // The test asks the server, not the glasses; the field of view is set for paired camera glasses, and Apply sends
    // it at once, so it needs them connected.
    const bool fov = c.camera && hand != "unpaired";
    const bool applies = fov && hand == "connected";
    EXPECT_EQ(webhook->isEnabled(), c.camera);
    EXPECT_EQ(liveGreen(colourOf(webhook)), c.camera) << colourOf(webhook).name().toStdString();
    EXPECT_EQ(apply->isEnabled(), applies);
    EXPECT_EQ(liveGreen(colourOf(apply)), applies) << colourOf(apply).name(QColor::HexArgb).toStdString();
    EXPECT_EQ(liveGreen(colourOf(itemIn(apply, "applyTitle"))), applies);
    EXPECT_EQ(liveGreen(colourOf(fill)), fov) << colourOf(fill).name().toStdString();
    auto* center = itemIn(item("cropRow"), "optionChip_Center"); // the crop a fresh app has
    ASSERT_NE(center, nullptr);
    EXPECT_TRUE(center->property("highlight").toBool());
    EXPECT_EQ(center->property("disabled").toBool(), !fov);
    EXPECT_EQ(liveGreen(colourOf(itemIn(center, "chipValue"))), fov);
    // Beside other glasses the card says why the test and Apply are off, and no line has these glasses upload.
    const std::string reason = hand == "unpaired" ? "none are paired" : "these glasses have no camera";
    EXPECT_EQ(textOf(item("destinationExplanation")).toStdString(),
              c.camera ? "Cloud server receives MP4 uploads."
                       : "Cloud server receives MP4 uploads from camera glasses: test webhook needs Vorlen Live "
                         "glasses, and " +
                             reason + ".");
    if (applies) {
        EXPECT_EQ(item("fovUnavailable"), nullptr);
        EXPECT_EQ(item("fovApplyBlocked"), nullptr);
    } else if (fov) {
        // Saved and away: the card says why Apply is off, a tap on it asks nothing, and the values can still be chosen.
        EXPECT_EQ(item("fovUnavailable"), nullptr);
        EXPECT_EQ(textOf(item("fovApplyBlocked")), "Connect glasses first to apply camera settings.");
        const auto before = lastAction();
        const auto settingsStatus = textOf(item("cameraSettingsStatus"));
        press("applyButton");
        settle();
        EXPECT_EQ(lastAction(), before) << "Apply asked something of glasses that are not connected";
        EXPECT_EQ(textOf(item("cameraSettingsStatus")), settingsStatus);
        tap(itemIn(item("cropRow"), "optionChip_Bottom"));
        EXPECT_TRUE(waitFor([&] {
            return textOf(itemIn(item("fovCard"), "tileValue")) == QString("102\u00B0 \u00B7 Bottom crop");
        })) << textOf(itemIn(item("fovCard"), "tileValue")).toStdString();
    } else {
        EXPECT_EQ(textOf(item("fovUnavailable")).toStdString(),
                  "Apply needs Vorlen Live glasses: " + reason + ", so no field of view is set.");
        const auto before = lastAction();
        const auto settingsStatus = textOf(item("cameraSettingsStatus"));
        if (!c.camera)
            press("testWebhookButton");
        press("applyButton");
        tap(itemIn(item("cropRow"), "optionChip_Bottom"));
        tap(itemIn(item("fovSliderRow"), "nudge_plus"));
        tap(itemIn(item("fovSliderRow"), "slider"));
        settle();
        EXPECT_EQ(lastAction(), before) << "a tap asked something of glasses that take no field of view";
        if (!c.camera)
            EXPECT_EQ(line(), noCamera);
        EXPECT_EQ(textOf(item("cameraSettingsStatus")), settingsStatus);
        EXPECT_TRUE(itemIn(item("cropRow"), "optionChip_Center")->property("highlight").toBool()) << "the crop changed";
        EXPECT_EQ(textOf(itemIn(item("fovCard"), "tileValue")), QString("102\u00B0 \u00B7 Center crop"));
    }
    if (c.camera) {
        // The address still holds the placeholder: the test says so, on the card too, whether the glasses are there
        // or not.
        press("testWebhookButton");
        EXPECT_TRUE(waitFor([&] {
            return lastAction() == "Failed: Test webhook - Replace <computer-ip> with the cloud server IP.";
        })) << lastAction().toStdString();
        EXPECT_EQ(line(), "Camera: Replace <computer-ip> with the cloud server IP.");
    }
}

const CameraSettingsCase cameraSettingsCases[] = {
    {"live", "Vorlen Live", "Vorlen_Live_A1B2", "connected", nullptr, true},
    {"g1", "Even G1", "Even G1_45", "connected", nullptr, false},
    {"g2", "Even G2", "S110LABC123456", "connected", nullptr, false},
    {"nimo", "Nimo", "NIMO_A1B2", "connected", nullptr, false},
    {"ar99", "AR99", "SN: 123456789012", "connected", nullptr, false},
    {"simulated", nullptr, nullptr, "connected", nullptr, false},
    // The ring's run connects the kit's simulated glasses.
    {"r1", nullptr, nullptr, "connected", nullptr, false},
    {"live", nullptr, nullptr, "saved away", "g1", true},
    {"nimo", nullptr, nullptr, "saved away", "g2", false},
    {"ar99", nullptr, nullptr, "saved away", "live", false},
    {"g1", nullptr, nullptr, "unpaired", nullptr, false},
    {"g2", nullptr, nullptr, "unpaired", nullptr, false},
    {"live", nullptr, nullptr, "unpaired", nullptr, true},
};
INSTANTIATE_TEST_SUITE_P(Hands, CameraSettingsInHand, ::testing::ValuesIn(cameraSettingsCases), [](const auto& info) {
    auto name = std::string(info.param.simulate) + "_" + info.param.hand;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
});

// A recording the Disconnect cut says so in red until the glasses are connected again; the last recording's line
// still says what was kept.
class MicCutHint : public SettledTaps, public ::testing::WithParamInterface<ModelCase> {
protected:
    const QString cut = "The recording ended because the glasses disconnected; what it recorded is kept.";
    QString status() { return textOf(item("micStatus")); }
    // The saved glasses connected and recording, then `action` ("Disconnect" or "Unpair") tapped on the Device tab;
    // the System tab is shown once the glasses are gone.
    void recordThenEnd(const QString& action)
    {
        ASSERT_NO_FATAL_FAILURE(start(GetParam().simulate, true));
        ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
        showTab("system");
        press("micRecordButton");
        ASSERT_TRUE(waitFor([&] { return status().endsWith(" KB PCM captured"); })) << status().toStdString();
        showTab("device");
        tap("action" + action);
        ASSERT_TRUE(waitFor([&] { return !connected() && statusValue("LAST ACTION") == "Requested: " + action; }))
            << statusValue("LAST ACTION").toStdString();
        showTab("system");
    }
};

TEST_P(MicCutHint, TheDisconnectsWordGoesWhenTheGlassesAreBack)
{
    ASSERT_NO_FATAL_FAILURE(recordThenEnd("Disconnect"));
    ASSERT_TRUE(waitFor([&] { return textOf(item("micPlaybackHint")) == cut; })) << status().toStdString();
    EXPECT_EQ(item("micPlaybackHint")->property("color").value<QColor>(), QColor(0xFF, 0x3B, 0x30));
    const auto kept = status();
    EXPECT_TRUE(kept.startsWith("last ") && kept.endsWith(" KB PCM")) << kept.toStdString();

    showTab("device");
    tap("actionConnect");
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the glasses did not come back";
    showTab("system");
    EXPECT_TRUE(waitFor([&] { return item("micPlaybackHint") == nullptr; }))
        << textOf(item("micPlaybackHint")).toStdString();
    EXPECT_EQ(status(), kept);
}

// An Unpair takes the glasses as a lost link does: the card says the recording ended by the user's Unpair.
TEST_P(MicCutHint, AnUnpairSaysWhyTheRecordingEnded)
{
    ASSERT_NO_FATAL_FAILURE(recordThenEnd("Unpair"));
    EXPECT_TRUE(waitFor([&] {
        return textOf(item("micPlaybackHint")) ==
               "The recording ended because the glasses were unpaired; what it recorded is kept.";
    })) << textOf(item("micPlaybackHint")).toStdString();
    EXPECT_TRUE(status().startsWith("last ") && status().endsWith(" KB PCM")) << status().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Models, MicCutHint, ::testing::ValuesIn(models),
                         [](const auto& info) { return std::string(info.param.simulate); });

// The simulated glasses are paired as the computer's audio output: connected, they are the output the card names (as
// the scan lists them), and the recording plays on the computer's own; "Bluetooth settings", which opens nothing on
// this desktop, says so and what to do, as the Console does, in red only where something is missing, and names Play
// only when it can be pressed. The length shown is the audio's, in whole seconds.
class MicPlaybackOnGlasses : public SettledTaps, public ::testing::WithParamInterface<ModelCase> {};

const QString noSettingsPage = "This computer has no Bluetooth settings page the app can open. ";

TEST_P(MicPlaybackOnGlasses, RecordStopPlayAndBluetoothSettingsOnTheComputersOutput)
{
    const auto& c = GetParam();
    const auto computer = std::make_shared<SimAudioBackend>();
    computerAudio_ = computer;
    ASSERT_NO_FATAL_FAILURE(start(c.simulate, true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
    const QString name = c.row;
    showTab("system");
    const auto status = [&] { return textOf(item("micStatus")); };
    const auto hint = [&] { return textOf(item("micPlaybackHint")); };
    const auto hintColor = [&] { return item("micPlaybackHint")->property("color").value<QColor>(); };
    const QString red = "#ff3b30";
    // No output of the computer is theirs (its audio server lists none): they stand for one.
    const QString inPlace =
        "The simulated glasses " + name + " stand for the audio output and play on this computer's own";

    {
        ConsoleWatch console(run_->bridge());
        press("bluetoothSettingsButton");
        EXPECT_TRUE(waitFor([&] { return hint() == noSettingsPage + inPlace + "."; })) << hint().toStdString();
        // With the glasses already the output nothing failed; LAST ACTION says what came of the tap.
        EXPECT_EQ(lastActionOf(run_->bridge()).toStdString(),
                  ("Finished: Bluetooth settings - " + noSettingsPage + inPlace + ".").toStdString());
        EXPECT_TRUE(waitFor([&] {
            return console.saw("LIVE", "nothing on this computer opened the Bluetooth settings. " + inPlace + ".");
        })) << console.lines().join("\n").toStdString();
        EXPECT_FALSE(console.saw("LIVE", "Open the system's Bluetooth settings"))
            << console.lines().join("\n").toStdString();
        EXPECT_NE(hintColor().name(), red);
    }
    EXPECT_FALSE(item("micPlayButton")->isEnabled());

    press("micRecordButton");
    std::int64_t bytes = 0;
    const auto recorded = [&] {
        run_->onApp([&](ExampleApp* app) { bytes = app ? app->viewModel().pcmBytes.get() : 0; });
        return bytes;
    };
    ASSERT_TRUE(waitFor([&] { return recorded() >= 40000; })) << status().toStdString();
    press("micRecordButton");
    ASSERT_TRUE(waitFor([&] { return status().startsWith("last "); })) << status().toStdString();
    run_->onApp([&](ExampleApp* app) { bytes = app->viewModel().lastMicBytes.get(); });
    // 16 kHz 16-bit mono: 32000 bytes a second, and the seconds the audio has gone in full.
    const auto length = QString("last 00:00:%1 \u00b7 ").arg(bytes / 32000, 2, 10, QChar('0'));
    EXPECT_TRUE(status().startsWith(length)) << status().toStdString() << " for " << bytes << " bytes";

    ConsoleWatch console(run_->bridge());
    ASSERT_TRUE(waitFor([&] { return item("micPlayButton")->isEnabled(); }));
    press("micPlayButton");
    std::vector<std::shared_ptr<SimPlayerNode>> nodes; // held: the player lets its node go when it ends
    EXPECT_TRUE(waitFor([&] {
        run_->onApp([&](ExampleApp*) {
            if (nodes.empty())
                nodes = computer->playerNodes();
        });
        return !nodes.empty() && console.saw("LIVE", "playing through " + name);
    })) << hint().toStdString()
        << " / " << console.lines().join("\n").toStdString();
    ASSERT_TRUE(waitFor([&] { return status().startsWith("last "); })) << status().toStdString();
    ASSERT_EQ(nodes.size(), 1u);
    std::size_t played = 0;
    run_->onApp([&](ExampleApp*) { played = nodes[0]->playedSamples().size(); });
    EXPECT_EQ(played, static_cast<std::size_t>(bytes / 2));
    EXPECT_EQ(item("micPlaybackHint"), nullptr) << hint().toStdString();
    press("bluetoothSettingsButton");
    EXPECT_TRUE(waitFor([&] { return hint() == noSettingsPage + inPlace + ": press Play."; })) << hint().toStdString();
    EXPECT_FALSE(item("micPlaybackHint")->property("truncated").toBool()) << "the card cuts the hint short";

    // Gone: the route has no glasses, and the card says how they come back to it.
    showTab("device");
    tap("actionDisconnect");
    ASSERT_TRUE(waitFor([&] { return !connected() && statusValue("LAST ACTION") == "Requested: Disconnect"; }))
        << statusValue("LAST ACTION").toStdString();
    // The driver keeps the link a moment past the Disconnect for its display clear, and the glasses stay the output
    // until that link ends: a Play tapped then is a Play on them, cut as they go.
    std::optional<std::string> offered;
    ASSERT_TRUE(waitFor([&] {
        run_->onApp([&](ExampleApp* app) { offered = app->phoneBluetooth().connectedGlassesName(); });
        return !offered;
    })) << *offered;
    showTab("system");
    press("micPlayButton");
    EXPECT_TRUE(waitFor([&] {
        return hint() == "Connect the glasses " + name + " to make them the audio output before playback.";
    })) << hint().toStdString();
    ASSERT_TRUE(waitFor([&] { return lastActionOf(run_->bridge()).startsWith("Failed: Play mic recording - "); }))
        << lastActionOf(run_->bridge()).toStdString();
    press("bluetoothSettingsButton");
    EXPECT_TRUE(waitFor([&] {
        return hint() ==
               noSettingsPage + "Connect the glasses " + name + " to make them the audio output, then press Play.";
    })) << hint().toStdString();
    EXPECT_EQ(hintColor().name(), red);
    // LAST ACTION tells of this tap, not of the Play refused before it.
    EXPECT_EQ(lastActionOf(run_->bridge()).toStdString(), ("Failed: Bluetooth settings - " + hint()).toStdString());

    // Refused while they are away, the Play's word goes once they are back as the output.
    press("micPlayButton");
    ASSERT_TRUE(waitFor([&] {
        return hint() == "Connect the glasses " + name + " to make them the audio output before playback.";
    })) << hint().toStdString();
    showTab("device");
    tap("actionConnect");
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the glasses did not come back";
    showTab("system");
    EXPECT_TRUE(waitFor([&] { return item("micPlaybackHint") == nullptr; })) << hint().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Models, MicPlaybackOnGlasses, ::testing::ValuesIn(models),
                         [](const auto& info) { return std::string(info.param.simulate); });

// Without an audio server nothing plays: the card says so at once, and "Bluetooth settings" asks for no Play.
TEST_F(SettledTaps, WithoutAnAudioServerTheCardSaysNoOutputAndAsksForNoPlay)
{
    ASSERT_NO_FATAL_FAILURE(start("g2", true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
    showTab("system");
    ASSERT_TRUE(waitForItem("micPlayUnavailableReason"));
    EXPECT_EQ(textOf(item("micPlayUnavailableReason")), "No audio output is available.");
    press("micRecordButton");
    ASSERT_TRUE(waitFor([&] { return textOf(item("micStatus")).endsWith(" KB PCM captured"); }));
    press("micRecordButton");
    ASSERT_TRUE(waitFor([&] { return textOf(item("micStatus")).startsWith("last "); }));
    EXPECT_FALSE(item("micPlayButton")->isEnabled());
    press("bluetoothSettingsButton");
    // The line above already says there is no output: the hint does not say it again.
    EXPECT_TRUE(waitFor([&] {
        return textOf(item("micPlaybackHint")) == "This computer has no Bluetooth settings page the app can open.";
    })) << textOf(item("micPlaybackHint")).toStdString();
    EXPECT_EQ(textOf(item("micPlayUnavailableReason")), "No audio output is available.");
}

// Record becomes Stop under the finger: the second tap of a double tap on Record, landing on Stop as soon as it shows,
// was meant for Record and ends nothing; a tap on its own is taken however soon after the change, and ends it.
class MicDoubleTap : public DoubleTaps<SettledTaps>, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(MicDoubleTap, TheSecondTapOfADoubleTapOnRecordEndsNothingAndALoneStopTapEndsTheRecording)
{
    ASSERT_NO_FATAL_FAILURE(start(GetParam().simulate, true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
    showTab("system");
    ASSERT_TRUE(waitForItem("micRecordButton"));
    const auto icon = [&] { return item("micRecordButton")->property("systemName").toString(); };
    const auto status = [&] { return textOf(item("micStatus")); };
    const QString record = "record.circle.fill";
    const QString stop = "stop.fill";
    ASSERT_TRUE(doubleTapStart("micRecordButton", icon, record, stop)) << status().toStdString();
    QTest::qWait(500);
    EXPECT_EQ(icon(), stop);
    EXPECT_TRUE(status().startsWith("recording")) << status().toStdString();
    EXPECT_TRUE(waitFor([&] { return status().endsWith(" KB PCM captured"); })) << status().toStdString();
    tap(item("micRecordButton"), true);
    EXPECT_TRUE(waitFor([&] { return status().startsWith("last ") && status().endsWith(" KB PCM"); }))
        << status().toStdString();
    EXPECT_EQ(item("micPlaybackHint"), nullptr) << textOf(item("micPlaybackHint")).toStdString();

    // Stop tapped alone just past a double tap's time after Record: within the second-tap window of the change.
    QElapsedTimer sinceRecord;
    tap(item("micRecordButton"));
    sinceRecord.start();
    ASSERT_TRUE(waitFor([&] { return icon() == stop; }, 300)) << "Record took too long to show Stop";
    QTest::qWait(static_cast<int>(std::max<qint64>(0, 420 - sinceRecord.elapsed())));
    tap(item("micRecordButton"), true);
    EXPECT_TRUE(waitFor([&] { return icon() == record; })) << status().toStdString();
    EXPECT_FALSE(status().startsWith("recording")) << status().toStdString();
}

// Play becomes Stop under the finger as well: the second tap of a double tap on Play stops nothing, and the recording
// plays on.
TEST_P(MicDoubleTap, TheSecondTapOfADoubleTapOnPlayStopsNothing)
{
    computerAudio_ = std::make_shared<SimAudioBackend>();
    ASSERT_NO_FATAL_FAILURE(start(GetParam().simulate, true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
    showTab("system");
    const auto status = [&] { return textOf(item("micStatus")); };
    press("micRecordButton");
    std::int64_t bytes = 0;
    // Two seconds of 16 kHz 16-bit mono: long enough to be playing still when the taps are over.
    ASSERT_TRUE(waitFor([&] {
        run_->onApp([&](ExampleApp* app) { bytes = app ? app->viewModel().pcmBytes.get() : 0; });
        return bytes >= 64000;
    })) << status().toStdString();
    press("micRecordButton");
    ASSERT_TRUE(waitFor([&] { return item("micPlayButton")->isEnabled(); })) << status().toStdString();
    const auto icon = [&] { return item("micPlayButton")->property("systemName").toString(); };
    ASSERT_TRUE(doubleTapStart("micPlayButton", icon, "play.fill", "stop.fill")) << status().toStdString();
    QTest::qWait(300);
    EXPECT_EQ(icon(), "stop.fill");
    EXPECT_TRUE(status().startsWith("playing")) << status().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Models, MicDoubleTap, ::testing::ValuesIn(models),
                         [](const auto& info) { return std::string(info.param.simulate); });

// Glasses without a microphone are still without one when they are away: after a Disconnect the card says so rather
// than asking to connect them to record. After an Unpair no glasses are in hand: the card asks for glasses, and the
// record button stays off, as the model picked has no microphone either.
class WithoutMicrophone : public SettledTaps, public ::testing::WithParamInterface<const char*> {};

TEST_P(WithoutMicrophone, TheCardSaysSoConnectedAndDisconnectedButNotUnpaired)
{
    ASSERT_NO_FATAL_FAILURE(start(GetParam(), true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
    const auto expectStatus = [&](const char* when, const QString& status) {
        SCOPED_TRACE(when);
        showTab("system");
        ASSERT_TRUE(waitForItem("micStatus"));
        EXPECT_TRUE(waitFor([&] { return textOf(item("micStatus")) == status; }))
            << textOf(item("micStatus")).toStdString();
        EXPECT_FALSE(item("micRecordButton")->isEnabled());
    };
    const QString noMicrophone = "no microphone on these glasses";
    expectStatus("connected", noMicrophone);
    for (const char* action : {"actionDisconnect", "actionUnpair"}) {
        showTab("device");
        if (!connected()) {
            tap("actionConnect");
            ASSERT_TRUE(waitFor([&] { return connected(); })) << "the glasses did not come back";
        }
        tap(action);
        ASSERT_TRUE(waitFor([&] { return !connected(); })) << action;
        expectStatus(action, std::string(action) == "actionUnpair" ? "connect glasses to record" : noMicrophone);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, WithoutMicrophone, ::testing::Values("simulated", "r1"),
                         [](const auto& info) { return std::string(info.param); });

// With nothing ever connected, the System tab claims no gallery mode and no touchpad action: no glasses reported them,
// and none are paired, as the cards say.
TEST_F(SettledTaps, WithNothingConnectedTheInputsCardClaimsNoSettingOfTheGlasses)
{
    ASSERT_NO_FATAL_FAILURE(start("live"));
    showTab("system");
    ASSERT_TRUE(waitForItem("galleryModeExplanation"));
    EXPECT_EQ(textOf(item("galleryModeExplanation")),
              "No glasses paired: saving media in gallery mode needs Vorlen Live glasses.");
    for (const char* chip : {"galleryModeSave", "galleryModeReport"})
        EXPECT_FALSE(item(chip)->property("active").toBool()) << chip << " is lit";
    EXPECT_EQ(textOf(item("touchSwitchesExplanation")), "No glasses paired: the switches need Vorlen Live glasses.");
    for (const char* gesture : {"single_tap", "double_tap", "long_press", "forward_swipe", "down_swipe"}) {
        auto* toggle = item(QString("gesture_") + gesture);
        ASSERT_NE(toggle, nullptr) << gesture;
        EXPECT_FALSE(toggle->property("on").toBool()) << gesture << " shows on";
        EXPECT_FALSE(toggle->property("known").toBool()) << gesture << " shows a state";
    }
}

// G1 glasses saved, then a run where only G2 glasses are around: the Device card says at once which glasses it looks
// for and offers Cancel in Connect's place; Cancel ends the search there, in its own words, and Connect looks again.
TEST_F(SettledTaps, SavedGlassesThatAreNotAroundAreLookedForUntilCancelled)
{
    ASSERT_NO_FATAL_FAILURE(start("g1", true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the G1 glasses were not saved";
    ASSERT_NO_FATAL_FAILURE(start("g2"));
    const auto detail = [&] { return textOf(itemIn(item("savedTargetRow"), "rowDetail")); };
    const auto button = [&] { return textOf(itemIn(item("actionConnect"), "buttonTitle")); };
    const QString looking = "Looking for Even G1 glasses nearby...";
    const QString stopped = "No Even G1 glasses were found. The search was stopped by the Cancel: tap Connect "
                            "to look for them again.";
    for (int turn = 0; turn < 2; ++turn) {
        // Said within the start's own half second, far below the search's 30 s bound.
        ASSERT_TRUE(waitFor([&] { return detail() == looking && button() == "Cancel"; }, 5000))
            << turn << ": " << detail().toStdString() << "; button " << button().toStdString();
        EXPECT_EQ(textOf(itemIn(item("savedTargetRow"), "rowName")), "Even G1_45");
        press("actionConnect");
        EXPECT_TRUE(waitFor([&] { return detail() == stopped && button() == "Connect"; }, 5000))
            << turn << ": " << detail().toStdString() << "; button " << button().toStdString();
        EXPECT_FALSE(connected());
        if (turn == 0)
            press("actionConnect");
    }
}

// Glasses of each model saved, then a run where only others are around: the Device tab's connection line reads the
// same word for the search on every model, and the state lines of glasses without a gallery mode do not say it is
// on; Cancel ends the search, and the lines read DISCONNECTED.
struct AbsentCase {
    const char* saved;  // --simulate of the run that paired and saved them
    const char* around; // --simulate of the next run
    const char* label;  // the model's name in the app's words
};

class AbsentGlasses : public SettledTaps, public ::testing::WithParamInterface<AbsentCase> {};

TEST_P(AbsentGlasses, TheSearchReadsTheSameOnEveryModelUntilCancelled)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.saved, true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the glasses were not saved";
    ASSERT_NO_FATAL_FAILURE(start(c.around));
    ConsoleWatch console(run_->bridge());
    const auto detail = [&] { return textOf(itemIn(item("savedTargetRow"), "rowDetail")); };
    const auto line = [&] { return textOf(item("liveConnectionText")).toStdString(); };
    const QString looking = QString("Looking for ") + c.label + " glasses nearby...";
    ASSERT_TRUE(waitFor([&] { return detail() == looking; }, 5000)) << detail().toStdString();
    EXPECT_TRUE(waitFor([&] { return line() == "CONNECTING"; }, 5000)) << line();
    press("actionConnect");
    EXPECT_TRUE(waitFor([&] { return detail().startsWith("No ") && line() == "DISCONNECTED"; }, 5000))
        << detail().toStdString() << "; " << line();
    if (std::string(c.saved) != "live") {
        EXPECT_FALSE(textOf(item("latestEventText")).contains("galleryModeEnabled"))
            << textOf(item("latestEventText")).toStdString();
        for (const auto& line : console.lines())
            EXPECT_FALSE(line.contains("galleryModeEnabled")) << line.toStdString();
    }
}

const AbsentCase absentCases[] = {
    {"live", "g1", "Vorlen Live"}, {"g1", "g2", "Even G1"},  {"g2", "nimo", "Even G2"},
    {"nimo", "g2", "Nimo"},        {"ar99", "live", "AR99"},
};
INSTANTIATE_TEST_SUITE_P(Models, AbsentGlasses, ::testing::ValuesIn(absentCases),
                         [](const auto& info) { return std::string(info.param.saved); });

// G1 glasses saved, then a run where only G2 glasses are around, and the G1 glasses unpaired: the picker, which has no
// Even G1 chip in this run, goes to the glasses around, so that one chip always shows what Scan looks for.
TEST_F(SettledTaps, UnpairedGlassesOfAModelNotOfferedLeaveThePickerOnOneItOffers)
{
    ASSERT_NO_FATAL_FAILURE(lookForSavedG1());
    const auto detail = [&] { return savedTargetDetail(); };
    press("actionConnect");
    ASSERT_TRUE(waitFor([&] { return detail().startsWith("No Even G1 glasses were found."); }, 5000))
        << detail().toStdString();
    press("actionUnpair");
    ASSERT_TRUE(waitFor([&] { return statusValue("LAST ACTION") == "Requested: Unpair"; }))
        << statusValue("LAST ACTION").toStdString();
    ASSERT_TRUE(waitForItem("scanModelPicker"));
    const auto activeChips = [&] {
        QStringList active;
        for (int i = 0; auto* chip = item("scanChip" + QString::number(i)); ++i)
            if (chip->property("active").toBool())
                active << textOf(itemIn(chip, "chipLabel"));
        return active;
    };
    EXPECT_TRUE(waitFor([&] { return activeChips() == QStringList{"Even G2"}; }))
        << activeChips().join(", ").toStdString();
    EXPECT_EQ(scanChip("Even G1"), nullptr);
    EXPECT_EQ(statusValue("DEVICE"), "Even G2");
    press("actionScan");
    EXPECT_TRUE(waitFor([&] {
        return item("discoveredRow") && item("discoveredRow")->property("name").toString() == "S110LABC123456";
    })) << "the scan found no G2 glasses; scanning: "
        << textOf(itemIn(item("scanningRow"), "rowName")).toStdString();
}

// NIMO glasses are reset by an Unpair only while connected: unpaired while away (a G1 run on settings where NIMO
// glasses were saved), they keep their own pairing, and the card says so where the Unpair was tapped until a scan.
TEST_F(SettledTaps, AnUnpairOfNimoGlassesAwaySaysTheyKeepTheirPairing)
{
    const QString nothing = "Nothing paired yet. Scan, choose glasses, then Pair.";
    const QString kept = "The Nimo glasses were away and were not reset: they keep their own pairing.";
    const auto detail = [&] { return textOf(itemIn(item("scanRequiredRow"), "rowDetail")); };
    ASSERT_NO_FATAL_FAILURE(start("nimo", true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the NIMO glasses were not saved";
    ASSERT_NO_FATAL_FAILURE(start("g1"));
    ASSERT_TRUE(waitFor([&] { return savedTargetDetail() == "Looking for Nimo glasses nearby..."; }, 5000))
        << savedTargetDetail().toStdString();
    press("actionUnpair");
    EXPECT_TRUE(waitFor([&] { return detail() == kept + " " + nothing; })) << detail().toStdString();
    press("actionScan");
    ASSERT_TRUE(waitFor([&] { return item("discoveredRow") != nullptr; })) << "the scan found no G1 glasses";
    std::optional<std::string> note = "not read";
    run_->onApp([&](ExampleApp* app) { note = app->viewModel().unpairNote.get(); });
    EXPECT_EQ(note, std::nullopt);

    // Connected, they are reset: nothing is left to say.
    ASSERT_NO_FATAL_FAILURE(start("nimo", true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the NIMO glasses did not connect";
    press("actionUnpair");
    EXPECT_TRUE(waitFor([&] { return !connected() && detail() == nothing; })) << detail().toStdString();
}

// Fresh settings: the G2 glasses the scan listed, paired, and Cancel tapped while they are still connecting. The
// Paired glasses box says the connection was cancelled, not that no glasses were found; Connect connects them.
TEST_F(SettledTaps, ACancelledConnectOfListedGlassesSaysItWasCancelled)
{
    ASSERT_NO_FATAL_FAILURE(start("g2"));
    ASSERT_NO_FATAL_FAILURE(pairByHand("Even G2", "S110LABC123456"));
    const auto detail = [&] { return textOf(itemIn(item("savedTargetRow"), "rowDetail")); };
    const auto button = [&] { return textOf(itemIn(item("actionConnect"), "buttonTitle")); };
    ASSERT_TRUE(waitFor([&] { return button() == "Cancel"; }, 5000)) << button().toStdString();
    press("actionConnect");
    EXPECT_TRUE(waitFor([&] { return detail() == "Connection cancelled. Tap Connect to try again."; }, 5000))
        << detail().toStdString();
    EXPECT_FALSE(connected());
    EXPECT_TRUE(waitFor([&] { return button() == "Connect"; })) << button().toStdString();
    press("actionConnect");
    EXPECT_TRUE(waitFor([&] { return connected(); })) << detail().toStdString();
}

// Fresh settings: the G2 glasses the scan listed, paired, and Cancel tapped while they are still connecting. Pair
// saved them at its tap, so the Cancel ends only their connect: the Paired glasses box keeps them, as the kit keeps
// them as its default, and the next start shows the same glasses and connects them.
TEST_F(SettledTaps, GlassesWhosePairingWasCancelledStaySavedOnTheCardAsInTheKit)
{
    const QString name = "S110LABC123456";
    ASSERT_NO_FATAL_FAILURE(start("g2"));
    ASSERT_NO_FATAL_FAILURE(pairByHand("Even G2", name));
    const auto detail = [&] { return textOf(itemIn(item("savedTargetRow"), "rowDetail")); };
    const auto button = [&] { return textOf(itemIn(item("actionConnect"), "buttonTitle")); };
    ASSERT_TRUE(waitFor([&] { return button() == "Cancel"; }, 5000)) << button().toStdString();
    press("actionConnect");
    ASSERT_TRUE(waitFor([&] { return detail() == "Connection cancelled. Tap Connect to try again."; }, 5000))
        << detail().toStdString();
    const auto kitDefault = [] {
        std::string saved;
        Runtime::shared().runSync([&] {
            for (const char* key : {"default_wearable", "device_name"})
                if (const auto value = DeviceStore::shared().get("bluetooth", key); value && value->is_string())
                    saved += (saved.empty() ? "" : " / ") + value->get<std::string>();
        });
        return saved;
    };
    const std::string saved = "Even Realities G2 / " + name.toStdString();
    EXPECT_EQ(kitDefault(), saved);
    EXPECT_EQ(textOf(item("targetPickerTitle")), "Paired glasses");
    EXPECT_EQ(textOf(itemIn(item("savedTargetRow"), "rowName")), name);
    EXPECT_NE(item("actionUnpair"), nullptr);
    EXPECT_EQ(item("actionPair"), nullptr) << "Pair offered beside glasses saved";
    EXPECT_FALSE(connected());

    ASSERT_NO_FATAL_FAILURE(start("g2"));
    EXPECT_EQ(kitDefault(), saved);
    EXPECT_TRUE(waitFor([&] { return connected(); }))
        << "the next start did not connect them: " << detail().toStdString();
    EXPECT_EQ(textOf(itemIn(item("connectedTargetRow"), "rowName")), name);
}

// Saved glasses that are around, restarted: Disconnect, then Connect tapped twice in a row (its second tap lands where
// Cancel takes its place) connects them; Connect then Cancel a moment later says the connection was cancelled, not
// that no glasses were found, and Connect stays where Cancel was.
class ConnectThenCancel : public SettledTaps, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ConnectThenCancel, ADoubleTapConnectsAndACancelSaysItWasCancelled)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.simulate, true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the glasses were not saved";
    ASSERT_NO_FATAL_FAILURE(start(c.simulate));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
    const auto detail = [&] { return textOf(itemIn(item("savedTargetRow"), "rowDetail")); };
    const auto button = [&] { return textOf(itemIn(item("actionConnect"), "buttonTitle")); };
    const auto place = [&] { return item("actionConnect")->mapToScene(QPointF(0, 0)).y(); };
    press("actionDisconnect");
    ASSERT_TRUE(waitFor([&] { return !connected() && button() == "Connect"; })) << button().toStdString();
    press("actionConnect");
    ASSERT_TRUE(waitFor([&] { return button() == "Cancel"; }, 5000)) << button().toStdString();
    tap(item("actionConnect"), true);
    EXPECT_TRUE(waitFor([&] { return connected(); })) << "the second tap cancelled: " << detail().toStdString();

    press("actionDisconnect");
    ASSERT_TRUE(waitFor([&] { return !connected() && button() == "Connect"; })) << button().toStdString();
    press("actionConnect");
    ASSERT_TRUE(waitFor([&] { return button() == "Cancel"; }, 5000)) << button().toStdString();
    const auto cancelAt = place();
    QTest::qWait(350);
    press("actionConnect");
    EXPECT_TRUE(waitFor([&] { return detail() == "Connection cancelled. Tap Connect to try again."; }, 5000))
        << detail().toStdString();
    EXPECT_FALSE(connected());
    EXPECT_TRUE(waitFor([&] { return button() == "Connect"; })) << button().toStdString();
    EXPECT_EQ(place(), cancelAt);
}

// The G2 glasses take longer than the Cancel's moment to be ready, as on the phone; the others are often ready first.
const ModelCase slowToBeReady[] = {{"g2", "Even G2", "S110LABC123456"}};
INSTANTIATE_TEST_SUITE_P(Models, ConnectThenCancel, ::testing::ValuesIn(slowToBeReady),
                         [](const auto& info) { return std::string(info.param.simulate); });

// ---- A double click on a button that turns into its opposite under the pointer: the first click's action stands.

// Saved glasses, restarted, then disconnected. A double click on Connect (its clicks 150 ms apart by the pointer's
// clock) connects them, though Connect turns into Cancel under the pointer, and though the app, busy for a moment,
// handles the second click only after Cancel has shown and the first click is long past, or even after Cancel has
// settled.
class FirstButtonDoubleClick : public SettledTaps, public ::testing::WithParamInterface<ModelCase> {
protected:
    // Clicks the item, then again at the same spot, stamped 150 ms after the first, once `late` holds (given the
    // time since the first was handled). False when `late` never held.
    bool doubleClickLate(const QString& name, const std::function<bool(qint64)>& late)
    {
        if (!waitForItem(name))
            return false;
        const QPointer<QQuickItem> target = item(name);
        tap(target.data());
        QElapsedTimer handled;
        handled.start();
        const int first = QTest::lastMouseTimestamp - QTest::mouseDoubleClickInterval;
        if (target.isNull() || !waitFor([&] { return late(handled.elapsed()); }))
            return false;
        const QPointF spot = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        auto* window = run_->window();
        const QPointF global = window->mapToGlobal(spot);
        qt_handleMouseEvent(window, spot, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                            Qt::NoModifier, first + 150);
        qt_handleMouseEvent(window, spot, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                            Qt::NoModifier, first + 150);
        QTest::lastMouseTimestamp = first + 150 + QTest::mouseDoubleClickInterval; // no double click with the next
        QCoreApplication::processEvents();
        return true;
    }
    bool firstButtonSettled()
    {
        auto* card = item("quickActionsCard");
        return card && card->property("firstButtonSettled").toBool();
    }
    // What the kit last did, once it has run all that the clicks asked for.
    std::string kitLastAction()
    {
        std::string last;
        run_->onApp([&](ExampleApp* app) { last = app ? app->viewModel().lastAction.get() : ""; });
        return last;
    }
};

TEST_P(FirstButtonDoubleClick, ItsSecondClickHandledLateCancelsNothing)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.simulate, true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the glasses were not saved";
    ASSERT_NO_FATAL_FAILURE(start(c.simulate));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
    const auto button = [&] { return textOf(itemIn(item("actionConnect"), "buttonTitle")); };
    const QString cancelled = "Connection cancelled. Tap Connect to try again.";
    // The second click comes with the first click 400 ms past, while the button's change (Cancel, or Disconnect on
    // glasses ready at once) is new, or once it has settled. Where no change comes so, the glasses are disconnected
    // and tried again.
    const std::pair<const char*, std::function<bool()>> lateness[] = {
        {"while the change is new", [&] { return !firstButtonSettled(); }},
        {"once the change has settled", [&] { return firstButtonSettled() && (connected() || button() == "Cancel"); }},
    };
    for (const auto& [when, changed] : lateness) {
        SCOPED_TRACE(when);
        if (connected())
            press("actionDisconnect");
        ASSERT_TRUE(waitFor([&] { return !connected() && button() == "Connect" && firstButtonSettled(); }))
            << button().toStdString();
        bool clicked = false;
        for (int attempt = 0; attempt < 5 && !clicked; ++attempt) {
            clicked = doubleClickLate("actionConnect", [&](qint64 since) { return since >= 400 && changed(); });
            if (clicked)
                break;
            ASSERT_TRUE(waitFor([&] { return connected() || button() == "Cancel"; })) << button().toStdString();
            press(connected() ? "actionDisconnect" : "actionConnect");
            ASSERT_TRUE(waitFor([&] { return !connected() && button() == "Connect" && firstButtonSettled(); }))
                << button().toStdString();
        }
        ASSERT_TRUE(clicked) << "the button never changed late enough";
        ASSERT_TRUE(waitFor([&] { return (connected() && firstButtonSettled()) || savedTargetDetail() == cancelled; }))
            << savedTargetDetail().toStdString();
        EXPECT_NE(kitLastAction(), "Requested: Cancel search");
        EXPECT_TRUE(connected()) << savedTargetDetail().toStdString();
    }
}

// G2 glasses take longer to be ready than the guard's moment, as on the phone; camera glasses connected at once move
// the button by the cards that come with them before a second click is due, so their case is not a double click here.
const ModelCase doubleClickModels[] = {{"g2", "Even G2", "S110LABC123456"}};
INSTANTIATE_TEST_SUITE_P(Models, FirstButtonDoubleClick, ::testing::ValuesIn(doubleClickModels),
                         [](const auto& info) { return std::string(info.param.simulate); });

// ---- A double click on a switch the camera glasses answer at once, or the phone's own: the knob moves under the
// pointer, and the second click, meant for the switch as it was, leaves it as the first click set it.

// A switch, the tab it is on, the item and property that show its value, the action its second click would start in
// its undoing (none when the switch's value is the phone's own), and the kit's value of it.
struct SwitchCase {
    const char* tab;
    const char* name;
    const char* holder;
    const char* shows;
    const char* undo;
    std::function<bool(BluetoothViewModel&)> kitValue;
};

class SwitchDoubleClick : public FirstButtonDoubleClick {};

TEST_F(SwitchDoubleClick, ItsSecondClickHandledAfterTheKnobMovedLeavesTheSwitchAsTheFirstSetIt)
{
    const SwitchCase cases[] = {
        {"system", "hotspotToggle", "hotspotCard", "hotspotEnabled", "Disable hotspot",
         [](BluetoothViewModel& m) { return m.hotspotEnabled.get(); }},
        {"camera", "manualExposureSwitch", "manualExposureSwitch", "on", nullptr,
         [](BluetoothViewModel& m) { return m.photoExposureManual.get(); }},
        {"camera", "scanModeSwitch", "scanModeSwitch", "on", "Restore photo preset",
         [](BluetoothViewModel& m) { return m.scanMode.get(); }},
    };
    ASSERT_NO_FATAL_FAILURE(start("live", true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the camera glasses did not connect";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        showTab(c.tab);
        ASSERT_TRUE(waitFor([&] { return item(c.holder) && itemIn(item(c.holder), c.name) == item(c.name); }));
        const auto shown = [&] { return item(c.holder)->property(c.shows).toBool(); };
        const auto kit = [&] {
            bool value = false;
            run_->onApp([&](ExampleApp* app) { value = app && c.kitValue(app->viewModel()); });
            return value;
        };
        ASSERT_TRUE(waitFor([&] { return item(c.name)->isEnabled() && shown() == kit(); }));
        const bool before = shown();
        ConsoleWatch console(run_->bridge());
        const bool clicked = doubleClickLate(c.name, [&](qint64) { return shown() != before; });
        EXPECT_TRUE(clicked) << "the knob never moved";
        if (!clicked)
            continue;
        for (int turn = 0; turn < 4; ++turn)
            Runtime::shared().runSync([] {});
        QCoreApplication::processEvents();
        if (c.undo)
            EXPECT_EQ(kitLastAction().find(c.undo), std::string::npos) << kitLastAction();
        EXPECT_TRUE(waitFor([&] { return kit() != before && shown() != before; })) << "the switch went back";
        if (std::string(c.name) == "hotspotToggle") {
            const auto sent = [&](const QString& line) { return console.lines().filter(line).size(); };
            EXPECT_EQ(sent("TX Enable hotspot"), 1) << console.lines().join(" | ").toStdString();
            EXPECT_EQ(sent("TX Disable hotspot"), 0) << console.lines().join(" | ").toStdString();
        }
    }
}

// ---- A double click on a button whose tap does all its work at once, under a title that stays: the second click was
// part of the first, and the work is asked for once.

// Fresh settings, each such button of the Device tab double clicked in the order a user comes to them, the Console's
// lines of its work counted: the glasses' Scan and Pair pair them, the ring's Scan ring and Pair ring pair it, and
// Unpair ends.
class OneTapDoubleClick : public FirstButtonDoubleClick {
protected:
    // The Console's lines that start with `start`, of those it listed from the `from`th line of the watch on, once it
    // lists all that the clicks asked for.
    qsizetype listedSince(const ConsoleWatch& console, qsizetype from, const QString& start)
    {
        Runtime::shared().runSync([] {}); // the clicks' work has been asked for
        QString newest;
        run_->onApp([&](ExampleApp* app) {
            if (app && !app->viewModel().events.get().empty())
                newest = QString::fromStdString(app->viewModel().events.get().front().id);
        });
        EXPECT_TRUE(waitFor([&] { return console.listed(newest); }, 5000)) << "the Console lags the kit";
        return std::count_if(console.lines().begin() + from, console.lines().end(),
                             [&](const QString& line) { return line.startsWith(start); });
    }
    void chooseListed(const QString& row)
    {
        ASSERT_TRUE(waitFor([&] { return item("discoveredRow") && item("discoveredRow")->property("name") == row; }))
            << "the scan listed no " << row.toStdString();
        tap("discoveredRow");
        ASSERT_TRUE(waitFor([&] { return statusValue("LAST ACTION") == "Selected: " + row; }))
            << statusValue("LAST ACTION").toStdString();
    }
};

TEST_P(OneTapDoubleClick, EachButtonAsksForItsWorkOnce)
{
    const auto& c = GetParam();
    const std::string run = c.simulate;
    const bool ring = run == "r1";
    const auto afterADoubleClicksTime = [](qint64 since) { return since >= 150; };
    // The kit's own glasses need no radio and pair at once: Pair gives way to Unpair before the second click.
    const auto onTheUnpairThatCame = [&](qint64 since) {
        return since >= 150 && (!ring || (item("actionUnpair") && item("actionUnpair")->isEnabled()));
    };
    const struct {
        const char* name;
        const char* sent; // the Console line its work starts with
        const char* undo; // one the second click must not start
        bool offered;
        std::function<bool(qint64)> second; // when the second click comes, given the time since the first
        std::function<void()> then;         // what the user does before the next button
    } buttons[] = {
        {"actionScan", "TX Scan ", nullptr, true, afterADoubleClicksTime, [&] { chooseListed(c.row); }},
        {"actionPair", "TX Pair", "TX Unpair", true, onTheUnpairThatCame,
         [&] { ASSERT_TRUE(waitFor([&] { return connected(); })); }},
        {"actionDisplayHello", "TX Display Hello", nullptr, run != "live", afterADoubleClicksTime, nullptr},
        {"actionClearDisplay", "TX Clear Display", nullptr, run != "live", afterADoubleClicksTime, nullptr},
        {"actionScanRing", "TX Scan R1", nullptr, ring, afterADoubleClicksTime, [&] { chooseListed("7F3A"); }},
        {"actionPairRing", "TX Pair", nullptr, ring, afterADoubleClicksTime, [&] { ASSERT_TRUE(ringConnected()); }},
        {"actionForgetRing", "TX Forget ring", nullptr, ring, afterADoubleClicksTime, nullptr},
        {"actionCheckOta", "TX Check OTA", nullptr, run == "live", afterADoubleClicksTime, nullptr},
        {"actionUnpair", "TX Unpair", nullptr, true, afterADoubleClicksTime,
         [&] { ASSERT_TRUE(waitForItem("actionScan")); }},
    };
    ASSERT_NO_FATAL_FAILURE(start(c.simulate));
    ASSERT_NO_FATAL_FAILURE(chooseScanModel(c.chip));
    for (const auto& b : buttons) {
        if (!b.offered)
            continue;
        SCOPED_TRACE(b.name);
        if (std::string(b.name) == "actionCheckOta") {
            ASSERT_NO_FATAL_FAILURE(joinWifi());
            showTab("device");
        }
        ASSERT_TRUE(waitFor([&] { return item(b.name) && item(b.name)->isEnabled(); })) << "not offered";
        ConsoleWatch console(run_->bridge());
        const auto from = console.lines().size();
        ASSERT_TRUE(doubleClickLate(b.name, b.second));
        EXPECT_EQ(listedSince(console, from, b.sent), 1) << console.lines().mid(from).join(" | ").toStdString();
        if (b.undo)
            EXPECT_EQ(listedSince(console, from, b.undo), 0) << console.lines().mid(from).join(" | ").toStdString();
        if (b.then)
            ASSERT_NO_FATAL_FAILURE(b.then());
    }
}

// Every model, and the ring beside the kit's own glasses.
const auto oneTapRuns = [] {
    std::vector<ModelCase> runs(std::begin(models), std::end(models));
    runs.push_back({"r1", "Simulated", "Simulated Glasses"});
    return runs;
}();
INSTANTIATE_TEST_SUITE_P(Models, OneTapDoubleClick, ::testing::ValuesIn(oneTapRuns),
                         [](const auto& info) { return std::string(info.param.simulate); });

// Glasses paired by hand, watched frame by frame until connected: the box says they pair (or that they are looked
// for), and never offers Connect for them meanwhile.
class PairingFrames : public SettledTaps, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(PairingFrames, GlassesBeingPairedAreNeverOfferedToConnect)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.simulate));
    ASSERT_NO_FATAL_FAILURE(pairByHand(c.chip, c.row));
    const auto detail = [&] { return textOf(itemIn(item("savedTargetRow"), "rowDetail")); };
    int frames = 0;
    while (!connected() && frames < 300) {
        QTest::qWait(20);
        ++frames;
        auto* saved = item("savedTargetRow");
        if (!saved || !saved->isVisible() || connected())
            continue;
        const auto said = detail();
        EXPECT_TRUE(said.endsWith(" \u00B7 pairing...") || said.startsWith("Looking for "))
            << frames << ": " << said.toStdString();
        auto* connect = item("actionConnect");
        const bool offered = connect && connect->isVisible() && connect->isEnabled() &&
                             textOf(itemIn(connect, "buttonTitle")) == "Connect";
        EXPECT_FALSE(offered) << frames << ": Connect offered beside " << said.toStdString();
        if (offered)
            break;
    }
    EXPECT_TRUE(waitFor([&] { return connected(); })) << detail().toStdString();
}

const ModelCase pairedByHandModels[] = {{"g1", "Even G1", "Even G1_45"},
                                        {"g2", "Even G2", "S110LABC123456"},
                                        {"nimo", "Nimo", "NIMO_A1B2"},
                                        {"ar99", "AR99", "SN: 123456789012"}};
INSTANTIATE_TEST_SUITE_P(Models, PairingFrames, ::testing::ValuesIn(pairedByHandModels),
                         [](const auto& info) { return std::string(info.param.simulate); });

// Saved glasses that connect at the start, watched frame by frame until the firmware card their update check brings
// shows (or for a while, on glasses that take no update over Wi-Fi): the Quick actions card, where the user taps,
// stays where it stood when they connected. Glasses offered an update then take it, watched on through its progress,
// the restart into it that drops the link and the verdict once they are back: while connected, the Quick actions stand
// where they stood on the page at the connection.
struct SteadyCase {
    const char* simulate;
    bool offersUpdate;       // the simulated run's firmware host has a newer release for them
    bool restartsApp = true; // the app starts again on the settings of the run that saved them
};

class SteadyQuickActions : public SettledTaps, public ::testing::WithParamInterface<SteadyCase> {};

TEST_P(SteadyQuickActions, NothingAboveTheQuickActionsMovesThemAfterTheGlassesConnect)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.simulate, true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the glasses were not saved";
    if (c.offersUpdate) {
        // On their network, where the connection's own check reaches the firmware host.
        ASSERT_NO_FATAL_FAILURE(joinWifi());
        showTab("device");
        ASSERT_TRUE(waitFor([&] { return item("otaSlot") && item("otaSlot")->isVisible(); }))
            << "no update offered on this network";
    }
    if (c.restartsApp)
        ASSERT_NO_FATAL_FAILURE(start(c.simulate));
    const auto place = [&] {
        auto* slot = item("quickActionsSlot");
        return slot ? slot->mapToScene(QPointF(0, 0)).y() : -1.0;
    };
    const auto cardShown = [&] { return item("otaSlot") && item("otaSlot")->isVisible(); };
    ASSERT_TRUE(waitFor([&] {
        (void)QQuickTest::qWaitForPolish(run_->window());
        return connected();
    })) << "the saved glasses did not connect";
    (void)QQuickTest::qWaitForPolish(run_->window());
    const auto atConnect = place();
    // The tap on Start scrolls the page to it: the update is watched on the page.
    const auto onPage = [&] {
        auto* slot = item("quickActionsSlot");
        auto* page = item("deviceScreen");
        return slot && page ? slot->mapToItem(page->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y()
                            : -1.0;
    };
    const auto atConnectOnPage = onPage();
    auto last = atConnect;
    QStringList moves;
    const auto offered = [&] { return cardShown() && textOf(item("otaTitle")) == "Firmware update available"; };
    for (int frame = 0; c.restartsApp && frame < 250 && !(c.offersUpdate && offered()); ++frame) {
        QTest::qWait(16);
        (void)QQuickTest::qWaitForPolish(run_->window());
        if (place() != last)
            moves << QString::number(frame) + ": " + QString::number(place()) + " beside \"" +
                         textOf(item("otaDetail")) + "\"";
        last = place();
    }
    EXPECT_TRUE(moves.isEmpty()) << "from " << atConnect << " to " << moves.join(", ").toStdString();
    if (!c.offersUpdate)
        return;
    ASSERT_TRUE(waitFor(offered)) << (cardShown() ? textOf(item("otaTitle")).toStdString() : "no firmware card");

    press("otaStartButton");
    moves.clear();
    const auto said = [&] { return cardShown() ? textOf(item("otaTitle")) + " / " + textOf(item("otaDetail")) : ""; };
    // Back from the restart, the verdict names the system the update installed.
    const QString verdict = "Update complete / The glasses installed the update and now run MTK firmware MTK_20250301.";
    auto lastOnPage = c.restartsApp ? atConnectOnPage : onPage();
    // Where the tap left the page: the restart's drop gives none of the page back, so nothing scrolls it either.
    (void)QQuickTest::qWaitForPolish(run_->window());
    const auto atStart = place();
    QStringList windowMoves;
    QStringList awaySaid; // what the Quick actions say while the glasses restart
    bool dropped = false;
    std::optional<qint64> back; // since the verdict shows again on the glasses back from their restart
    QElapsedTimer watch;
    watch.start();
    // On for a while after the verdict, for the check that follows it.
    while ((!back || watch.elapsed() - *back < 2000) && watch.elapsed() < 2 * waitLimitMs) {
        QTest::qWait(16);
        (void)QQuickTest::qWaitForPolish(run_->window());
        if (place() != atStart && windowMoves.size() < 8)
            windowMoves << QString::number(watch.elapsed()) + " ms: " + QString::number(place()) + " beside \"" +
                               said() + "\"" + (connected() ? "" : " (away)");
        if (!connected()) {
            dropped = true;
            const auto words = textOf(item("quickActionsTitle")) + " / " +
                               textOf(itemIn(item("connectedTargetRow"), "rowDetail")) + " / " +
                               textOf(itemIn(item("actionDisconnect"), "buttonTitle"));
            if (awaySaid.isEmpty() || awaySaid.back() != words)
                awaySaid << words;
            continue;
        }
        if (onPage() != lastOnPage)
            moves << QString::number(watch.elapsed()) + " ms: " + QString::number(onPage()) + " beside \"" + said() +
                         "\"" + (dropped ? " (back)" : "");
        lastOnPage = onPage();
        if (!back && dropped && said() == verdict)
            back = watch.elapsed();
    }
    EXPECT_TRUE(dropped) << "the glasses did not restart into the update";
    EXPECT_EQ(said().toStdString(), verdict.toStdString());
    // From the tap on Start through the restart to the verdict, the Quick actions stand where the finger left them.
    EXPECT_TRUE(windowMoves.isEmpty()) << "from " << atStart << " to " << windowMoves.join(", ").toStdString();
    // Meanwhile they stay the connected glasses' card, and say that the glasses restart into the update.
    EXPECT_EQ(awaySaid.join(" | ").toStdString(), "Quick actions / Restarting to finish the update / Disconnect");
    // A verdict shorter than the progress it follows, on glasses back from the restart, leaves the room.
    EXPECT_TRUE(moves.isEmpty()) << "from " << atConnectOnPage << " to " << moves.join(", ").toStdString();
}

const SteadyCase steadyCases[] = {{"live", true},  {"live", true, false}, {"g1", false},       {"g2", false},
                                  {"nimo", false}, {"ar99", false},       {"simulated", false}};
INSTANTIATE_TEST_SUITE_P(Models, SteadyQuickActions, ::testing::ValuesIn(steadyCases), [](const auto& info) {
    return std::string(info.param.simulate) + (info.param.restartsApp ? "" : "_one_run");
});

// Camera glasses restart into the update they took and the app waits for them: the Disconnect in its place still
// disconnects, and ends the wait on the glasses' side too: back from their restart, they are not connected behind the
// user's back. Connect then brings them, and the update's verdict with them.
TEST_F(SettledTaps, ADisconnectWhileTheGlassesRestartIntoAnUpdateEndsTheWait)
{
    ASSERT_NO_FATAL_FAILURE(start("live", true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the glasses were not saved";
    ASSERT_NO_FATAL_FAILURE(joinWifi());
    showTab("device");
    const auto cardShown = [&] { return item("otaSlot") && item("otaSlot")->isVisible(); };
    const auto said = [&] { return cardShown() ? textOf(item("otaTitle")) + " / " + textOf(item("otaDetail")) : ""; };
    ASSERT_TRUE(waitFor([&] { return cardShown() && textOf(item("otaTitle")) == "Firmware update available"; }))
        << said().toStdString();
    press("otaStartButton");
    const auto quickActions = [&] {
        return textOf(item("quickActionsTitle")) + " / " + textOf(itemIn(item("connectedTargetRow"), "rowDetail"));
    };
    ASSERT_TRUE(
        waitFor([&] { return !connected() && quickActions() == "Quick actions / Restarting to finish the update"; },
                2 * waitLimitMs))
        << quickActions().toStdString();
    QElapsedTimer sinceDrop;
    sinceDrop.start();
    auto* disconnect = item("actionDisconnect");
    ASSERT_NE(disconnect, nullptr);
    EXPECT_EQ(textOf(itemIn(disconnect, "buttonTitle")).toStdString(), "Disconnect");
    ASSERT_TRUE(disconnect->isEnabled()) << "no way out of the wait but Unpair";
    press("actionDisconnect");
    const auto connectOffered = [&] {
        auto* connect = item("actionConnect");
        return connect && connect->isEnabled() && textOf(itemIn(connect, "buttonTitle")) == "Connect" &&
               textOf(item("quickActionsTitle")) == "Connect glasses";
    };
    ASSERT_TRUE(waitFor(connectOffered)) << quickActions().toStdString();
    // Meanwhile the firmware card says where the update stood, and what a Connect brings.
    const QString left = "Update complete / The glasses had reached their restart into the update. Once connected, "
                         "they are asked where it stands.";
    EXPECT_TRUE(waitFor([&] { return said() == left; })) << said().toStdString();
    // The simulated glasses are back from their restart after five seconds: they stay unconnected past that.
    while (sinceDrop.elapsed() < 8000) {
        QTest::qWait(50);
        ASSERT_FALSE(connected()) << "the glasses were connected after the Disconnect, at " << sinceDrop.elapsed()
                                  << " ms";
    }
    EXPECT_TRUE(connectOffered()) << quickActions().toStdString();
    EXPECT_EQ(said().toStdString(), left.toStdString());
    press("actionConnect");
    // The user's Connect is a connect of their own: not held as the update's restart.
    QStringList heldAsRestart;
    EXPECT_TRUE(waitFor([&] {
        if (!connected() &&
            textOf(itemIn(item("connectedTargetRow"), "rowDetail")) == "Restarting to finish the update")
            heldAsRestart << said();
        return connected() &&
               said() == "Update complete / The glasses installed the update and now run MTK firmware MTK_20250301.";
    })) << said().toStdString();
    EXPECT_TRUE(heldAsRestart.isEmpty()) << heldAsRestart.join(" | ").toStdString();
}

// Saved glasses that connect at the start, watched frame by frame for a while after they connect, whatever their
// update check answers: the Quick actions card stays where it stood, and the firmware card's room says the answer.
struct SettledOtaCase {
    const char* name;
    const char* simulate;
    bool onWifi;       // joined a network in the run that saved them, which they keep
    bool newest;       // already run the image the simulated firmware host offers
    int afterAnswerMs; // watched on after the answer shows, long enough for one that lasts only a while to lapse
    const char* title; // the firmware card's title at the end; none: no firmware card
    const char* says;  // a line the Device tab shows at the end
};

class SettledOtaRoom : public SettledTaps, public ::testing::WithParamInterface<SettledOtaCase> {};

TEST_P(SettledOtaRoom, TheQuickActionsStayPutAndTheFirmwareAnswerIsSaid)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.simulate, true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the glasses were not saved";
    if (c.onWifi)
        ASSERT_NO_FATAL_FAILURE(joinWifi());
    if (c.newest)
        run_->onGlasses([](peers::SimulatedGlasses* glasses) {
            auto* live = dynamic_cast<peers::LiveCameraGlasses*>(glasses);
            ASSERT_NE(live, nullptr);
            // The image the host offers, as an update leaves them.
            live->peer().build->mtkFirmwareVersion = "MTK_20250301";
            live->onFirmwareInstalled("MTK_20250301");
        });
    ASSERT_NO_FATAL_FAILURE(start(c.simulate));
    const auto place = [&] {
        auto* slot = item("quickActionsSlot");
        return slot ? slot->mapToScene(QPointF(0, 0)).y() : -1.0;
    };
    const auto shown = [&](const QString& name) { return item(name) && item(name)->isVisible(); };
    ASSERT_TRUE(waitFor([&] {
        (void)QQuickTest::qWaitForPolish(run_->window());
        return connected();
    })) << "the saved glasses did not connect";
    (void)QQuickTest::qWaitForPolish(run_->window());
    const QString says = c.says;
    const auto settled = [&] {
        const bool titled =
            *c.title == '\0' ? !shown("otaSlot") : shown("otaSlot") && textOf(item("otaTitle")) == QString(c.title);
        const bool said = (shown("otaSlot") && textOf(item("otaDetail")) == says) ||
                          (shown("wifiNoticeSlot") && textOf(itemIn(item("wifiNotice"), "offlineNoticeText")) == says);
        return titled && said;
    };
    const auto atConnect = place();
    auto last = atConnect;
    QStringList moves;
    QElapsedTimer watch;
    watch.start();
    // Watched for five seconds, on until the answer shows if it comes later, and on for a while after it.
    std::optional<qint64> answered;
    while ((watch.elapsed() < 5000 || !answered || watch.elapsed() - *answered < c.afterAnswerMs) &&
           watch.elapsed() < waitLimitMs + c.afterAnswerMs) {
        if (!answered && settled())
            answered = watch.elapsed();
        QTest::qWait(16);
        (void)QQuickTest::qWaitForPolish(run_->window());
        if (place() != last)
            moves << QString::number(watch.elapsed()) + " ms: " + QString::number(place()) + " beside \"" +
                         (shown("otaSlot") ? textOf(item("otaTitle")) : QString("no firmware card")) + "\"";
        last = place();
    }
    EXPECT_TRUE(moves.isEmpty()) << "from " << atConnect << " to " << moves.join(", ").toStdString();
    EXPECT_TRUE(settled())
        << "card: " << (shown("otaSlot") ? "" : "(hidden) ") << textOf(item("otaTitle")).toStdString() << " / "
        << textOf(item("otaDetail")).toStdString() << "; notice: "
        << (shown("wifiNoticeSlot") ? textOf(itemIn(item("wifiNotice"), "offlineNoticeText")) : "").toStdString();
}

const char* const joinWifiWords = "Connect the glasses to Wi-Fi from the System tab before checking or starting OTA "
                                  "updates. OTA downloads run over the glasses network connection.";
const char* const noWifiWords = "These glasses have no Wi-Fi, so they take no OTA update from here: Wi-Fi, OTA "
                                "updates, the camera and streaming need Vorlen Live glasses.";
const SettledOtaCase settledOtaCases[] = {
    {"live_off_wifi", "live", false, false, 0, "OTA status", joinWifiWords},
    {"live_update_offered", "live", true, false, 0, "Firmware update available",
     "A newer firmware version is available for these glasses."},
    // Past the ten seconds that the no-update notice lasts.
    {"live_up_to_date", "live", true, true, 11000, "No OTA available", "Your glasses firmware is up to date."},
    {"g1", "g1", false, false, 0, "", noWifiWords},
    {"g2", "g2", false, false, 0, "", noWifiWords},
    {"nimo", "nimo", false, false, 0, "", noWifiWords},
    {"ar99", "ar99", false, false, 0, "", noWifiWords},
};
INSTANTIATE_TEST_SUITE_P(Models, SettledOtaRoom, ::testing::ValuesIn(settledOtaCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A settings file set aside at a start that connects at once: the connection's lines soon push the Console's line
// out, so the Device tab, where the start shows, says it in the same words until the user puts it away. The next
// start, on the fresh file, says nothing of it.
TEST_F(SettledTaps, ASettingsFileSetAsideAtStartIsSaidOnTheDeviceTabUntilPutAway)
{
    const auto folder = Paths::config();
    std::filesystem::create_directories(folder);
    const auto file = folder / "defaults.json";
    std::ofstream(file) << R"({"saved": {"model": "live", "na)"; // a write cut short
    const auto line = QString::fromStdString("Defaults file " + file.string() + " is not valid JSON; kept as " +
                                             file.string() + ".corrupt-1, starting empty");
    const auto notice = [&] { return storeNotice(); };
    const auto consoleHasIt = [&] {
        const auto rows = run_->bridge().consoleArea()->value("eventsByTag").toMap().value("ALL").toList();
        return std::any_of(rows.begin(), rows.end(), [&](const QVariant& row) {
            return row.toMap().value("tag").toString() == "STORE" && row.toMap().value("text").toString() == line;
        });
    };
    // The start saves the simulated glasses in place of the lost ones and connects to them.
    ASSERT_NO_FATAL_FAILURE(start("live", true));
    ASSERT_TRUE(waitFor([&] { return connected(); }));
    ASSERT_TRUE(waitFor([&] { return !consoleHasIt(); })) << "the Console kept the line";
    EXPECT_EQ(notice().toStdString(), line.toStdString());
    ASSERT_NO_FATAL_FAILURE(tap(itemIn(item("storeNotice"), "offlineNoticeDismiss")));
    EXPECT_TRUE(waitFor([&] { return notice().isEmpty(); })) << notice().toStdString();

    ASSERT_NO_FATAL_FAILURE(start("live"));
    ASSERT_TRUE(waitFor([&] { return connected(); }));
    EXPECT_TRUE(notice().isEmpty()) << notice().toStdString();
}
// Glasses paired by hand, the live status rows watched frame by frame from the Pair tap until connected: they say
// the glasses connect and Bluetooth works on it, never that nothing goes on.
class PairingStatusFrames : public SettledTaps, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(PairingStatusFrames, TheStatusRowsNeverSayIdleWhileTheGlassesPair)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.simulate));
    QStringList seen;
    const auto take = [&] {
        const auto said = statusValue("BLUETOOTH") + " / " + textOf(item("liveConnectionText"));
        if (seen.isEmpty() || seen.back() != said)
            seen << said;
    };
    // Each state the screens are given, and each frame between.
    const auto watch = QObject::connect(&run_->bridge(), &ViewModelBridge::snapshotApplied, [&] { take(); });
    ASSERT_NO_FATAL_FAILURE(pairByHand(c.chip, c.row));
    seen.clear();
    for (int frames = 0; !connected() && frames < 500; ++frames) {
        take();
        QTest::qWait(10);
    }
    QObject::disconnect(watch);
    EXPECT_TRUE(connected()) << seen.join(" | ").toStdString();
    EXPECT_FALSE(std::any_of(seen.begin(), seen.end(), [](const QString& said) {
        return said.contains("DISCONNECTED") || (said.startsWith("Idle") && !said.endsWith("/ CONNECTED"));
    })) << seen.join(" | ").toStdString();
}

const ModelCase pairingStatusModels[] = {{"live", "Vorlen Live", "Vorlen_Live_A1B2"},
                                         {"g1", "Even G1", "Even G1_45"},
                                         {"g2", "Even G2", "S110LABC123456"},
                                         {"nimo", "Nimo", "NIMO_A1B2"},
                                         {"ar99", "AR99", "SN: 123456789012"}};
INSTANTIATE_TEST_SUITE_P(Models, PairingStatusFrames, ::testing::ValuesIn(pairingStatusModels),
                         [](const auto& info) { return std::string(info.param.simulate); });

// Saved glasses, Disconnect, Connect, and Cancel tapped the moment they are connected: the connection ends, and the
// Paired glasses box and LAST ACTION both say it was cancelled, and stay so once the kit reports the disconnection.
class CancelAsTheyConnect : public SettledTaps, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(CancelAsTheyConnect, TheCardAndLastActionSayTheConnectionWasCancelled)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.simulate, true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the glasses were not saved";
    const auto detail = [&] { return textOf(itemIn(item("savedTargetRow"), "rowDetail")); };
    const auto button = [&] { return textOf(itemIn(item("actionConnect"), "buttonTitle")); };
    press("actionDisconnect");
    ASSERT_TRUE(waitFor([&] { return !connected() && button() == "Connect"; })) << button().toStdString();
    press("actionConnect");
    QElapsedTimer sinceConnect;
    sinceConnect.start();
    ASSERT_TRUE(waitFor([&] { return button() == "Cancel"; }, 5000)) << button().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connected(); }, 15000)) << detail().toStdString();
    // Glasses ready within a double tap's moment of the Connect would take this tap for its second: a Cancel is a tap
    // of its own, after that moment.
    if (const auto soon = 450 - sinceConnect.elapsed(); soon > 0)
        QTest::qWait(static_cast<int>(soon));
    // Disconnect has just taken Cancel's place: the tap is taken for the Cancel it was meant for.
    tap(item("actionDisconnect"), true);
    EXPECT_TRUE(waitFor([&] { return detail() == "Connection cancelled. Tap Connect to try again."; }, 5000))
        << detail().toStdString();
    EXPECT_TRUE(waitFor([&] { return !connected(); }, 5000));
    EXPECT_TRUE(waitFor([&] { return statusValue("LAST ACTION") == "Requested: Cancel search"; }, 5000))
        << statusValue("LAST ACTION").toStdString();
    // The kit's own report of the disconnection changes neither.
    QTest::qWait(1000);
    EXPECT_EQ(statusValue("LAST ACTION"), "Requested: Cancel search");
    EXPECT_EQ(detail(), "Connection cancelled. Tap Connect to try again.");
}

const ModelCase savedModels[] = {{"live", "Vorlen Live", ""},
                                 {"g1", "Even G1", ""},
                                 {"g2", "Even G2", ""},
                                 {"nimo", "Nimo", ""},
                                 {"ar99", "AR99", ""}};
INSTANTIATE_TEST_SUITE_P(Models, CancelAsTheyConnect, ::testing::ValuesIn(savedModels),
                         [](const auto& info) { return std::string(info.param.simulate); });

// A scan of the G2 glasses, and the Vorlen Live chip tapped while it runs: the list follows the chip, with none of the
// G2 glasses left under it.
TEST_F(SettledTaps, AChipTappedDuringAScanEmptiesTheList)
{
    ASSERT_NO_FATAL_FAILURE(start("g2"));
    ASSERT_NO_FATAL_FAILURE(chooseScanModel("Even G2"));
    press("actionScan");
    ASSERT_TRUE(waitFor([&] { return item("discoveredRow") != nullptr; })) << "the scan listed nothing";
    QTest::qWait(1500);
    ASSERT_NO_FATAL_FAILURE(chooseScanModel("Vorlen Live"));
    for (int i = 0; i < 10; ++i) {
        QTest::qWait(300);
        auto* row = item("discoveredRow");
        EXPECT_TRUE(!row || !row->isVisible()) << "still listed: " << row->property("name").toString().toStdString();
    }
    EXPECT_FALSE(item("targetPickerCount") && item("targetPickerCount")->isVisible())
        << textOf(item("targetPickerCount")).toStdString();
}

// The camera glasses' speech row, recording with the detection off, switched on, off again and the recording
// stopped: it says speech only while the detection is on and the microphone records, and "off" otherwise.
TEST_F(SettledTaps, TheSpeechRowSpeaksOnlyWhileTheGlassesListen)
{
    ASSERT_NO_FATAL_FAILURE(start("live"));
    ASSERT_NO_FATAL_FAILURE(pairByHand("Vorlen Live", "Vorlen_Live_A1B2"));
    ASSERT_TRUE(waitFor([&] { return connected(); }));
    showTab("system");
    ASSERT_TRUE(waitForItem("speakingLabel"));
    const auto speech = [&] { return textOf(item("speakingLabel")); };
    const auto vad = [&] { return textOf(item("vadLabel")); };
    EXPECT_EQ(vad(), "VAD off");
    EXPECT_EQ(speech(), "off");
    press("micRecordButton");
    ASSERT_TRUE(waitFor([&] { return textOf(item("micStatus")).endsWith(" captured"); }))
        << textOf(item("micStatus")).toStdString();
    EXPECT_EQ(speech(), "off") << "a speech state claimed with the detection off";
    press("vadToggle");
    EXPECT_TRUE(waitFor([&] { return vad() == "VAD on" && speech() == "Speaking"; }))
        << vad().toStdString() << " " << speech().toStdString();
    press("vadToggle");
    EXPECT_TRUE(waitFor([&] { return vad() == "VAD off" && speech() == "off"; }))
        << vad().toStdString() << " " << speech().toStdString();
    press("micRecordButton");
    ASSERT_TRUE(waitFor([&] { return textOf(item("micStatus")).startsWith("last "); }))
        << textOf(item("micStatus")).toStdString();
    EXPECT_EQ(speech(), "off");
    // Detection on with the microphone off: the glasses hear no one.
    press("vadToggle");
    ASSERT_TRUE(waitFor([&] { return vad() == "VAD on"; })) << vad().toStdString();
    EXPECT_EQ(speech(), "off");
    press("micRecordButton");
    EXPECT_TRUE(waitFor([&] { return speech() == "Speaking"; })) << speech().toStdString();
    press("micRecordButton");
    EXPECT_TRUE(waitFor([&] { return speech() == "off"; })) << speech().toStdString();
}

// On fresh settings, nothing paired: the camera lines say so whatever model is picked to scan for and mode is shown, as
// after an Unpair; so do the battery and OTA rows, and the picker's row asks for a ring where the scan lists rings.
struct PickedCase {
    const char* simulate;
    const char* chip;
};

class PickedModelCameraLine : public SettledTaps, public ::testing::WithParamInterface<PickedCase> {};

TEST_P(PickedModelCameraLine, TheCameraLinesSayWhatHoldsForThePickedModelAndTheMode)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.simulate));
    ASSERT_NO_FATAL_FAILURE(chooseScanModel(c.chip));
    // Glasses not yet paired take no photo or video: the line says what is missing first.
    const QString photo = "Camera: no glasses paired";
    const QString video = photo;
    EXPECT_TRUE(waitFor([&] { return statusValue("CAMERA") == photo; }, 5000)) << statusValue("CAMERA").toStdString();
    EXPECT_EQ(textOf(item("liveBatteryText")).toStdString(), "No glasses paired");
    EXPECT_EQ(statusValue("OTA").toStdString(), "No glasses paired");
    // The picker's row asks for what its scan lists.
    EXPECT_EQ(textOf(itemIn(item("scanRequiredRow"), "rowDetail")).toStdString(),
              std::string("Nothing paired yet. Scan, choose ") + (std::string(c.chip) == "R1" ? "a ring" : "glasses") +
                  ", then Pair.");
    showTab("camera");
    const auto line = [&] { return textOf(item("sdkCameraStatus")); };
    EXPECT_TRUE(waitFor([&] { return line() == photo; }, 5000)) << line().toStdString();
    // Nor does the empty photo preview wait for a photo: no glasses are paired, whatever model is picked.
    ASSERT_TRUE(waitForItem("photoBadge"));
    EXPECT_EQ(item("photoBadge")->property("label").toString(), "JPEG \u00b7 no glasses");
    // Nor is a phone receiver promised for a capture: none can start, whatever model is picked.
    EXPECT_EQ(textOf(item("receiverText")).toStdString(), "No glasses paired: no phone receiver");
    press("modeButton_Video");
    EXPECT_TRUE(waitFor([&] { return line() == video; }, 5000)) << line().toStdString();
    press("modeButton_Photo");
    EXPECT_TRUE(waitFor([&] { return line() == photo; }, 5000)) << line().toStdString();
}

const PickedCase pickedCases[] = {
    {"live", "Vorlen Live"}, {"g1", "Even G1"},          {"g2", "Even G2"}, {"nimo", "Nimo"},
    {"ar99", "AR99"},        {"simulated", "Simulated"}, {"r1", "R1"},
};
INSTANTIATE_TEST_SUITE_P(Models, PickedModelCameraLine, ::testing::ValuesIn(pickedCases),
                         [](const auto& info) { return std::string(info.param.simulate); });

// The ring paired on its own and scanned for again: the scan ends as one that finds no other ring, in the picker's hint
// and on the action line, while the ring stays connected.
TEST_F(RingScreens, AScanThatFindsOnlyTheConnectedRingSaysItFoundNothing)
{
    ASSERT_NO_FATAL_FAILURE(start("r1"));
    ASSERT_NO_FATAL_FAILURE(pairByHand("R1", "7F3A"));
    ASSERT_TRUE(ringConnected());
    ASSERT_TRUE(ringShows(connectedRing)) << ringName().toStdString() << ": " << ringRow().toStdString();
    tap("actionScan");
    // The scan's own 10 s, and some more.
    EXPECT_TRUE(waitFor([&] { return statusValue("LAST ACTION") == "Finished: Scan R1 - no other R1 found"; }, 20000))
        << statusValue("LAST ACTION").toStdString();
    EXPECT_TRUE(waitFor([&] {
        return textOf(item("scanHintText")) == "The scan found no R1 but the one connected (7F3A). Check that another "
                                               "is switched on and nearby, then scan again.";
    })) << textOf(item("scanHintText")).toStdString();
    EXPECT_EQ(item("scanRequiredRow"), nullptr);
    EXPECT_TRUE(ringShows(connectedRing)) << ringName().toStdString() << ": " << ringRow().toStdString();
}

// The ring paired on its own, no glasses paired: Live status says what is known of the glasses, in one wording
// whichever chip is picked, before the ring and beside it, and no battery that would read as the connected ring's.
TEST_F(RingScreens, BesideTheRingAloneLiveStatusSaysNoGlassesArePairedOnEveryChip)
{
    ASSERT_NO_FATAL_FAILURE(start("r1"));
    const auto sayNoGlasses = [&](const char* when) {
        for (const char* chip : {"R1", "Vorlen Live", "Even G2", "Simulated"}) {
            SCOPED_TRACE(std::string(when) + ", chip " + chip);
            ASSERT_NO_FATAL_FAILURE(chooseScanModel(chip));
            EXPECT_TRUE(waitFor([&] { return statusValue("CAMERA") == "Camera: no glasses paired"; }))
                << statusValue("CAMERA").toStdString();
            EXPECT_EQ(textOf(item("liveBatteryText")).toStdString(), "No glasses paired");
            EXPECT_EQ(statusValue("OTA").toStdString(), "No glasses paired");
        }
    };
    ASSERT_NO_FATAL_FAILURE(sayNoGlasses("fresh start"));
    ASSERT_NO_FATAL_FAILURE(pairByHand("R1", "7F3A"));
    ASSERT_TRUE(ringConnected());
    ASSERT_TRUE(ringShows(connectedRing)) << ringName().toStdString() << ": " << ringRow().toStdString();
    ASSERT_NO_FATAL_FAILURE(sayNoGlasses("ring connected"));
    EXPECT_TRUE(ringShows(connectedRing)) << ringName().toStdString() << ": " << ringRow().toStdString();
}

// The picker's box is headed for what its scan lists: rings with the ring the model to scan for, glasses otherwise.
TEST_F(RingScreens, ThePickerIsHeadedForWhatItsScanLists)
{
    ASSERT_NO_FATAL_FAILURE(start("r1"));
    const auto title = [&] { return textOf(item("targetPickerTitle")); };
    // Nothing paired yet: the row under the heading asks for what the scan lists too.
    const auto scanRequired = [&] { return textOf(itemIn(item("scanRequiredRow"), "rowDetail")); };
    ASSERT_NO_FATAL_FAILURE(chooseScanModel("R1"));
    EXPECT_TRUE(waitFor([&] { return title() == "Choose ring"; })) << title().toStdString();
    EXPECT_EQ(scanRequired().toStdString(), "Nothing paired yet. Scan, choose a ring, then Pair.");
    tap("actionScan");
    ASSERT_TRUE(waitFor([&] {
        auto* row = item("discoveredRow");
        return row && row->property("name").toString() == "7F3A";
    }));
    EXPECT_EQ(title().toStdString(), "Choose ring");
    ASSERT_NO_FATAL_FAILURE(chooseScanModel("Even G2"));
    EXPECT_TRUE(waitFor([&] { return title() == "Choose glasses"; })) << title().toStdString();
}

// Scan ring tapped at once after Pair ring, beside the connected glasses: the ring connects meanwhile, and the scan's
// end on the action line agrees with the ring's own line.
TEST_F(RingScreens, ARingScanRightAfterPairRingEndsOnTheActionLineAsOnTheRingsLine)
{
    ASSERT_NO_FATAL_FAILURE(start("r1", true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
    ASSERT_NO_FATAL_FAILURE(pairRingBeside("7F3A"));
    ASSERT_TRUE(waitFor([&] { return item("actionScanRing") && item("actionScanRing")->isEnabled(); }));
    tap("actionScanRing");
    ASSERT_TRUE(waitFor([&] { return statusValue("LAST ACTION") == "Requested: Scan R1"; }))
        << statusValue("LAST ACTION").toStdString();
    const auto line = [&] { return textOf(item("ringScanningLine")); };
    // The scan's own 10 s, and some room.
    EXPECT_TRUE(waitFor([&] { return line() == "No other R1 found: only the connected 7F3A answered"; }, 20000))
        << line().toStdString();
    EXPECT_EQ(statusValue("LAST ACTION").toStdString(), "Finished: Scan R1 - no other R1 found");
    EXPECT_TRUE(ringShows(connectedRing)) << ringName().toStdString() << ": " << ringRow().toStdString();
}

// A scan says on the "Choose glasses" box that it runs and how long it has left, counting down, beside what it has
// found so far; at its ten-second bound it ends with the glasses it found, or with word that it found nothing (waited
// for on two models, the scan's ten seconds being real here). The kit's simulated glasses are listed at once.
struct ScanCase {
    const char* simulate;
    const char* chip;
    const char* row;   // what the scan lists; none: nothing is around
    const char* label; // the model in the app's words
    bool toTheEnd;     // waits for the scan's own end
};

class ScanTimeLeft : public SettledTaps, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanTimeLeft, ThePickerSaysHowLongTheScanHasLeftAndWhatItFound)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.simulate));
    ASSERT_NO_FATAL_FAILURE(chooseScanModel(c.chip));
    // The scanning row until the first glasses are listed, the header's count from then on.
    const auto said = [&] {
        if (auto* scanning = item("scanningRow"))
            return scanning->property("name").toString();
        return textOf(item("targetPickerCount"));
    };
    const QRegularExpression left(R"(\((0:\d\d) left\)$)");
    QStringList shown;
    QStringList counted;
    const auto watch = [&] {
        const auto now = said();
        if (now.isEmpty() || (!shown.isEmpty() && shown.last() == now))
            return;
        shown << now;
        // The same second may show on the scanning row and then beside the first glasses listed.
        if (const auto match = left.match(now);
            match.hasMatch() && (counted.isEmpty() || counted.last() != match.captured(1)))
            counted << match.captured(1);
    };
    press("actionScan");
    if (std::string(c.simulate) == "simulated") {
        ASSERT_TRUE(waitFor([&] { return item("discoveredRow") != nullptr; }));
        EXPECT_EQ(item("discoveredRow")->property("name").toString(), c.row);
        EXPECT_EQ(textOf(item("targetPickerCount")), "1 found");
        return;
    }
    const auto listed = [&] {
        return !c.row || (item("discoveredRow") && item("discoveredRow")->property("name").toString() == c.row);
    };
    // Three seconds counted, and the glasses listed meanwhile.
    ASSERT_TRUE(waitFor(
        [&] {
            watch();
            return counted.size() >= 3 && listed();
        },
        9000))
        << shown.join("; ").toStdString();
    EXPECT_TRUE(counted.first() == "0:10" || counted.first() == "0:09") << counted.join(" ").toStdString();
    for (int i = 1; i < counted.size(); ++i)
        EXPECT_LT(counted[i], counted[i - 1]) << "the count did not go down: " << counted.join(" ").toStdString();
    const auto running = c.row ? QRegularExpression(R"(^1 found \x{00b7} scanning \(0:\d\d left\)$)")
                               : QRegularExpression(QString("^Scanning for ") + c.label + R"(\.\.\. \(0:\d\d left\)$)");
    EXPECT_TRUE(running.match(shown.last()).hasMatch()) << shown.last().toStdString();
    if (!c.toTheEnd)
        return;
    const auto ended = [&] {
        watch();
        return c.row ? textOf(item("targetPickerCount")) == "1 found" : item("scanHintText") != nullptr;
    };
    ASSERT_TRUE(waitFor(ended, 15000)) << shown.join("; ").toStdString();
    EXPECT_LE(counted.last(), "0:02") << counted.join(" ").toStdString();
    EXPECT_EQ(item("scanningRow"), nullptr);
    if (c.row) {
        EXPECT_EQ(item("discoveredRow")->property("name").toString(), c.row);
    } else {
        EXPECT_EQ(textOf(item("scanHintText")), QString("The scan found no ") + c.label +
                                                    ". Check that they are switched on and nearby, then scan again.");
        EXPECT_EQ(statusValue("LAST ACTION"), QString("Finished: Scan ") + c.label + " - nothing found");
    }
}

const ScanCase scanCases[] = {
    {"live", "Vorlen Live", "Vorlen_Live_A1B2", "Vorlen Live", true},
    {"g1", "Even G1", "Even G1_45", "Even G1", false},
    {"g2", "Even G2", "S110LABC123456", "Even G2", false},
    {"nimo", "Nimo", "NIMO_A1B2", "Nimo", false},
    {"ar99", "AR99", "SN: 123456789012", "AR99", false},
    {"r1", "R1", "7F3A", "R1", false},
    {"simulated", "Simulated", "Simulated Glasses", "Simulated Glasses", false},
    // Glasses of another model than those around: nothing found.
    {"g2", "Vorlen Live", nullptr, "Vorlen Live", true},
};
INSTANTIATE_TEST_SUITE_P(Models, ScanTimeLeft, ::testing::ValuesIn(scanCases), [](const auto& info) {
    return std::string(info.param.simulate) + (info.param.row ? "" : "_nothing_found");
});

// Saved glasses that are not around are the glasses in hand: the Camera tab's scan mode is theirs to take. Glasses
// without a camera (AR99) cannot, so the switch is off and a tap changes nothing; the camera glasses take the preset at
// their next connection, so their switch turns it on.
struct SavedCameraCase {
    const char* saved;  // --simulate of the run that saved them
    const char* around; // --simulate of the next run
    bool switchable;
};

class SavedGlassesScanMode : public SettledTaps, public ::testing::WithParamInterface<SavedCameraCase> {};

TEST_P(SavedGlassesScanMode, TheScanModeSwitchIsLiveOnlyForSavedGlassesWithACamera)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.saved, true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the glasses were not saved";
    ASSERT_NO_FATAL_FAILURE(start(c.around));
    showTab("camera");
    const auto value = [&] { return textOf(itemIn(item("scanModeCard"), "tileValue")); };
    ASSERT_TRUE(waitFor([&] { return value() == "Standard photo capture"; })) << value().toStdString();
    ASSERT_TRUE(waitForItem("scanModeSwitch"));
    EXPECT_EQ(item("scanModeSwitch")->isEnabled(), c.switchable);
    press("scanModeSwitch");
    // The tap's action is on the kit's loop before this look.
    bool scanMode = false;
    run_->onApp([&](ExampleApp* app) { scanMode = app && app->viewModel().scanMode.get(); });
    EXPECT_EQ(scanMode, c.switchable);
    if (c.switchable)
        EXPECT_TRUE(waitFor([&] { return value() == "Barcode capture preset"; })) << value().toStdString();
    else
        EXPECT_EQ(value(), "Standard photo capture");
}

const SavedCameraCase savedCameraCases[] = {{"ar99", "g2", false}, {"live", "g1", true}};
INSTANTIATE_TEST_SUITE_P(Models, SavedGlassesScanMode, ::testing::ValuesIn(savedCameraCases),
                         [](const auto& info) { return std::string(info.param.saved); });

// The empty photo preview of saved glasses not around waits for a photo only from glasses with a camera; the AR99's
// says it has none, as the camera line beside it does.
class SavedGlassesPhotoPreview : public SettledTaps, public ::testing::WithParamInterface<SavedCameraCase> {};

TEST_P(SavedGlassesPhotoPreview, TheEmptyPreviewWaitsForAPhotoOnlyFromSavedGlassesWithACamera)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.saved, true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the glasses were not saved";
    ASSERT_NO_FATAL_FAILURE(start(c.around));
    showTab("camera");
    ASSERT_TRUE(waitForItem("photoBadge"));
    const auto badge = [&] { return item("photoBadge")->property("label").toString(); };
    const auto summary = [&] { return textOf(itemIn(item("photoDetails"), "detailsSummary")); };
    const bool cameraGlasses = c.switchable; // the glasses that take the scan mode are those with a camera
    // Not around, they send nothing: the card asks for them rather than waiting.
    const QString badgeWanted = cameraGlasses ? "JPEG \u00b7 offline" : "JPEG \u00b7 no camera";
    const QString summaryWanted =
        cameraGlasses ? "Connect glasses to take a photo" : "No camera on these glasses: no photo preview";
    EXPECT_TRUE(waitFor([&] { return badge() == badgeWanted; })) << badge().toStdString();
    EXPECT_TRUE(waitFor([&] { return summary() == summaryWanted; })) << summary().toStdString();
    // The tab's notice names only what the tab would use of them.
    const QString noticeWanted =
        cameraGlasses ? "Connect glasses on the Device tab to use camera, streaming, Wi-Fi, microphone, LED, and "
                        "display controls."
                      : "Connect glasses on the Device tab.";
    const auto notice = [&] { return textOf(itemIn(item("cameraScreen"), "offlineNoticeText")); };
    EXPECT_TRUE(waitFor([&] { return notice() == noticeWanted; })) << notice().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Models, SavedGlassesPhotoPreview, ::testing::ValuesIn(savedCameraCases),
                         [](const auto& info) { return std::string(info.param.saved); });

// Saved glasses let go by a Disconnect, or unpaired (the picker then stays on their model): the tabs speak of the
// glasses in hand as while they were connected. Those without a camera, a stream or Wi-Fi are said to lack them, and
// the notice of the tabs names only what they can do; the camera glasses are still to be connected. Unpaired glasses
// are no longer there to connect: the notice asks for a pair.
struct AwayCase {
    const char* model;
    const char* action;
    bool cameraGlasses;
    const char* notice; // what the notice names after "Connect (or Pair) glasses on the Device tab to use "
};

class AwayGlasses : public SettledTaps, public ::testing::WithParamInterface<AwayCase> {
protected:
    void letGo()
    {
        const auto& c = GetParam();
        ASSERT_NO_FATAL_FAILURE(start(c.model, true));
        ASSERT_TRUE(waitFor([&] { return connected(); })) << "the saved glasses did not connect";
        showTab("device");
        const QString action = c.action;
        press("action" + action);
        ASSERT_TRUE(waitFor([&] { return !connected() && statusValue("LAST ACTION") == "Requested: " + action; }))
            << statusValue("LAST ACTION").toStdString();
    }
    // The notice of the tab, once it shows. The Camera and Stream tabs use none of the controls of glasses without a
    // camera.
    void expectNotice(const char* screen)
    {
        const bool cameraTab = std::string(screen) == "cameraScreen" || std::string(screen) == "streamScreen";
        const QString ask = std::string(GetParam().action) == "Unpair" ? "Pair" : "Connect";
        const QString wanted = cameraTab && !GetParam().cameraGlasses
                                   ? ask + " glasses on the Device tab."
                                   : ask + " glasses on the Device tab to use " + GetParam().notice;
        const auto notice = [&] { return textOf(itemIn(item(screen), "offlineNoticeText")); };
        EXPECT_TRUE(waitFor([&] { return notice() == wanted; })) << notice().toStdString();
    }
    // The text, once the item shows it; what it shows otherwise.
    QString settled(const std::function<QString()>& shown, const QString& wanted)
    {
        (void)waitFor([&] { return shown() == wanted; });
        return shown();
    }
};

TEST_P(AwayGlasses, TheCameraTabSaysWhatTheGlassesInHandLack)
{
    ASSERT_NO_FATAL_FAILURE(letGo());
    const bool camera = GetParam().cameraGlasses;
    showTab("camera");
    ASSERT_TRUE(waitForItem("captureButton"));
    expectNotice("cameraScreen");
    const auto title = [&](const char* button) {
        return [this, button] { return textOf(itemIn(item(button), "captureTitle")); };
    };
    // Unpaired, whatever their model, there is nothing to connect: the buttons ask for a pair, as the Device tab's
    // camera line says no glasses are paired.
    const bool unpaired = std::string(GetParam().action) == "Unpair";
    const QString capture = unpaired ? "Pair glasses first"
                            : camera ? "Connect glasses first"
                                     : "No camera on these glasses";
    EXPECT_EQ(settled(title("captureButton"), capture), capture);
    const QString wait = unpaired ? "Pair glasses to capture"
                         : camera ? "Connect glasses to capture"
                                  : "No camera to capture with";
    EXPECT_EQ(settled([&] { return textOf(item("sdkStatusDetail")); }, wait), wait);
    press("modeButton_Video");
    const QString video = unpaired ? "Pair glasses first"
                          : camera ? "Connect glasses first"
                                   : "Video needs camera glasses";
    EXPECT_EQ(settled(title("recordButton"), video), video);

    // The status row, at the upload address a new install starts with, in either mode and every photo destination
    // the glasses offer: glasses away come before what the address lacks, with a notice mark, not a failure's.
    ASSERT_EQ(textOf(item("webhookUrlField")), "http://<computer-ip>:8787/upload");
    const QString line = camera                                       ? "Camera: glasses not connected"
                         : std::string(GetParam().action) == "Unpair" ? "Camera: no glasses paired"
                                                                      : "Camera: these glasses have no camera";
    const auto destination = [&] { return run_->bridge().cameraArea()->value("photoDestination").toString(); };
    const auto mark = [&] {
        auto* symbol = item("statusSymbol");
        return symbol ? symbol->property("name").toString() : QString();
    };
    for (const auto& [row, chosen] : {std::pair<const char*, const char*>{nullptr, "thisPhone"},
                                      {"cloudSwitchRow", "macBookServer"},
                                      {"glassesSwitchRow", "glassesStorage"}}) {
        SCOPED_TRACE(chosen);
        if (row && !camera)
            break; // the photos of glasses without a camera go nowhere else
        press("modeButton_Photo");
        if (row) {
            ASSERT_TRUE(waitForItem(row));
            tap(itemIn(item(row), "switch"));
        }
        ASSERT_TRUE(waitFor([&] { return destination() == chosen; })) << destination().toStdString();
        for (const char* mode : {"modeButton_Photo", "modeButton_Video"}) {
            SCOPED_TRACE(mode);
            press(mode);
            EXPECT_EQ(settled([&] { return textOf(item("sdkCameraStatus")); }, line).toStdString(), line.toStdString());
            EXPECT_EQ(mark().toStdString(), "exclamationmark.triangle");
        }
    }
}

TEST_P(AwayGlasses, TheStreamTabSaysWhatTheGlassesInHandLack)
{
    ASSERT_NO_FATAL_FAILURE(letGo());
    const bool camera = GetParam().cameraGlasses;
    showTab("stream");
    ASSERT_TRUE(waitForItem("streamButtonTitle"));
    expectNotice("streamScreen");
    // Unpaired glasses are in no one's hand: the tab asks for a pair, as the Camera tab does.
    const bool unpaired = std::string(GetParam().action) == "Unpair";
    const QString detail = unpaired ? "Pair glasses to stream"
                           : camera ? "Connect glasses to stream"
                                    : "These glasses cannot stream";
    EXPECT_EQ(settled([&] { return textOf(item("previewDetail")); }, detail), detail);
    const QString button = unpaired ? "Pair glasses first"
                           : camera ? "Connect glasses first"
                                    : "Streaming needs camera glasses";
    EXPECT_EQ(settled([&] { return textOf(item("streamButtonTitle")); }, button), button);
}

TEST_P(AwayGlasses, TheSystemTabSaysWhatTheGlassesInHandLack)
{
    ASSERT_NO_FATAL_FAILURE(letGo());
    const bool camera = GetParam().cameraGlasses;
    showTab("system");
    ASSERT_TRUE(waitForItem("galleryStatus"));
    expectNotice("systemScreen");
    const QString url = camera ? "Enable hotspot to expose local gallery access"
                               : "No gallery server: it runs on the hotspot of Vorlen Live glasses";
    EXPECT_EQ(settled([&] { return textOf(item("galleryUrlLine")); }, url), url);
    // Glasses without a hotspot have none to be off, nor glasses to connect for it.
    const QString status = camera ? "Gallery server: connect glasses first" : "";
    EXPECT_EQ(settled([&] { return textOf(item("galleryStatus")); }, status), status);
}

TEST_P(AwayGlasses, TheDeviceTabsOtaRowSaysWhatTheGlassesInHandLack)
{
    ASSERT_NO_FATAL_FAILURE(letGo());
    // Unpaired glasses are in no one's hand: the row says none are paired, as on a fresh start; saved camera glasses
    // away are still to be connected.
    const QString ota = std::string(GetParam().action) == "Unpair" ? "No glasses paired"
                        : GetParam().cameraGlasses                 ? "Connect glasses"
                                                                   : "No OTA check: these glasses have no Wi-Fi";
    EXPECT_EQ(settled([&] { return statusValue("OTA"); }, ota), ota);
}

const char* const micAndDisplay = "microphone and display controls.";
const AwayCase awayCases[] = {
    {"nimo", "Disconnect", false, micAndDisplay},
    {"g1", "Unpair", false, micAndDisplay},
    {"g2", "Unpair", false, micAndDisplay},
    {"ar99", "Disconnect", false, micAndDisplay},
    // The ring's run saves the kit's simulated glasses, which have no microphone.
    {"r1", "Disconnect", false, "display controls."},
    {"live", "Disconnect", true, "camera, streaming, Wi-Fi, microphone, LED, and display controls."},
};

INSTANTIATE_TEST_SUITE_P(Models, AwayGlasses, ::testing::ValuesIn(awayCases),
                         [](const auto& info) { return std::string(info.param.model) + info.param.action; });

// ---- The cards' marks, the tabs' notice while the saved glasses are on their way, and the sample call's Copy.

// The camera line's mark and the camera settings' values are green only where the glasses in hand can capture now: a
// line of glasses without a camera, or of glasses still to connect or pair, has a notice mark and pale values.
TEST_P(CameraSettingsInHand, TheMarksAndValuesAreGreenOnlyWhereTheGlassesCanCapture)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(holdGlasses());
    showTab("camera");
    const bool ready = c.camera && std::string(c.hand) == "connected";
    const QString mark = ready ? "checkmark" : "exclamationmark.triangle";
    const auto symbol = [&] { return item("statusSymbol"); };
    EXPECT_TRUE(waitFor([&] { return symbol() && symbol()->property("name").toString() == mark; }))
        << (symbol() ? symbol()->property("name").toString().toStdString() : "no mark") << " beside "
        << textOf(item("sdkCameraStatus")).toStdString() << " / " << textOf(item("sdkStatusDetail")).toStdString();
    EXPECT_EQ(liveGreen(colourOf(symbol())), ready) << colourOf(symbol()).name().toStdString();
    // The field of view is applied at once: with none paired its card is off, whatever model is picked.
    const bool fov = c.camera && std::string(c.hand) != "unpaired";
    for (const auto& [card, live] : {std::pair{"exposureCard", c.camera}, std::pair{"fovCard", fov}}) {
        auto* value = itemIn(item(card), "tileValue");
        ASSERT_NE(value, nullptr) << card;
        EXPECT_EQ(liveGreen(colourOf(value)), live) << card << ": " << textOf(value).toStdString();
    }
}

// Saved glasses that are looked for, then not found: the Camera and System tabs' notice says what the Device card
// says while the search runs, and asks for a connect once it has ended.
TEST_F(SettledTaps, TheTabsNoticeSaysTheSavedGlassesAreLookedForUntilTheSearchEnds)
{
    ASSERT_NO_FATAL_FAILURE(lookForSavedG1());
    const auto detail = [&] { return savedTargetDetail(); };
    const auto notice = [&](const char* screen) { return textOf(itemIn(item(screen), "offlineNoticeText")); };
    const struct {
        const char* tab;
        const char* screen;
    } tabs[] = {{"camera", "cameraScreen"}, {"system", "systemScreen"}};
    const auto onSystem = [](const char* tab) { return std::string(tab) == "system"; };
    for (const auto& tab : tabs) {
        showTab(tab.tab);
        // The Camera tab has none of the G1's controls to name.
        const QString looking = onSystem(tab.tab) ? "Looking for Even G1 glasses nearby... Microphone and display "
                                                    "controls work once they connect."
                                                  : "Looking for Even G1 glasses nearby...";
        EXPECT_TRUE(waitFor([&] { return notice(tab.screen) == looking; }, 5000))
            << tab.tab << ": " << notice(tab.screen).toStdString();
    }
    showTab("device");
    press("actionConnect"); // Cancel
    ASSERT_TRUE(waitFor([&] { return detail().startsWith("No Even G1 glasses were found."); }, 5000))
        << detail().toStdString();
    for (const auto& tab : tabs) {
        showTab(tab.tab);
        const QString ask = onSystem(tab.tab) ? "Connect glasses on the Device tab to use microphone and display "
                                                "controls."
                                              : "Connect glasses on the Device tab.";
        EXPECT_TRUE(waitFor([&] { return notice(tab.screen) == ask; }, 5000))
            << tab.tab << ": " << notice(tab.screen).toStdString();
    }
}

// The sample call's Copy puts the shown call on the desktop's clipboard and says so on the button.
TEST_F(CameraGlassesCards, TheSampleCallsCopySaysItWasCopied)
{
    showTab("camera");
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    press("copyButton");
    const auto title = [&] { return textOf(itemIn(item("sdkCard"), "copyTitle")); };
    EXPECT_TRUE(waitFor([&] { return title() == "Copied"; }, 5000)) << title().toStdString();
    EXPECT_EQ(clipboard->text(), textOf(item("sdkSample")));
}

// ---- End of the cards' marks block.

// ---- The Console at start: a filter with no lines, and settings files that could not be read.

TEST_F(Screens, AConsoleFilterWithNoLinesSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(start("live"));
    showTab("console");
    ASSERT_TRUE(waitForItem("chip_TX"));
    ASSERT_EQ(textOf(itemIn(item("chip_TX"), "chipCount")), "0") << "a fresh run has sent nothing";
    tap("chip_TX");
    EXPECT_TRUE(waitFor([&] { return item("consoleEmpty") != nullptr; })) << "the frame is empty without a word";
    EXPECT_EQ(textOf(item("consoleEmpty")), "No TX lines yet.");
    tap("chip_ALL");
    // Only shown items are found: the note goes once the start's lines are listed.
    EXPECT_TRUE(waitFor([&] { return item("consoleRow") && !item("consoleEmpty"); }))
        << "the note stays beside the lines";
}

// A hand-edited settings file whose saved glasses cannot be read back (a name that is not text, a model that is not
// text or that names no model): the start says so, on the Device tab and the Console, as it does of a file set aside,
// looks for no glasses and leaves the file with every key it held.
struct UnreadableSavedCase {
    const char* label;
    const char* model; // JSON
    const char* name;  // JSON
    const char* said;
    friend std::ostream& operator<<(std::ostream& out, const UnreadableSavedCase& c) { return out << c.label; }
};

class UnreadableSavedGlasses : public Screens, public ::testing::WithParamInterface<UnreadableSavedCase> {
protected:
    // The record as the case holds it, and the keys an earlier pairing of the camera glasses left beside it.
    nlohmann::json heldRecord(bool earlierPairing) const
    {
        auto held = nlohmann::json::parse(R"({"vorlen.example.defaultDevice.version": 1,
            "vorlen.example.defaultDevice.identifier": "", "vorlen.example.defaultDevice.savedAt": 1700000000,
            "hand.edited": "kept"})");
        held["vorlen.example.defaultDevice.model"] = nlohmann::json::parse(GetParam().model);
        held["vorlen.example.defaultDevice.name"] = nlohmann::json::parse(GetParam().name);
        if (earlierPairing) {
            held["VorlenLiveLastConnectedDeviceName"] = "Vorlen_Live_A1B2";
            held["VorlenLivePeripheralIds"] = {{"Vorlen_Live_A1B2", "11E00000-0000-4000-8000-0000000011E0"}};
        }
        return held;
    }
    std::string line(const std::filesystem::path& file) const
    {
        return "Defaults file " + file.string() + ": " + GetParam().said +
               "; starting without saved glasses, their record left as it is";
    }
    // The file names the camera glasses connected now, and the notice of the old record is gone.
    void expectTheConnectedGlassesSaved(const std::filesystem::path& file)
    {
        ASSERT_TRUE(waitFor([&] { return connected(); })) << "the glasses did not connect";
        EXPECT_TRUE(waitFor([&] { return storeNotice().isEmpty(); })) << storeNotice().toStdString();
        const auto read = [&] {
            std::ifstream in(file);
            return nlohmann::json::parse(in, nullptr, false);
        };
        EXPECT_TRUE(waitFor([&] {
            const auto now = read();
            return now.is_object() &&
                   now.value("vorlen.example.defaultDevice.model", nlohmann::json()) == "Vorlen Live" &&
                   now.value("vorlen.example.defaultDevice.name", nlohmann::json()) == "Vorlen_Live_A1B2" &&
                   now.value("vorlen.example.defaultDevice.version", nlohmann::json()) == 1;
        })) << read().dump();
        EXPECT_EQ(read().value("hand.edited", nlohmann::json()), "kept");
    }
};

TEST_P(UnreadableSavedGlasses, AreSaidAtStartNotLookedForAndTheFileKeepsItsKeys)
{
    const auto held = heldRecord(false);
    const auto file = writeDefaults(held);
    ASSERT_NO_FATAL_FAILURE(start("live", true));
    EXPECT_TRUE(waitFor([&] { return storeNotice().toStdString() == line(file); })) << storeNotice().toStdString();
    EXPECT_TRUE(consoleStoreLine(line(file)));
    auto* saved = item("savedTargetRow");
    EXPECT_TRUE(!saved || !saved->isVisible()) << textOf(itemIn(saved, "rowDetail")).toStdString();
    EXPECT_FALSE(connected());
    expectFileKeeps(file, held);

    // Glasses paired by hand are saved over the record: the notice no longer holds.
    ASSERT_NO_FATAL_FAILURE(pairByHand("Vorlen Live", "Vorlen_Live_A1B2"));
    ASSERT_NO_FATAL_FAILURE(expectTheConnectedGlassesSaved(file));
}

// The earlier pairing's glasses, which the kit still remembers, come back at the first Scan without being paired:
// they are saved over the record all the same, and the next start connects them.
TEST_P(UnreadableSavedGlasses, GlassesTheKitRemembersAreSavedOverTheRecordAndConnectAtTheNextStart)
{
    const auto held = heldRecord(true);
    const auto file = writeDefaults(held);
    ASSERT_NO_FATAL_FAILURE(start("live"));
    EXPECT_TRUE(waitFor([&] { return storeNotice().toStdString() == line(file); })) << storeNotice().toStdString();
    EXPECT_FALSE(connected());
    ASSERT_NO_FATAL_FAILURE(chooseScanModel("Vorlen Live"));
    tap("actionScan");
    ASSERT_NO_FATAL_FAILURE(expectTheConnectedGlassesSaved(file));

    ASSERT_NO_FATAL_FAILURE(start("live"));
    EXPECT_TRUE(waitFor([&] { return connected(); }, 15000)) << "the saved glasses did not connect at start";
    EXPECT_TRUE(storeNotice().isEmpty()) << storeNotice().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Records, UnreadableSavedGlasses,
    ::testing::Values(UnreadableSavedCase{"nameNumber", R"("Vorlen Live")", "42",
                                          "the saved glasses' name (vorlen.example.defaultDevice.name) is not text"},
                      UnreadableSavedCase{"nameNull", R"("Vorlen Live")", "null",
                                          "the saved glasses' name (vorlen.example.defaultDevice.name) is not text"},
                      UnreadableSavedCase{
                          "modelPickerLabel", R"("Even G2")", R"("Even G2_32_L_57A1")",
                          "the saved glasses' model (vorlen.example.defaultDevice.model) \"Even G2\" is a label of "
                          "the model picker; the file names that model \"Even Realities G2\""},
                      UnreadableSavedCase{"modelUnknown", R"("Vorlen Glasses")", R"("Vorlen_Live_A1B2")",
                                          "the saved glasses' model (vorlen.example.defaultDevice.model) \"Vorlen "
                                          "Glasses\" is no model this app knows"},
                      UnreadableSavedCase{"modelNumber", "3", R"("Vorlen_Live_A1B2")",
                                          "the saved glasses' model (vorlen.example.defaultDevice.model) is not text"},
                      UnreadableSavedCase{"modelEmpty", R"("")", R"("Vorlen_Live_A1B2")",
                                          "the saved glasses' model (vorlen.example.defaultDevice.model) is empty"},
                      UnreadableSavedCase{"modelRing", R"("Even Realities R1")", R"("7F3A")",
                                          "the saved glasses' model (vorlen.example.defaultDevice.model) \"Even "
                                          "Realities R1\" is the ring, not glasses; the ring is paired on its own, in "
                                          "a record of its own"},
                      UnreadableSavedCase{"modelSimulateWord", R"("simulated")", R"("Simulated Glasses")",
                                          "the saved glasses' model (vorlen.example.defaultDevice.model) \"simulated\" "
                                          "is a model word of --simulate; the file names that model \"Simulated "
                                          "Glasses\""}),
    [](const auto& info) { return std::string(info.param.label); });

struct SetAsideCase {
    const char* model;
    std::vector<std::string> files; // cut short before the run, in the settings folder
};

class SetAsideAtStart : public Screens, public ::testing::WithParamInterface<SetAsideCase> {};

// A settings file cut short is set aside and the store starts empty: the Console says so and where the old file is,
// so that glasses that "forgot" their pairing have a reason on the screen, not only on the terminal.
TEST_P(SetAsideAtStart, TheConsoleSaysWhereTheUnreadableSettingsWereKept)
{
    const auto folder = Paths::config();
    std::filesystem::create_directories(folder);
    QStringList expected;
    for (const auto& name : GetParam().files) {
        const auto file = folder / name;
        std::ofstream(file) << R"({"saved": {"model": "live", "na)"; // a write cut short
        expected << QString::fromStdString("STORE Defaults file " + file.string() + " is not valid JSON; kept as " +
                                           file.string() + ".corrupt-1, starting empty");
    }
    ASSERT_NO_FATAL_FAILURE(start(GetParam().model));
    showTab("console");
    tap("chip_STORE");
    QStringList shown;
    EXPECT_TRUE(waitFor([&] {
        shown.clear();
        for (auto* row : item("consoleRows") ? item("consoleRows")->childItems() : QList<QQuickItem*>())
            if (row->objectName() == "consoleRow")
                shown << textOf(itemIn(row, "rowTag")) + " " + textOf(itemIn(row, "rowText"));
        return std::all_of(expected.begin(), expected.end(), [&](const QString& line) { return shown.contains(line); });
    })) << "the Console shows: "
        << shown.join(" | ").toStdString();
    for (const auto& name : GetParam().files)
        EXPECT_TRUE(std::filesystem::exists(folder / (name + ".corrupt-1"))) << name;
}

const SetAsideCase setAsideCases[] = {
    {"simulated", {"defaults.json"}},
    // The camera glasses keep what real ones would in a store of their own beside the app's.
    {"live", {"defaults.json", "simulated-live.json"}},
};
INSTANTIATE_TEST_SUITE_P(Models, SetAsideAtStart, ::testing::ValuesIn(setAsideCases),
                         [](const auto& info) { return std::string(info.param.model); });

// A test that hangs is ended with the stacks of every thread on the log, so that a hang seen once (under a loaded
// machine, say) can be read instead of waited out to ctest's limit.
// ---- The picker's first chip, the marks of the Paired glasses row and the desktop's opener.

// Fresh settings: the picker starts on the chip of the run's glasses (beside the ring, the kit's simulated ones), and
// the first Scan lists them long before its ten seconds are out.
struct FirstChipCase {
    const char* run;
    const char* chip;
};

class FirstChip : public SettledTaps, public ::testing::WithParamInterface<FirstChipCase> {};

TEST_P(FirstChip, TheFirstScanListsTheGlassesOfTheRun)
{
    ASSERT_NO_FATAL_FAILURE(start(GetParam().run));
    ASSERT_TRUE(waitForItem("scanModelPicker"));
    const QString chip = GetParam().chip;
    EXPECT_TRUE(waitFor([&] { return scanChipActive(chip); })) << "the picker does not start on " << chip.toStdString();
    press("actionScan");
    EXPECT_TRUE(waitFor([&] { return item("discoveredRow") != nullptr; }, 5000))
        << "no glasses listed; " << textOf(itemIn(item("targetPicker"), "rowDetail")).toStdString();
}

const FirstChipCase firstChipCases[] = {
    {"simulated", "Simulated"}, {"r1", "Simulated"}, {"g1", "Even G1"},       {"g2", "Even G2"},
    {"nimo", "Nimo"},           {"ar99", "AR99"},    {"live", "Vorlen Live"},
};
INSTANTIATE_TEST_SUITE_P(Runs, FirstChip, ::testing::ValuesIn(firstChipCases),
                         [](const auto& info) { return std::string(info.param.run); });

// Saved G1 glasses in a run with only G2 glasses around: the Paired glasses row's mark says what its words say, a
// check for none of the search's words: waiting while it looks, a warning once none were found.
TEST_F(SettledTaps, ThePairedGlassesMarkFollowsTheSearch)
{
    ASSERT_NO_FATAL_FAILURE(start("g1", true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the G1 glasses were not saved";
    ASSERT_NO_FATAL_FAILURE(start("g2"));
    const auto shown = [&](const char* mark) {
        auto* found = itemIn(item("savedTargetRow"), mark);
        return found && found->isVisible();
    };
    const auto detail = [&] { return textOf(itemIn(item("savedTargetRow"), "rowDetail")).toStdString(); };
    for (int turn = 0; turn < 2; ++turn) {
        ASSERT_TRUE(waitFor([&] { return detail() == "Looking for Even G1 glasses nearby..."; }, 5000)) << detail();
        EXPECT_TRUE(shown("rowWaitingMark")) << turn;
        EXPECT_FALSE(shown("rowCheckmark")) << turn;
        press("actionConnect"); // Cancel
        ASSERT_TRUE(waitFor([&] { return detail().starts_with("No Even G1 glasses were found."); }, 5000)) << detail();
        EXPECT_TRUE(shown("rowWarningMark")) << turn;
        EXPECT_FALSE(shown("rowCheckmark")) << turn;
        EXPECT_FALSE(shown("rowWaitingMark")) << turn;
        const auto tint = item("savedTargetRow")->property("color").value<QColor>();
        EXPECT_EQ(tint.green(), tint.red()) << "the row keeps the check's green tint";
        press("actionConnect");
    }
}

// ---- End of the picker's first chip, marks and opener block.

// ---- The desktop opener's stand-in and its failures.

// Open on the hotspot card hands the gallery's address, as the card shows it, to the desktop's opener (the screens
// tests' stand-in, never the desktop's own); an opener that starts and then fails is said so on the card, with its
// status (xdg-open's 4: the action failed), and so is a desktop with none.
TEST_F(CameraGlassesCards, OpenGivesTheGalleryToTheDesktopsOpenerOrSaysWhyItCannot)
{
    showTab("system");
    press("hotspotToggle");
    ASSERT_TRUE(waitFor([&] { return item("chipOpen") && item("chipOpen")->isEnabled(); }))
        << textOf(item("hotspotSubtitle")).toStdString();
    const auto gallery = textOf(item("galleryUrlLine"));
    press("chipOpen");
    EXPECT_TRUE(waitFor([&] { return openerHeard() == "1|" + gallery; }, 10000))
        << openerHeard().toStdString() << "; the card: " << textOf(item("galleryStatus")).toStdString();

    const auto cannot = "Gallery server: reachable, but " + gallery + " could not be opened: ";
    setOpenerStatus(4);
    press("chipOpen");
    EXPECT_TRUE(
        waitFor([&] { return textOf(item("galleryStatus")) == cannot + "xdg-open exited with status 4"; }, 10000))
        << textOf(item("galleryStatus")).toStdString();

    qputenv("PATH", QFile::encodeName(opener_.filePath("none")));
    press("chipOpen");
    EXPECT_TRUE(
        waitFor([&] { return textOf(item("galleryStatus")) == cannot + "no desktop opener (xdg-open) ran"; }, 10000))
        << textOf(item("galleryStatus")).toStdString();
}

// ---- End of the desktop opener's block.

// ---- The Device tab's rows across a visit to another tab, and the gallery line's failure colour.

// The Device tab's screen is built anew at each visit: what the stat row and the firmware card took since the glasses
// connected has to stand on the new screen too, so that the Quick actions stay under the finger.
class DeviceRoomAcrossVisits : public SettledTaps {
protected:
    double quickActionsY()
    {
        (void)QQuickTest::qWaitForPolish(run_->window());
        auto* slot = item("quickActionsSlot");
        return slot ? slot->mapToScene(QPointF(0, 0)).y() : -1.0;
    }
    QString wifiTile() { return textOf(itemIn(item("statTile_wifi"), "tileValue")); }
    QString otaTitle() { return item("otaTitle") ? textOf(item("otaTitle")) : QString(); }
    // Where the Quick actions stand on the page, whatever its scroll (the tap on Start scrolls it).
    double onPage()
    {
        (void)QQuickTest::qWaitForPolish(run_->window());
        auto* slot = item("quickActionsSlot");
        auto* page = item("deviceScreen");
        return slot && page ? slot->mapToItem(page->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y()
                            : -1.0;
    }
    bool canStart()
    {
        auto* start = item("otaStartButton");
        return start && start->isVisible() && start->isEnabled() && otaTitle() == "Firmware update available";
    }
    // The heights above the Quick actions, for a failure's message.
    std::string rows()
    {
        const auto height = [&](const char* name) { return item(name) ? item(name)->height() : -1.0; };
        return "stat row " + std::to_string(height("statRow")) + ", firmware card " + std::to_string(height("otaCard"));
    }
    void backOnDevice()
    {
        showTab("device");
        ASSERT_TRUE(waitFor([&] { return item("quickActionsSlot") != nullptr; }));
    }
    // Saved glasses on Wi-Fi that already run the newest image, connected at a new start: their check says "No OTA
    // available".
    void startUpToDate()
    {
        ASSERT_NO_FATAL_FAILURE(start("live", true));
        ASSERT_TRUE(waitFor([&] { return connected(); })) << "the glasses were not saved";
        ASSERT_NO_FATAL_FAILURE(joinWifi());
        run_->onGlasses([](peers::SimulatedGlasses* glasses) {
            auto* live = dynamic_cast<peers::LiveCameraGlasses*>(glasses);
            ASSERT_NE(live, nullptr);
            live->peer().build->mtkFirmwareVersion = "MTK_20250301";
            live->onFirmwareInstalled("MTK_20250301");
        });
        ASSERT_NO_FATAL_FAILURE(start("live"));
        ASSERT_TRUE(waitFor([&] { return connected() && otaTitle() == "No OTA available"; }))
            << otaTitle().toStdString();
    }
};

// Saved glasses on Wi-Fi that already run the newest image: the short "No OTA available" answer comes after the
// check held the taller room; a visit to another tab leaves the Quick actions where they stood.
TEST_F(DeviceRoomAcrossVisits, TheFirmwareCardKeepsItsRoomAfterAnotherTab)
{
    ASSERT_NO_FATAL_FAILURE(startUpToDate());
    const auto before = quickActionsY();
    const auto rowsBefore = rows();
    for (const char* tab : {"stream", "system", "camera"}) {
        showTab(tab);
        ASSERT_NO_FATAL_FAILURE(backOnDevice());
        EXPECT_EQ(quickActionsY(), before) << "after the " << tab << " tab, beside \"" << otaTitle().toStdString()
                                           << "\"; " << rows() << "; before: " << rowsBefore;
    }
}

// Glasses up to date on a network the user then forgets from the System tab: back on the Device tab, the firmware
// card says what they need in its own room, once, and the Quick actions stand where they stood.
TEST_F(DeviceRoomAcrossVisits, AForgottenNetworkIsSaidInTheFirmwareCardAndMovesNothing)
{
    ASSERT_NO_FATAL_FAILURE(startUpToDate());
    const auto shown = [&](const QString& name) { return item(name) && item(name)->isVisible(); };
    const auto said = [&] {
        return (shown("otaSlot") ? otaTitle() + " / " + textOf(item("otaDetail")) : "no firmware card") +
               (shown("wifiNoticeSlot") ? " + " + textOf(itemIn(item("wifiNotice"), "offlineNoticeText")) : "");
    };
    ASSERT_TRUE(waitFor([&] { return said() == "No OTA available / Your glasses firmware is up to date."; }))
        << said().toStdString();
    const auto before = quickActionsY();
    const auto rowsBefore = rows();

    showTab("system");
    press("currentWifiRow");
    ASSERT_TRUE(waitFor([&] { return item("currentWifiRow") == nullptr; })) << "the network was not forgotten";
    ASSERT_NO_FATAL_FAILURE(backOnDevice());
    ASSERT_TRUE(waitFor([&] { return !run_->bridge().sharedArea()->value("glassesWifiConnected").toBool(); }));
    EXPECT_EQ(said().toStdString(), std::string("OTA status / ") + joinWifiWords);
    EXPECT_EQ(quickActionsY(), before) << said().toStdString() << "; " << rows() << "; before: " << rowsBefore;
}

// Fresh settings: the Wi-Fi tile's first words ("Not connected" over "unknown") stand taller than the network's; a
// join from the System tab leaves the Quick actions where they stood once back on the Device tab.
TEST_F(DeviceRoomAcrossVisits, AWifiJoinLeavesTheStatRowsRoom)
{
    ASSERT_NO_FATAL_FAILURE(start("live", true));
    ASSERT_TRUE(waitFor([&] { return connected() && wifiTile() == "Not connected"; })) << wifiTile().toStdString();
    const auto before = quickActionsY();
    const auto rowsBefore = rows();
    ASSERT_NO_FATAL_FAILURE(joinWifi());
    ASSERT_NO_FATAL_FAILURE(backOnDevice());
    ASSERT_TRUE(waitFor([&] { return wifiTile() != "Not connected" && otaTitle() == "Firmware update available"; }))
        << wifiTile().toStdString() << " / " << otaTitle().toStdString();
    EXPECT_EQ(quickActionsY(), before) << "beside the Wi-Fi tile \"" << wifiTile().toStdString() << "\"; " << rows()
                                       << "; before: " << rowsBefore;
}

// Camera glasses offered an update on their network, which the user forgets from the System tab: on the offer, and
// from the tap on Start through the restart to the verdict, the firmware card is the one firmware message, and the
// Quick actions stand where they stood. The install goes on over the glasses' own network and keeps its words.
TEST_F(DeviceRoomAcrossVisits, AForgottenNetworkBesideAnUpdateMovesNothing)
{
    ASSERT_NO_FATAL_FAILURE(start("live", true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the glasses were not saved";
    ASSERT_NO_FATAL_FAILURE(joinWifi());
    ASSERT_NO_FATAL_FAILURE(backOnDevice());
    const auto shown = [&](const QString& name) { return item(name) && item(name)->isVisible(); };
    const auto said = [&] {
        return (shown("otaSlot") ? otaTitle() + " / " + textOf(item("otaDetail")) : "no firmware card") +
               (shown("wifiNoticeSlot") ? " + " + textOf(itemIn(item("wifiNotice"), "offlineNoticeText")) : "");
    };
    const auto forget = [&] {
        showTab("system");
        press("currentWifiRow");
        ASSERT_TRUE(waitFor([&] { return item("currentWifiRow") == nullptr; })) << "the network was not forgotten";
        ASSERT_NO_FATAL_FAILURE(backOnDevice());
        ASSERT_TRUE(waitFor([&] { return !run_->bridge().sharedArea()->value("glassesWifiConnected").toBool(); }));
    };
    const QString offer = "Firmware update available / A newer firmware version is available for these glasses.";
    ASSERT_TRUE(waitFor([&] { return said() == offer; })) << said().toStdString();
    const auto before = onPage();
    ASSERT_NO_FATAL_FAILURE(forget());
    EXPECT_EQ(said().toStdString(), offer.toStdString());
    EXPECT_EQ(textOf(item("otaStartLabel")).toStdString(), "Connect Wi-Fi first");
    EXPECT_EQ(onPage(), before) << said().toStdString() << "; " << rows();

    // A new run on the network: the update starts, and the network is forgotten while it installs.
    ASSERT_NO_FATAL_FAILURE(start("live", true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the glasses were not saved";
    ASSERT_NO_FATAL_FAILURE(joinWifi());
    ASSERT_NO_FATAL_FAILURE(backOnDevice());
    ASSERT_TRUE(waitFor([&] { return canStart(); })) << said().toStdString();
    ASSERT_EQ(onPage(), before) << said().toStdString() << "; " << rows();
    press("otaStartButton");
    ASSERT_TRUE(waitFor([&] { return otaTitle() == "Installing update"; })) << said().toStdString();
    ASSERT_NO_FATAL_FAILURE(forget());
    QStringList seen;
    bool dropped = false;
    std::optional<qint64> back;
    QElapsedTimer watch;
    watch.start();
    while ((!back || watch.elapsed() - *back < 2000) && watch.elapsed() < 2 * waitLimitMs) {
        QTest::qWait(16);
        const auto now = QString::number(onPage()) + " beside \"" + said() + "\"" + (connected() ? "" : " (away)");
        if (seen.isEmpty() || seen.back() != now)
            seen << now;
        dropped = dropped || !connected();
        if (!back && dropped && connected() && otaTitle() == "Update complete")
            back = watch.elapsed();
    }
    EXPECT_TRUE(back.has_value()) << "the glasses did not come back from the update";
    EXPECT_TRUE(seen.filter("Installing update / The glasses client may restart").size() > 0 &&
                seen.filter("(away)").size() > 0)
        << seen.join(" | ").toStdString();
    EXPECT_EQ(said().toStdString(),
              "Update complete / The glasses installed the update and now run MTK firmware MTK_20250301. Connect "
              "them to Wi-Fi from the System tab before the next OTA check.");
    // One line per firmware message, all at the place the Quick actions had.
    for (const auto& line : seen) {
        EXPECT_TRUE(line.startsWith(QString::number(before) + " ")) << "from " << before << ": " << line.toStdString();
        EXPECT_FALSE(line.contains(" + ")) << line.toStdString();
    }
}

// Glasses restarting into the update they took, while the user visits another tab: back on the Device tab the held
// rows keep their room, the OTA line says the restart rather than asking to connect, and the Quick actions stand
// where they stood, also once the glasses are back.
TEST_F(DeviceRoomAcrossVisits, AVisitToAnotherTabDuringTheRestartMovesNothing)
{
    ASSERT_NO_FATAL_FAILURE(start("live", true));
    ASSERT_TRUE(waitFor([&] { return connected(); })) << "the glasses were not saved";
    ASSERT_NO_FATAL_FAILURE(joinWifi());
    ASSERT_NO_FATAL_FAILURE(backOnDevice());
    ASSERT_TRUE(waitFor([&] { return canStart(); })) << otaTitle().toStdString();
    const auto before = onPage();
    const auto rowsBefore = rows();
    press("otaStartButton");
    ASSERT_TRUE(waitFor([&] { return !connected() && otaTitle() == "Update complete"; }, 2 * waitLimitMs))
        << otaTitle().toStdString();
    showTab("camera");
    ASSERT_NO_FATAL_FAILURE(backOnDevice());
    ASSERT_FALSE(connected()) << "the glasses were back before the visit ended";
    EXPECT_EQ(onPage(), before) << "while away: " << rows() << "; before: " << rowsBefore;
    EXPECT_EQ(textOf(itemIn(item("kv_OTA"), "kvValue")).toStdString(), "Glasses restarting into the update");
    const QString installed = "The glasses installed the update and now run MTK firmware MTK_20250301.";
    ASSERT_TRUE(waitFor([&] { return connected() && textOf(item("otaDetail")) == installed; }, 2 * waitLimitMs))
        << textOf(item("otaDetail")).toStdString();
    EXPECT_EQ(onPage(), before) << "back: " << rows() << "; before: " << rowsBefore;
    showTab("stream");
    ASSERT_NO_FATAL_FAILURE(backOnDevice());
    EXPECT_EQ(onPage(), before) << "after one more visit: " << rows() << "; before: " << rowsBefore;
}

// A reachable gallery that the desktop's opener could not open is said in the failure colour, not the success green.
TEST_F(CameraGlassesCards, AGalleryThatCouldNotBeOpenedIsSaidInRed)
{
    showTab("system");
    press("hotspotToggle");
    ASSERT_TRUE(waitFor([&] { return item("chipOpen") && item("chipOpen")->isEnabled(); }))
        << textOf(item("hotspotSubtitle")).toStdString();
    const auto colour = [&] { return item("galleryStatus")->property("color").value<QColor>(); };
    setOpenerStatus(3);
    press("chipOpen");
    ASSERT_TRUE(waitFor([&] { return textOf(item("galleryStatus")).endsWith("xdg-open exited with status 3"); }, 10000))
        << textOf(item("galleryStatus")).toStdString();
    EXPECT_EQ(colour(), QColor(0xFF, 0x3B, 0x30)) << colour().name().toStdString();
}

// ---- End of the Device tab's rows and gallery colour block.

class HangWatch : public ::testing::EmptyTestEventListener {
public:
    static constexpr std::chrono::seconds limit{240};

    HangWatch() : thread_([this] { watch(); }) {}
    ~HangWatch() override
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void OnTestStart(const ::testing::TestInfo& test) override
    {
        std::lock_guard lock(mutex_);
        name_ = std::string(test.test_suite_name()) + "." + test.name();
        since_ = std::chrono::steady_clock::now();
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::lock_guard lock(mutex_);
        since_.reset();
    }

private:
    void watch()
    {
        std::unique_lock lock(mutex_);
        while (!done_) {
            changed_.wait_for(lock, std::chrono::seconds(1));
            if (!since_ || std::chrono::steady_clock::now() - *since_ < limit)
                continue;
            std::fprintf(stderr, "%s has run for %lld s; the stacks of the test's threads:\n", name_.c_str(),
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            const auto command = "gdb -p " + std::to_string(::getpid()) +
                                 " -batch -nx -ex 'set pagination off' -ex 'thread apply all bt 40' 1>&2";
            if (std::system(command.c_str()) != 0)
                std::fprintf(stderr, "(gdb could not show them)\n");
            std::fflush(nullptr);
            std::_Exit(1);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::string name_;
    std::optional<std::chrono::steady_clock::time_point> since_;
    std::thread thread_;
};

} // namespace
} // namespace vorlen::example

int main(int argc, char** argv)
{
    vorlen::example::useNoSessionBusUnlessGiven(); // as the app starts
    QGuiApplication app(argc, argv);
    vorlen::example::loadAppFonts();
    vorlen::example::keepModuleTypes();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new vorlen::example::HangWatch);
    int result = 0;
    {
        vorlen::example::KitThread kit(vorlen::Runtime::shared());
        vorlen::example::kitThread = &kit;
        result = RUN_ALL_TESTS();
        vorlen::example::kitThread = nullptr;
    }
    vorlen::example::keepOpenGLDriversLoaded();
    return result;
}
