#include "ui/StateSnapshot.hpp"

#include "app/ui/FakeKitViewModelFixture.hpp"

#include <gtest/gtest.h>

#include <QStringList>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <vector>

namespace vorlen::example {
namespace {

GlassesRuntimeState glasses(DeviceModel model, std::int64_t level, bool charging, WifiStatus wifi)
{
    ConnectedGlassesInfo info;
    info.deviceModel = model;
    info.bluetoothName = "Left <b>";
    return GlassesRuntimeState(
        GlassesRuntimeState::Connected{GlassesBatteryState{charging, level}, GlassesConnectionState::connected, info,
                                       FirmwareInfo{std::nullopt, std::nullopt, FirmwareSource::unknown, std::nullopt},
                                       HotspotStatus::disabled(), true, SignalState{}, false, std::move(wifi)});
}

Device device(std::string name, std::string id, std::optional<std::int64_t> rssi)
{
    return Device(DeviceModel::g2, std::move(name), std::nullopt, std::nullopt, rssi, std::move(id), std::nullopt,
                  std::nullopt, std::nullopt);
}

// The names the screen tests' stand-in bridge offers, area by area, read from its defaults.
std::map<std::string, std::set<std::string>> fakeModelKeys()
{
    std::ifstream file(std::filesystem::path(VORLEN_SOURCE_DIR) / "tests/app/ui/FakeModel.qml");
    std::map<std::string, std::set<std::string>> keys;
    bool inDefaults = false;
    std::string area;
    const std::regex areaLine(R"(^ {8}([A-Za-z]+): \{)");
    const std::regex key(R"(^ {12}([A-Za-z]+):)");
    for (std::string line; std::getline(file, line);) {
        if (line.find("property var defaults: ({") != std::string::npos)
            inDefaults = true;
        else if (inDefaults && line.find("})") == 4)
            break;
        std::smatch match;
        if (inDefaults && std::regex_search(line, match, areaLine))
            keys[area = match[1]];
        else if (inDefaults && std::regex_search(line, match, key))
            keys[area].insert(match[1]);
    }
    return keys;
}

// Every area's values in one map, for reading by name; no name may be in two areas.
QVariantMap merged(const AreaSnapshots& snapshots)
{
    QVariantMap out;
    for (const auto& [area, values] : snapshots)
        for (auto it = values.begin(); it != values.end(); ++it) {
            EXPECT_FALSE(out.contains(it.key())) << it.key().toStdString() << " is in two areas";
            out.insert(it.key(), it.value());
        }
    return out;
}

class StateSnapshotTest : public FakeKitViewModelTest {};

// The screen tests run against a stand-in with these names; a name only one side knows is a screen that shows
// nothing in the app while its tests pass.
TEST_F(StateSnapshotTest, OffersExactlyTheNamesTheScreenTestsUse)
{
    std::map<std::string, std::set<std::string>> snapshotKeys;
    for (const auto& [area, values] : stateSnapshot(*vm)) {
        auto& names = snapshotKeys[std::string(stateAreaName(area))];
        for (const auto& key : values.keys())
            names.insert(key.toStdString());
    }
    const auto fakeKeys = fakeModelKeys();
    ASSERT_EQ(fakeKeys.size(), allStateAreas.size());
    ASSERT_GT(fakeKeys.at("device").size(), 40u);
    EXPECT_EQ(snapshotKeys, fakeKeys);
}

// A value names the areas whose maps it may change; the screens of any other area are not rebuilt when it changes,
// so an area that shows it without being named would go stale.
TEST_F(StateSnapshotTest, AChangedValueShowsOnlyInTheAreasItNames)
{
    using Change = std::function<StateAreas(BluetoothViewModel&)>;
    auto set = [](auto member, auto value) -> Change {
        return [member, value](BluetoothViewModel& m) {
            auto& published = m.*member;
            published = value;
            return published.change().areas;
        };
    };
    using VM = BluetoothViewModel;
    const auto connected =
        glasses(DeviceModel::vorlenLive, 80, false, WifiStatus(WifiStatus::Connected{"Lab", "10.0.0.2"}));
    PhoneSdkRuntimeState scanning{};
    scanning.searching = true;
    const struct {
        const char* name;
        Change change;
    } cases[] = {
        {"glassesValues", set(&VM::glassesValues, std::optional<GlassesRuntimeState>(connected))},
        {"bluetoothValues", set(&VM::bluetoothValues, std::optional<PhoneSdkRuntimeState>(scanning))},
        {"scanHint", set(&VM::scanHint, std::optional<std::string>("Another phone holds them."))},
        {"bluetoothUnavailableText", set(&VM::bluetoothUnavailableText, std::optional<std::string>("No adapter."))},
        {"wifiStatus", set(&VM::wifiStatus, std::optional<std::string>("Scanning for networks..."))},
        {"discoveredDevices", set(&VM::discoveredDevices, std::vector<Device>{device("A", "a", -40)})},
        {"selectedDiscoveredDevice", set(&VM::selectedDiscoveredDevice, std::optional<Device>(device("A", "a", -40)))},
        {"selectedScanModel", set(&VM::selectedScanModel, DeviceModel::g2)},
        {"events", set(&VM::events, std::vector<ExampleEvent>{ExampleEvent::make("TX", "Scan")})},
        {"activeAction", set(&VM::activeAction, std::optional<std::string>("Disconnect"))},
        {"lastAction", set(&VM::lastAction, std::string("Requested: Scan"))},
        {"otaDisplayPercent", set(&VM::otaDisplayPercent, std::optional<std::int64_t>(42))},
        {"otaNoUpdateVisible", set(&VM::otaNoUpdateVisible, true)},
        {"otaStartPending", set(&VM::otaStartPending, true)},
        {"otaStatus", set(&VM::otaStatus, std::optional<OtaStatusEvent>(OtaStatusEvent(
                                              MessageDictionary{{"status", "in_progress"}, {"overall_percent", 30}})))},
        {"otaStatusMessage", set(&VM::otaStatusMessage, std::optional<std::string>("No active OTA"))},
        {"otaUpdateAvailable", set(&VM::otaUpdateAvailable, true)},
        {"vorlenLiveVersions", set(&VM::vorlenLiveVersions, VorlenLiveVersions{"1.2", "bes", "mtk"})},
        {"rawJsonExpanded", set(&VM::rawJsonExpanded, true)},
        {"ring", set(&VM::ring, RingStatus{true, 80, "7F3A"})},
        {"pairedRingName", set(&VM::pairedRingName, std::optional<std::string>("7F3A"))},
        {"pairingDevice", set(&VM::pairingDevice, std::optional<Device>(device("A", "a", -40)))},
        {"ringConnecting", set(&VM::ringConnecting, true)},
        {"ringNotFound", set(&VM::ringNotFound, true)},
        {"cameraStatus", set(&VM::cameraStatus, std::string("Camera: ready"))},
        {"micRecording", set(&VM::micRecording, true)},
        {"micPlaying", set(&VM::micPlaying, true)},
        {"micElapsedSeconds", set(&VM::micElapsedSeconds, std::int64_t(3))},
        {"pcmFrames", set(&VM::pcmFrames, std::int64_t(7))},
        {"pcmBytes", set(&VM::pcmBytes, std::int64_t(2240))},
        {"hotspotEnabled", set(&VM::hotspotEnabled, true)},
        {"ledMode", set(&VM::ledMode, std::string("Blink"))},
        {"webhookUrl", set(&VM::webhookUrl, std::string("http://10.0.0.9/upload"))},
        {"streamStatus", set(&VM::streamStatus, std::string("Streaming"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = stateSnapshot(*vm);
        const auto named = c.change(*vm);
        const auto after = stateSnapshot(*vm);
        for (auto area : allStateAreas) {
            if (before.at(area) != after.at(area)) {
                EXPECT_TRUE(named.contains(area)) << "shows in " << stateAreaName(area);
            }
        }
    }
}

TEST_F(StateSnapshotTest, ConnectedDisplayGlassesOnWifiWithAnUpdate)
{
    vm->didUpdateGlasses(glasses(DeviceModel::g2, 57, true, WifiStatus(WifiStatus::Connected{"Home", std::nullopt})));
    loop.poll();
    vm->otaUpdateAvailable = true;
    auto s = merged(stateSnapshot(*vm));
    EXPECT_EQ(s["glassesAsset"].toString(), "even_realities_g2");
    EXPECT_EQ(s["batteryNumber"].toString(), "57");
    EXPECT_EQ(s["batteryBarsLit"].toInt(), 4);
    EXPECT_TRUE(s["batteryCharging"].toBool());
    EXPECT_EQ(s["wifiSubLabel"].toString(), "unknown");
    EXPECT_EQ(s["connectionTargetLabel"].toString(), "Left <b>");
    for (const char* flag : {"paired", "canDisplay", "canCheckOta", "canStartOta", "otaOfferLook"})
        EXPECT_TRUE(s[flag].toBool()) << flag;
    for (const char* flag : {"needsWifi", "isDisconnecting", "otaStatusPresent", "showVorlenLiveVersions"})
        EXPECT_FALSE(s[flag].toBool()) << flag;
    EXPECT_EQ(s["otaStartLabel"].toString(), "Start OTA");
    EXPECT_EQ(s["otaStatusLine"].toString(), "Firmware update available");

    vm->otaStatus = OtaStatusEvent(MessageDictionary{{"status", "in_progress"}, {"overall_percent", 150}});
    s = merged(stateSnapshot(*vm));
    EXPECT_FALSE(s["otaOfferLook"].toBool());
    EXPECT_FALSE(s["canCheckOta"].toBool());
    EXPECT_EQ(s["otaPercentText"].toString(), "150%");
    EXPECT_DOUBLE_EQ(s["otaBarFraction"].toDouble(), 1.0);
}

// The Console's typed status names the microphone the kit runs, and none while the kit stores none (the microphone
// off, or none it could start): that is known, not unknown.
TEST_F(StateSnapshotTest, TheTypedStatusSaysWhichMicrophoneRunsOrThatNoneDoes)
{
    const struct {
        std::optional<MicMode> mic;
        const char* said;
    } cases[] = {{std::nullopt, "none"}, {MicMode::glasses, "glasses"}, {MicMode::phone, "phone"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        PhoneSdkRuntimeState phone{};
        phone.currentMic = c.mic;
        phone.searching = true;
        vm->bluetoothValues = std::optional<PhoneSdkRuntimeState>(phone);
        const auto s = merged(stateSnapshot(*vm));
        EXPECT_EQ(s["statusText"].toString().section('\n', 1).toStdString(),
                  std::string("sdk=PhoneSdkRuntimeState(searching: true, currentMic: ") + c.said + ")");
    }
}

// The BLUETOOTH row reads "Scanning" or "Idle" only while Bluetooth can be used.
TEST_F(StateSnapshotTest, BluetoothRowSaysWhyBluetoothCannotBeUsed)
{
    const std::string noDaemon = "The BlueZ daemon is not running. Start it with: sudo systemctl start bluetooth";
    const struct {
        const char* name;
        bool searching;
        BluetoothUnavailableReason reason;
        std::string label;
    } cases[] = {
        {"idle", false, BluetoothUnavailableReason::none, "Idle"},
        {"scanning", true, BluetoothUnavailableReason::none, "Scanning"},
        {"no daemon", false, BluetoothUnavailableReason::noDaemon, noDaemon},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sdk->unavailableReason = c.reason;
        PhoneSdkRuntimeState phone{};
        phone.searching = c.searching;
        vm->didUpdateSdkState(phone);
        loop.poll();
        EXPECT_EQ(merged(stateSnapshot(*vm))["bluetoothSearchLabel"].toString().toStdString(), c.label);
    }
}

TEST_F(StateSnapshotTest, DiscoveredRowsKeepTheListAndMarkEveryRowOfTheSelectedKey)
{
    vm->discoveredDevices =
        std::vector<Device>{device("B", "x", std::nullopt), device("A", "y", -40), device("B2", "x", std::nullopt)};
    vm->selectedDiscoveredDevice = device("B", "x", std::nullopt);
    vm->events = std::vector<ExampleEvent>{};
    auto s = merged(stateSnapshot(*vm));
    QStringList names, details;
    QList<bool> selected;
    for (const auto& row : s["discoveredRows"].toList()) {
        names << row.toMap()["name"].toString();
        details << row.toMap()["detail"].toString();
        selected << row.toMap()["selected"].toBool();
    }
    EXPECT_EQ(names, QStringList({"B", "A", "B2"}));
    EXPECT_EQ(details, QStringList({"Even G2", QString::fromUtf8("Even G2 \u00B7 -40 dBm"), "Even G2"}));
    EXPECT_EQ(selected, QList<bool>({true, false, true}));
    EXPECT_EQ(s["discoveredCount"].toInt(), 3);
    EXPECT_TRUE(s["discoverySelected"].toBool());
    EXPECT_EQ(s["connectionTargetLabel"].toString(), "B");
    EXPECT_EQ(s["latestEventTag"].toString(), "NONE");
    EXPECT_EQ(s["latestEventText"].toString(), "No events yet");
    EXPECT_FALSE(s["paired"].toBool());

    vm->selectScanModel(DeviceModel::g2);
    s = merged(stateSnapshot(*vm));
    const auto chips = s["scanModelChips"].toList();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0].toMap()["label"].toString(), "Vorlen Live");
    EXPECT_FALSE(chips[0].toMap()["active"].toBool());
    EXPECT_EQ(chips[1].toMap()["model"].toString(), "Even Realities G2");
    EXPECT_TRUE(chips[1].toMap()["active"].toBool());
    EXPECT_TRUE(s["discoveredRows"].toList().isEmpty());
}

// Only the kit's simulated glasses have no battery to report; other glasses are waited for until they report theirs.
// The live status card's battery row says the same as the hero card: never waiting for a report that cannot come.
TEST_F(StateSnapshotTest, OnlyGlassesWithoutABatteryAreNotWaitedForTheirReport)
{
    const struct {
        const char* name;
        DeviceModel model;
        std::int64_t level; // below zero: not reported
        bool notSent;
        const char* label;
    } cases[] = {
        {"simulated, no report", DeviceModel::simulated, -1, true, "These glasses report no battery"},
        {"simulated, a level", DeviceModel::simulated, 50, false, "50%"},
        {"G1 before its report", DeviceModel::g1, -1, false, "Waiting for status"},
        {"G1 with a level", DeviceModel::g1, 80, false, "80%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = BluetoothViewModel::create(fakeKitEnvironment(sdk, defaults, dir.path()));
        loop.poll();
        model->didUpdateGlasses(glasses(c.model, c.level, false, WifiStatus::disconnected()));
        loop.poll();
        const auto s = merged(stateSnapshot(*model));
        EXPECT_EQ(s["batteryNotSent"].toBool(), c.notSent);
        EXPECT_EQ(s["batteryReported"].toBool(), c.level >= 0);
        EXPECT_EQ(s["batteryLabel"].toString(), c.label);
    }
}

// The Wi-Fi tile waits for the camera glasses' first report, since the kit reads "not connected" until one comes,
// and its sub-line says what is known: no report yet, then no network; after a Disconnect the camera line still
// speaks of the glasses the paired card shows.
TEST_F(StateSnapshotTest, TheWifiTileAndCameraLineSayWhatIsKnownOfTheGlasses)
{
    const std::string noCamera = "Camera: these glasses have no camera";
    const std::string noWifi = "None / no Wi-Fi on these glasses";
    const struct {
        DeviceModel model;
        std::string beforeReport;
        std::string afterReport;
        std::string cameraAfterDisconnect;
    } cases[] = {
        {DeviceModel::vorlenLive, "Waiting for Wi-Fi report / not reported yet", "Not connected / no network joined",
         "Camera: glasses not connected"},
        {DeviceModel::g1, noWifi, noWifi, noCamera},
        {DeviceModel::g2, noWifi, noWifi, noCamera},
        {DeviceModel::nimo, noWifi, noWifi, noCamera},
        {DeviceModel::ar99, noWifi, noWifi, noCamera},
        {DeviceModel::simulated, noWifi, noWifi, noCamera},
    };
    const auto tile = [](const QVariantMap& s) {
        return (s["wifiLabel"].toString() + " / " + s["wifiSubLabel"].toString()).toStdString();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(deviceType(c.model)));
        auto model = BluetoothViewModel::create(fakeKitEnvironment(sdk, defaults, dir.path()));
        loop.poll();
        PhoneSdkRuntimeState phone{};
        phone.defaultDevice = Device(c.model, "Paired", std::nullopt, std::nullopt, std::nullopt, "paired-id",
                                     std::nullopt, std::nullopt, std::nullopt);
        model->bluetoothValues = std::optional<PhoneSdkRuntimeState>(phone);
        model->didUpdateGlasses(glasses(c.model, 80, false, WifiStatus::disconnected()));
        loop.poll();
        EXPECT_EQ(tile(merged(stateSnapshot(*model))), c.beforeReport);
        model->didReceive(BluetoothEvent(WifiStatusEvent(WifiStatus::disconnected())));
        loop.poll();
        EXPECT_EQ(tile(merged(stateSnapshot(*model))), c.afterReport);

        model->didUpdateGlasses(
            GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
        loop.poll();
        const auto s = merged(stateSnapshot(*model));
        EXPECT_TRUE(s["paired"].toBool());
        EXPECT_EQ(s["cameraStatus"].toString().toStdString(), c.cameraAfterDisconnect);
        // A reconnection waits for the next report again.
        model->didUpdateGlasses(glasses(c.model, 80, false, WifiStatus::disconnected()));
        loop.poll();
        EXPECT_EQ(tile(merged(stateSnapshot(*model))), c.beforeReport);
    }
}

// The tabs speak of the glasses in hand: connected, else saved, else the model picked to scan for. Glasses without a
// camera, a stream or Wi-Fi are told to lack them while away as while connected, and the notice of the tabs while
// none are connected names only what they can do; camera glasses away are still to be connected, and with none saved
// (only a model picked) there is nothing to connect: the notice asks for a pair.
TEST_F(StateSnapshotTest, TheCardsSayWhatTheGlassesInHandLackConnectedOrAway)
{
    enum class Way { connected, savedAway, picked };
    const std::string connect = "Connect glasses on the Device tab to use ";
    const std::string everything = connect + "camera, streaming, Wi-Fi, microphone, LED, and display controls.";
    const std::string micAndDisplay = connect + "microphone and display controls.";
    const std::string pair = "Pair glasses on the Device tab to use ";
    const struct {
        DeviceModel model;
        Way way;
        std::string notice;
    } cases[] = {
        {DeviceModel::vorlenLive, Way::connected, everything},
        {DeviceModel::vorlenLive, Way::savedAway, everything},
        {DeviceModel::vorlenLive, Way::picked,
         pair + "camera, streaming, Wi-Fi, microphone, LED, and display controls."},
        {DeviceModel::g1, Way::connected, micAndDisplay},
        {DeviceModel::g1, Way::savedAway, micAndDisplay},
        {DeviceModel::g1, Way::picked, pair + "microphone and display controls."},
        {DeviceModel::g2, Way::savedAway, micAndDisplay},
        {DeviceModel::nimo, Way::connected, micAndDisplay},
        {DeviceModel::nimo, Way::savedAway, micAndDisplay},
        {DeviceModel::nimo, Way::picked, pair + "microphone and display controls."},
        {DeviceModel::ar99, Way::savedAway, micAndDisplay},
        {DeviceModel::ar99, Way::picked, pair + "microphone and display controls."},
        // The kit's simulated glasses have no microphone either.
        {DeviceModel::simulated, Way::connected, connect + "display controls."},
        {DeviceModel::simulated, Way::savedAway, connect + "display controls."},
    };
    for (const auto& c : cases) {
        const bool live = c.model == DeviceModel::vorlenLive;
        const bool connected = c.way == Way::connected;
        SCOPED_TRACE(std::string(deviceType(c.model)) + (connected ? " connected" : " away"));
        auto model = BluetoothViewModel::create(fakeKitEnvironment(sdk, defaults, dir.path()));
        loop.poll();
        PhoneSdkRuntimeState phone{};
        if (c.way != Way::picked)
            phone.defaultDevice = Device(c.model, "Paired", std::nullopt, std::nullopt, std::nullopt, "paired-id",
                                         std::nullopt, std::nullopt, std::nullopt);
        model->bluetoothValues = std::optional<PhoneSdkRuntimeState>(phone);
        // The saved glasses speak for themselves whatever model is picked.
        model->selectedScanModel = c.way == Way::picked ? c.model : live ? DeviceModel::g1 : DeviceModel::vorlenLive;
        model->didUpdateGlasses(glasses(c.model, 80, false, WifiStatus::disconnected()));
        if (!connected)
            model->didUpdateGlasses(
                GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
        loop.poll();
        const auto s = merged(stateSnapshot(*model));
        const auto shown = [&](const char* key) { return s[key].toString().toStdString(); };
        EXPECT_EQ(s["glassesConnected"].toBool(), connected);
        EXPECT_EQ(shown("offlineNotice"), c.notice);
        const bool picked = c.way == Way::picked;
        if (!live) {
            // With none paired the Camera tab asks for a pair, as the notice does, not of the model picked.
            EXPECT_EQ(shown("captureButtonTitle"), picked ? "Pair glasses first" : "No camera on these glasses");
            EXPECT_EQ(shown("videoButtonLabel"), picked ? "Pair glasses first" : "Video needs camera glasses");
            EXPECT_EQ(shown("sdkStatusDetailPhoto"), picked ? "Pair glasses to capture" : "No camera to capture with");
            EXPECT_EQ(shown("sdkStatusDetailVideo"), picked ? "Pair glasses to record" : "No camera to record with");
            // So does the Stream tab: no glasses are in hand to lack a camera.
            EXPECT_EQ(shown("previewBadge"), picked ? "OFFLINE" : "UNAVAILABLE");
            EXPECT_EQ(shown("previewDetail"), picked ? "Pair glasses to stream" : "These glasses cannot stream");
            EXPECT_EQ(shown("streamButtonTitle"), picked ? "Pair glasses first" : "Streaming needs camera glasses");
            // The line asks for a pair too, not with the view model's word of the glasses that went.
            EXPECT_EQ(shown("streamStatus"),
                      picked ? "Pair glasses first to start streaming." : "These glasses cannot stream");
            EXPECT_EQ(shown("uptimeText"),
                      picked ? "no uptime: no glasses connected" : "no uptime: these glasses cannot stream");
            EXPECT_EQ(shown("resolvedConfigSummary"), picked ? "No stream running" : "These glasses cannot stream");
            EXPECT_EQ(shown("streamSettingsNote").empty(), picked);
            EXPECT_EQ(s["streamAvailable"].toBool(), picked);
            // The receiver row asks for a pair as well, as the Camera tab's does.
            EXPECT_EQ(s["streamNeedsPair"].toBool(), picked);
            // Only glasses paired are in hand: a model picked to scan for asks for glasses.
            EXPECT_EQ(shown("otaStatusLine"),
                      c.way == Way::picked ? "No glasses paired" : "No OTA check: these glasses have no Wi-Fi");
            // So does the Wi-Fi tile: the model picked is no glasses to lack Wi-Fi.
            EXPECT_EQ(shown("wifiLabel"), picked ? "Unknown" : "None");
            EXPECT_EQ(shown("wifiSubLabel"), picked ? "no glasses paired" : "no Wi-Fi on these glasses");
            // No hotspot to be off: the line beside says the gallery server needs camera glasses.
            EXPECT_EQ(shown("galleryStatusLine"), "");
            EXPECT_EQ(shown("galleryUrlLine"), "No gallery server: it runs on the hotspot of Vorlen Live glasses");
        } else if (connected) {
            EXPECT_EQ(shown("captureButtonTitle"), "Capture photo");
            // No Wi-Fi report has come yet: the video card waits for it as the Wi-Fi label does.
            EXPECT_EQ(shown("videoButtonLabel"), "Checking glasses Wi-Fi...");
            EXPECT_EQ(shown("sdkStatusDetailPhoto"), "Waiting for camera capture");
            EXPECT_EQ(shown("previewDetail"), "Checking glasses Wi-Fi...");
            EXPECT_EQ(shown("streamButtonTitle"), "Checking glasses Wi-Fi...");
            EXPECT_EQ(shown("otaStatusLine"), "Check OTA needs Wi-Fi: connect the glasses to Wi-Fi first");
            EXPECT_EQ(shown("wifiLabel"), "Waiting for Wi-Fi report");
            EXPECT_EQ(shown("galleryStatusLine"), model->galleryServerStatus.get());
        } else {
            EXPECT_EQ(shown("captureButtonTitle"), picked ? "Pair glasses first" : "Connect glasses first");
            EXPECT_EQ(shown("videoButtonLabel"), picked ? "Pair glasses first" : "Connect glasses first");
            // Glasses away send no capture: the line asks for them.
            EXPECT_EQ(shown("sdkStatusDetailPhoto"),
                      c.way == Way::picked ? "Pair glasses to capture" : "Connect glasses to capture");
            EXPECT_EQ(shown("previewBadge"), "OFFLINE");
            EXPECT_EQ(shown("previewDetail"), picked ? "Pair glasses to stream" : "Connect glasses to stream");
            EXPECT_EQ(shown("streamButtonTitle"), picked ? "Pair glasses first" : "Connect glasses first");
            EXPECT_EQ(shown("otaStatusLine"), c.way == Way::picked ? "No glasses paired" : "Connect glasses");
            EXPECT_EQ(shown("wifiLabel"), "Unknown");
            if (picked) {
                // With none paired there is no hotspot to enable for a check, as for the other models.
                EXPECT_EQ(shown("galleryStatusLine"), "");
                EXPECT_EQ(shown("galleryUrlLine"), "No gallery server: it runs on the hotspot of Vorlen Live glasses");
            } else {
                EXPECT_EQ(shown("galleryStatusLine"), model->galleryServerStatus.get());
                EXPECT_FALSE(model->galleryServerStatus.get().empty());
            }
        }
    }
}

// With nothing paired, at a fresh start or after an Unpair, the model picked on the chips is no glasses in hand: the
// Device tab's tiles, rows and notices say none are paired, whatever the chip. Glasses without a camera, once paired,
// connected or away, are said to lack Wi-Fi.
TEST_F(StateSnapshotTest, TheDeviceTabSpeaksOfTheseGlassesOnlyOncePaired)
{
    enum class Hand { fresh, unpaired, connected, away };
    const std::vector<DeviceModel> every = {DeviceModel::vorlenLive, DeviceModel::g1,   DeviceModel::g2,
                                            DeviceModel::nimo,       DeviceModel::ar99, DeviceModel::simulated,
                                            DeviceModel::r1};
    const std::vector<DeviceModel> withoutCamera = {DeviceModel::g1, DeviceModel::g2, DeviceModel::nimo,
                                                    DeviceModel::ar99, DeviceModel::simulated};
    const std::string noneTile = "Unknown / no glasses paired";
    const std::string noneNotice = "No glasses paired: OTA updates need Vorlen Live glasses.";
    const std::string lackTile = "None / no Wi-Fi on these glasses";
    const std::string lackOta = "No OTA check: these glasses have no Wi-Fi";
    const struct {
        const char* name;
        Hand hand;
        const std::vector<DeviceModel>& models;
        std::string tile;
        std::optional<std::string> notice; // the notice shows only beside connected glasses
        std::string ota;
        std::string battery;
        std::string camera;
    } cases[] = {
        {"fresh", Hand::fresh, every, noneTile, noneNotice, "No glasses paired", "No glasses paired",
         "Camera: no glasses paired"},
        {"unpaired", Hand::unpaired, every, noneTile, noneNotice, "No glasses paired", "No glasses paired",
         "Camera: no glasses paired"},
        {"connected", Hand::connected, withoutCamera, lackTile,
         "These glasses have no Wi-Fi, so they take no OTA update from here: Wi-Fi, OTA updates, the camera and "
         "streaming need Vorlen Live glasses.",
         lackOta, "80%", "Camera: these glasses have no camera"},
        {"away", Hand::away, withoutCamera, lackTile, std::nullopt, lackOta, "Not connected",
         "Camera: these glasses have no camera"},
    };
    for (const auto& c : cases)
        for (const auto picked : c.models) {
            SCOPED_TRACE(std::string(c.name) + " " + std::string(deviceType(picked)));
            auto model = BluetoothViewModel::create(fakeKitEnvironment(sdk, defaults, dir.path()));
            loop.poll();
            model->selectedScanModel = picked;
            PhoneSdkRuntimeState phone{};
            if (c.hand != Hand::fresh) {
                phone.defaultDevice = Device(picked, "Paired", std::nullopt, std::nullopt, std::nullopt, "paired-id",
                                             std::nullopt, std::nullopt, std::nullopt);
                model->bluetoothValues = std::optional<PhoneSdkRuntimeState>(phone);
                model->didUpdateGlasses(glasses(picked, 80, false, WifiStatus::disconnected()));
                loop.poll();
            }
            if (c.hand == Hand::unpaired)
                phone.defaultDevice = std::nullopt;
            model->bluetoothValues = std::optional<PhoneSdkRuntimeState>(phone);
            if (c.hand == Hand::unpaired || c.hand == Hand::away)
                model->didUpdateGlasses(
                    GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
            loop.poll();
            const auto s = stateSnapshot(*model).at(StateArea::device);
            const auto shown = [&](const char* key) { return s[key].toString().toStdString(); };
            EXPECT_EQ(shown("wifiLabel") + " / " + shown("wifiSubLabel"), c.tile);
            if (c.notice)
                EXPECT_EQ(shown("wifiNoticeText"), *c.notice);
            EXPECT_EQ(shown("otaStatusLine"), c.ota);
            EXPECT_EQ(shown("batteryLabel"), c.battery);
            EXPECT_EQ(shown("cameraStatus"), c.camera);
            if (c.hand != Hand::fresh && c.hand != Hand::unpaired)
                continue;
            // Nor any other line of the tab, but the newest Console line, told as it was logged.
            for (auto it = s.begin(); it != s.end(); ++it)
                if (it.key() != "latestEventText")
                    EXPECT_FALSE(it.value().toString().contains("these glasses", Qt::CaseInsensitive))
                        << it.key().toStdString() << ": " << it.value().toString().toStdString();
        }
}

// Before the phone's state is known, saved glasses may yet be reported: no card says none are paired or asks for a
// pair.
TEST_F(StateSnapshotTest, BeforeThePhonesStateNothingIsSaidToBeUnpaired)
{
    auto model = BluetoothViewModel::create(fakeKitEnvironment(sdk, defaults, dir.path()));
    loop.poll();
    model->bluetoothValues = std::optional<PhoneSdkRuntimeState>();
    model->didUpdateGlasses(
        GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
    loop.poll();
    const auto s = merged(stateSnapshot(*model));
    const auto shown = [&](const char* key) { return s[key].toString().toStdString(); };
    EXPECT_EQ(
        shown("offlineNotice"),
        "Connect glasses on the Device tab to use camera, streaming, Wi-Fi, microphone, LED, and display controls.");
    EXPECT_EQ(shown("otaStatusLine"), "Connect glasses");
    EXPECT_NE(shown("batteryLabel"), "No glasses paired");
    EXPECT_NE(shown("cameraStatus"), "Camera: no glasses paired");
    EXPECT_EQ(shown("sdkStatusDetailPhoto"), "Connect glasses to capture");
}

// The Console's counts are of the lines it lists, at most 30 of them, however many strangers' lines came between the
// user's own: strangers' lines take at most 5 of the 30.
TEST_F(StateSnapshotTest, TheConsoleCountsTheThirtyLinesItLists)
{
    for (int i = 0; i < 40; ++i) {
        auto line = ExampleEvent::make("HTTP", "stranger " + std::to_string(i));
        line.stranger = true;
        vm->events = EventLog::appended(vm->events.get(), std::move(line));
        vm->didLog("line " + std::to_string(i));
    }
    const auto console = stateSnapshot(*vm).at(StateArea::console);
    const auto all = console.value("eventsByTag").toMap().value("ALL").toList();
    const auto counts = console.value("eventCounts").toMap();
    EXPECT_EQ(all.size(), 30);
    EXPECT_EQ(counts.value("ALL").toInt(), 30);
    EXPECT_EQ(counts.value("LIVE").toInt(), 25);
    EXPECT_EQ(all.front().toMap().value("text").toString(), "line 39");
    EXPECT_EQ(all.back().toMap().value("text").toString(), "line 15");
}

// The ring's own scan and pair show only while glasses are connected and the app has a ring to offer.
TEST_F(StateSnapshotTest, TheRingPairsBesideConnectedGlassesOnlyWhereARingIsOffered)
{
    const auto connectedGlasses = glasses(DeviceModel::simulated, 50, false, WifiStatus::disconnected());
    const struct {
        const char* name;
        std::optional<DeviceModel> extra;
        bool connected;
        bool ringBeside;
        QString ringModel;
    } cases[] = {
        {"ring offered, glasses connected", DeviceModel::r1, true, true, "Even Realities R1"},
        {"ring offered, no glasses", DeviceModel::r1, false, false, "Even Realities R1"},
        {"other glasses offered", DeviceModel::g1, true, false, ""},
        {"nothing offered", std::nullopt, true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto env = fakeKitEnvironment(sdk, defaults, dir.path());
        env.extraScanModel = c.extra;
        auto model = BluetoothViewModel::create(std::move(env));
        loop.poll();
        if (c.connected) {
            model->didUpdateGlasses(connectedGlasses);
            loop.poll();
        }
        const auto s = merged(stateSnapshot(*model));
        EXPECT_EQ(s["ringBeside"].toBool(), c.ringBeside);
        EXPECT_EQ(s["ringScanModel"].toString(), c.ringModel);
    }
}

// The device Pair was tapped for keeps its row, said to pair, while the kit's list empties (or lists it again); the
// paired ring the app asks for again is said to connect in its own row, not listed a second time from the kit's search.
TEST_F(StateSnapshotTest, TheDeviceBeingPairedAndTheRingComingBackHaveOneRowEach)
{
    const Device glasses1(DeviceModel::g1, "G1_L", std::nullopt, std::nullopt, -60, std::string("g1"), std::nullopt,
                          std::nullopt, std::nullopt);
    const Device ring(DeviceModel::r1, "7F3A", std::nullopt, std::nullopt, -55, std::string("r1"), std::nullopt,
                      std::nullopt, std::nullopt);
    const struct {
        const char* name;
        std::optional<Device> pairing;
        std::vector<Device> listed;
        bool ringConnecting;
        bool ringNotFound;
        std::vector<std::pair<QString, QString>> rows; // name, detail
        bool pairingGlasses;
        QString discovered;
        QString ringDetail;
    } cases[] = {
        {"glasses pairing, the kit's list emptied",
         glasses1,
         {},
         false,
         false,
         {{"G1_L", "Even G1 \u00b7 pairing..."}},
         true,
         "G1_L",
         "Ring paired, not connected"},
        {"ring pairing, listed by the kit too",
         ring,
         {ring},
         false,
         false,
         {{"7F3A", "R1 \u00b7 pairing..."}},
         false,
         "7F3A",
         "Ring paired, not connected"},
        {"paired ring asked for again, found by the kit's search",
         std::nullopt,
         {ring},
         true,
         false,
         {},
         false,
         "7F3A",
         "Ring paired, connecting..."},
        {"paired ring found by a scan",
         std::nullopt,
         {ring},
         false,
         false,
         {{"7F3A", "R1 \u00b7 -55 dBm \u00b7 paired"}},
         false,
         "7F3A",
         "Ring paired, not connected"},
        {"paired ring asked for again, not found by the wait's end",
         std::nullopt,
         {},
         false,
         true,
         {},
         false,
         "None yet",
         "Ring not found: check it is on and nearby"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vm->pairedRingName = std::optional<std::string>("7F3A");
        vm->discoveredDevices = c.listed;
        vm->pairingDevice = c.pairing;
        vm->ringConnecting = c.ringConnecting;
        vm->ringNotFound = c.ringNotFound;
        const auto s = merged(stateSnapshot(*vm));
        std::vector<std::pair<QString, QString>> rows;
        for (const auto& row : s["discoveredRows"].toList()) {
            const auto map = row.toMap();
            rows.emplace_back(map["name"].toString(), map["detail"].toString());
            EXPECT_EQ(map["selected"].toBool(), c.pairing.has_value()) << "the row being paired is the one chosen";
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(s["discoveredCount"].toInt(), static_cast<int>(c.rows.size()));
        EXPECT_FALSE(s["discoverySelected"].toBool()) << "Pair offered again while it pairs";
        EXPECT_EQ(s["pairingGlasses"].toBool(), c.pairingGlasses);
        EXPECT_EQ(s["discoveredNames"].toString(), c.discovered);
        EXPECT_EQ(s["ringDetail"].toString(), c.ringDetail);
    }
}

// Glasses Pair was tapped for, saved by the kit before its search for them shows: the Paired glasses box says they
// pair, not that they are to connect; the search's own words, once said, are the box's.
TEST_F(StateSnapshotTest, SavedGlassesBeingPairedAreSaidToPair)
{
    const Device g2(DeviceModel::g2, "S110LABC123456", std::nullopt, std::nullopt, -60, std::string("g2"), std::nullopt,
                    std::nullopt, std::nullopt);
    const Device ring(DeviceModel::r1, "7F3A", std::nullopt, std::nullopt, -55, std::string("r1"), std::nullopt,
                      std::nullopt, std::nullopt);
    const struct {
        const char* name;
        std::optional<Device> pairing;
        std::optional<std::string> search;
        QString detail; // how the box's saved row reads
    } cases[] = {
        {"the glasses pairing", g2, std::nullopt, "Even G2 \u00b7 pairing..."},
        {"the glasses pairing, looked for", g2, std::string("Looking for Even G2 glasses nearby..."),
         "Looking for Even G2 glasses nearby..."},
        {"a ring pairing beside them", ring, std::nullopt,
         "Even Realities G2 \u00b7 vorlenBluetoothSdk.connectDefault()"},
        {"nothing pairing", std::nullopt, std::nullopt, "Even Realities G2 \u00b7 vorlenBluetoothSdk.connectDefault()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneSdkRuntimeState phone{};
        phone.defaultDevice = g2;
        vm->bluetoothValues = std::optional<PhoneSdkRuntimeState>(phone);
        vm->pairingDevice = c.pairing;
        vm->savedGlassesSearch = c.search;
        const auto s = merged(stateSnapshot(*vm));
        EXPECT_TRUE(s["paired"].toBool());
        EXPECT_EQ(s["savedTargetDetail"].toString().toStdString(), c.detail.toStdString());
    }
}

// While the saved glasses are looked for or connected the tabs' notice says so as the Device card does; once nothing
// is under way, or the app has ended the search, it asks for a connect.
TEST_F(StateSnapshotTest, TheTabsNoticeSaysTheSavedGlassesAreOnTheirWay)
{
    const Device g2(DeviceModel::g2, "S110LABC123456", std::nullopt, std::nullopt, -60, std::string("g2"), std::nullopt,
                    std::nullopt, std::nullopt);
    const std::string controls = "icrophone and display controls";
    const std::string looking = "Looking for Even G2 glasses nearby...";
    const std::string notFound =
        "No Even G2 glasses were found. Check that they are switched on and nearby, then tap Connect.";
    const struct {
        const char* name;
        bool searching;
        GlassesConnectionState connection;
        std::optional<std::string> search;
        std::string notice;
    } cases[] = {
        {"looked for", true, GlassesConnectionState::disconnected, looking,
         looking + " M" + controls + " work once they connect."},
        {"found, connecting", false, GlassesConnectionState::connecting, std::nullopt,
         "Connecting to S110LABC123456... M" + controls + " work once they connect."},
        {"not found, the search's echo", true, GlassesConnectionState::disconnected, notFound,
         "Connect glasses on the Device tab to use m" + controls + "."},
        {"nothing under way", false, GlassesConnectionState::disconnected, std::nullopt,
         "Connect glasses on the Device tab to use m" + controls + "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneSdkRuntimeState phone{};
        phone.defaultDevice = g2;
        phone.searching = c.searching;
        vm->bluetoothValues = std::optional<PhoneSdkRuntimeState>(phone);
        vm->didUpdateGlasses(GlassesRuntimeState(GlassesRuntimeState::Disconnected{c.connection}));
        loop.poll();
        vm->savedGlassesSearch = c.search;
        const auto s = merged(stateSnapshot(*vm));
        EXPECT_EQ(s["offlineNotice"].toString().toStdString(), c.notice);
    }
}

} // namespace
} // namespace vorlen::example
