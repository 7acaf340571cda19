/*
 * Checks the Wi-Fi events Bridge sends and the scan list it keeps in DeviceStore. A scan runs in
 * three steps: claimWifiScanResults stores the active scan id at once, updateWifiScanResults
 * queues a batch, and loop.poll() handles it, sending an event and updating wifiScanResults if the
 * batch belongs to the active scan or names none. The tests depend on that order, because a batch
 * is judged by the claim in force when it is handled. Status, forget and saved-network events need
 * no poll; forget results are accepted in two shapes and otherwise dropped.
 */
#include "BridgeEventsFixture.hpp"

#include "vorlen/utils/WifiForgetResultEvent.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

using namespace vorlen;
using json = nlohmann::json;
using WifiEvents = vorlen::testing::BridgeEvents;

namespace {

json net(const std::string& ssid, int rssi = -50)
{
    return json{{"ssid", ssid}, {"rssi", rssi}};
}

std::optional<json> stored(const char* key)
{
    return DeviceStore::shared().get("bluetooth", key);
}

} // namespace

TEST_F(WifiEvents, BatchesOfTheClaimedScanMergeAndTheFirstDescriptionWins)
{
    Bridge::claimWifiScanResults("s1");
    EXPECT_EQ(stored("wifiScanActiveScanId"), json("s1")); // in the store when the claim returns
    Bridge::updateWifiScanResults(json::array({net("A"), net("B")}), false, std::string("s1"));
    Bridge::updateWifiScanResults(json::array({net("B", -10), net("C")}), true, std::string("s1"));
    EXPECT_TRUE(bodies().empty()); // batches are handled on a later turn of the loop
    loop.poll();
    ASSERT_EQ(bodies().size(), 2u);
    EXPECT_EQ(bodies()[0], (json{{"type", "wifi_scan_result"},
                                 {"networks", {net("A"), net("B")}},
                                 {"scanComplete", false},
                                 {"scanId", "s1"}}));
    EXPECT_EQ(bodies()[1], (json{{"type", "wifi_scan_result"},
                                 {"networks", {net("B", -10), net("C")}},
                                 {"scanComplete", true},
                                 {"scanId", "s1"}}));
    // Merging goes by ssid: the first batch leaves A and B, the second adds just C, and B keeps
    // its -50. The event above still carried B with -10, as these events repeat their own batch.
    EXPECT_EQ(stored("wifiScanResults"), json::array({net("A"), net("B"), net("C")}));
    EXPECT_EQ(stored("wifiScanResultsScanId"), json("s1"));
}

TEST_F(WifiEvents, ALateBatchOfAnotherScanIsSentButNotStored)
{
    Bridge::claimWifiScanResults("s1");
    Bridge::updateWifiScanResults(json::array({net("A")}), true, std::string("s1"));
    loop.poll();
    Bridge::claimWifiScanResults("s2");
    // The batch names s1 while s2 is active, so its event goes out and the list stays. The claim
    // of s2 has not cleared anything either: A and the id s1 are still there.
    Bridge::updateWifiScanResults(json::array({net("Late")}), true, std::string("s1"));
    loop.poll();
    EXPECT_EQ(stored("wifiScanResults"), json::array({net("A")}));
    EXPECT_EQ(stored("wifiScanResultsScanId"), json("s1"));
    ASSERT_EQ(bodies().size(), 2u);
    EXPECT_EQ(bodies()[1]["networks"], json::array({net("Late")}));
    EXPECT_EQ(bodies()[1]["scanId"], "s1");
}

TEST_F(WifiEvents, TheFirstBatchOfANewScanStartsANewList)
{
    Bridge::claimWifiScanResults("s1");
    Bridge::updateWifiScanResults(json::array({net("Old")}), true, std::string("s1"));
    Bridge::claimWifiScanResults("s2"); // runs before the batch above: that batch is then not stored
    loop.poll();
    Bridge::updateWifiScanResults(json::array({net("New")}), false, std::string("s2"));
    loop.poll();
    EXPECT_EQ(stored("wifiScanResults"), json::array({net("New")}));

    // Sets up a list left by scan s1 before s3 is claimed. The ids differ, so the first batch of
    // s3 replaces it; merging would have kept Stale beside Fresh.
    DeviceStore::shared().set("bluetooth", "wifiScanResults", json::array({net("Stale")}));
    DeviceStore::shared().set("bluetooth", "wifiScanResultsScanId", "s1");
    Bridge::claimWifiScanResults("s3");
    Bridge::updateWifiScanResults(json::array({net("Fresh")}), false, std::string("s3"));
    loop.poll();
    EXPECT_EQ(stored("wifiScanResults"), json::array({net("Fresh")}));
}

TEST_F(WifiEvents, BatchesWithoutIdentifierMergeIntoTheStoredList)
{
    Bridge::updateWifiScanResults(json::array({net("A")}), false);
    Bridge::updateWifiScanResults(json::array({net("A", -1), net("D")}), false);
    loop.poll();
    ASSERT_EQ(bodies().size(), 2u);
    EXPECT_EQ(bodies()[0]["networks"], json::array({net("A")}));
    // Without a scan id the event carries the whole merged list instead of the batch, and A keeps
    // its first signal strength.
    EXPECT_EQ(bodies()[1]["networks"], json::array({net("A"), net("D")}));
    EXPECT_FALSE(bodies()[1].contains("scanId"));
    EXPECT_EQ(stored("wifiScanResults"), json::array({net("A"), net("D")}));

    bridge.events().clear();
    Bridge::updateWifiScanResults(json::array(), true);
    loop.poll();
    ASSERT_EQ(bodies().size(), 1u);
    EXPECT_EQ(bodies()[0],
              (json{{"type", "wifi_scan_result"}, {"networks", {net("A"), net("D")}}, {"scanComplete", true}}));
}

