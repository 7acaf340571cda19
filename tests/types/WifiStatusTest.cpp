/*
 * Checks WifiStatus in its two JSON forms, the message form with a state text and the store form
 * with wifi-prefixed keys, and the WifiStatusEvent that wraps a status with an error. A connected
 * status needs an SSID that is not blank. Without one the readers return no status, whereas the
 * event falls back to disconnected. Text is trimmed on reading, so that both written forms read
 * back to an equal status.
 */
#include "vorlen/types/WifiStatus.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WifiStatus. Moved into the unnamed namespace below it would not be found, and failures would
// print without the description.
void PrintTo(const WifiStatus& status, std::ostream* os)
{
    *os << status.description();
}

namespace {

using nlohmann::json;

// Builds the expected value; Connected converts to WifiStatus on return.
WifiStatus connected(std::string ssid, std::optional<std::string> localIp = std::nullopt)
{
    return WifiStatus::Connected{std::move(ssid), std::move(localIp)};
}

// An expected nullopt means the body gives no usable status, which is different from disconnected.
struct ReadCase {
    const char* body;
    std::optional<WifiStatus> expected;
};

TEST(WifiStatus, ReadsTheMessageForm)
{
    // The state is matched whatever its case but is not trimmed: "CONNECTED" works and "
    // connected" does not. The SSID is trimmed of Unicode white space too. An empty or non-text
    // localIp is dropped without spoiling the status. An object under "wifi" replaces its parent,
    // so an empty one gives nothing even beside a valid outer state, while a "wifi" that is not an
    // object is ignored.
    const ReadCase cases[] = {
        {R"({"state": "CONNECTED", "ssid": "  Home \n"})", connected("Home")},
        {R"({"state": "connected", "ssid": " Home ", "localIp": " 10.0.0.2\t"})", connected("Home", "10.0.0.2")},
        {R"({"state": "connected", "ssid": "\u3000Café\u2028"})", connected("Café")},
        {R"({"state": "connected", "ssid": "Home", "localIp": ""})", connected("Home")},
        {R"({"state": "connected", "ssid": "Home", "localIp": 7})", connected("Home")},
        {R"({"state": "connected"})", std::nullopt},
        {R"({"state": "connected", "ssid": ""})", std::nullopt},
        {R"({"state": "connected", "ssid": "   "})", std::nullopt},
        {R"({"state": "connected", "ssid": 5})", std::nullopt},
        {R"({"state": 1, "ssid": "Home"})", std::nullopt},
        {R"({"ssid": "Home"})", std::nullopt},
        {R"({"connected": true, "ssid": "Home"})", std::nullopt},
        {R"({"state": "paused", "ssid": "Home"})", std::nullopt},
        {R"({"state": " connected", "ssid": "Home"})", std::nullopt},
        {R"({"state": "Disconnected", "ssid": "Home"})", WifiStatus::disconnected()},
        {R"({"state": "connected", "ssid": "Home", "wifi": {"state": "disconnected"}})", WifiStatus::disconnected()},
        {R"({"state": "disconnected", "wifi": {}})", std::nullopt},
        {R"({"state": "disconnected", "wifi": true})", WifiStatus::disconnected()},
        {R"({"wifi": {"wifi": {"state": "connected", "ssid": "Deep"}}})", connected("Deep")},
        {R"([1, 2])", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WifiStatus::fromValues(json::parse(c.body)), c.expected) << c.body;
    }
}

TEST(WifiStatus, ReadsTheStoreForm)
{
    // The flag may be a boolean or a number, so 1 and 0 work, but the text "true" does not. It
    // must be present, as an SSID alone says nothing about the connection. When it is false, the
    // SSID and address beside it are ignored.
    const ReadCase cases[] = {
        {R"({"wifiConnected": 1, "wifiSsid": "Home"})", connected("Home")},
        {R"({"wifiConnected": true, "wifiSsid": " Home ", "wifiLocalIp": " "})", connected("Home")},
        {R"({"wifiConnected": true, "wifiSsid": "Home", "wifiLocalIp": "10.0.0.2"})", connected("Home", "10.0.0.2")},
        {R"({"wifiConnected": true, "wifiSsid": "  "})", std::nullopt},
        {R"({"wifiSsid": "Home"})", std::nullopt},
        {R"({"wifiConnected": "true", "wifiSsid": "Home"})", std::nullopt},
        {R"({"wifiConnected": false, "wifiSsid": "Home", "wifiLocalIp": "10.0.0.2"})", WifiStatus::disconnected()},
        {R"({"wifiConnected": 0})", WifiStatus::disconnected()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WifiStatus::fromStoreValues(json::parse(c.body)), c.expected) << c.body;
    }
}

TEST(WifiStatus, WritesBothFormsAndReadsThemBack)
{
    // Holds one status with both of its JSON forms. For a missing value the message form omits the
    // key, but the store form writes an empty string.
    struct Case {
        WifiStatus status;
        const char* values;
        const char* storeValues;
        const char* description;
    };
    const Case cases[] = {
        {connected("Home", "10.0.0.2"), R"({"state": "connected", "ssid": "Home", "localIp": "10.0.0.2"})",
         R"({"wifiConnected": true, "wifiSsid": "Home", "wifiLocalIp": "10.0.0.2"})",
         "WifiStatus(connected: Home, localIp: 10.0.0.2)"},
        {connected("Home"), R"({"state": "connected", "ssid": "Home"})",
         R"({"wifiConnected": true, "wifiSsid": "Home", "wifiLocalIp": ""})",
         "WifiStatus(connected: Home, localIp: unknown)"},
        {WifiStatus::disconnected(), R"({"state": "disconnected"})",
         R"({"wifiConnected": false, "wifiSsid": "", "wifiLocalIp": ""})", "WifiStatus(disconnected)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status.values(), json::parse(c.values));
        EXPECT_EQ(c.status.storeValues(), json::parse(c.storeValues));
        EXPECT_EQ(c.status.description(), c.description);
        EXPECT_EQ(WifiStatus::fromValues(c.status.values()), c.status);
        // The empty strings of the store form must read back as missing values, or a status
        // without an address would not equal itself here.
        EXPECT_EQ(WifiStatus::fromStoreValues(c.status.storeValues()), c.status);
    }
    EXPECT_EQ(connected("Home").state(), WifiStatus::State::connected);
    EXPECT_FALSE(WifiStatus::disconnected().isConnected());
    // The address takes part in equality, so the same network with and without one differs.
    EXPECT_NE(connected("Home"), connected("Home", "10.0.0.2"));
    EXPECT_EQ(wifiStatusStateFromRawValue("connected"), WifiStatus::State::connected);
    // Unlike fromValues, this lookup is case-sensitive.
    EXPECT_EQ(wifiStatusStateFromRawValue("Connected"), std::nullopt);
}

TEST(WifiStatus, StoreFieldsNormalise)
{
    EXPECT_EQ(WifiStatus::fromStoreFields(false, std::nullopt, std::nullopt), WifiStatus::disconnected());
    // A blank address becomes no address, just as in the JSON readers.
    EXPECT_EQ(WifiStatus::fromStoreFields(true, " Home ", " \n"), connected("Home"));
    // Connected without an SSID gives no status, even when an address is known.
    EXPECT_EQ(WifiStatus::fromStoreFields(true, std::nullopt, "10.0.0.2"), std::nullopt);
}

TEST(WifiStatus, DeeplyNestedWifiDictionariesDoNotExhaustTheStack)
{
    // Starts with the innermost object and wraps it from the inside out.
    json body = {{"state", "connected"}, {"ssid", "Deep"}};
    for (int i = 0; i < 100000; ++i) {
        json outer = json::object();
        // Moving matters: a copy would duplicate the whole nest built so far on each of the 100000
        // rounds.
        outer["wifi"] = std::move(body);
        body = std::move(outer);
    }
    // A reader that calls itself once per level could overflow the stack at this depth.
    EXPECT_EQ(WifiStatus::fromValues(body), connected("Deep"));
}

TEST(WifiStatusEvent, ReadsWritesAndDescribes)
{
    // An event must hold some status, so an unreadable one becomes disconnected while the error is
    // kept.
    const auto withoutSsid = WifiStatusEvent::fromValues(json::parse(R"({"state": "connected", "error": "x"})"));
    EXPECT_EQ(withoutSsid.status, WifiStatus::disconnected());
    EXPECT_EQ(withoutSsid.error, "x");

    EXPECT_EQ(WifiStatusEvent::fromValues(json::parse(R"({"state": "disconnected", "error": ""})")).error,
              std::nullopt);
    // The error is not trimmed: a single space is kept, although an empty text counts as no error.
    EXPECT_EQ(WifiStatusEvent::fromValues(json::parse(R"({"state": "disconnected", "error": " "})")).error, " ");
    EXPECT_EQ(WifiStatusEvent::fromValues(json::parse(R"({"state": "disconnected", "error": 3})")).error, std::nullopt);

    const WifiStatusEvent event(connected("Home", "10.0.0.2"), "auth failed");
    // The status fields sit at the top level beside type and error, not in an object of their own.
    EXPECT_EQ(event.values(), json::parse(R"({"type": "wifi_status_change", "state": "connected", "ssid": "Home",
                                              "localIp": "10.0.0.2", "error": "auth failed"})"));
    EXPECT_EQ(event.description(), "WifiStatusEvent(WifiStatus(connected: Home, localIp: 10.0.0.2))");

    // The field constructor follows the same rule: a blank SSID gives disconnected even though the
    // flag is true.
    const WifiStatusEvent fromFields(true, "  ", std::nullopt);
    EXPECT_EQ(fromFields.status, WifiStatus::disconnected());
    EXPECT_EQ(fromFields.values(), json::parse(R"({"type": "wifi_status_change", "state": "disconnected"})"));
    EXPECT_EQ(WifiStatusEvent(true, "Home", std::nullopt).status, connected("Home"));
}

} // namespace
} // namespace vorlen
