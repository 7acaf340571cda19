#include "vorlen/g2/proto/DashboardProto.hpp"
#include "vorlen/g2/proto/DevSettingsProto.hpp"
#include "vorlen/g2/proto/EvenAIProto.hpp"
#include "vorlen/g2/proto/G2NotificationProto.hpp"
#include "vorlen/g2/proto/G2SettingProto.hpp"
#include "vorlen/g2/proto/MenuProto.hpp"
#include "vorlen/g2/proto/OnboardingProto.hpp"
#include "vorlen/g2/proto/Protobuf.hpp"
#include "vorlen/g2/proto/RidaRazProto.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

namespace vorlen::g2 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Fields = std::map<int, ProtobufReader::Value>;

Fields fieldsOf(const Bytes& bytes)
{
    ProtobufReader reader(bytes);
    return reader.parseFields();
}

Fields nested(const Fields& fields, int field)
{
    return fieldsOf(std::get<Bytes>(fields.at(field)));
}

struct BytesCase {
    const char* name;
    std::function<Bytes()> build;
    Bytes expected;
};

class G2MessageBytesTest : public ::testing::TestWithParam<BytesCase> {};

TEST_P(G2MessageBytesTest, BuildsTheExactBytes)
{
    EXPECT_EQ(GetParam().build(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Builders, G2MessageBytesTest,
    ::testing::Values(
        BytesCase{"heartbeat", [] { return RidaRazProto::heartbeatMessage(); }, {0x08, 0x0C, 0x10, 0x00, 0x72, 0x00}},
        BytesCase{"shutdown",
                  [] { return RidaRazProto::shutdownMessage(); },
                  {0x08, 0x09, 0x10, 0x00, 0x5A, 0x02, 0x08, 0x00}},
        BytesCase{"audioOn",
                  [] { return RidaRazProto::audioControlMessage(true); },
                  {0x08, 0x0F, 0x10, 0x00, 0x92, 0x01, 0x02, 0x08, 0x01}},
        BytesCase{"imuOff",
                  [] { return RidaRazProto::imuControlMessage(false, 1000, 7); },
                  {0x08, 0x13, 0x10, 0x07, 0xA2, 0x01, 0x02, 0x08, 0x00}},
        BytesCase{"imuOn",
                  [] { return RidaRazProto::imuControlMessage(true, 100, 7); },
                  {0x08, 0x13, 0x10, 0x07, 0xA2, 0x01, 0x04, 0x08, 0x01, 0x10, 0x64}},
        BytesCase{"auth",
                  [] { return DevSettingsProto::authCmd(5); },
                  {0x08, 0x04, 0x10, 0x05, 0x1A, 0x04, 0x08, 0x01, 0x10, 0x03}},
        BytesCase{"pipeRole",
                  [] { return DevSettingsProto::pipeRoleChange(5); },
                  {0x08, 0x05, 0x10, 0x05, 0x22, 0x02, 0x08, 0x01}},
        BytesCase{
            "baseHeartbeat", [] { return DevSettingsProto::baseHeartbeat(5); }, {0x08, 0x0E, 0x10, 0x05, 0x6A, 0x00}},
        BytesCase{"requestInfo",
                  [] { return G2SettingProto::requestInfo(5); },
                  {0x08, 0x02, 0x10, 0x05, 0x22, 0x02, 0x08, 0x01}},
        BytesCase{"skipOnboarding",
                  [] { return OnboardingProto::skipOnboarding(5); },
                  {0x08, 0x01, 0x10, 0x05, 0x1A, 0x02, 0x08, 0x04}},
        BytesCase{"brightness",
                  [] { return G2SettingProto::setBrightness(5, 42, false); },
                  {0x08, 0x01, 0x10, 0x05, 0x1A, 0x06, 0x0A, 0x04, 0x08, 0x00, 0x10, 0x2A}},
        BytesCase{"headUpAngle",
                  [] { return G2SettingProto::setHeadUpAngle(5, 30); },
                  {0x08, 0x01, 0x10, 0x05, 0x1A, 0x04, 0x22, 0x02, 0x10, 0x1E}},
        BytesCase{"headUpSwitch",
                  [] { return G2SettingProto::setHeadUpSwitch(5, true); },
                  {0x08, 0x01, 0x10, 0x05, 0x1A, 0x04, 0x22, 0x02, 0x08, 0x01}},
        BytesCase{"screenHeight",
                  [] { return G2SettingProto::setScreenHeight(5, 3); },
                  {0x08, 0x01, 0x10, 0x05, 0x1A, 0x04, 0x12, 0x02, 0x08, 0x03}},
        BytesCase{"screenDepth",
                  [] { return G2SettingProto::setScreenDepth(5, 2); },
                  {0x08, 0x01, 0x10, 0x05, 0x1A, 0x04, 0x1A, 0x02, 0x08, 0x02}},
        BytesCase{"timeSyncVariant",
                  [] { return DevSettingsProto::timeSyncVariant(1, 2, -1, true, 3, 60); },
                  {0x08, 0x80, 0x01, 0x10, 0x01, 0x82, 0x08, 0x0D, 0x10, 0xFF, 0xFF,
                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x18, 0x3C}},
        BytesCase{"heyEvenOff",
                  [] { return EvenAIProto::setHeyEven(5, false); },
                  {0x08, 0x0A, 0x10, 0x05, 0x6A, 0x02, 0x10, 0x20}},
        BytesCase{"heyEvenOn",
                  [] { return EvenAIProto::setHeyEven(5, true); },
                  {0x08, 0x0A, 0x10, 0x05, 0x6A, 0x04, 0x08, 0x01, 0x10, 0x20}},
        BytesCase{"aiAsk",
                  [] { return EvenAIProto::aiAsk(5, "hi", true); },
                  {0x08, 0x03, 0x10, 0x05, 0x2A, 0x06, 0x10, 0x01, 0x22, 0x02, 'h', 'i'}},
        BytesCase{"aiCtrl", [] { return EvenAIProto::aiCtrl(5, 2); }, {0x08, 0x01, 0x10, 0x05, 0x1A, 0x02, 0x08, 0x02}},
        BytesCase{
            "skill",
            [] { return EvenAIProto::triggerSkill(5, 9, 1, "x", false, true); },
            {0x08, 0x06, 0x10, 0x05, 0x42, 0x0B, 0x08, 0x00, 0x10, 0x09, 0x18, 0x01, 0x22, 0x01, 'x', 0x30, 0x01}},
        BytesCase{"notificationCtrl",
                  [] { return G2NotificationProto::notificationCtrl(5); },
                  {0x08, 0x01, 0x10, 0x05, 0x1A, 0x08, 0x08, 0x01, 0x10, 0x01, 0x18, 0x05, 0x28, 0x00}},
        BytesCase{"iosNotification",
                  [] { return G2NotificationProto::iosNotification(5, "a", "B"); },
                  {0x08, 0x02, 0x10, 0x05, 0x22, 0x06, 0x0A, 0x01, 'a', 0x12, 0x01, 'B'}},
        BytesCase{"calendarClear",
                  [] { return DashboardProto::calendarClear(5, 1, 1); },
                  {0x08, 0x02, 0x10, 0x05, 0x22, 0x0E, 0x08, 0x01, 0x1A, 0x0A,
                   0x12, 0x08, 0x1A, 0x06, 0x08, 0x00, 0x10, 0x00, 0x20, 0x01}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RidaRazProtoTest, PageMessagesDifferOnlyInCommandSubFieldAndAppId)
{
    const std::vector<Bytes> texts = {
        RidaRazProto::textContainerProperty(0, 0, 576, 288, 0, 0, 0, 4, 1, std::nullopt, true, std::nullopt),
        RidaRazProto::textContainerProperty(0, 0, 576, 100, 1, 2, 3, 4, 2, "t", false, "hello")};
    const std::vector<Bytes> images = {RidaRazProto::imageContainerProperty(10, 20, 100, 50, 10, "img")};

    const auto create = fieldsOf(RidaRazProto::createPageMessage(texts, images, 9, 42));
    EXPECT_EQ(std::get<std::int32_t>(create.at(1)), 0);
    EXPECT_EQ(std::get<std::int32_t>(create.at(2)), 9);
    EXPECT_FALSE(create.contains(5));
    const auto rebuild = fieldsOf(RidaRazProto::rebuildPageMessage(texts, images, 9, 42));
    EXPECT_EQ(std::get<std::int32_t>(rebuild.at(1)), 7);
    EXPECT_EQ(std::get<std::int32_t>(rebuild.at(5)), 42);
    EXPECT_EQ(std::get<Bytes>(rebuild.at(7)), std::get<Bytes>(create.at(3)));

    // Two fields 3 and one field 4, in list order, after the total.
    ProtobufReader page(std::get<Bytes>(create.at(3)));
    std::vector<std::pair<int, Bytes>> order;
    EXPECT_EQ(page.readTag(), (std::pair{1, 0}));
    EXPECT_EQ(page.readInt32(), 3);
    while (page.hasMore()) {
        const auto tag = page.readTag();
        order.emplace_back(tag->first, *page.readBytes());
    }
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], (std::pair{3, texts[0]}));
    EXPECT_EQ(order[1], (std::pair{3, texts[1]}));
    EXPECT_EQ(order[2], (std::pair{4, images[0]}));

    // Absent name and content leave out fields 10 and 12 only.
    const auto first = fieldsOf(texts[0]);
    for (int field : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11})
        EXPECT_TRUE(first.contains(field)) << field;
    EXPECT_FALSE(first.contains(10));
    EXPECT_FALSE(first.contains(12));

    const auto empty = fieldsOf(RidaRazProto::createPageMessage({}, {}, 0));
    EXPECT_EQ(std::get<Bytes>(empty.at(3)), (Bytes{0x08, 0x00}));
}

TEST(RidaRazProtoTest, ContentUpdates)
{
    const auto text = fieldsOf(RidaRazProto::updateTextMessage(3, 0, 0, ""));
    EXPECT_EQ(std::get<std::int32_t>(text.at(1)), 5);
    EXPECT_EQ(std::get<Bytes>(text.at(9)), (Bytes{0x08, 0x03, 0x18, 0x00, 0x20, 0x00, 0x2A, 0x00}));

    const Bytes raw{1, 2, 3};
    const auto image = fieldsOf(RidaRazProto::updateImageRawDataMessage(10, std::nullopt, 7, 300, 0, 1, 3, raw));
    EXPECT_EQ(std::get<std::int32_t>(image.at(1)), 3);
    const auto update = nested(image, 5);
    EXPECT_FALSE(update.contains(2));
    EXPECT_EQ(std::get<std::int32_t>(update.at(4)), 300);
    EXPECT_EQ(std::get<Bytes>(update.at(8)), raw);

    EXPECT_EQ(RidaRazProto::heartbeatPacket(2), (Bytes{0x08, 0x02}));
    EXPECT_EQ(osEventTypeFromRaw(8), OsEventType::imuDataReport);
    EXPECT_FALSE(osEventTypeFromRaw(9));
    EXPECT_FALSE(ridaRazResponseCmdFromRaw(3));
}

class ZoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* tz = std::getenv("TZ"))
            saved = tz;
    }
    void TearDown() override
    {
        if (saved)
            setenv("TZ", saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    void zone(const char* tz)
    {
        setenv("TZ", tz, 1);
        tzset();
    }
    std::optional<std::string> saved;
};

TEST_F(ZoneTest, TimeSyncWritesLocalWallClockSeconds)
{
    const std::int64_t ms = INT64_C(1700000000999);
    zone("UTC");
    auto block = nested(fieldsOf(DevSettingsProto::timeSync(1, ms)), 128);
    EXPECT_EQ(std::get<std::int32_t>(block.at(1)), 1700000000);
    zone("XYZ-2"); // two hours east of GMT
    block = nested(fieldsOf(DevSettingsProto::timeSync(1, ms)), 128);
    EXPECT_EQ(std::get<std::int32_t>(block.at(1)), 1700000000 + 7200);

    const auto message = DevSettingsProto::timeSync(1, ms);
    EXPECT_EQ(Bytes(message.begin(), message.begin() + 3), (Bytes{0x08, 0x80, 0x01}));
    EXPECT_EQ(Bytes(message.begin() + 5, message.begin() + 7), (Bytes{0x82, 0x08}));
}

TEST(DevSettingsProtoTest, RingConnectInfoWritesTheNameOnlyWhenGiven)
{
    const Bytes mac{0xAA, 0xBB, 0xCC, 0x01, 0x02, 0x03};
    const auto without = nested(fieldsOf(DevSettingsProto::ringConnectInfo(1, true, mac)), 5);
    EXPECT_EQ(std::get<std::int32_t>(without.at(1)), 1);
    EXPECT_EQ(std::get<Bytes>(without.at(2)), mac);
    EXPECT_FALSE(without.contains(3));
    const auto with = nested(fieldsOf(DevSettingsProto::ringConnectInfo(1, false, mac, "R1 \u00e9")), 5);
    EXPECT_EQ(std::get<std::int32_t>(with.at(1)), 0);
    EXPECT_EQ(std::get<Bytes>(with.at(3)), (Bytes{'R', '1', ' ', 0xC3, 0xA9}));
}

TEST(MenuProtoTest, AppIdsFoldThePackageHash)
{
    EXPECT_EQ(MenuProto::packageNameToAppId(""), 10029);
    EXPECT_EQ(MenuProto::packageNameToAppId("abc"), 10243);
    for (const char* name : {"com.example.notes", "\u00e9\u00e8\u00ea", "a very long package name indeed"}) {
        const auto id = MenuProto::packageNameToAppId(name);
        EXPECT_GE(id, 10029);
        EXPECT_LE(id, 10534);
    }
}

struct MenuEntry {
    std::int32_t appId;
    std::optional<std::string> displayName; // none for the built-in entry
};

std::vector<MenuEntry> menuEntries(const Bytes& message)
{
    const auto outer = fieldsOf(message);
    ProtobufReader menu(std::get<Bytes>(outer.at(3)));
    std::vector<MenuEntry> entries;
    std::int32_t count = -1;
    while (menu.hasMore()) {
        const auto tag = menu.readTag();
        if (tag->first == 1) {
            count = *menu.readInt32();
            continue;
        }
        const auto entry = fieldsOf(*menu.readBytes());
        const bool builtIn = std::get<std::int32_t>(entry.at(1)) == 0;
        std::optional<std::string> name;
        if (!builtIn) {
            const auto& bytes = std::get<Bytes>(entry.at(3));
            name = std::string(bytes.begin(), bytes.end());
        }
        entries.push_back({std::get<std::int32_t>(entry.at(4)), name});
    }
    EXPECT_EQ(count, static_cast<std::int32_t>(entries.size()));
    return entries;
}

TEST(MenuProtoTest, ShortMenusAreFilledAndLongOnesCut)
{
    auto [empty, emptyMap] = MenuProto::sendMenuInfo(1, {});
    const auto filled = menuEntries(empty);
    ASSERT_EQ(filled.size(), 5u);
    EXPECT_EQ(filled[0].appId, 4);
    EXPECT_FALSE(filled[0].displayName);
    for (std::size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(filled[i].appId, 10534 + static_cast<std::int32_t>(i));
        EXPECT_EQ(filled[i].displayName, "  ---");
    }
    EXPECT_TRUE(emptyMap.empty());

    std::vector<MenuProto::MenuItem> many;
    for (int i = 0; i < 12; ++i)
        many.push_back({"pkg." + std::to_string(i), "App " + std::to_string(i), false});
    auto [full, fullMap] = MenuProto::sendMenuInfo(1, many);
    const auto entries = menuEntries(full);
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries[9].displayName, "App 8");
    EXPECT_EQ(fullMap.size(), 9u);
    EXPECT_EQ(fullMap.at(MenuProto::packageNameToAppId("pkg.0")), "pkg.0");
}

