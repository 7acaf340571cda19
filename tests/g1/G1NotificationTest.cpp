/*
 * Checks the JSON envelope of a notification, its reading back and its cutting into packets, and
 * last the page log of an answer model. Clock, zone and locale are injected, so dates come out the
 * same on every machine. The packet test grows a message until the envelope has an exact byte
 * count, then looks at the packets on both sides of each size limit. Log lines are read through a
 * reference to the recorder's list, so each check sees what has been logged up to that point.
 */
#include "vorlen/g1/G1Notification.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen::g1 {
namespace {

using ::testing::ElementsAre;

// 2001-09-09 01:46:40 UTC.
constexpr std::int64_t kBillionSeconds = 1'000'000'000;

// The clock returns the same instant on every call, so the seconds and the date text derived from
// it can be compared exactly.
DisplayTimeSource fixedTime(std::int64_t millis, std::string zone, std::string locale = "en_US")
{
    return DisplayTimeSource{[millis] { return millis; }, std::move(zone), std::move(locale)};
}

std::size_t envelopeSize(const G1Notification& n)
{
    // Dereferences without a check, so the notification must hold valid UTF-8; for other text
    // toData gives nothing.
    return n.toData()->size();
}

// A notification whose envelope JSON has exactly `size` bytes.
G1Notification ofSize(std::size_t size)
{
    G1Notification n{NCSNotification::make(1, "a", "", "", "", "", 1, fixedTime(0, "UTC"))};
    // The envelope is measured with an empty message, then the missing bytes are filled in. An 'm'
    // needs no JSON escape, so each one adds exactly one byte. The size asked for must not be
    // below that of the empty-message envelope, or the unsigned subtraction wraps.
    n.ncsNotification.message = std::string(size - envelopeSize(n), 'm');
    return n;
}

TEST(G1NotificationTest, EnvelopeJsonHoldsEveryKey)
{
    const auto n = NCSNotification::make(7, "com.example.chat", "Title", "Sub", "Hello", "Chat", 1,
                                         fixedTime(kBillionSeconds * 1000 + 250, "Europe/Berlin"));
    // The extra 250 ms are dropped, not rounded into the seconds.
    EXPECT_EQ(n.timeS, kBillionSeconds);
    // Berlin is on summer time in September, two hours ahead of UTC, so 01:46:40 becomes 03:46:40.
    EXPECT_EQ(n.date, "2001-09-09 03:46:40");
    const G1Notification envelope{n};
    const auto json = envelope.toJson();
    EXPECT_EQ(json.at("type"), "Add");
    const auto& inner = json.at("ncs_notification");
    // Fixes the count as well as the values, so an added key fails here even if the nine below are
    // right.
    EXPECT_EQ(inner.size(), 9u);
    EXPECT_EQ(inner.at("msg_id"), 7);
    EXPECT_EQ(inner.at("type"), 1);
    EXPECT_EQ(inner.at("app_identifier"), "com.example.chat");
    EXPECT_EQ(inner.at("title"), "Title");
    EXPECT_EQ(inner.at("subtitle"), "Sub");
    EXPECT_EQ(inner.at("message"), "Hello");
    EXPECT_EQ(inner.at("time_s"), kBillionSeconds);
    EXPECT_EQ(inner.at("date"), "2001-09-09 03:46:40");
    EXPECT_EQ(inner.at("display_name"), "Chat");
    // A locale with its own calendar writes that calendar's year.
    EXPECT_EQ(NCSNotification::make(1, "", "", "", "", "", 1, fixedTime(kBillionSeconds * 1000, "UTC", "th_TH")).date,
              "2544-09-09 01:46:40");
}

TEST(G1NotificationTest, ReadingBackKeepsAddAndRefusesMissingOrMistypedKeys)
{
    const G1Notification envelope{NCSNotification::make(3, "x", "t", "s", "m", "d", 2, fixedTime(5000, "UTC"))};
    auto json = envelope.toJson();
    // The outer type is not taken from the JSON: whatever stands there, the object read back says
    // "Add".
    json["type"] = "Remove";
    const auto read = G1Notification::fromJson(json);
    EXPECT_EQ(read.type, "Add");
    EXPECT_EQ(read.ncsNotification.msgId, 3);
    EXPECT_EQ(read.ncsNotification.type, 2);
    EXPECT_EQ(read.ncsNotification.timeS, 5);
    EXPECT_EQ(read.ncsNotification.displayName, "d");

    EXPECT_THROW(G1Notification::fromJson(nlohmann::json::object()), nlohmann::json::exception);
    // One numeric key and one text key stand in for the rest; neither is filled with a default
    // when absent.
    for (const char* key : {"msg_id", "date"}) {
        auto missing = envelope.toJson();
        missing["ncs_notification"].erase(key);
        EXPECT_THROW(G1Notification::fromJson(missing), nlohmann::json::exception) << key;
    }
    auto mistyped = envelope.toJson();
    // Digits in a string are not converted to a number, nor is a number accepted as text further
    // down.
    mistyped["ncs_notification"]["msg_id"] = "3";
    EXPECT_THROW(G1Notification::fromJson(mistyped), nlohmann::json::exception);
    mistyped = envelope.toJson();
    mistyped["ncs_notification"]["title"] = 5;
    EXPECT_THROW(G1Notification::fromJson(mistyped), nlohmann::json::exception);
}

TEST(G1NotificationTest, PacketsOf176Bytes)
{
    testing::KitTestEnvironment env;
    testing::BridgeRecorder bridge;
    auto& lines = bridge.logs();
    // 176 bytes are the most one packet carries: with the four header bytes it is 180 long. The
    // header's third byte is the packet count and the fourth the index, counted from zero.
    const auto exact = ofSize(176).constructNotification();
    ASSERT_EQ(exact.size(), 1u);
    EXPECT_EQ(exact[0].size(), 180u);
    EXPECT_THAT(Bytes(exact[0].begin(), exact[0].begin() + 4), ElementsAre(0x4B, 0x00, 0x01, 0x00));
    const auto data = ofSize(176).toData();
    EXPECT_TRUE(std::equal(data->begin(), data->end(), exact[0].begin() + 4));

    // One byte more opens a second packet, which holds just that byte after its header: 4 + 1 = 5.
    const auto over = ofSize(177).constructNotification();
    ASSERT_EQ(over.size(), 2u);
    EXPECT_THAT(Bytes(over[1].begin(), over[1].begin() + 4), ElementsAre(0x4B, 0x00, 0x02, 0x01));
    EXPECT_EQ(over[1].size(), 5u);

    // Beyond 255 packets nothing is cut rather than a wrapped count.
    EXPECT_TRUE(ofSize(44881).constructNotification().empty());
    // Comparing the whole list also shows that the two smaller notifications above logged nothing.
    EXPECT_EQ(lines, std::vector<std::string>{"G1: Notification JSON of 44881 bytes needs more than 255 packets"});
    // 255 * 176 = 44880, the largest envelope whose packet count still fits the single count byte.
    EXPECT_EQ(ofSize(44880).constructNotification().size(), 255u);
    // Text that is not UTF-8 cannot be written.
    G1Notification broken{NCSNotification::make(1, "\xFF", "", "", "", "", 1, fixedTime(0, "UTC"))};
    // The byte 0xFF occurs in no UTF-8 text. The failure shows as empty results from all three
    // calls, not as an exception.
    EXPECT_FALSE(broken.toData());
    EXPECT_TRUE(broken.toJson().empty());
    EXPECT_TRUE(broken.constructNotification().empty());
}

TEST(G1NotificationTest, AiAnswerLogsPageChangesOnly)
{
    testing::KitTestEnvironment env;
    testing::BridgeRecorder bridge;
    auto& lines = bridge.logs();
    AiResponseToG1Model answer({"a", "b"}, 2, true, 1, 5, DisplayStatus::NORMAL_TEXT);
    // Building the model logs nothing; the line appears when the setter runs.
    EXPECT_TRUE(lines.empty());
    answer.setCurrentPage(3);
    EXPECT_EQ(answer.currentPage(), 3);
    EXPECT_EQ(lines, std::vector<std::string>{"SET : currentPage :3"});
}

} // namespace
} // namespace vorlen::g1
