#include "NetworkFixture.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

using namespace vorlen;
using namespace vorlen::testing;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

using Scan = std::vector<WifiScanResult>;

json network(const std::string& ssid, std::int64_t signal = -50)
{
    return {{"ssid", ssid}, {"requiresPassword", true}, {"signalStrength", signal}};
}

std::vector<std::string> ssids(const Scan& results)
{
    std::vector<std::string> out;
    for (const auto& r : results)
        out.push_back(r.ssid);
    return out;
}

struct WifiTest : NetworkFixture {
    std::shared_ptr<CallOutcome<Scan>> scan()
    {
        return start<Scan>([this] { return sdk->requestWifiScan(asio::use_awaitable); });
    }
    std::shared_ptr<CallOutcome<WifiStatusEvent>> join(std::string ssid)
    {
        return start<WifiStatusEvent>(
            [this, ssid] { return sdk->sendWifiCredentials(ssid, "secret", asio::use_awaitable); });
    }
    std::shared_ptr<CallOutcome<WifiForgetResult>> forget(std::string ssid)
    {
        return start<WifiForgetResult>([this, ssid] { return sdk->forgetWifiNetwork(ssid, asio::use_awaitable); });
    }
    std::shared_ptr<CallOutcome<SavedWifiNetworksResult>> saved()
    {
        return start<SavedWifiNetworksResult>([this] { return sdk->getSavedWifiNetworks(asio::use_awaitable); });
    }
    void chunk(const std::string& scanId, json networks, std::optional<bool> complete)
    {
        json body = {{"networks", std::move(networks)}, {"scanId", scanId}};
        if (complete)
            body["scanComplete"] = *complete;
        Bridge::sendTypedMessage("wifi_scan_result", body);
        loop.poll();
    }
};

