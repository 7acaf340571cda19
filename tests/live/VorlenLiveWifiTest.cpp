/*
 * Checks the Wi-Fi, hotspot, system time and e-mail commands at two levels: the exact messages the
 * driver sends, and what a facade request ends with once the scripted peer answers, refuses, stays
 * silent or answers late. Facade calls run as awaitables that the loop drives until they settle,
 * and their results are flattened to a text and an error code for comparison. The later tests
 * replace or remove the peer's responders to control when an answer arrives. They then follow the
 * state kept in the DeviceStore and the facade across time-outs, dropped links and a restart of
 * the glasses.
 */
#include "LiveFeatureFixture.hpp"

#include "vorlen/platform/Log.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gmock/gmock.h>

#include <limits>

namespace vorlen::live {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Tests here start connected and mostly call the driver directly, so they see what is sent without
// the facade's waiting in between.
class LiveWifiTest : public LiveFeatureFixture {
protected:
    void SetUp() override { connectWithFacade(); }
};

// One command and what the glasses receive for it; an absent message means nothing may reach them.
struct WifiCommandCase {
    const char* name;
    // Yields nothing for commands that return void, and the returned flag for those that report
    // whether they were accepted.
    std::function<std::optional<bool>(VorlenLive&)> command;
    // Names the message to count, which is needed even when none is expected to go out.
    const char* type;
    std::optional<json> expected;
    std::optional<bool> result = std::nullopt;
};

TEST_F(LiveWifiTest, WhatTheGlassesReceiveForEachCommand)
{
    // Fits a void command to the table's signature. The call is captured by copy, because the
    // wrapper runs long after this helper has returned.
    const auto none = [](auto&& call) {
        return [call](VorlenLive& d) -> std::optional<bool> {
            call(d);
            return std::nullopt;
        };
    };
    // The largest 64-bit value has no exact double, so the timestamp must stay an integer all the
    // way to arrive unchanged.
    const auto max = std::numeric_limits<std::int64_t>::max();
    // Optional scan ids are left out of the message when absent or empty, while an empty password
    // is sent as it is. SSIDs go out with their blanks. The forget with ids needs both the request
    // id and the session id: one without the other returns false and sends nothing. Saved networks
    // likewise need both to be non-empty.
    const std::vector<WifiCommandCase> cases = {
        {"scan with an id", none([](VorlenLive& d) { d.requestWifiScan("scan-7"); }), "request_wifi_scan",
         json{{"type", "request_wifi_scan"}, {"scanId", "scan-7"}}},
        {"scan with an empty id", none([](VorlenLive& d) { d.requestWifiScan(""); }), "request_wifi_scan",
         json{{"type", "request_wifi_scan"}}},
        {"scan without id", none([](VorlenLive& d) { d.requestWifiScan(std::nullopt); }), "request_wifi_scan",
         json{{"type", "request_wifi_scan"}}},
        {"credentials with an empty password", none([](VorlenLive& d) { d.sendWifiCredentials(" Home ", ""); }),
         "set_wifi_credentials", json{{"type", "set_wifi_credentials"}, {"ssid", " Home "}, {"password", ""}}},
        {"credentials without SSID", none([](VorlenLive& d) { d.sendWifiCredentials("", "pw"); }),
         "set_wifi_credentials", std::nullopt},
        {"hotspot on", none([](VorlenLive& d) { d.sendHotspotState(true); }), "set_hotspot_state",
         json{{"type", "set_hotspot_state"}, {"enabled", true}}},
        {"hotspot off", none([](VorlenLive& d) { d.sendHotspotState(false); }), "set_hotspot_state",
         json{{"type", "set_hotspot_state"}, {"enabled", false}}},
        {"legacy forget keeps the SSID untrimmed", none([](VorlenLive& d) { d.forgetWifiNetwork(" home "); }),
         "forget_wifi", json{{"type", "forget_wifi"}, {"ssid", " home "}}},
        {"correlated forget",
         [](VorlenLive& d) -> std::optional<bool> { return d.forgetWifiNetwork("Home", "r1", "s1"); }, "forget_wifi",
         json{{"type", "forget_wifi"}, {"ssid", "Home"}, {"requestId", "r1"}, {"sid", "s1"}, {"protocolVersion", 1}},
         true},
        {"forget with a request id but no session id",
         [](VorlenLive& d) -> std::optional<bool> { return d.forgetWifiNetwork("Home", "r1", std::nullopt); },
         "forget_wifi", std::nullopt, false},
        {"forget with a session id but no request id",
         [](VorlenLive& d) -> std::optional<bool> { return d.forgetWifiNetwork("Home", std::nullopt, "s1"); },
         "forget_wifi", std::nullopt, false},
        {"forget with an empty session id",
         [](VorlenLive& d) -> std::optional<bool> { return d.forgetWifiNetwork("Home", "r1", ""); }, "forget_wifi",
         std::nullopt, false},
        {"forget of a blank SSID without ids",
         [](VorlenLive& d) -> std::optional<bool> { return d.forgetWifiNetwork(" \n\t", std::nullopt, std::nullopt); },
         "forget_wifi", std::nullopt, false},
        {"saved networks", [](VorlenLive& d) -> std::optional<bool> { return d.requestSavedWifiNetworks("r2", "s2"); },
         "request_saved_wifi_networks",
         json{{"type", "request_saved_wifi_networks"}, {"requestId", "r2"}, {"protocolVersion", 1}, {"sid", "s2"}},
         true},
        {"saved networks with an empty session id",
         [](VorlenLive& d) -> std::optional<bool> { return d.requestSavedWifiNetworks("r2", ""); },
         "request_saved_wifi_networks", std::nullopt, false},
        {"saved networks with an empty request id",
         [](VorlenLive& d) -> std::optional<bool> { return d.requestSavedWifiNetworks("", "s2"); },
         "request_saved_wifi_networks", std::nullopt, false},
        {"Wi-Fi debugging without identity", none([](VorlenLive& d) { d.sendWifiAdbState(true); }),
         "set_wifi_adb_state", json{{"type", "set_wifi_adb_state"}, {"enabled", true}}},
        {"system time before 1970", none([](VorlenLive& d) { d.sendSetSystemTime(-5); }), "set_system_time",
         json{{"type", "set_system_time"}, {"timestamp_ms", -5}}},
        {"system time at the top of the range", none([max](VorlenLive& d) { d.sendSetSystemTime(max); }),
         "set_system_time", json{{"type", "set_system_time"}, {"timestamp_ms", max}}},
        {"e-mail", none([](VorlenLive& d) { d.sendUserEmailToGlasses("user@example.com"); }), "user_email",
         json{{"type", "user_email"}, {"email", "user@example.com"}}},
        {"empty e-mail", none([](VorlenLive& d) { d.sendUserEmailToGlasses(""); }), "user_email", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one connection and several use the same message type, so the check is on
        // the increase and not on the total.
        const auto before = sent(c.type).size();
        const auto result = c.command(*driver);
        loop.advance(200ms);
        EXPECT_EQ(result, c.result);
        if (c.expected) {
            ASSERT_EQ(sent(c.type).size(), before + 1);
            // Compares the whole message, so a stray key, such as a scanId for a scan without one,
            // fails the case.
            EXPECT_EQ(lastSent(c.type), c.expected);
        } else {
            EXPECT_EQ(sent(c.type).size(), before);
        }
    }
}

TEST_F(LiveWifiTest, ABlankSsidIsRefusedBeforeAnythingIsSent)
{
    // Drops the events raised while connecting, so that the check below sees just what this call
    // causes.
    events.clear();
    EXPECT_FALSE(driver->forgetWifiNetwork("   ", "r1", "s1"));
    loop.poll();
    EXPECT_TRUE(sent("forget_wifi").empty());
    EXPECT_TRUE(log.contains("LIVE: Cannot forget WiFi network - SSID is empty"));
    // The failed result is handed to the bridge, whose event shape has no room for a blank SSID: it is dropped
    // there, never delivered half-formed.
    EXPECT_TRUE(log.contains("Dropping malformed wifi_forget_result without modern or legacy fields"));
    EXPECT_TRUE(eventsNamed("wifi_forget_result").empty());

    // Without ids there is nobody to tell.
    log.clear();
    // The log was cleared just before, as the first call left the very line that must be missing
    // now. The refusal itself is the same; without ids no failed result is produced.
    EXPECT_FALSE(driver->forgetWifiNetwork("   ", std::nullopt, std::nullopt));
    EXPECT_FALSE(log.contains("Dropping malformed wifi_forget_result"));
}

TEST_F(LiveWifiTest, CorrelatedRequestsNeedALink)
{
    peer->dropLink();
    // The driver notices the loss of the link with a delay, so the test waits for its state to
    // change before asking.
    ASSERT_TRUE(loop.advanceUntil([&] { return driver->connectionState() != "CONNECTED"; }, 5s));
    log.clear();
    // Ids and SSID are valid here, which leaves the missing link as the reason for the refusal.
    EXPECT_FALSE(driver->forgetWifiNetwork("Home", "r1", "s1"));
    EXPECT_FALSE(driver->requestSavedWifiNetworks("r1", "s1"));
    EXPECT_FALSE(log.contains("Sending WiFi forget command")) << "nothing is logged without a link";
}

TEST_F(LiveWifiTest, PasswordsAndAddressesStayOutOfTheLogs)
{
    driver->sendWifiCredentials("Home", "pw-Very-Secret-1");
    driver->sendUserEmailToGlasses("person@example.com");
    driver->sendHotspotState(true);
    loop.advance(500ms);
    ASSERT_EQ(sent("set_wifi_credentials").size(), 1u);
    // Shows that the hotspot password did reach the phone; without this, its absence from the log
    // would prove nothing.
    EXPECT_EQ(DeviceStore::shared().get("glasses", "hotspotPassword"), json("hotspot-secret"));
    // The SSID may be logged, and finding it proves that the credentials command wrote to this log
    // at all.
    EXPECT_TRUE(log.contains("LIVE: Sending WiFi credentials for SSID: Home"));
    for (const char* secret : {"pw-Very-Secret-1", "person@example.com", "hotspot-secret"})
        EXPECT_FALSE(log.contains(secret)) << secret;
}

// Turns a facade request into a description of its value plus an error code, so that requests with
// different result types fit one table.
class LiveWifiFacadeTest : public LiveFeatureFixture {
public:
    using LiveFeatureFixture::sdk;
    // Runs the awaitable to its end within 30 s. A failure gives an empty string and sets code; a
    // success gives the described value and leaves code empty. Describe is called just when there
    // is a value, so it needs no error path.
    template <typename T, typename Describe>
    std::string outcome(awaitable<T> op, std::optional<std::string>& code, Describe describe)
    {
        auto call = settle(std::move(op), 30s);
        EXPECT_TRUE(call->done);
        code = call->code;
        return call->value ? describe(*call->value) : std::string();
    }
    // The forget and saved-network cases call this for its effect and ignore the text. Its own
    // error code stays local, so a failure here does not show up in the caller's code.
    std::string versionFirst()
    {
        std::optional<std::string> code;
        return outcome(sdk->requestVersionInfo(asio::use_awaitable), code,
                       [](const VersionInfoResult& r) { return r.buildNumber + "/" + r.besFirmwareVersion; });
    }
};

// A facade request of the glasses' Wi-Fi features: what it ends with against these glasses.
struct FacadeCase {
    const char* name;
    // Responder removed first, to play glasses that stay silent on that command.
    const char* silentOn;
    // The scripted answers for this case; a default one makes the hotspot start succeed.
    peers::LiveStatusReplies replies;
    // Takes the fixture as an argument, so the table can be built apart from the test object, and
    // writes the error code through the second argument.
    std::function<std::string(LiveWifiFacadeTest&, std::optional<std::string>&)> run;
    std::string expected;
    std::optional<std::string> code;
};

// Puts a comma before a name once there is text already, so Home and Office give "Home,Office" and
// an empty list gives an empty string.
std::string joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const auto& n : names)
        out += (out.empty() ? "" : ",") + n;
    return out;
}

