#include "vorlen/live/network/LiveNetworkReports.hpp"

#include "support//BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <gtest/gtest.h>

#include <map>

namespace vorlen::live {
namespace {

using nlohmann::json;
using Writes = std::vector<std::pair<std::string, json>>;
using Events = std::vector<std::pair<std::string, json>>;

constexpr std::int64_t now = 1767225600000; // 2026-01-01T00:00:00Z

json with(json base, const json& more)
{
    base.update(more);
    return base;
}

// The reports over a "glasses" store of their own, so each write shows in order.
class LiveNetworkReportsTest : public ::testing::Test {
protected:
    LiveNetworkReportsTest() { Clock::setWallMillis(now); }

    // The events since the last call, without their "type".
    Events takeEvents()
    {
        Events out;
        for (auto& [name, body] : bridge.events()) {
            body.erase("type");
            out.emplace_back(name, std::move(body));
        }
        bridge.clear();
        return out;
    }
    Writes takeWrites()
    {
        auto out = std::move(writes);
        writes.clear();
        return out;
    }

    vorlen::testing::KitTestEnvironment env;
    LogCapture log;
    vorlen::testing::BridgeRecorder bridge;
    Writes writes;
    std::map<std::string, json, std::less<>> store;
    LiveNetworkReports reports{{.apply =
                                    [this](std::string_view key, json value) {
                                        writes.emplace_back(std::string(key), value);
                                        store[std::string(key)] = std::move(value);
                                    },
                                .stored = [this](std::string_view key) -> std::optional<json> {
                                    const auto it = store.find(key);
                                    return it == store.end() ? std::nullopt : std::optional(it->second);
                                }},
                               HostEvents::kit()};
};

TEST_F(LiveNetworkReportsTest, WifiStatusKeepsTheLastErrorUntilAConnection)
{
    reports.handleWifiStatus({{"connected", false}, {"ssid", "Home"}, {"error", "wrong password"}});
    EXPECT_EQ(
        takeWrites(),
        (Writes{{"wifiError", "wrong password"}, {"wifiConnected", false}, {"wifiSsid", "Home"}, {"wifiLocalIp", ""}}));
    // The refusal keeps the network it names, so it answers the join of that network alone.
    EXPECT_EQ(takeEvents(), (Events{{"wifi_status_change",
                                     {{"state", "disconnected"}, {"error", "wrong password"}, {"ssid", "Home"}}}}));
    EXPECT_TRUE(log.contains("LIVE: 🌐 WiFi provisioning error from glasses: wrong password"));
    EXPECT_TRUE(log.contains("LIVE: 🌐 Updating WiFi status - connected: false, ssid: Home"));

    // Neither connected nor an error: the error stays.
    reports.handleWifiStatus({{"connected", false}});
    EXPECT_EQ(takeWrites(), (Writes{{"wifiConnected", false}, {"wifiSsid", ""}, {"wifiLocalIp", ""}}));
    EXPECT_EQ(store["wifiError"], "wrong password");
    takeEvents();

    reports.handleWifiStatus({{"connected", true}, {"ssid", "Home"}, {"local_ip", "10.0.0.5"}});
    EXPECT_EQ(takeWrites(),
              (Writes{{"wifiError", ""}, {"wifiConnected", true}, {"wifiSsid", "Home"}, {"wifiLocalIp", "10.0.0.5"}}));
    EXPECT_EQ(takeEvents(),
              (Events{{"wifi_status_change", {{"state", "connected"}, {"ssid", "Home"}, {"localIp", "10.0.0.5"}}}}));

    // Connected without a network name is no status the host can be told.
    reports.handleWifiStatus({{"connected", true}});
    EXPECT_EQ(takeWrites().size(), 4u);
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(LiveNetworkReportsTest, HotspotStatusIsStoredAndToldWithoutLoggingThePassword)
{
    reports.handleHotspotStatusUpdate({{"hotspot_enabled", true},
                                       {"hotspot_ssid", "Glasses"},
                                       {"hotspot_password", "s3cret"},
                                       {"hotspot_gateway_ip", "192.168.43.1"},
                                       {"hotspot_frequency", 2412}});
    EXPECT_EQ(takeWrites(), (Writes{{"hotspotEnabled", true},
                                    {"hotspotSsid", "Glasses"},
                                    {"hotspotPassword", "s3cret"},
                                    {"hotspotGatewayIp", "192.168.43.1"},
                                    {"hotspotFrequency", 2412}}));
    EXPECT_EQ(takeEvents(), (Events{{"hotspot_status_change",
                                     {{"state", "enabled"},
                                      {"ssid", "Glasses"},
                                      {"password", "s3cret"},
                                      {"localIp", "192.168.43.1"},
                                      {"frequency", 2412}}}}));
    EXPECT_TRUE(log.contains("LIVE: 🔥 Updating hotspot status - enabled: true, ssid: Glasses"));
    EXPECT_FALSE(log.contains("s3cret"));

    // Every field missing: a disabled hotspot, stored with empty values.
    reports.handleHotspotStatusUpdate(json::object());
    EXPECT_EQ(takeWrites(), (Writes{{"hotspotEnabled", false},
                                    {"hotspotSsid", ""},
                                    {"hotspotPassword", ""},
                                    {"hotspotGatewayIp", ""},
                                    {"hotspotFrequency", 0}}));
    EXPECT_EQ(takeEvents(), (Events{{"hotspot_status_change", {{"state", "disabled"}}}}));
}

TEST_F(LiveNetworkReportsTest, HotspotErrorsCarryTheirTime)
{
    reports.handleHotspotError(json::object());
    reports.handleHotspotError({{"error_message", "no channel"}, {"timestamp", 12}});
    EXPECT_EQ(takeEvents(), (Events{{"hotspot_error", {{"errorMessage", "Unknown hotspot error"}, {"timestamp", now}}},
                                    {"hotspot_error", {{"errorMessage", "no channel"}, {"timestamp", 12}}}}));
    EXPECT_TRUE(log.contains("LIVE: 🔥 ❌ Hotspot error: Unknown hotspot error"));
    EXPECT_TRUE(takeWrites().empty());
}

TEST_F(LiveNetworkReportsTest, WifiResultsPassOnlyWithAValidEnvelope)
{
    struct Case {
        const char* name;
        bool forget; // else the saved networks
        json message;
        Events events;
    };
    const json modern = {{"requestId", "r1"}, {"sid", "g1"}, {"protocol_version", 1}, {"outcome", "confirmed"}};
    const json modernForget = {{"mode", "modern"},     {"requestId", "r1"},      {"sid", "g1"},       {"ssid", "Home"},
                               {"protocolVersion", 1}, {"outcome", "confirmed"}, {"connected", false}};
    const json legacyForget = {
        {"mode", "legacy"}, {"ssid", "Home"}, {"dispatched", true}, {"currentSsid", "Work"}, {"localIp", "10.0.0.7"}};
    const json saved = {
        {"requestId", "r1"}, {"sid", "g1"}, {"protocolVersion", 1}, {"outcome", "ok"}, {"networks", {"Home", "Work"}},
        {"error", "late"}};
    const std::vector<Case> cases = {
        {"modern forget",
         true,
         with(modern, {{"ssid", "Home"}, {"connected", false}, {"error", ""}}),
         {{"wifi_forget_result", modernForget}}},
        {"legacy forget",
         true,
         {{"ssid", "Home"}, {"dispatched", true}, {"current_ssid", "Work"}, {"local_ip", "10.0.0.7"}},
         {{"wifi_forget_result", legacyForget}}},
        {"modern forget without its session",
         true,
         {{"requestId", "r1"}, {"protocol_version", 1}, {"ssid", "Home"}},
         {}},
        {"forget with a flag of another kind", true, {{"ssid", "Home"}, {"dispatched", "yes"}}, {}},
        {"legacy forget with an outcome", true, {{"ssid", "Home"}, {"dispatched", true}, {"outcome", "confirmed"}}, {}},
        {"saved networks",
         false,
         with(modern, {{"outcome", "ok"}, {"networks", {"Home", "Work"}}, {"error", "late"}}),
         {{"saved_wifi_networks", saved}}},
        {"saved networks without a list", false, with(modern, {{"networks", {"Home", 3}}}), {}},
        {"saved networks in the legacy form", false, {{"networks", {"Home"}}}, {}},
    };
    for (const auto& c : cases) {
        if (c.forget)
            reports.handleWifiForgetResult(c.message);
        else
            reports.handleSavedWifiNetworks(c.message);
        EXPECT_EQ(takeEvents(), c.events) << c.name;
    }
    EXPECT_TRUE(takeWrites().empty());
}

TEST_F(LiveNetworkReportsTest, ScanResultsTakeTheGlassesNetworksAndCompletion)
{
    const json network = {{"ssid", "Home"}, {"rssi", -40}};
    struct Case {
        json message;
        json event;
    };
    const std::vector<Case> cases = {
        {{{"networks_neo", {network}}, {"scan_complete", true}, {"scanComplete", false}},
         {{"networks", {network}}, {"scanComplete", true}}},
        {{{"networks_neo", {network, "Work"}}, {"scan_complete", "yes"}, {"scanComplete", true}, {"scanId", ""}},
         {{"networks", json::array()}, {"scanComplete", true}}},
        {{{"networks_neo", {network}}, {"scanId", "s1"}},
         {{"networks", {network}}, {"scanComplete", false}, {"scanId", "s1"}}},
    };
    for (const auto& c : cases) {
        DeviceStore::shared().apply("bluetooth", "wifiScanResults", json::array());
        reports.handleWifiScanResult(c.message);
        env.loop().advance(std::chrono::milliseconds(1)); // the results reach the store on the loop
        EXPECT_EQ(takeEvents(), (Events{{"wifi_scan_result", c.event}})) << c.message.dump();
    }
}

} // namespace
} // namespace vorlen::live