TEST(MenuProtoTest, LabelsAreCutAndRunningAppsMarked)
{
    auto [message, map] = MenuProto::sendMenuInfo(
        1, {{"a", "ABCDEFGHIJKLMNOP", false}, {"b", "ABCDEFGHIJKLMNO", false}, {"c", "Notes", true}});
    const auto entries = menuEntries(message);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[1].displayName, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(entries[2].displayName, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(entries[3].displayName, "\u25CF Notes");
    EXPECT_EQ(entries[4].appId, 10538);
}

TEST(MenuProtoTest, CollidingAppIdsBothAppearAndTheMapKeepsTheLater)
{
    // "Aa" and "BB" share the 31-based hash.
    auto [message, map] = MenuProto::sendMenuInfo(1, {{"Aa", "first", false}, {"BB", "second", false}});
    const auto entries = menuEntries(message);
    EXPECT_EQ(entries[1].appId, entries[2].appId);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->second, "BB");
}

TEST(DashboardProtoTest, CalendarPushNestsTheScheduleThreeLevelsDown)
{
    const auto outer =
        fieldsOf(DashboardProto::calendarPush(5, 1, 2, std::nullopt, std::nullopt, std::nullopt, 99, 1, 3, 1));
    EXPECT_EQ(std::get<std::int32_t>(outer.at(1)), 2);
    const auto level1 = nested(outer, 4);
    EXPECT_EQ(std::get<std::int32_t>(level1.at(1)), 1);
    const auto widget = nested(nested(nested(level1, 3), 2), 3);
    EXPECT_EQ(std::get<std::int32_t>(widget.at(1)), 3);
    EXPECT_EQ(std::get<std::int32_t>(widget.at(2)), 1);
    EXPECT_EQ(std::get<std::int32_t>(widget.at(4)), 1);
    EXPECT_EQ(std::get<Bytes>(widget.at(3)), (Bytes{0x08, 0x02, 0x28, 0x63}));

    const auto withText = DashboardProto::schedule(1, "Lunch", "Cafe", "12:00", 5);
    EXPECT_EQ(fieldsOf(withText).size(), 5u);
}

} // namespace
} // namespace vorlen::g2