TEST_F(LiveWifiFacadeTest, EachRequestSucceedsAndEndsWithItsOwnErrorAgainstSilentGlasses)
{
    using Self = LiveWifiFacadeTest;
    const auto scan = [](Self& t, std::optional<std::string>& code) {
        return t.outcome(t.sdk->requestWifiScan(asio::use_awaitable), code, [](const std::vector<WifiScanResult>& r) {
            std::vector<std::string> names;
            for (const auto& n : r)
                names.push_back(n.ssid);
            return joined(names);
        });
    };
    // The password is captured by value, since the returned function runs later, from the table.
    const auto join = [](std::string password) {
        return [password](Self& t, std::optional<std::string>& code) {
            return t.outcome(t.sdk->sendWifiCredentials("Home", password, asio::use_awaitable), code,
                             [](const WifiStatusEvent& e) {
                                 const auto* c = e.status.connected();
                                 // The address is optional in the status: a connection without one
                                 // reads "Home@", which still differs from "disconnected".
                                 return c ? c->ssid + "@" + c->localIp.value_or("") : std::string("disconnected");
                             });
        };
    };
    const auto forget = [](Self& t, std::optional<std::string>& code) {
        t.versionFirst(); // the glasses say they answer forget requests by id
        return t.outcome(t.sdk->forgetWifiNetwork("Home", asio::use_awaitable), code,
                         [](const WifiForgetResult& r) { return r.ssid + ":" + std::string(rawValue(r.outcome)); });
    };
    const auto saved = [](Self& t, std::optional<std::string>& code) {
        // As for the forget, the version exchange comes first. In the silent case just the one
        // responder is removed, so this exchange is still answered and the time-out belongs to the
        // request under test.
        t.versionFirst();
        return t.outcome(t.sdk->getSavedWifiNetworks(asio::use_awaitable), code,
                         [](const SavedWifiNetworksResult& r) { return joined(r.networks); });
    };
    const auto hotspot = [](Self& t, std::optional<std::string>& code) {
        return t.outcome(t.sdk->setHotspotState(true, asio::use_awaitable), code, [](const HotspotStatusEvent& e) {
            // Null unless the status says the hotspot is on, hence the fallback text.
            const auto* on = e.status.enabled();
            return on ? on->ssid + "@" + on->localIp : std::string("disabled");
        });
    };
    const auto version = [](Self& t, std::optional<std::string>& code) {
        return t.outcome(t.sdk->requestVersionInfo(asio::use_awaitable), code,
                         [](const VersionInfoResult& r) { return r.buildNumber + "/" + r.besFirmwareVersion; });
    };
    // Giving a failure text makes the peer refuse the start, which the facade reports as
    // hotspot_command_failed and not as a time-out.
    peers::LiveStatusReplies failingHotspot;
    failingHotspot.hotspotFailure = "Hotspot unavailable while charging";

    // A success names its text and no code; a failure has an empty text and a code. An answer that
    // says no keeps its own code, such as auth_failed, while silence ends in request_timeout
    // whichever request was made.
    const std::vector<FacadeCase> cases = {
        {"scan in chunks", nullptr, {}, scan, "Home,Cafe,Office", std::nullopt},
        {"scan, silent glasses", "request_wifi_scan", {}, scan, "", "request_timeout"},
        {"join", nullptr, {}, join("pw"), "Home@192.168.1.40", std::nullopt},
        {"join with a rejected password", nullptr, {}, join("wrong-password"), "", "auth_failed"},
        {"join, silent glasses", "set_wifi_credentials", {}, join("pw"), "", "request_timeout"},
        {"forget", nullptr, {}, forget, "Home:confirmed", std::nullopt},
        {"forget, silent glasses", "forget_wifi", {}, forget, "", "request_timeout"},
        {"saved networks", nullptr, {}, saved, "Home,Office", std::nullopt},
        {"saved networks, silent glasses", "request_saved_wifi_networks", {}, saved, "", "request_timeout"},
        {"hotspot", nullptr, {}, hotspot, "VorlenLive-Hotspot@192.168.43.1", std::nullopt},
        {"hotspot the glasses cannot start", nullptr, failingHotspot, hotspot, "", "hotspot_command_failed"},
        {"hotspot, silent glasses", "set_hotspot_state", {}, hotspot, "", "request_timeout"},
        {"version in two parts", nullptr, {}, version, "7/17.2", std::nullopt},
        {"version, silent glasses", "request_version", {}, version, "", "request_timeout"},
    };
    connectWithFacade();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back the responder the previous case may have removed. It has to run before the
        // erase below, or the silence would be undone.
        peers::installStatusReplies(*peer, c.replies);
        if (c.silentOn)
            peer->responders.erase(c.silentOn);
        std::optional<std::string> code;
        EXPECT_EQ(c.run(*this, code), c.expected);
        EXPECT_EQ(code, c.code);
        // Leaves a gap, so that traffic still under way from this case does not run into the next
        // one.
        loop.advance(1s);
    }
}

