/*
 * Checks the status of the glasses as a view over a flat JSON dictionary, and the partial updates
 * that are merged into it. A full status replaces missing values with defaults, while an update
 * reports them as absent so that merging leaves the old values alone. Both have an outward form
 * that gathers flat connection, Wi-Fi and hotspot keys into nested dictionaries, but by different
 * rules. Descriptions are a separate path that hides the hotspot password.
 */
#include "vorlen/types/GlassesStatus.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

using nlohmann::json;

TEST(GlassesConnectionState, StrictAndLenientReading)
{
    // The raw value reader is strict and refuses lower case; the lenient reader below trims the
    // text and ignores case.
    EXPECT_EQ(glassesConnectionStateFromRawValue("connected"), std::nullopt);
    for (const char* text : {" connected ", "Connected", "CONNECTED"}) {
        EXPECT_EQ(glassesConnectionStateFromValue(std::string(text)), GlassesConnectionState::connected) << text;
    }
    // Unknown text gives no state from the lenient reader, and glassesConnectionState turns that
    // into disconnected.
    for (const char* text : {"", "-", "PAIRED"}) {
        EXPECT_EQ(glassesConnectionStateFromValue(std::string(text)), std::nullopt) << text;
        EXPECT_EQ(glassesConnectionState(std::string(text)), GlassesConnectionState::disconnected);
    }
    EXPECT_FALSE(isBusy(GlassesConnectionState::disconnected) || isBusy(GlassesConnectionState::connected));
    EXPECT_TRUE(isBusy(GlassesConnectionState::bonding));
    // The connected flag outranks the state, so bonding is reported as connected. The fullyBooted
    // entry goes with a connected state and is left out for scanning below.
    EXPECT_EQ(statusValues(GlassesConnectionState::bonding, true, false),
              (json{{"state", "connected"}, {"fullyBooted", false}}));
    EXPECT_EQ(statusValues(GlassesConnectionState::scanning, false, false), (json{{"state", "scanning"}}));
}

TEST(GlassesStatus, DefaultsOfAnEmptyView)
{
    const GlassesStatus s;
    EXPECT_FALSE(s.connected() || s.fullyBooted() || s.charging() || s.headUp() || s.voiceActivityDetectionEnabled());
    // These two default to true, unlike the flags above, so a status that says nothing about the
    // case reads as open and removed.
    EXPECT_TRUE(s.caseOpen() && s.caseRemoved());
    // The unknown level is -1, since 0 could be a real reading.
    EXPECT_EQ(s.signalStrength(), -1);
    EXPECT_EQ(s.batteryLevel(), -1);
    EXPECT_EQ(s.ringSignalStrength(), -1);
    EXPECT_EQ(s.signalStrengthUpdatedAt(), 0);
    EXPECT_EQ(s.hotspotOtaVersion(), 0);
    EXPECT_EQ(s.serialNumber(), "");
    EXPECT_EQ(s.connectionState(), GlassesConnectionState::disconnected);
    EXPECT_EQ(s.wifi(), WifiStatus::disconnected());
    EXPECT_EQ(s.hotspot(), HotspotStatus::disabled());
    EXPECT_FALSE(s.pairingState() || s.audioSetup());
    // The outward form of a full status has its three nested groups even when nothing is known, so
    // readers need not check for them.
    EXPECT_EQ(s.dictionary(), (json{{"connection", {{"state", "disconnected"}}},
                                    {"wifi", {{"state", "disconnected"}}},
                                    {"hotspot", {{"state", "disabled"}}}}));
}

TEST(GlassesStatus, LooseReadings)
{
    // Text is not parsed as a number, so "85" gives the unknown level -1, while the number 85.7 is
    // cut to 85.
    EXPECT_EQ(GlassesStatus(json{{"batteryLevel", "85"}}).batteryLevel(), -1);
    EXPECT_EQ(GlassesStatus(json{{"batteryLevel", 85.7}}).batteryLevel(), 85);
    EXPECT_EQ(GlassesStatus(json{{"batteryLevel", true}}).batteryLevel(), 1);
    EXPECT_EQ(GlassesStatus(json{{"batteryLevel", std::numeric_limits<double>::quiet_NaN()}}).batteryLevel(), -1);
    EXPECT_TRUE(GlassesStatus(json{{"connected", 1}}).connected());
    EXPECT_FALSE(GlassesStatus(json{{"connected", "true"}}).connected());
    // Null is treated like a missing key and gives the default true; an explicit false is needed
    // to report a closed case.
    EXPECT_TRUE(GlassesStatus(json{{"caseOpen", nullptr}}).caseOpen());
    EXPECT_FALSE(GlassesStatus(json{{"caseOpen", false}}).caseOpen());
    EXPECT_EQ(GlassesStatus(json{{"connectionState", " bonding"}}).connectionState(), GlassesConnectionState::bonding);
    EXPECT_EQ(GlassesStatus(json{{"connectionState", 3}}).connectionState(), GlassesConnectionState::disconnected);
}

