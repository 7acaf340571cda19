/*
 * Checks the app whitelist from its JSON form to the packets that carry it. The JSON is cut by
 * bytes into pieces of at most 176, each behind a three-byte header of 0x04, packet count and
 * index. Joining the pieces in index order must give back the same JSON. Input that cannot be
 * written or does not fit ends in an empty result and a log line.
 */
#include "vorlen/g1/G1Whitelist.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vorlen::g1 {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

TEST(G1WhitelistTest, BuiltInListIs194BytesInTwoPackets)
{
    testing::KitTestEnvironment env;
    testing::BridgeRecorder bridge;
    auto& lines = bridge.logs();
    const std::string json = createWhitelistJson(builtInWhitelistApps());
    EXPECT_EQ(json.size(), 194u);
    const auto parsed = nlohmann::json::parse(json);
    for (const char* key : {"calendar_enable", "call_enable", "msg_enable", "ios_mail_enable"})
        EXPECT_EQ(parsed.at(key), true) << key;
    EXPECT_EQ(parsed.at("app").at("enable"), true);
    // Comparing parsed values ignores the order of keys inside an object, but the order of the
    // apps in the list still counts.
    EXPECT_EQ(parsed.at("app").at("list"),
              nlohmann::json::parse(R"([{"id":"com.vorlen.os","name":"VorlenOS"},{"id":")" +
                                    std::string(NTFY_BUNDLE_ID) + R"(","name":"ntfy"}])"));

    // 194 bytes split into 176 and 18, which with three header bytes each gives packets of 179 and
    // 21.
    const auto packets = getWhitelistChunks();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].size(), 179u);
    EXPECT_THAT(Bytes(packets[0].begin(), packets[0].begin() + 3), ElementsAre(0x04, 0x02, 0x00));
    EXPECT_EQ(packets[1].size(), 21u);
    EXPECT_THAT(Bytes(packets[1].begin(), packets[1].begin() + 3), ElementsAre(0x04, 0x02, 0x01));
    std::string rejoined(packets[0].begin() + 3, packets[0].end());
    rejoined.append(packets[1].begin() + 3, packets[1].end());
    EXPECT_EQ(rejoined, json);
    EXPECT_THAT(lines, Contains("G1: Creating chunks for hardcoded whitelist: " + json));
    EXPECT_THAT(lines, Contains("G1: jsonData.count = 194, totalChunks = 2"));
}

TEST(G1WhitelistTest, AppsAndSizes)
{
    testing::KitTestEnvironment env;
    testing::BridgeRecorder bridge;
    auto& lines = bridge.logs();
    // A missing name is written as an empty string, and keys other than id and name are dropped.
    const auto oneApp = nlohmann::json::parse(createWhitelistJson({{{"id", "a.b"}, {"extra", "x"}}}));
    EXPECT_EQ(oneApp["app"]["list"], nlohmann::json::parse(R"([{"id":"a.b","name":""}])"));
    EXPECT_EQ(nlohmann::json::parse(createWhitelistJson({}))["app"]["list"], nlohmann::json::array());

    EXPECT_EQ(createWhitelistChunks(std::string(176, 'x')).size(), 1u);
    EXPECT_EQ(createWhitelistChunks(std::string(177, 'x')).size(), 2u);
    // Empty input gives no packet at all, unlike G1Text, which sends a space for empty text.
    EXPECT_TRUE(createWhitelistChunks("").empty());
    // Cut by bytes: the two bytes of é straddle the packets.
    const auto split = createWhitelistChunks(std::string(175, 'x') + "\u00E9");
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].back(), 0xC3);
    EXPECT_THAT(split[1], ElementsAre(0x04, 0x02, 0x01, 0xA9));
    // Beyond 255 packets nothing is sent rather than a wrapped count.
    lines.clear();
    EXPECT_TRUE(createWhitelistChunks(std::string(44881, 'x')).empty());
    EXPECT_THAT(lines, Contains("G1: Whitelist JSON of 44881 bytes needs more than 255 packets"));
    EXPECT_EQ(createWhitelistChunks(std::string(44880, 'x')).size(), 255u);
    // Names that are not UTF-8 cannot be written.
    EXPECT_EQ(createWhitelistJson({{{"id", "\xFF"}, {"name", "x"}}}), "{}");
    EXPECT_THAT(lines, Contains(::testing::StartsWith("G1: Error creating whitelist JSON: ")));
}

} // namespace
} // namespace vorlen::g1