// A join the glasses would not be sent, a network without a name, ends at once with the forget's refusal instead
// of waiting out the reply time-out; a name of blanks is the glasses' to judge and goes to them.
TEST_F(LiveWifiFacadeTest, AJoinWithoutANetworkNameIsRefusedAtOnce)
{
    connectWithFacade();
    const auto sentBefore = sent("set_wifi_credentials").size();
    const auto asked = Clock::now();
    auto call = settle(sdk->sendWifiCredentials("", "pw", asio::use_awaitable), 30s);
    ASSERT_TRUE(call->done);
    EXPECT_EQ(call->code, "invalid_ssid");
    // The bound separates an immediate refusal from a reply time-out, which the 30 s given to
    // settle would also allow.
    EXPECT_LT(Clock::now() - asked, 1s);
    EXPECT_EQ(sent("set_wifi_credentials").size(), sentBefore);

    // With no answer possible, a name of blanks must end in request_timeout. That and the one
    // additional message show that it was sent and not refused locally.
    peer->responders.erase("set_wifi_credentials");
    auto blank = settle(sdk->sendWifiCredentials(" ", "pw", asio::use_awaitable), 30s);
    ASSERT_TRUE(blank->done);
    EXPECT_EQ(blank->code, "request_timeout");
    EXPECT_EQ(sent("set_wifi_credentials").size(), sentBefore + 1);
}