TEST(GlassesStatus, OutwardForm)
{
    // Mixes flat keys with an unusable "wifi" text. The nested Wi-Fi entry is rebuilt from the
    // flat keys with the name trimmed, and the connected flag overrides CONNECTING.
    const GlassesStatus s(json{{"connected", true},
                               {"connectionState", "CONNECTING"},
                               {"g2MissingArm", nullptr},
                               {"wifi", "stale"},
                               {"wifiConnected", true},
                               {"wifiSsid", " Home "},
                               {"hotspotFrequency", 2412},
                               {"serialNumber", "SN"}});
    const auto d = s.dictionary();
    EXPECT_EQ(d["connection"], (json{{"state", "connected"}, {"fullyBooted", false}}));
    EXPECT_EQ(d["wifi"], (json{{"state", "connected"}, {"ssid", "Home"}}));
    // A frequency without an enabled hotspot does not make one; the group reads as disabled and
    // the flat key is dropped.
    EXPECT_EQ(d["hotspot"], (json{{"state", "disabled"}}));
    // Null is kept here as a value, so readers can tell it from a missing key.
    EXPECT_TRUE(d.contains("g2MissingArm") && d["g2MissingArm"].is_null());
    EXPECT_EQ(d["serialNumber"], "SN");
    // These flat keys are inputs to the nested groups and must not appear beside them.
    for (const char* key :
         {"connected", "connectionState", "fullyBooted", "wifiConnected", "wifiSsid", "hotspotFrequency"}) {
        EXPECT_FALSE(d.contains(key)) << key;
    }
}

TEST(GlassesStatus, DerivedCopies)
{
    const GlassesStatus base(json{{"batteryLevel", 90},
                                  {"deviceModel", "G1"},
                                  {"serialNumber", "SN"},
                                  {"hotspotFrequency", 5180},
                                  {"connected", true}});
    // Applying an update returns a new status. Keys missing from the update keep their values, and
    // the base still reads 90 afterwards.
    const auto battery = base.applying(GlassesStatusUpdate(json{{"batteryLevel", 40}}));
    EXPECT_EQ(battery.batteryLevel(), 40);
    EXPECT_EQ(battery.deviceModel(), "G1");
    EXPECT_EQ(base.batteryLevel(), 90);
    // A null in the update does overwrite: the model is replaced and then reads as its empty
    // default.
    EXPECT_EQ(base.applying(GlassesStatusUpdate(json{{"deviceModel", nullptr}})).deviceModel(), "");

    // Disconnecting resets live readings such as the battery but keeps what identifies the device.
    // The stored hotspot frequency stays too, because the reset does not touch that key.
    const auto off = base.disconnected();
    EXPECT_FALSE(off.connected());
    EXPECT_EQ(off.batteryLevel(), -1);
    EXPECT_EQ(off.serialNumber(), "SN");
    EXPECT_EQ(off.values()["hotspotFrequency"], 5180);
    EXPECT_EQ(off.audioSetup(), (json{{"state", "idle"}}));

    // Turning Wi-Fi off writes empty texts over the network name and address instead of leaving
    // those keys out, so older values cannot show through.
    const auto wifiOff = base.withWifi(WifiStatus::disconnected());
    EXPECT_EQ(wifiOff.values()["wifiConnected"], false);
    EXPECT_EQ(wifiOff.values()["wifiSsid"], "");
    EXPECT_EQ(wifiOff.values()["wifiLocalIp"], "");
    EXPECT_EQ(base.withBattery(12, true).charging(), true);
}

