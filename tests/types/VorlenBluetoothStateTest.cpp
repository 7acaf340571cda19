/*
 * Checks the typed state that is derived from the raw glasses and phone status dictionaries.
 * GlassesRuntimeState first decides whether the glasses are connected, and battery, signal, device
 * and firmware details are offered on that condition. PhoneSdkRuntimeState and BluetoothScanState
 * read the phone's status, and VorlenBluetoothState joins both sides. Much of the checking goes
 * through description(), which shows the fallback chosen for a missing or unusable value.
 */
#include "vorlen/types/VorlenBluetoothState.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

using nlohmann::json;

GlassesRuntimeState glasses(const json& values)
{
    return GlassesRuntimeState::fromStatus(GlassesStatus(values));
}

TEST(GlassesRuntimeState, ConnectedOrNot)
{
    // The state text is enough by itself when the connected flag is missing.
    const auto byState = glasses(json{{"connectionState", "CONNECTED"}});
    EXPECT_TRUE(byState.connected());

    // A true connected flag outranks the state text, so BONDING is reported as connected.
    const auto bonding = glasses(json{{"connected", true}, {"connectionState", "BONDING"}});
    EXPECT_TRUE(bonding.connected());
    EXPECT_EQ(bonding.connection(), GlassesConnectionState::connected);

    const auto connecting = glasses(
        json{{"connectionState", "CONNECTING"}, {"fullyBooted", true}, {"voiceActivityDetectionEnabled", true}});
    EXPECT_FALSE(connecting.connected());
    EXPECT_EQ(connecting.connection(), GlassesConnectionState::connecting);
    // Both flags are true in the status, yet they read false until the glasses are connected.
    EXPECT_FALSE(connecting.ready() || connecting.voiceActivityDetectionEnabled());
    EXPECT_FALSE(connecting.battery() || connecting.device() || connecting.firmware() || connecting.hotspot() ||
                 connecting.signal() || connecting.wifi());
    EXPECT_EQ(connecting.description(), "GlassesRuntimeState(CONNECTING)");
}

TEST(GlassesRuntimeState, BatterySignalAndIdentity)
{
    struct BatteryCase {
        int level;
        std::optional<std::int64_t> expected;
        const char* description;
    };
    // A level of -1 means unknown, 0 is a real reading, and 150 is passed on without clamping to
    // 100.
    for (const auto& c : {BatteryCase{-1, std::nullopt, "GlassesBatteryState(level: unknown, charging: false)"},
                          BatteryCase{0, 0, "GlassesBatteryState(level: 0, charging: false)"},
                          BatteryCase{150, 150, "GlassesBatteryState(level: 150, charging: false)"}}) {
        // The status must say connected, or battery() would be empty and the dereferences below
        // would be invalid.
        const auto battery = glasses(json{{"connected", true}, {"batteryLevel", c.level}}).battery();
        EXPECT_EQ(battery->level, c.expected);
        EXPECT_EQ(battery->description(), c.description);
    }

    // An update time of 0 counts as no time at all, so both optionals are empty.
    const auto noSignal = glasses(json{{"connected", true}, {"signalStrengthUpdatedAt", 0}}).signal();
    EXPECT_FALSE(noSignal->strengthDbm || noSignal->updatedAt);
    EXPECT_EQ(noSignal->description(), "Unknown signal");
    EXPECT_EQ(glasses(json{{"connected", true}, {"signalStrength", -2}}).signal()->description(), "-2 dBm");
    EXPECT_EQ((SignalState{std::nullopt, 5}), (SignalState{std::nullopt, 5}));

    struct DeviceCase {
        json values;
        const char* description;
    };
    // The cases pin the order in which a display name is picked: Bluetooth name, then serial
    // number, then model. A model of "Unknown" is shown as "Vorlen Live", and with no identity at
    // all the text is "Connected glasses".
    const DeviceCase devices[] = {
        {{{"bluetoothName", "Glasses 7"}, {"serialNumber", "SN"}}, "Glasses 7"},
        {{{"serialNumber", "SN"}, {"deviceModel", "NIMO"}}, "SN"},
        {{{"deviceModel", "Even Realities G2"}}, "Even Realities G2"},
        {{{"deviceModel", "Unknown"}}, "Vorlen Live"},
        {json::object(), "Connected glasses"},
    };
    // Taken by value because the array is const and the connected flag has to be added to the
    // case.
    for (auto c : devices) {
        c.values["connected"] = true;
        EXPECT_EQ(glasses(c.values).device()->description(), c.description) << c.values.dump();
    }
    // An empty model is treated as missing, not as an empty name.
    EXPECT_FALSE(glasses(json{{"connected", true}, {"deviceModel", ""}}).device()->deviceModel);
}