TEST_F(WifiTest, TwoScansSendOneCommandAndChunksMergeInOrder)
{
    auto first = scan();
    auto second = scan();
    ASSERT_EQ(driver->sent("requestWifiScan"), 1u);
    const std::string scanId = driver->last("requestWifiScan")->requestId;
    EXPECT_EQ(scanId.rfind("scan-", 0), 0u);

    chunk(scanId, {network("A"), network("B", -40)}, false);
    chunk("scan-other", {network("X")}, true);
    EXPECT_FALSE(first->done) << "a chunk of another scan changes nothing";
    chunk(scanId, {network("B", -90), network("C")}, true);
    ASSERT_TRUE(first->value && second->value);
    EXPECT_EQ(ssids(*first->value), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ((*first->value)[1].signalStrength, -40) << "the first report of an SSID stays";
    EXPECT_EQ(ssids(*second->value), ssids(*first->value));

    auto third = scan();
    EXPECT_EQ(driver->sent("requestWifiScan"), 2u) << "a scan after the end starts anew";
}

// How one scan ends, from the answers the glasses give ("$id" stands for the running scan's identifier).
struct ScanEnding {
    const char* name;
    std::vector<json> answers;
    bool waitOut; // let the 20 s pass after the answers
    std::vector<std::string> expected;
    const char* code; // expected error instead of a list
};

TEST_F(WifiTest, HowAScanEnds)
{
    const std::vector<ScanEnding> cases = {
        {"complete chunk adding nothing",
         {{{"scanId", "$id"}, {"networks", json::array()}, {"scanComplete", true}}},
         false,
         {},
         nullptr},
        {"uncorrelated without completion key", {{{"networks", {network("N")}}}}, false, {"N"}, nullptr},
        {"uncorrelated snake-case completion",
         {{{"networks", {network("N")}}, {"scan_complete", true}}},
         false,
         {"N"},
         nullptr},
        {"empty scan identifier counts as none",
         {{{"scanId", ""}, {"networks", {network("E")}}}},
         false,
         {"E"},
         nullptr},
        {"networks of the wrong type count as none", {{{"networks", "A"}}}, false, {}, nullptr},
        {"unfinished answer, then silence",
         {{{"networks", {network("Home")}}, {"scanComplete", false}}},
         true,
         {"Home"},
         nullptr},
        {"latest answer replaces, not merges",
         {{{"networks", {network("A")}}, {"scanComplete", false}},
          {{"networks", {network("B")}}, {"scanComplete", false}},
          {{"networks", json::array()}, {"scanComplete", false}}},
         true,
         {"B"},
         nullptr},
        {"unfinished chunks, then silence",
         {{{"scanId", "$id"}, {"networks", {network("A")}}, {"scanComplete", false}},
          {{"scanId", "$id"}, {"networks", {network("B")}}, {"scanComplete", false}}},
         true,
         {"A", "B"},
         nullptr},
        {"only empty answers, then silence",
         {{{"networks", json::array()}, {"scanComplete", false}}},
         true,
         {},
         "request_timeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto call = scan();
        const std::string scanId = driver->last("requestWifiScan")->requestId;
        for (auto answer : c.answers) {
            if (answer.value("scanId", "") == "$id")
                answer["scanId"] = scanId;
            Bridge::sendTypedMessage("wifi_scan_result", answer);
            loop.poll();
        }
        if (c.waitOut) {
            EXPECT_FALSE(call->done);
            loop.advance(19999ms);
            EXPECT_FALSE(call->done) << "the scan waits 20 s";
            loop.advance(1ms);
            loop.poll();
        }
        ASSERT_TRUE(call->done);
        if (c.code) {
            EXPECT_EQ(call->code, c.code);
            EXPECT_EQ(call->message, "WiFi scan request timed out waiting for glasses response.");
        } else {
            ASSERT_TRUE(call->value) << call->code.value_or("");
            EXPECT_EQ(ssids(*call->value), c.expected);
        }
    }
}

TEST_F(WifiTest, GlassesAnswerThroughTheBridgeInEitherForm)
{
    for (bool correlated : {true, false}) {
        SCOPED_TRACE(correlated ? "chunks under the scan's identifier" : "merged results without identifier");
        driver->answer("requestWifiScan", [correlated](const ScriptedCommand& command) {
            const auto id = correlated ? std::optional(command.requestId) : std::nullopt;
            Bridge::updateWifiScanResults({network("A"), network("B")}, false, id);
            Bridge::updateWifiScanResults({network("B"), network("C")}, true, id);
        });
        auto call = scan();
        loop.poll();
        ASSERT_TRUE(call->value) << call->code.value_or("");
        EXPECT_EQ(ssids(*call->value), (std::vector<std::string>{"A", "B", "C"}));
    }

    // A late chunk of the finished scan while the next one runs reaches neither that scan nor the store's list.
    const std::string oldId = driver->last("requestWifiScan")->requestId;
    driver->silence("requestWifiScan");
    auto next = scan();
    Bridge::updateWifiScanResults({network("Old")}, true, oldId);
    loop.poll();
    EXPECT_FALSE(next->done);
    Bridge::updateWifiScanResults({network("New")}, true);
    loop.poll();
    ASSERT_TRUE(next->value);
    EXPECT_EQ(ssids(*next->value), (std::vector<std::string>{"New"}));
}

TEST_F(WifiTest, CancelledScanCallerStillGetsTheOutcome)
{
    std::shared_ptr<CallOutcome<Scan>> outcome = std::make_shared<CallOutcome<Scan>>();
    asio::cancellation_signal signal;
    asio::co_spawn(loop.io(), run<Scan>(outcome, [this] { return sdk->requestWifiScan(asio::use_awaitable); }),
                   asio::bind_cancellation_slot(signal.slot(), asio::detached));
    loop.poll();
    signal.emit(asio::cancellation_type::terminal);
    loop.poll();
    EXPECT_FALSE(outcome->done);
    Bridge::sendTypedMessage("wifi_scan_result", {{"networks", {network("N")}}});
    loop.poll();
    ASSERT_TRUE(outcome->value);
    EXPECT_EQ(ssids(*outcome->value), (std::vector<std::string>{"N"}));
}

TEST_F(WifiTest, JoinWaitsForTheExactNetworkAndReportsGlassesErrors)
{
    auto home = join("Home");
    EXPECT_EQ(driver->sent("sendWifiCredentials"), 1u);
    EXPECT_EQ(driver->last("sendWifiCredentials")->args["ssid"], "Home");
    auto refused = join("B");
    EXPECT_EQ(refused->code, "request_in_flight");
    EXPECT_EQ(refused->message, "A WiFi status command is already waiting for a glasses response.");
    auto forgetting = forget("Home");
    EXPECT_EQ(forgetting->message, "A WiFi status command is already waiting for a glasses response.");

    Bridge::sendWifiStatusChange(true, "home");
    Bridge::sendWifiStatusChange(false);
    Bridge::sendWifiStatusChange(true, "Office");
    loop.poll();
    EXPECT_FALSE(home->done) << "another letter case, a disconnection or another network leave the join waiting";
    Bridge::sendWifiStatusChange(true, "Home", "10.0.0.5");
    loop.poll();
    ASSERT_TRUE(home->value);
    ASSERT_TRUE(home->value->status.connected());
    EXPECT_EQ(home->value->status.connected()->localIp, "10.0.0.5");

    auto failing = join("Cafe");
    Bridge::sendWifiStatusChange(true, "Cafe", std::nullopt, "auth_failed");
    loop.poll();
    EXPECT_EQ(failing->code, "auth_failed") << "an error fails the join whatever the status";
    EXPECT_EQ(failing->message, "Glasses failed to join \"Cafe\": auth_failed");

    auto silent = join("X");
    loop.advance(14999ms);
    EXPECT_FALSE(silent->done);
    loop.advance(1ms);
    loop.poll();
    EXPECT_EQ(silent->code, "request_timeout");
    EXPECT_EQ(silent->message, "WiFi connect request timed out waiting for glasses response.");
    auto again = join("X");
    EXPECT_FALSE(again->done) << "the slot is free after a time-out";
}

TEST_F(WifiTest, CancelledJoinOrForgetFreesTheSlot)
{
    versionInfo({{"sid", "S1"}, {"wifiForgetResultVersion", 1}});
    struct Case {
        const char* message;
        std::function<awaitable<std::monostate>()> call;
    };
    const std::vector<Case> cases = {
        {"WiFi connect request was cancelled.",
         [this]() -> awaitable<std::monostate> {
             co_await sdk->sendWifiCredentials("Home", "secret", asio::use_awaitable);
             co_return std::monostate{};
         }},
        {"WiFi forget request was cancelled.",
         [this]() -> awaitable<std::monostate> {
             co_await sdk->forgetWifiNetwork("Home", asio::use_awaitable);
             co_return std::monostate{};
         }},
    };
    for (const auto& c : cases) {
        auto outcome = std::make_shared<CallOutcome<std::monostate>>();
        asio::cancellation_signal signal;
        asio::co_spawn(loop.io(), run<std::monostate>(outcome, c.call),
                       asio::bind_cancellation_slot(signal.slot(), asio::detached));
        loop.poll();
        ASSERT_FALSE(outcome->done);
        signal.emit(asio::cancellation_type::terminal);
        loop.poll();
        EXPECT_EQ(outcome->code, "request_cancelled");
        EXPECT_EQ(outcome->message, c.message);
        auto next = join("Home");
        EXPECT_FALSE(next->done) << c.message << ": the slot is free again";
        Bridge::sendWifiStatusChange(true, "Home");
        loop.poll();
        EXPECT_TRUE(next->value);
    }
}

TEST_F(WifiTest, ForgetWaitsForCapabilitiesThenSendsCorrelated)
{
    auto pending = forget("Home");
    EXPECT_EQ(driver->sent("forgetWifiNetwork"), 0u) << "nothing is sent before the glasses say what they support";
    auto joining = join("Home");
    EXPECT_EQ(joining->code, "request_in_flight") << "a forget in flight blocks a join";

    Bridge::sendTypedMessage("version_info",
                             {{"versionInfoType", "other"}, {"sid", "S0"}, {"wifiForgetResultVersion", 1}});
    loop.poll();
    EXPECT_EQ(driver->sent("forgetWifiNetwork"), 0u) << "only version_info and version_info_1 carry capabilities";
    versionInfo({{"sid", "S1"}, {"wifiForgetResultVersion", 1}});
    versionInfo({{"sid", "S1"}, {"wifiForgetResultVersion", 1}});
    ASSERT_EQ(driver->sent("forgetWifiNetwork"), 1u) << "sent once";
    const auto* command = driver->last("forgetWifiNetwork");
    EXPECT_EQ(command->requestId.rfind("forget-", 0), 0u);
    EXPECT_EQ(command->args["sid"], "S1");
    EXPECT_EQ(command->args["ssid"], "Home");

    json answer = {{"requestId", "forget-other"},
                   {"sid", "S1"},
                   {"ssid", "Home"},
                   {"protocolVersion", 1},
                   {"outcome", "not_found"}};
    Bridge::sendTypedMessage("wifi_forget_result", answer);
    answer["requestId"] = command->requestId;
    answer["ssid"] = "home";
    Bridge::sendTypedMessage("wifi_forget_result", answer);
    loop.poll();
    EXPECT_FALSE(pending->done) << "another request or another letter case is not this answer";
    answer["ssid"] = "Home";
    Bridge::sendTypedMessage("wifi_forget_result", answer);
    loop.poll();
    ASSERT_TRUE(pending->value);
    EXPECT_EQ(pending->value->outcome, WifiForgetOutcome::notFound) << "not_found is a result, not an error";
}

TEST_F(WifiTest, ForgetOutcomesByCapability)
{
    auto blank = forget(" \n");
    EXPECT_EQ(blank->code, "invalid_ssid");
    EXPECT_EQ(blank->message, "WiFi SSID cannot be empty.");

    auto negotiating = forget("A");
    loop.advance(15000ms);
    loop.poll();
    EXPECT_EQ(negotiating->code, "capability_negotiation_timeout");
    EXPECT_EQ(negotiating->message, "WiFi capability negotiation timed out.");

    for (json version : {json(2), json(true), json("1")}) {
        versionInfo({{"sid", "S1"}, {"wifiForgetResultVersion", version}});
        auto unsupported = forget("A");
        EXPECT_EQ(unsupported->code, "wifi_protocol_unsupported") << version;
        EXPECT_EQ(unsupported->message, "Unsupported WiFi forget protocol version.");
    }
    EXPECT_EQ(driver->sent("forgetWifiNetwork"), 0u);

    versionInfo({{"sid", "S1"}});
    auto legacy = forget("A");
    ASSERT_TRUE(legacy->value);
    EXPECT_EQ(legacy->value->outcome, WifiForgetOutcome::legacyUnverified);
    EXPECT_EQ(driver->last("forgetWifiNetwork")->requestId, "") << "legacy glasses get no identifiers";
    EXPECT_EQ(driver->last("forgetWifiNetwork")->args["sid"], "");

    versionInfo({{"sid", "S1"}, {"wifiForgetResultVersion", 1}});
    auto silent = forget("A");
    loop.advance(15000ms);
    loop.poll();
    EXPECT_EQ(silent->code, "request_timeout") << "a sent forget times out plainly";

    net->acceptWifiCommands = false;
    auto refused = forget("A");
    EXPECT_EQ(refused->code, "dispatch_failed");
    EXPECT_EQ(refused->message, "No active glasses transport accepted WiFi forget.");
    auto next = join("A");
    EXPECT_FALSE(next->done) << "a refused forget frees the slot";
}

TEST_F(WifiTest, SavedNetworksFollowTheCapabilities)
{
    auto parked = saved();
    auto second = saved();
    EXPECT_EQ(second->message, "A saved WiFi networks request is already waiting for a glasses response.");
    versionInfo({{"sid", "S1"}, {"wifiForgetResultVersion", 1}});
    ASSERT_TRUE(parked->value) << "turned legacy while parked";
    const json unsupported{
        {"outcome", "unsupported"}, {"networks", json::array()}, {"error", "saved_wifi_networks_unsupported"}};
    EXPECT_EQ(parked->value->values(), unsupported);
    auto atOnce = saved();
    ASSERT_TRUE(atOnce->value) << "legacy glasses are answered without asking them";
    EXPECT_EQ(atOnce->value->values(), unsupported);
    EXPECT_EQ(driver->sent("requestSavedWifiNetworks"), 0u);

    versionInfo({{"sid", "S1"}, {"wifiForgetResultVersion", 1}, {"savedWifiNetworksVersion", 1}});
    auto listing = saved();
    const auto* command = driver->last("requestSavedWifiNetworks");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->requestId.rfind("saved-", 0), 0u);
    EXPECT_EQ(command->args["sid"], "S1");
    json answer = {{"requestId", command->requestId},
                   {"sid", "S2"},
                   {"protocolVersion", 1},
                   {"outcome", "confirmed"},
                   {"networks", {"Home", "Home", " ", "Work"}}};
    Bridge::sendTypedMessage("saved_wifi_networks", answer);
    loop.poll();
    EXPECT_FALSE(listing->done) << "an answer of another session is ignored";
    answer["sid"] = "S1";
    Bridge::sendTypedMessage("saved_wifi_networks", answer);
    loop.poll();
    ASSERT_TRUE(listing->value);
    EXPECT_EQ(listing->value->networks, (std::vector<std::string>{"Home", "Work"}));

    net->acceptWifiCommands = false;
    auto refused = saved();
    EXPECT_EQ(refused->code, "dispatch_failed");
    EXPECT_EQ(refused->message, "No active glasses transport accepted saved WiFi request.");
}

TEST_F(WifiTest, ParkedSavedNetworksRequestIsSentWhenCapabilitiesArrive)
{
    auto parked = saved();
    EXPECT_EQ(driver->sent("requestSavedWifiNetworks"), 0u);
    versionInfo({{"sid", "S7"}, {"savedWifiNetworksVersion", 1}});
    ASSERT_EQ(driver->sent("requestSavedWifiNetworks"), 1u);
    EXPECT_EQ(driver->last("requestSavedWifiNetworks")->args["sid"], "S7");
    Bridge::sendTypedMessage("saved_wifi_networks", {{"requestId", driver->last("requestSavedWifiNetworks")->requestId},
                                                     {"sid", "S7"},
                                                     {"protocolVersion", 1},
                                                     {"outcome", "failed"},
                                                     {"networks", json::array()},
                                                     {"error", "storage"}});
    loop.poll();
    ASSERT_TRUE(parked->value);
    EXPECT_EQ(parked->value->outcome, SavedWifiNetworksOutcome::failed) << "failed is a result, not an error";
    EXPECT_EQ(parked->value->error, "storage");

    auto neverNegotiated = saved();
    Bridge::sendTypedMessage("wifi_protocol_session_ready", {{"sid", "S8"}});
    loop.poll();
    EXPECT_EQ(neverNegotiated->code, "wifi_session_restarted");
    auto parkedAgain = saved();
    loop.advance(15000ms);
    loop.poll();
    EXPECT_EQ(parkedAgain->code, "capability_negotiation_timeout") << "the reset made the capabilities unknown";
}

TEST_F(WifiTest, SessionResetAlsoMakesEarlierAnswersInert)
{
    versionInfo({{"sid", "S1"}, {"wifiForgetResultVersion", 1}});
    auto old = forget("Home");
    const std::string oldId = driver->last("forgetWifiNetwork")->requestId;
    Bridge::sendTypedMessage("wifi_protocol_session_ready", {{"sid", "S2"}});
    loop.poll();
    EXPECT_EQ(old->code, "wifi_session_restarted");
    EXPECT_EQ(old->message, "The glasses WiFi protocol session changed.");

    auto next = forget("Home");
    EXPECT_FALSE(next->done);
    EXPECT_EQ(driver->sent("forgetWifiNetwork"), 1u) << "capabilities are unknown again after the reset";
    versionInfo({{"wifiForgetResultVersion", 1}});
    ASSERT_EQ(driver->sent("forgetWifiNetwork"), 2u) << "the session named by the reset serves";
    EXPECT_EQ(driver->last("forgetWifiNetwork")->args["sid"], "S2");
    Bridge::sendTypedMessage(
        "wifi_forget_result",
        {{"requestId", oldId}, {"sid", "S1"}, {"ssid", "Home"}, {"protocolVersion", 1}, {"outcome", "confirmed"}});
    loop.poll();
    EXPECT_FALSE(next->done) << "the old request's answer does not settle the new one";
}

// Every way the Wi-Fi protocol session ends, and the code its waiting requests get.
struct SessionEnd {
    const char* name;
    const char* code;
};

class WifiSessionEndTest : public WifiTest, public ::testing::WithParamInterface<SessionEnd> {};

TEST_P(WifiSessionEndTest, RejectsEveryWifiAndHotspotWaiterAndFreesTheirSlots)
{
    const std::string how = GetParam().name;
    auto scanning = scan();
    auto joining = join("Home");
    auto listing = saved();
    auto hotspot = start<HotspotStatusEvent>([this] { return sdk->setHotspotState(true, asio::use_awaitable); });
    auto version = start<VersionInfoResult>([this] { return sdk->requestVersionInfo(asio::use_awaitable); });
    auto ota = start<OtaQueryResult>([this] { return sdk->sendOtaQueryStatus(asio::use_awaitable); });
    if (how == "closed")
        sdk->invalidate();
    else if (how == "disconnected")
        ScriptedDriver::setConnected(false);
    else
        Bridge::sendTypedMessage(how, {{"sid", "S9"}});
    loop.poll();

    for (auto* outcome : {&scanning->code, &joining->code, &listing->code, &hotspot->code})
        EXPECT_EQ(*outcome, GetParam().code);
    EXPECT_EQ(joining->message, "The glasses WiFi protocol session changed.");
    EXPECT_EQ(hotspot->message, "The glasses WiFi protocol session changed.");
    EXPECT_FALSE(version->done) << "other requests end by their own time-out";
    EXPECT_FALSE(ota->done);

    auto rescan = scan();
    auto rejoin = join("Home");
    EXPECT_FALSE(rescan->done || rejoin->done) << "the slots are free again";
    loop.advance(15000ms);
    loop.poll();
    EXPECT_EQ(version->code, "request_timeout");
    EXPECT_EQ(ota->code, "request_timeout");
}

INSTANTIATE_TEST_SUITE_P(Ends, WifiSessionEndTest,
                         ::testing::Values(SessionEnd{"wifi_protocol_session_ready", "wifi_session_restarted"},
                                           SessionEnd{"glasses_session_changed", "wifi_session_changed"},
                                           SessionEnd{"disconnected", "wifi_session_disconnected"},
                                           SessionEnd{"closed", "sdk_closed"}),
                         [](const auto& info) {
                             std::string name = info.param.code;
                             name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
                             return name;
                         });

} // namespace