TEST(GlassesStatusUpdate, OptionalMembersAndOutwardForm)
{
    // An empty update says nothing, so its members are absent and its outward form has no nested
    // groups, unlike the three groups of an empty full status.
    const GlassesStatusUpdate empty;
    EXPECT_FALSE(empty.batteryLevel() || empty.connected() || empty.wifi() || empty.hotspot() ||
                 empty.connectionState());
    EXPECT_EQ(empty.dictionary(), json::object());

    const GlassesStatusUpdate battery(json{{"batteryLevel", 40}});
    EXPECT_EQ(battery.batteryLevel(), 40);
    EXPECT_FALSE(battery.charging());
    EXPECT_EQ(battery.dictionary(), battery.values());
    // Null is no reading here, and no default steps in: a full status would answer true for the
    // same input.
    EXPECT_FALSE(GlassesStatusUpdate(json{{"caseOpen", nullptr}}).caseOpen());

    struct Case {
        json update;
        json outward;
    };
    // An update writes a nested group when it holds the deciding keys. A lone fullyBooted of true
    // implies connected, and an unknown connection state goes out as disconnected. An entry
    // already under "connection", "wifi" or "hotspot" passes through unchanged, even plain text.
    // Leftover flat keys differ: "connected" and a lone "wifiSsid" are dropped, while
    // "hotspotEnabled" and "hotspotFrequency" stay.
    const Case cases[] = {
        {{{"connectionState", "bogus"}}, {{"connection", {{"state", "disconnected"}}}}},
        {{{"fullyBooted", true}}, {{"connection", {{"state", "connected"}, {"fullyBooted", true}}}}},
        {{{"connection", {{"x", 1}}}, {"connected", true}}, {{"connection", {{"x", 1}}}}},
        {{{"wifiSsid", "Home"}}, json::object()},
        {{{"wifiConnected", true}, {"wifiSsid", "Home"}, {"wifiLocalIp", "10.0.0.2"}},
         {{"wifi", {{"state", "connected"}, {"ssid", "Home"}, {"localIp", "10.0.0.2"}}}}},
        {{{"wifi", "text"}}, {{"wifi", "text"}}},
        {{{"hotspot", {{"state", "disabled"}}}, {"hotspotEnabled", false}},
         {{"hotspot", {{"state", "disabled"}}}, {"hotspotEnabled", false}}},
        {{{"hotspotFrequency", 2412}}, {{"hotspotFrequency", 2412}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GlassesStatusUpdate(c.update).dictionary(), c.outward) << c.update.dump();
    }
    // The typed getter reports no state for the unknown text, although the outward form of the
    // same update says disconnected.
    EXPECT_FALSE(GlassesStatusUpdate(json{{"connectionState", "bogus"}}).connectionState());
    // A name without the connected flag does not amount to a Wi-Fi status.
    EXPECT_FALSE(GlassesStatusUpdate(json{{"wifiSsid", "Home"}}).wifi());
    EXPECT_FALSE(GlassesStatusUpdate(json{{"wifi", "text"}}).wifi());
    EXPECT_FALSE(GlassesStatusUpdate(json{{"hotspotFrequency", 2412}}).hotspot());

    // Unlike an empty update, this one spells out the reset values, so applying it overwrites old
    // readings. The null for g2MissingArm is written on purpose to replace an earlier value.
    EXPECT_EQ(GlassesStatus::disconnectionUpdate().dictionary(), (json{{"connection", {{"state", "disconnected"}}},
                                                                       {"wifi", {{"state", "disconnected"}}},
                                                                       {"hotspot", {{"state", "disabled"}}},
                                                                       {"batteryLevel", -1},
                                                                       {"charging", false},
                                                                       {"signalStrength", -1},
                                                                       {"signalStrengthUpdatedAt", 0},
                                                                       {"g2MissingArm", nullptr},
                                                                       {"audioSetup", {{"state", "idle"}}}}));
}

TEST(GlassesStatus, DescriptionsRedactTheHotspotPassword)
{
    const json values = {{"hotspotPassword", "s3cret"}, {"hotspotSsid", "Glasses"}, {"batteryLevel", 5}};
    // The password is replaced but its key stays visible, and the keys come out in sorted order.
    EXPECT_EQ(GlassesStatus(values).description(),
              "[\"batteryLevel\": 5, \"hotspotPassword\": \"<redacted>\", \"hotspotSsid\": \"Glasses\"]");
    // The password can sit under the flat key and inside the nested hotspot dictionary, and
    // neither copy may reach the description.
    const GlassesStatusUpdate nested(
        json{{"hotspotPassword", "s3cret"},
             {"hotspot", {{"state", "enabled"}, {"password", "s3cret"}, {"ssid", "G"}, {"localIp", "1"}}}});
    EXPECT_EQ(nested.description().find("s3cret"), std::string::npos) << nested.description();
    EXPECT_NE(nested.description().find("<redacted>"), std::string::npos);
    EXPECT_EQ(GlassesStatus().description(), "[:]");
}

} // namespace
} // namespace vorlen