TEST_F(WifiEvents, NetworksWithoutTextSsidCountAsOne)
{
    // None of the three has a text ssid, so they share one place in the merge and the first, with
    // rssi 1, is kept.
    Bridge::updateWifiScanResults(json::array({json{{"rssi", 1}}, json{{"ssid", 5}}, "not a network"}), true);
    loop.poll();
    EXPECT_EQ(stored("wifiScanResults"), json::array({json{{"rssi", 1}}}));
}

TEST_F(WifiEvents, AStoredListOfTheWrongTypeReadsAsEmpty)
{
    DeviceStore::shared().set("bluetooth", "wifiScanResults", "garbage");
    Bridge::updateWifiScanResults(json::array({net("A")}), true);
    loop.poll();
    EXPECT_EQ(stored("wifiScanResults"), json::array({net("A")}));
}

TEST_F(WifiEvents, StatusChange)
{
    // Network name and address are dropped when disconnected, even if given. A connected state
    // needs a name, so the blank one below sends nothing.
    Bridge::sendWifiStatusChange(false, std::string("home"), std::string("10.0.0.2"));
    EXPECT_EQ(only(), (json{{"type", "wifi_status_change"}, {"state", "disconnected"}}));
    Bridge::sendWifiStatusChange(true, std::string("  "), std::nullopt);
    EXPECT_TRUE(bodies().empty());
    Bridge::sendWifiStatusChange(true, std::string("home"), std::string("10.0.0.2"), std::string("weak"));
    EXPECT_EQ(only(), (json{{"type", "wifi_status_change"},
                            {"state", "connected"},
                            {"ssid", "home"},
                            {"localIp", "10.0.0.2"},
                            {"error", "weak"}}));
}

TEST_F(WifiEvents, ForgetResultModernLegacyAndMalformed)
{
    // The modern shape has a request id, a sid, version 1 and an outcome. The ssid keeps its outer
    // spaces, the empty local address is left out, and the empty error stays because it is an
    // optional that holds a value.
    Bridge::sendWifiForgetResult("r1", "S", " net ", 1, "confirmed", std::nullopt, true, "other", "", std::string(""));
    EXPECT_EQ(only(), (json{{"type", "wifi_forget_result"},
                            {"mode", "modern"},
                            {"requestId", "r1"},
                            {"sid", "S"},
                            {"ssid", " net "},
                            {"protocolVersion", 1},
                            {"outcome", "confirmed"},
                            {"connected", true},
                            {"currentSsid", "other"},
                            {"error", ""}}));
    // Legacy results have no ids, no outcome and version 0, and rest on the dispatched flag; false
    // counts as given. The next call has no flag either, fits neither shape and is dropped with a
    // log line.
    Bridge::sendWifiForgetResult("", "", "net", 0, "", false, std::nullopt, "", "10.1.1.1", std::nullopt);
    EXPECT_EQ(only(), (json{{"type", "wifi_forget_result"},
                            {"mode", "legacy"},
                            {"ssid", "net"},
                            {"dispatched", false},
                            {"localIp", "10.1.1.1"}}));
    Bridge::sendWifiForgetResult("", "", "net", 0, "", std::nullopt, std::nullopt, "", "", std::nullopt);
    EXPECT_TRUE(bodies().empty());
    EXPECT_THAT(logMessages,
                ::testing::Contains("Dropping malformed wifi_forget_result without modern or legacy fields"));
}

TEST(WifiForgetResultEvent, OnlyTheTwoWellFormedShapesGiveAnEvent)
{
    const auto none = std::optional<bool>();
    // The refused calls break one rule at a time: a blank ssid, an outcome not in the list below,
    // version 2, a missing sid, a legacy result with an outcome, and a legacy result with version
    // 1.
    EXPECT_FALSE(normalizeWifiForgetResultEvent("r", "s", "\n", 1, "confirmed", none, none, "", "", std::nullopt));
    EXPECT_FALSE(
        normalizeWifiForgetResultEvent("r", "s", "n", 1, "legacy_unverified", none, none, "", "", std::nullopt));
    EXPECT_FALSE(normalizeWifiForgetResultEvent("r", "s", "n", 2, "confirmed", none, none, "", "", std::nullopt));
    EXPECT_FALSE(normalizeWifiForgetResultEvent("r", "", "n", 1, "confirmed", none, none, "", "", std::nullopt));
    EXPECT_FALSE(normalizeWifiForgetResultEvent("", "", "n", 0, "failed", true, none, "", "", std::nullopt));
    EXPECT_FALSE(normalizeWifiForgetResultEvent("", "", "n", 1, "", true, none, "", "", std::nullopt));
    for (const char* outcome : {"confirmed", "dispatched", "not_found", "unsupported", "failed"}) {
        auto e = normalizeWifiForgetResultEvent("r", "s", "n", 1, outcome, true, none, "", "", std::nullopt);
        ASSERT_TRUE(e) << outcome;
        // A flag of true was passed in, but the modern shape has no place for it, so it is ignored
        // instead of making the result malformed.
        EXPECT_FALSE(e->contains("dispatched"));
    }
}

TEST_F(WifiEvents, SavedNetworks)
{
    Bridge::sendSavedWifiNetworks("r", "S", 1, "confirmed", {"a", "b"});
    EXPECT_EQ(only(), (json{{"type", "saved_wifi_networks"},
                            {"requestId", "r"},
                            {"sid", "S"},
                            {"protocolVersion", 1},
                            {"outcome", "confirmed"},
                            {"networks", {"a", "b"}}}));
    Bridge::sendSavedWifiNetworks("r", "S", 1, "failed", {}, std::string(""));
    EXPECT_EQ(only()["error"], "");
}