TEST_F(LiveWifiFacadeTest, SystemTimeAndALateJoinAnswer)
{
    connectWithFacade();
    // The value needs more than 32 bits, and its last three digits would be lost if it were cut to
    // whole seconds.
    sdk->setSystemTime(1'700'000'000'123);
    loop.advance(200ms);
    EXPECT_EQ(lastSent("set_system_time"), (json{{"type", "set_system_time"}, {"timestamp_ms", 1'700'000'000'123}}));

    // The glasses answer the join only after the facade gave up: the store still learns the connection.
    peer->responders.erase("set_wifi_credentials");
    auto call = settle(sdk->sendWifiCredentials("Late", "pw", asio::use_awaitable), 30s);
    ASSERT_TRUE(call->done);
    EXPECT_EQ(call->code, "request_timeout");
    // No join is waiting any more, so this status arrives unasked; the store is updated from the
    // message itself and not through the finished call.
    peer->sendMessage({{"type", "wifi_status"}, {"connected", true}, {"ssid", "Late"}, {"local_ip", "10.0.0.9"}});
    loop.advance(200ms);
    EXPECT_EQ(DeviceStore::shared().get("glasses", "wifiSsid"), json("Late"));
    EXPECT_EQ(DeviceStore::shared().get("glasses", "wifiConnected"), json(true));
}

