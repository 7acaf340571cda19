/*
 * Checks the hotspot status in its two JSON shapes: the nested message form and the flat store
 * form with prefixed keys. A status is either disabled or enabled with name, password and address,
 * plus an optional frequency. Readers give no status when required details are missing, while
 * HotspotStatusEvent turns that case into disabled. Writing and reading back must return an equal
 * status in both shapes, and descriptions must leave out the password.
 */
#include "vorlen/types/HotspotStatus.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of HotspotStatus and not in the unnamed one below. It adds the password and frequency because
// description() omits them, and two statuses differing just there would print alike in a failed
// comparison. A missing frequency prints as -1.
void PrintTo(const HotspotStatus& status, std::ostream* os)
{
    *os << status.description();
    // The pointer is null for a disabled status, which has no details to print.
    if (const auto* e = status.enabled()) {
        *os << " password " << e->password << " frequency " << e->frequency.value_or(-1);
    }
}

namespace {

using nlohmann::json;

// Builds the enabled status most cases expect, so a case states just the frequency that it is
// about.
HotspotStatus enabled(std::optional<std::int64_t> frequency = std::nullopt)
{
    return HotspotStatus::Enabled{"Glasses", "secret pw", "192.168.43.1", frequency};
}

struct ReadCase {
    const char* body;
    // No value means that the body could not be read, which is different from a body that says
    // disabled.
    std::optional<HotspotStatus> expected;
};

TEST(HotspotStatus, ReadsTheMessageForm)
{
    // State matching ignores case and the texts are trimmed. A frequency must be a positive number
    // after truncation: 2.9 gives 2, while 0, -5 and "2412" drop the frequency but keep the
    // status. A missing or blank name, password or address rejects the whole body. A nested
    // "hotspot" dictionary replaces the outer body completely, so a bare enabled inside it gives
    // no status even when the outer state is disabled; a "hotspot" that is text is ignored.
    const ReadCase cases[] = {
        {R"({"state": "Enabled", "ssid": " Glasses ", "password": "\tsecret pw\n", "localIp": " 192.168.43.1",
             "frequency": 2412})",
         enabled(2412)},
        {R"({"state": "ENABLED", "ssid": "Glasses", "password": "secret pw", "localIp": "192.168.43.1",
             "frequency": 2.9})",
         enabled(2)},
        {R"({"state": "enabled", "ssid": "Glasses", "password": "secret pw", "localIp": "192.168.43.1",
             "frequency": 0})",
         enabled()},
        {R"({"state": "enabled", "ssid": "Glasses", "password": "secret pw", "localIp": "192.168.43.1",
             "frequency": -5})",
         enabled()},
        {R"({"state": "enabled", "ssid": "Glasses", "password": "secret pw", "localIp": "192.168.43.1",
             "frequency": "2412"})",
         enabled()},
        {R"({"state": "enabled", "ssid": "Glasses", "localIp": "192.168.43.1"})", std::nullopt},
        {R"({"state": "enabled", "ssid": "Glasses", "password": "", "localIp": "192.168.43.1"})", std::nullopt},
        {R"({"state": "enabled", "ssid": "Glasses", "password": "  ", "localIp": "192.168.43.1"})", std::nullopt},
        {R"({"state": "enabled", "ssid": "Glasses", "password": "secret pw"})", std::nullopt},
        {R"({"state": "enabled", "password": "secret pw", "localIp": "192.168.43.1"})", std::nullopt},
        {R"({"state": "on", "ssid": "Glasses"})", std::nullopt},
        {R"({"state": true})", std::nullopt},
        {R"({"state": "Disabled", "ssid": "Glasses"})", HotspotStatus::disabled()},
        {R"({"state": "enabled", "hotspot": {"state": "disabled"}})", HotspotStatus::disabled()},
        {R"({"state": "disabled", "hotspot": {"state": "enabled"}})", std::nullopt},
        {R"({"state": "disabled", "hotspot": "on"})", HotspotStatus::disabled()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HotspotStatus::fromValues(json::parse(c.body)), c.expected) << c.body;
    }
}

TEST(HotspotStatus, ReadsTheStoreForm)
{
    // In the store form a frequency of 0 stands for none, and the address comes from the gateway
    // key. The flag decides first: false gives disabled whatever details are still stored, 1
    // counts as true, and a missing or textual flag gives no status even with complete details.
    const ReadCase cases[] = {
        {R"({"hotspotEnabled": true, "hotspotSsid": "Glasses", "hotspotPassword": "secret pw",
             "hotspotGatewayIp": "192.168.43.1", "hotspotFrequency": 0})",
         enabled()},
        {R"({"hotspotEnabled": 1, "hotspotSsid": "Glasses", "hotspotPassword": "secret pw",
             "hotspotGatewayIp": "192.168.43.1", "hotspotFrequency": 5180})",
         enabled(5180)},
        {R"({"hotspotEnabled": true, "hotspotSsid": "Glasses", "hotspotPassword": "secret pw"})", std::nullopt},
        {R"({"hotspotEnabled": false, "hotspotSsid": "Glasses", "hotspotPassword": "secret pw",
             "hotspotGatewayIp": "192.168.43.1"})",
         HotspotStatus::disabled()},
        {R"({"hotspotSsid": "Glasses", "hotspotPassword": "secret pw", "hotspotGatewayIp": "192.168.43.1"})",
         std::nullopt},
        {R"({"hotspotEnabled": "true"})", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HotspotStatus::fromStoreValues(json::parse(c.body)), c.expected) << c.body;
    }
}

