/*
 * Pins how loosely typed Wi-Fi JSON is accepted, refused or normalised before it becomes typed
 * results. The parsers take what the caller expects (request id, session, negotiated version) next
 * to the event, so most checks start from one valid event and spoil a single thing. A refused
 * event gives an empty result, while some bad optional fields are merely dropped. The capability
 * test runs one object through a sequence of updates, so its steps depend on their order; the
 * tests share no mutable state with each other.
 */
#include "vorlen/sdk/WifiProtocol.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

using json = nlohmann::json;

// One row per message; the name is printed when the row fails, since the loop gives no other hint
// of which one it was.
struct EnvelopeCase {
    const char* name;
    json message;
    bool allowLegacy;
    bool valid;
};

TEST(WifiProtocolTest, EnvelopeRules)
{
    // Two shapes pass. The modern one needs text ids that are not blank and a numeric version
    // equal to 1, so 1.0 passes but "1" and true do not. The legacy one has ssid and a boolean
    // dispatched, and passes only when the caller allows it. Mixing them is refused: dispatched
    // spoils a modern message, and outcome spoils a legacy one even where legacy is allowed.
    const EnvelopeCase cases[] = {
        {"modern",
         {{"requestId", "forget-1"}, {"sid", "S"}, {"protocol_version", 1}, {"outcome", "confirmed"}},
         false,
         true},
        {"modern version 1.0", {{"requestId", "r"}, {"sid", "S"}, {"protocol_version", 1.0}}, false, true},
        {"modern version as text", {{"requestId", "r"}, {"sid", "S"}, {"protocol_version", "1"}}, false, false},
        {"modern version true", {{"requestId", "r"}, {"sid", "S"}, {"protocol_version", true}}, false, false},
        {"modern version 2", {{"requestId", "r"}, {"sid", "S"}, {"protocol_version", 2}}, false, false},
        {"only requestId", {{"requestId", "r"}}, true, false},
        {"blank sid", {{"requestId", "r"}, {"sid", " \n"}, {"protocol_version", 1}}, false, false},
        {"sid as number", {{"requestId", "r"}, {"sid", 5}, {"protocol_version", 1}}, false, false},
        {"modern with dispatched",
         {{"requestId", "r"}, {"sid", "S"}, {"protocol_version", 1}, {"dispatched", true}},
         false,
         false},
        {"dispatched as number", {{"ssid", "net"}, {"dispatched", 1}}, true, false},
        {"connected as text", {{"ssid", "net"}, {"dispatched", true}, {"connected", "yes"}}, true, false},
        {"legacy allowed", {{"ssid", "net"}, {"dispatched", true}}, true, true},
        {"legacy not allowed", {{"ssid", "net"}, {"dispatched", true}}, false, false},
        {"legacy with outcome", {{"ssid", "net"}, {"dispatched", true}, {"outcome", "confirmed"}}, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wifiResponseEnvelopeIsValid(c.message, c.allowLegacy), c.valid) << c.name;
}

TEST(WifiProtocolTest, SsidValidity)
{
    // Spaces around a name are part of it and are not trimmed; only a name made entirely of
    // whitespace is refused.
    EXPECT_TRUE(wifiSsidIsValid(" Home "));
    EXPECT_FALSE(wifiSsidIsValid(""));
    EXPECT_FALSE(wifiSsidIsValid(" \t\r\n"));
}

// A fresh valid event on each call, so a test may alter its copy freely. Events spell the version
// key protocolVersion, unlike the protocol_version of the response envelopes above.
json forgetEvent()
{
    return {{"requestId", "forget-1"}, {"sid", "S1"},        {"ssid", "Home"},         {"protocolVersion", 1},
            {"outcome", "confirmed"},  {"connected", false}, {"currentSsid", "Other"}, {"localIp", "10.0.0.2"}};
}

TEST(WifiProtocolTest, ForgetResultParsesEveryField)
{
    auto result = parseWifiForgetResult("forget-1", "S1", "Home", 1, forgetEvent());
    ASSERT_TRUE(result);
    // The ids and the version serve only for matching and are not repeated in the values. The
    // extra parentheses keep the preprocessor from splitting the macro's arguments at the commas
    // inside the braces.
    EXPECT_EQ(result->values(), (json{{"ssid", "Home"},
                                      {"outcome", "confirmed"},
                                      {"connected", false},
                                      {"currentSsid", "Other"},
                                      {"localIp", "10.0.0.2"}}));
}

TEST(WifiProtocolTest, ForgetResultChecks)
{
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        std::string capabilityOrId = "";
        bool parses;
    };
    // The ssid is compared case-sensitively. legacy_unverified is a known outcome, yet an event
    // may not claim it.
    const Case cases[] = {
        {"not_found is a result", [](json& e) { e["outcome"] = "not_found"; }, "", true},
        {"legacy_unverified is not", [](json& e) { e["outcome"] = "legacy_unverified"; }, "", false},
        {"unknown outcome", [](json& e) { e["outcome"] = "gone"; }, "", false},
        {"ssid in other case", [](json& e) { e["ssid"] = "home"; }, "", false},
        {"other request", [](json& e) { e["requestId"] = "forget-2"; }, "", false},
        {"other session", [](json& e) { e["sid"] = "S2"; }, "", false},
        {"version as text", [](json& e) { e["protocolVersion"] = "1"; }, "", false},
        {"version missing", [](json& e) { e.erase("protocolVersion"); }, "", false},
        {"connected not boolean is left out", [](json& e) { e["connected"] = 1; }, "", true},
    };
    for (const auto& c : cases) {
        json event = forgetEvent();
        c.change(event);
        EXPECT_EQ(parseWifiForgetResult("forget-1", "S1", "Home", 1, event).has_value(), c.parses) << c.name;
    }
    // The event is untouched in these three, so the refusal comes from the expected value passed
    // in.
    EXPECT_FALSE(parseWifiForgetResult("forget-1", "S1", "Home", 2, forgetEvent())) << "capability 2";
    EXPECT_FALSE(parseWifiForgetResult("", "S1", "Home", 1, forgetEvent())) << "no expected request";
    EXPECT_FALSE(parseWifiForgetResult("forget-1", "", "Home", 1, forgetEvent())) << "no expected session";

    // An empty error text counts as no error, and the text "true" is not converted to a boolean;
    // both fields stay unset and the parse still succeeds.
    json event = forgetEvent();
    event["error"] = "";
    event["connected"] = "true";
    auto result = parseWifiForgetResult("forget-1", "S1", "Home", 1, event);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->error);
    EXPECT_FALSE(result->connected);
}