// A wrong-password join of Home the glasses answer only after it timed out, and a join of Office meanwhile: the
// late refusal is no answer to the Office join, whether it names its network or, as these glasses send it, not.
TEST_F(LiveWifiFacadeTest, ALateRefusalIsNoAnswerToTheNextJoin)
{
    struct Case {
        // Labels the case in failure output.
        const char* name;
        std::string refusalSsid;
        bool officeAnswers; // else its answer is lost, and only asking the glasses tells
    };
    const Case cases[] = {
        {"the refusal names its network", "Home", true},
        {"the refusal names none", "", true},
        {"the refusal names none and the join's own answer is lost", "", false},
    };
    connectWithFacade();
    // The glasses carry each join out; the test sends their answers, late.
    auto join = peer->responders["set_wifi_credentials"];
    // The copied original still runs, so the peer really joins or rejects, but its replies are
    // thrown away. The copy is taken before the replacement, otherwise the function would call
    // itself.
    peer->responders["set_wifi_credentials"] = [join](const json& m) {
        join(m);
        return std::vector<peers::LiveChannelPeer::Reply>{};
    };
    // Holds the started calls until the test ends, beyond the iteration that started them.
    std::vector<std::shared_ptr<vorlen::testing::AwaitedCall<WifiStatusEvent>>> calls;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lets the first join run into its time-out, so that its refusal is still owed when the
        // Office join starts.
        auto home = settle(sdk->sendWifiCredentials("Home", "wrong-password", asio::use_awaitable), 30s);
        EXPECT_EQ(home->code, "request_timeout");

        auto office = calls.emplace_back(std::make_shared<vorlen::testing::AwaitedCall<WifiStatusEvent>>());
        office->start(sdk->sendWifiCredentials("Office", "pw", asio::use_awaitable));
        loop.advance(200ms);
        // Counted before the refusal goes out, so that a status request it triggers is included in
        // the difference below.
        const auto asked = sent("request_wifi_status").size();
        peer->sendMessage(
            {{"type", "wifi_status"}, {"connected", false}, {"ssid", c.refusalSsid}, {"error", "auth_failed"}});
        loop.advance(200ms);
        // The Office join may still wait or may already have succeeded, but the stale refusal must
        // not have failed it.
        EXPECT_TRUE(!office->done || office->succeeded()) << office->code.value_or("");
        if (c.officeAnswers)
            peer->sendMessage(
                {{"type", "wifi_status"}, {"connected", true}, {"ssid", "Office"}, {"local_ip", "192.168.1.41"}});
        // When the join's answer is lost, nothing more is sent by hand here; the call has to
        // finish through the status the glasses give when asked. They did carry the join out, so
        // that status names Office.
        ASSERT_TRUE(loop.advanceUntil([&] { return office->done; }, 5s));
        ASSERT_TRUE(office->succeeded()) << office->code.value_or("");
        ASSERT_TRUE(office->value->status.connected());
        EXPECT_EQ(office->value->status.connected()->ssid, "Office");
        if (!c.officeAnswers) {
            // Exactly one query settles the doubt: with two sent before the refusal, there must be
            // three afterwards.
            EXPECT_EQ(sent("request_wifi_status").size(), asked + 1);
        }
        loop.advance(1s);
    }
}

