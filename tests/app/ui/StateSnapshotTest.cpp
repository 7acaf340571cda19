#include "ui/StateSnapshot.hpp"

#include "app/core/FakeExampleSdk.hpp"
#include "core/BluetoothViewModel.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <QStringList>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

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

// The names the screen tests' stand-in bridge offers, read from its defaults.
std::set<std::string> fakeModelKeys()
{
    std::ifstream file(std::filesystem::path(VORLEN_TESTS_SOURCE_DIR) / "app/ui/FakeModel.qml");
    std::set<std::string> keys;
    bool inDefaults = false;
    const std::regex key(R"(^ {8}([A-Za-z]+):)");
    for (std::string line; std::getline(file, line);) {
        if (line.find("property var defaults: ({") != std::string::npos)
            inDefaults = true;
        else if (inDefaults && line.find("})") == 4)
            break;
        std::smatch match;
        if (inDefaults && std::regex_search(line, match, key))
            keys.insert(match[1]);
    }
    return keys;
}

class StateSnapshotTest : public ::testing::Test {
protected:
    TestLoop loop;
    vorlen::test::TempDir dir;
    Defaults defaults{dir.path() / "defaults.json"};
    std::shared_ptr<testing::FakeExampleSdk> sdk = std::make_shared<testing::FakeExampleSdk>();
    std::shared_ptr<BluetoothViewModel> vm;

    void SetUp() override
    {
        BluetoothViewModelEnvironment env;
        env.sdk = sdk;
        env.defaults = &defaults;
        env.environment = [](const std::string&) { return std::optional<std::string>(); };
        env.temporaryFolder = dir.path() / "tmp";
        vm = BluetoothViewModel::create(std::move(env));
        loop.poll();
    }
};

// The screen tests run against a stand-in with these names; a name only one side knows is a screen that shows
// nothing in the app while its tests pass.
TEST_F(StateSnapshotTest, OffersExactlyTheNamesTheScreenTestsUse)
{
    std::set<std::string> snapshotKeys;
    for (const auto& key : stateSnapshot(*vm).keys())
        snapshotKeys.insert(key.toStdString());
    const auto fakeKeys = fakeModelKeys();
    ASSERT_GT(fakeKeys.size(), 40u);
    EXPECT_EQ(snapshotKeys, fakeKeys);
}

TEST_F(StateSnapshotTest, ConnectedDisplayGlassesOnWifiWithAnUpdate)
{
    vm->didUpdateGlasses(glasses(DeviceModel::g2, 57, true, WifiStatus(WifiStatus::Connected{"Home", std::nullopt})));
    loop.poll();
    vm->otaUpdateAvailable = true;
    auto s = stateSnapshot(*vm);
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
    s = stateSnapshot(*vm);
    EXPECT_FALSE(s["otaOfferLook"].toBool());
    EXPECT_FALSE(s["canCheckOta"].toBool());
    EXPECT_EQ(s["otaPercentText"].toString(), "150%");
    EXPECT_DOUBLE_EQ(s["otaBarFraction"].toDouble(), 1.0);
}

TEST_F(StateSnapshotTest, DiscoveredRowsKeepTheListAndMarkEveryRowOfTheSelectedKey)
{
    vm->discoveredDevices =
        std::vector<Device>{device("B", "x", std::nullopt), device("A", "y", -40), device("B2", "x", std::nullopt)};
    vm->selectedDiscoveredDevice = device("B", "x", std::nullopt);
    vm->events = std::vector<ExampleEvent>{};
    auto s = stateSnapshot(*vm);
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
    s = stateSnapshot(*vm);
    const auto chips = s["scanModelChips"].toList();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0].toMap()["label"].toString(), "Vorlen Live");
    EXPECT_FALSE(chips[0].toMap()["active"].toBool());
    EXPECT_EQ(chips[1].toMap()["model"].toString(), "Even Realities G2");
    EXPECT_TRUE(chips[1].toMap()["active"].toBool());
    EXPECT_TRUE(s["discoveredRows"].toList().isEmpty());
}

} // namespace
} // namespace vorlen::example