TEST(FirmwareInfo, ChoosesTheFirstReportedVersion)
{
    struct Case {
        json values;
        FirmwareSource source;
        std::optional<std::string> version;
    };
    // The first version present decides both the text and the source: mtk comes before app, and
    // firmware before bes. A single space counts as reported, so it wins over the "b" that follows
    // it.
    const Case cases[] = {
        {json::object(), FirmwareSource::unknown, std::nullopt},
        {{{"mtkFirmwareVersion", "m"}, {"appVersion", "a"}}, FirmwareSource::mtk, "m"},
        {{{"firmwareVersion", " "}, {"besFirmwareVersion", "b"}}, FirmwareSource::firmware, " "},
        {{{"appVersion", "a"}}, FirmwareSource::app, "a"},
    };
    for (const auto& c : cases) {
        const auto info = FirmwareInfo::fromStatus(GlassesStatus(c.values));
        EXPECT_EQ(info.source, c.source) << c.values.dump();
        EXPECT_EQ(info.version, c.version) << c.values.dump();
    }
    EXPECT_EQ(FirmwareInfo::fromStatus(GlassesStatus()).description(), "Unknown firmware");
    EXPECT_EQ(FirmwareInfo::fromStatus(GlassesStatus(json{{"appVersion", "a"}})).appVersion, "a");
    // The two values differ in nothing but the source, which shows that equality takes the source
    // into account.
    const FirmwareInfo a{std::nullopt, std::nullopt, FirmwareSource::app, "1"};
    auto b = a;
    b.source = FirmwareSource::bes;
    EXPECT_NE(a, b);
}

TEST(VorlenBluetoothState, PhoneSideScanAndDescription)
{
    const BluetoothStatus phone(json{{"currentMic", "Phone"}, {"micRanking", {"glasses", "auto", "phone"}}});
    const auto sdk = PhoneSdkRuntimeState::fromStatus(phone);
    // "Phone" with a capital is not a known microphone name, so the current one stays unset.
    EXPECT_FALSE(sdk.currentMic);
    // "auto" names no MicMode and is dropped from the ranking, while the others keep their order.
    EXPECT_EQ(sdk.micRanking, (std::vector<MicMode>{MicMode::glasses, MicMode::phone}));
    EXPECT_EQ(sdk.description(), "PhoneSdkRuntimeState(searching: false, currentMic: unknown)");
    // Gallery mode counts as enabled when the status does not mention it.
    EXPECT_TRUE(sdk.galleryMode.enabled);
    EXPECT_EQ(PhoneSdkRuntimeState::fromStatus(BluetoothStatus(json{{"currentMic", "bluetoothClassic"}})).currentMic,
              MicMode::bluetoothClassic);

    const auto state = VorlenBluetoothState::fromStatus(
        GlassesStatus(json{{"connected", true}, {"fullyBooted", true}, {"bluetoothName", "Glasses 7"}}),
        BluetoothStatus(json{{"currentMic", "phone"}}));
    // With a Bluetooth name present, the glasses part shows that name and the ready flag.
    EXPECT_EQ(state.description(), "VorlenBluetoothState(glasses: GlassesRuntimeState(connected: Glasses 7, ready: "
                                   "true), scan: BluetoothScanState(active: false, devices: 0))");

    // The searching flag gives active, and the single search result gives a device count of 1.
    const auto scanning = BluetoothScanState::fromStatus(
        BluetoothStatus(json{{"searching", true}, {"searchResults", {{{"model", "NIMO"}, {"name", "n"}}}}}));
    EXPECT_EQ(scanning.description(), "BluetoothScanState(active: true, devices: 1)");
}

} // namespace
} // namespace vorlen