// A join of Home that timed out and a second join of Home in flight: the glasses answer in order, so the first
// refusal that comes is the first join's, named or not, and the second join is decided by what the glasses say of it.
TEST_F(LiveWifiFacadeTest, ALateRefusalOfTheSameNetworkIsNoAnswerToItsNextJoin)
{
    // Both joins name Home, so the SSID cannot tell which of them a refusal belongs to; the order
    // of the answers has to.
    struct Case {
        const char* name;
        std::string refusalSsid;
        const char* secondPassword;
        const char* code; // the second join's outcome, none when it joins
    };
    // In the third case two identical refusals are sent: the first is used up by the join that
    // timed out, and the second fails the join in flight with auth_failed.
    const Case cases[] = {
        {"named refusal, right password", "Home", "pw", nullptr},
        {"unnamed refusal, right password", "", "pw", nullptr},
        {"named refusal, wrong password again", "Home", "wrong-password", "auth_failed"},
    };
    connectWithFacade();
    // The glasses carry each join out; the test sends their answers, late.
    auto join = peer->responders["set_wifi_credentials"];
    // Keeps the peer's handling of the join but withholds its replies, so the test decides when
    // each refusal or success arrives.
    peer->responders["set_wifi_credentials"] = [join](const json& m) {
        join(m);
        return std::vector<peers::LiveChannelPeer::Reply>{};
    };
    std::vector<std::shared_ptr<vorlen::testing::AwaitedCall<WifiStatusEvent>>> calls;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto first = settle(sdk->sendWifiCredentials("Home", "wrong-password", asio::use_awaitable), 30s);
        EXPECT_EQ(first->code, "request_timeout");

        auto second = calls.emplace_back(std::make_shared<vorlen::testing::AwaitedCall<WifiStatusEvent>>());
        second->start(sdk->sendWifiCredentials("Home", c.secondPassword, asio::use_awaitable));
        loop.advance(200ms);
        // Built once and sent again below when the second password is wrong as well; the two
        // messages do not differ in anything.
        const json refusal = {
            {"type", "wifi_status"}, {"connected", false}, {"ssid", c.refusalSsid}, {"error", "auth_failed"}};
        peer->sendMessage(refusal);
        loop.advance(200ms);
        // Checked before the second answer goes out, since afterwards a failure could no longer be
        // blamed on the stale refusal.
        EXPECT_TRUE(!second->done || second->succeeded()) << second->code.value_or("");
        // The second join's own answer.
        if (c.code)
            peer->sendMessage(refusal);
        else
            peer->sendMessage(
                {{"type", "wifi_status"}, {"connected", true}, {"ssid", "Home"}, {"local_ip", "192.168.1.40"}});
        ASSERT_TRUE(loop.advanceUntil([&] { return second->done; }, 5s));
        // A null code means the join must succeed; otherwise the call must have failed with just
        // that code.
        if (c.code) {
            EXPECT_EQ(second->code, c.code);
        } else {
            ASSERT_TRUE(second->succeeded()) << second->code.value_or("");
            EXPECT_EQ(second->value->status.connected()->ssid, "Home");
        }
        loop.advance(1s);
    }
}