// networks is plain json rather than a list of strings, so that tests can also pass malformed
// content.
json savedEvent(json networks, const char* outcome = "confirmed")
{
    return {{"requestId", "saved-1"},
            {"sid", "S1"},
            {"protocolVersion", 1},
            {"outcome", outcome},
            {"networks", std::move(networks)}};
}

TEST(WifiProtocolTest, SavedNetworksAreCleanedInOrder)
{
    // Blank entries and exact repeats go, and first occurrences keep their order. " Home " and
    // "Home" both stay because they are different names; the second " Home " and the tab are
    // dropped.
    auto result = parseSavedWifiNetworks("saved-1", "S1", 1, savedEvent({" Home ", "", "Home", " Home ", "\t"}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, SavedWifiNetworksOutcome::confirmed);
    EXPECT_EQ(result->networks, (std::vector<std::string>{" Home ", "Home"}));
    EXPECT_EQ(result->values(), (json{{"outcome", "confirmed"}, {"networks", {" Home ", "Home"}}}));
}

TEST(WifiProtocolTest, SavedNetworksChecks)
{
    // A failed outcome may not carry networks; the same outcome with an empty list parses.
    EXPECT_FALSE(parseSavedWifiNetworks("saved-1", "S1", 1, savedEvent({"Home"}, "failed")));
    auto failed = parseSavedWifiNetworks("saved-1", "S1", 1, savedEvent(json::array(), "failed"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->outcome, SavedWifiNetworksOutcome::failed);

    json withError = savedEvent(json::array(), "unsupported");
    withError["error"] = "nope";
    auto unsupported = parseSavedWifiNetworks("saved-1", "S1", 1, withError);
    ASSERT_TRUE(unsupported);
    EXPECT_EQ(unsupported->error, "nope");

    // One entry that is not text refuses the whole list, whereas a blank one is just skipped.
    EXPECT_FALSE(parseSavedWifiNetworks("saved-1", "S1", 1, savedEvent({"Home", 3})));
    // Without braces this is a JSON string, not an array of one name.
    EXPECT_FALSE(parseSavedWifiNetworks("saved-1", "S1", 1, savedEvent("Home")));
    json missing = savedEvent(json::array());
    missing.erase("networks");
    EXPECT_FALSE(parseSavedWifiNetworks("saved-1", "S1", 1, missing));
    EXPECT_FALSE(parseSavedWifiNetworks("saved-1", "S1", 1, savedEvent({"A"}, "gone")));
    EXPECT_FALSE(parseSavedWifiNetworks("saved-2", "S1", 1, savedEvent({"A"})));
    EXPECT_FALSE(parseSavedWifiNetworks("saved-1", "S1", 0, savedEvent({"A"})));
}

TEST(WifiProtocolTest, CapabilitiesFromVersionInformation)
{
    WifiSessionCapabilities caps;
    EXPECT_EQ(caps.forgetMode(), WifiRequestMode::discovering);

    // An advertised version is of no use without a session, so it becomes unsupported; a key that
    // is absent means legacy instead.
    caps.applyVersionInfo1({{"wifiForgetResultVersion", 1}});
    EXPECT_EQ(caps.forgetResult, WifiProtocolCapability::unsupported()) << "version 1 without a session";
    EXPECT_EQ(caps.savedNetworks, WifiProtocolCapability::legacy()) << "absent";
    EXPECT_EQ(caps.savedNetworksMode(), WifiRequestMode::legacy);

    caps.applyVersionInfo1({{"sid", "S1"}, {"wifiForgetResultVersion", 1}, {"savedWifiNetworksVersion", 1.0}});
    EXPECT_EQ(caps.sessionId, "S1");
    EXPECT_EQ(caps.forgetResult, WifiProtocolCapability::supported(1));
    EXPECT_EQ(caps.forgetMode(), WifiRequestMode::modern);
    EXPECT_EQ(caps.savedNetworksMode(), WifiRequestMode::modern);

    // The session S1 is still held, so here it is the values true and 2 that make both features
    // unsupported. Applying version information does not move the epoch; only reset does.
    caps.applyVersionInfo1({{"sid", ""}, {"wifiForgetResultVersion", true}, {"savedWifiNetworksVersion", 2}});
    EXPECT_EQ(caps.sessionId, "S1") << "an empty sid keeps the earlier one";
    EXPECT_EQ(caps.forgetMode(), WifiRequestMode::unsupported);
    EXPECT_EQ(caps.savedNetworksMode(), WifiRequestMode::unsupported);
    EXPECT_EQ(caps.epoch, 0u);

    caps.reset("S2");
    EXPECT_EQ(caps.epoch, 1u);
    EXPECT_EQ(caps.sessionId, "S2");
    EXPECT_EQ(caps.forgetMode(), WifiRequestMode::discovering);
    EXPECT_EQ(caps.savedNetworksMode(), WifiRequestMode::discovering);

    // The epoch wraps from its largest value to 0 instead of sticking, and a reset without an
    // argument clears the session.
    caps.epoch = UINT64_MAX;
    caps.reset();
    EXPECT_EQ(caps.epoch, 0u);
    EXPECT_EQ(caps.sessionId, "");
}

TEST(WifiProtocolTest, OutcomeTextsAndLegacyResult)
{
    // The list is written by hand, so a new outcome has to be added here to be covered by the
    // round trip.
    for (auto outcome :
         {WifiForgetOutcome::confirmed, WifiForgetOutcome::dispatched, WifiForgetOutcome::notFound,
          WifiForgetOutcome::unsupported, WifiForgetOutcome::failed, WifiForgetOutcome::legacyUnverified})
        EXPECT_EQ(wifiForgetOutcomeFromRawValue(rawValue(outcome)), outcome);
    EXPECT_EQ(rawValue(WifiForgetOutcome::notFound), "not_found");
    // Parsing takes the wire text not_found, not the enumerator's spelling.
    EXPECT_FALSE(wifiForgetOutcomeFromRawValue("notFound"));
    // dispatched belongs to the forget outcomes only; the two sets are not interchangeable.
    EXPECT_FALSE(savedWifiNetworksOutcomeFromRawValue("dispatched"));
    // Fields that are not set are left out of the values, not written as null.
    EXPECT_EQ(legacyWifiForgetResult("Home").values(), (json{{"ssid", "Home"}, {"outcome", "legacy_unverified"}}));
}

} // namespace
} // namespace vorlen
