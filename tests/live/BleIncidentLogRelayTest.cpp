#include "vorlen/live/media/BleIncidentLogRelay.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen::live {
namespace {

std::string b64url(std::string_view text)
{
    static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (const char c : text) {
        acc = acc << 8 | static_cast<std::uint8_t>(c);
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(table[(acc >> bits) & 0x3F]);
        }
    }
    if (bits > 0)
        out.push_back(table[(acc << (6 - bits)) & 0x3F]);
    return out;
}

TEST(BleIncidentLogRelayTest, FileBaseNames)
{
    EXPECT_EQ(incidentBleFileBase("Inc-42x", "B"), "Binc42x000000000");
    EXPECT_EQ(incidentBleFileBase("0123ABCD-4567-89ab-cdef-0123456789ab", "L"), "L0123abcd456789a");
    EXPECT_EQ(incidentBleFileBase("", "B"), "B000000000000000");

    struct Case {
        const char* name;
        bool valid;
    };
    const Case names[] = {
        {"Binc42x000000000", true},   {"L0123_abc_456789", true},  {"Binc42x00000000", false},
        {"Binc42x0000000000", false}, {"binc42x000000000", false}, {"BInc42x000000000", false},
        {"Binc-42x00000000", false},  {"Xinc42x000000000", false},
    };
    for (const auto& c : names)
        EXPECT_EQ(isIncidentRelayFileName(c.name), c.valid) << c.name;
}

TEST(BleIncidentLogRelayTest, TokenOwner)
{
    struct Case {
        std::string token;
        std::optional<std::string> owner;
    };
    const Case cases[] = {
        {"h." + b64url(R"({"iss":"core","sub":"u1"})") + ".sig", "core|u1"},
        {"h.." + b64url(R"({"iss":"core"})"), "core|"}, // empty pieces are dropped
        {"h." + b64url(R"({"sub":7})") + ".s", "|"},
        {"h." + b64url(R"(["iss"])") + ".s", std::nullopt},
        {"h.!!!!.s", std::nullopt},
        {"single", std::nullopt},
        {"h." + b64url("not json") + ".s", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(coreTokenOwner(c.token), c.owner) << c.token;
}

std::shared_ptr<BleIncidentLogRelayEntry> entry(std::string key, std::string incident, double at)
{
    auto e = std::make_shared<BleIncidentLogRelayEntry>();
    e->fileBaseKey = std::move(key);
    e->incidentId = std::move(incident);
    e->reservedAt = at;
    return e;
}

TEST(BleIncidentLogRelayTest, ReservationIsAllOrNothingAndReleaseByIdentity)
{
    BleIncidentLogRelayTable table;
    const auto xb = entry("Bx", "X", 0);
    const auto xl = entry("Lx", "X", 0);
    reserveIncidentRelays(table, {xb, xl}, 0);

    try {
        reserveIncidentRelays(table, {entry("By", "Y", 599.9), entry("Lx", "Y", 599.9)}, 599.9);
        FAIL() << "busy key accepted";
    } catch (const BluetoothSdkError& error) {
        EXPECT_EQ(error.code(), "incident_relay_busy");
        EXPECT_EQ(error.message(), "BLE relay Lx is still owned by report X.");
    }
    EXPECT_EQ(table.size(), 2u);
    EXPECT_FALSE(table.contains("By"));

    // The same incident is never busy, and resets its entry.
    const auto again = entry("Lx", "X", 10);
    reserveIncidentRelays(table, {again}, 10);
    EXPECT_EQ(table.at("Lx"), again);
    releaseIncidentRelay(table, xl); // an older entry leaves the newer one in place
    EXPECT_EQ(table.at("Lx"), again);

    const auto y = entry("Bx", "Y", 600);
    reserveIncidentRelays(table, {y}, 600);
    EXPECT_EQ(table.at("Bx"), y);
    releaseIncidentRelay(table, y);
    EXPECT_FALSE(table.contains("Bx"));
}

TEST(BleIncidentLogRelayTest, ArtifactEndpointAndStoredName)
{
    struct Case {
        const char* base;
        const char* incident;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {"https://core.example/cloud/", "abc", "https://core.example/cloud/api/client/reports/abc/artifacts"},
        {"https://core.example", "abc", "https://core.example/api/client/reports/abc/artifacts"},
        {"http://h:8080/p?x=1", "abc", "http://h:8080/p/api/client/reports/abc/artifacts?x=1"},
        {"https://h", "a?b#c/../d e", "https://h/api/client/reports/a%3Fb%23c%2F..%2Fd%20e/artifacts"},
        {"https://h", "..", "https://h/api/client/reports/%2E%2E/artifacts"},
        {"ftp://h", "abc", std::nullopt},
        {"core.example", "abc", std::nullopt},
        {"https://", "abc", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(incidentArtifactUrl(c.base, c.incident), c.url) << c.base << " " << c.incident;

    EXPECT_EQ(heldBesFileName("a/b c.d-é_1"), "a_b_c.d-é_1.json");
    for (const int s : {400, 404, 409, 410, 413, 422})
        EXPECT_TRUE(isPermanentIncidentRejection(s)) << s;
    for (const auto s : {std::optional<int>{}, std::optional<int>{401}, std::optional<int>{403},
                         std::optional<int>{429}, std::optional<int>{500}})
        EXPECT_FALSE(isPermanentIncidentRejection(s));
}

} // namespace
} // namespace vorlen::live