// The hotspot outlives a dropped link but not a restart of the glasses: once they are back, the kit says what they
// broadcast, whatever it was told before.
TEST_F(LiveWifiFacadeTest, TheHotspotIsReadBackOnceTheGlassesAreBack)
{
    connectWithFacade();
    // Waits for the state to leave CONNECTED first. Looking for CONNECTED straight away would be
    // met by the old link, before the driver has noticed the drop. A failed ASSERT in here ends
    // the lambda, not the whole test.
    const auto reconnected = [&] {
        ASSERT_TRUE(loop.advanceUntil([&] { return driver->connectionState() != "CONNECTED"; }, 5s));
        ASSERT_TRUE(loop.advanceUntil([&] { return driver->connectionState() == "CONNECTED"; }, 30s));
        settleWrites();
    };
    // The link drops as the start reaches the glasses: they start the hotspot, the answer is lost.
    auto set = peer->responders["set_hotspot_state"];
    peer->responders["set_hotspot_state"] = [set](const json& m) {
        set(m);
        return std::vector<peers::LiveChannelPeer::Reply>{};
    };
    const auto before = sent("set_hotspot_state").size();
    auto start = std::make_shared<vorlen::testing::AwaitedCall<HotspotStatusEvent>>();
    start->start(sdk->setHotspotState(true, asio::use_awaitable));
    // The link may be dropped just after the command has arrived: earlier, the glasses would not
    // have started the hotspot and there would be nothing to read back.
    ASSERT_TRUE(loop.advanceUntil([&] { return sent("set_hotspot_state").size() > before; }, 5s));
    peer->dropLink();
    reconnected();
    // Checks that the call ends, not how; the state itself is checked on the facade and in the
    // store.
    ASSERT_TRUE(loop.advanceUntil([&] { return start->done; }, 30s));
    EXPECT_TRUE(sdk->glassesStatus().hotspot().isEnabled());
    EXPECT_EQ(glasses("hotspotSsid"), json("VorlenLive-Hotspot"));

    // A restart turns the hotspot off without a command from the phone, so the enabled state held
    // until now must be replaced by what the glasses report.
    peer->restart();
    reconnected();
    EXPECT_FALSE(sdk->glassesStatus().hotspot().isEnabled());
    EXPECT_EQ(glasses("hotspotEnabled"), json(false));
}

// Glasses keep the network they joined across a Bluetooth reconnection and report it when the phone asks again;
// a network they forgot stays forgotten.
TEST_F(LiveWifiFacadeTest, TheJoinedNetworkIsReportedAgainAfterAReconnection)
{
    // The count is taken before the drop, so the check at the end proves that this reconnection
    // made the phone ask again. At least one request is required, with no fixed number.
    const auto reconnect = [&] {
        const auto asked = sent("request_wifi_status").size();
        peer->dropLink();
        ASSERT_TRUE(loop.advanceUntil([&] { return driver->connectionState() != "CONNECTED"; }, 5s));
        ASSERT_TRUE(loop.advanceUntil([&] { return driver->connectionState() == "CONNECTED"; }, 60s));
        settleWrites();
        EXPECT_GT(sent("request_wifi_status").size(), asked);
    };
    const auto wifi = [](const char* key) { return DeviceStore::shared().get("glasses", key); };
    connectWithFacade();
    auto join = settle(sdk->sendWifiCredentials("Home", "pw", asio::use_awaitable), 30s);
    // Without a completed join the glasses would have no network to report, and the checks after
    // the reconnection would mean nothing.
    ASSERT_TRUE(join->done && join->value);
    reconnect();
    // All three values must match after the new link is up, the address included, although no
    // second join was made.
    EXPECT_EQ(wifi("wifiConnected"), json(true));
    EXPECT_EQ(wifi("wifiSsid"), json("Home"));
    EXPECT_EQ(wifi("wifiLocalIp"), json("192.168.1.40"));

    // Uses the form without ids, which returns no flag. The writes are then settled before the
    // link drops, so that the glasses receive the forget and do not report Home again.
    driver->forgetWifiNetwork("Home");
    settleWrites();
    reconnect();
    // After the second reconnection the fresh report has to leave the store disconnected, with the
    // old name cleared and not just the flag changed.
    EXPECT_EQ(wifi("wifiConnected"), json(false));
    EXPECT_EQ(wifi("wifiSsid"), json(""));
}

} // namespace
} // namespace vorlen::live