TEST(HotspotStatus, WritesBothFormsAndReadsThemBack)
{
    struct Case {
        HotspotStatus status;
        const char* values;
        const char* storeValues;
        const char* description;
    };
    // The two forms treat absence differently. The message form leaves out keys without a value,
    // while the store form writes them as empty text or 0, so that merging it overwrites older
    // details.
    const Case cases[] = {
        {enabled(2412),
         R"({"state": "enabled", "ssid": "Glasses", "password": "secret pw", "localIp": "192.168.43.1",
             "frequency": 2412})",
         R"({"hotspotEnabled": true, "hotspotSsid": "Glasses", "hotspotPassword": "secret pw",
             "hotspotGatewayIp": "192.168.43.1", "hotspotFrequency": 2412})",
         "HotspotStatus(enabled: Glasses, localIp: 192.168.43.1)"},
        {enabled(), R"({"state": "enabled", "ssid": "Glasses", "password": "secret pw", "localIp": "192.168.43.1"})",
         R"({"hotspotEnabled": true, "hotspotSsid": "Glasses", "hotspotPassword": "secret pw",
             "hotspotGatewayIp": "192.168.43.1", "hotspotFrequency": 0})",
         "HotspotStatus(enabled: Glasses, localIp: 192.168.43.1)"},
        {HotspotStatus::disabled(), R"({"state": "disabled"})",
         R"({"hotspotEnabled": false, "hotspotSsid": "", "hotspotPassword": "", "hotspotGatewayIp": "",
             "hotspotFrequency": 0})",
         "HotspotStatus(disabled)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status.values(), json::parse(c.values));
        EXPECT_EQ(c.status.storeValues(), json::parse(c.storeValues));
        EXPECT_EQ(c.status.description(), c.description);
        // Reading back closes the loop: the 0 written to the store must return as no frequency, or
        // the second case would not compare equal.
        EXPECT_EQ(HotspotStatus::fromValues(c.status.values()), c.status);
        EXPECT_EQ(HotspotStatus::fromStoreValues(c.status.storeValues()), c.status);
        EXPECT_EQ(c.status.description().find("secret"), std::string::npos);
        EXPECT_EQ(HotspotStatusEvent(c.status).description().find("secret"), std::string::npos);
    }
    EXPECT_TRUE(enabled().isEnabled());
    EXPECT_EQ(HotspotStatus::disabled().state(), HotspotStatus::State::disabled);
    // Equality covers the frequency and the password, so a change in either counts as a new status
    // although both describe themselves alike.
    EXPECT_NE(enabled(), enabled(2412));
    EXPECT_NE(enabled(), HotspotStatus(HotspotStatus::Enabled{"Glasses", "other", "192.168.43.1", std::nullopt}));
    EXPECT_EQ(hotspotStatusStateFromRawValue("enabled"), HotspotStatus::State::enabled);
    // The raw value reader is exact; ignoring case belongs to fromValues.
    EXPECT_EQ(hotspotStatusStateFromRawValue("Enabled"), std::nullopt);
}

TEST(HotspotStatusEvent, ReadsWritesAndDescribes)
{
    // HotspotStatus::fromValues gives no status for a body without a password. The event has to
    // hold one, so it falls back to disabled.
    const auto withoutPassword = HotspotStatusEvent::fromValues(
        json::parse(R"({"state": "enabled", "ssid": "Glasses", "localIp": "192.168.43.1"})"));
    EXPECT_EQ(withoutPassword.status, HotspotStatus::disabled());

    // The constructor trims like the readers do, so the padded password compares equal to the
    // plain one.
    const HotspotStatusEvent event(true, "Glasses", " secret pw ", "192.168.43.1");
    EXPECT_EQ(event.status, enabled());
    EXPECT_EQ(event.values(), json::parse(R"({"type": "hotspot_status_change", "state": "enabled", "ssid": "Glasses",
                                              "password": "secret pw", "localIp": "192.168.43.1"})"));
    EXPECT_EQ(event.description(), "HotspotStatusEvent(HotspotStatus(enabled: Glasses, localIp: 192.168.43.1))");
    // The enabled flag alone is not enough: without a password the event is disabled.
    EXPECT_EQ(HotspotStatusEvent(true, "Glasses", std::nullopt, "192.168.43.1").status, HotspotStatus::disabled());
}

TEST(HotspotErrorEvent, ReadsTheBodyOnDemand)
{
    // The getters look into the kept body when called, so a body with just a timestamp is still a
    // valid event, and the missing message appears as "unknown" in the description.
    const auto onlyTimestamp = HotspotErrorEvent::fromValues(json::parse(R"({"timestamp": 1700000000123})"));
    EXPECT_EQ(onlyTimestamp.message(), std::nullopt);
    EXPECT_EQ(onlyTimestamp.timestamp(), 1700000000123);
    EXPECT_EQ(onlyTimestamp.description(), "HotspotErrorEvent(message: unknown)");

    const auto body = json::parse(R"({"errorMessage": "", "timestamp": "12", "extra": 1})");
    const auto event = HotspotErrorEvent::fromValues(body);
    // An empty message is present, not missing, so it is returned as it is.
    EXPECT_EQ(event.message(), "");
    // Digits in text are not parsed, which leaves the timestamp absent.
    EXPECT_EQ(event.timestamp(), std::nullopt);
    // The body is kept whole, including keys that no getter reads.
    EXPECT_EQ(event.values.get(), body);
    EXPECT_EQ(HotspotErrorEvent::fromValues(json::parse(R"({"errorMessage": "No hotspot"})")).description(),
              "HotspotErrorEvent(message: No hotspot)");
}

} // namespace
} // namespace vorlen
