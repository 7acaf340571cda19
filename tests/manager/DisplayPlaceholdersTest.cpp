/*
 * Replaces the dollar-delimited tokens in display text with the time, the date, the battery level
 * and a connection word. The battery and the clock come from callbacks, which lets the fixture
 * count reads and hold the time at one instant. Time zone and locale are given per object, so the
 * expected texts do not depend on the machine that runs the tests.
 */
#include "vorlen/manager/display/DisplayPlaceholders.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vorlen {
namespace {

// 3 March 2026, 14:07:30 in Berlin (CET, UTC+1).
constexpr std::int64_t marchThirdAfternoon = 1772543250000;

struct PlaceholdersFixture : ::testing::Test {
    // The reader captures the fixture and looks at this field on each call, so a test can change
    // the level after the object is built.
    std::int64_t battery = 85;
    int batteryReads = 0;
    int clockReads = 0;
    DisplayPlaceholders placeholders{[this] {
                                         ++batteryReads;
                                         return battery;
                                     },
                                     DisplayTimeSource{[this] {
                                                           ++clockReads;
                                                           return marchThirdAfternoon;
                                                       },
                                                       "Europe/Berlin", "en_US"}};
};

TEST_F(PlaceholdersFixture, ReplacesEveryTokenWithTheFixedPatterns)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // $TIME12$ pads the hour and $no_datetime$ does not: 14:07 becomes "02:07" in one and "2:07"
    // in the other, with no morning or afternoon mark.
    const Case cases[] = {
        {"$DATE$", "03/03"},
        {"$TIME12$", "02:07"},
        {"$TIME24$", "14:07"},
        {"$no_datetime$", "3/03, 2:07"},
        {"$GBATT$", "85%"},
        {"$CONNECTION_STATUS$", "Connected"},
        {"$TIME12$ $DATE$ $GBATT$", "02:07 03/03 85%"},
        {"a $TIME24$ b $TIME24$ c", "a 14:07 b 14:07 c"},
        // Exact tokens only: other letter case or a blank inside stays.
        {"$date$ $DA TE$ $Gbatt$", "$date$ $DA TE$ $Gbatt$"},
        {"cost $5", "cost $5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(placeholders.parse(c.text), c.expected) << c.text;
    }
}

TEST_F(PlaceholdersFixture, TextWithoutDollarIsNotFormattedAndDoesNotReadTheDriver)
{
    EXPECT_EQ(placeholders.parse("DATE and TIME12"), "DATE and TIME12");
    EXPECT_EQ(placeholders.parse(""), "");
    // The counters prove that neither callback ran, which the unchanged text alone would not show.
    EXPECT_EQ(clockReads, 0);
    EXPECT_EQ(batteryReads, 0);
}

TEST_F(PlaceholdersFixture, NoBatteryReadingGivesTheEmptyString)
{
    // A level of -1 means no reading and removes the token, percent sign included. Zero is a real
    // level and still prints "0%".
    battery = -1;
    EXPECT_EQ(placeholders.parse("$TIME12$ $DATE$ $GBATT$"), "02:07 03/03 ");
    battery = 0;
    EXPECT_EQ(placeholders.parse("$GBATT$"), "0%");
    battery = 100;
    EXPECT_EQ(placeholders.parse("$GBATT$"), "100%");
}

TEST_F(PlaceholdersFixture, WithoutBatteryReaderCountsAsNoReading)
{
    DisplayPlaceholders noDriver({}, DisplayTimeSource{[] { return marchThirdAfternoon; }, "UTC", "en_US"});
    EXPECT_EQ(noDriver.parse("[$GBATT$]"), "[]");
}

TEST_F(PlaceholdersFixture, FollowsTheTimeZone)
{
    struct Case {
        const char* zone;
        const char* time24;
        const char* noDateTime;
    };
    // One instant is used for all zones. Kiritimati is 14 hours ahead of UTC, so 13:07 becomes
    // 03:07 on the next day; its "3/04" also shows that the month comes first.
    const Case cases[] = {
        {"UTC", "13:07", "3/03, 1:07"},
        {"America/New_York", "08:07", "3/03, 8:07"},
        {"Asia/Tokyo", "22:07", "3/03, 10:07"},
        {"Pacific/Kiritimati", "03:07", "3/04, 3:07"},
    };
    for (const auto& c : cases) {
        DisplayPlaceholders zoned({}, DisplayTimeSource{[] { return marchThirdAfternoon; }, c.zone, "en_US"});
        EXPECT_EQ(zoned.parse("$TIME24$"), c.time24) << c.zone;
        EXPECT_EQ(zoned.parse("$no_datetime$"), c.noDateTime) << c.zone;
    }
}

TEST_F(PlaceholdersFixture, MidnightAndNoonOnTheTwelveHourClock)
{
    // 2026-03-03 00:05 and 12:05 UTC.
    DisplayPlaceholders midnight({}, DisplayTimeSource{[] { return std::int64_t{1772496300000}; }, "UTC", "en_US"});
    // On the twelve-hour clock the hour after midnight is 12, not 0, so 00:05 and 12:05 both print
    // as "12:05".
    EXPECT_EQ(midnight.parse("$TIME12$|$TIME24$|$no_datetime$"), "12:05|00:05|3/03, 12:05");
    DisplayPlaceholders noon({}, DisplayTimeSource{[] { return std::int64_t{1772539500000}; }, "UTC", "en_US"});
    EXPECT_EQ(noon.parse("$TIME12$|$TIME24$"), "12:05|12:05");
}

TEST_F(PlaceholdersFixture, ReadsTheClockAtEveryCall)
{
    std::int64_t now = marchThirdAfternoon;
    DisplayPlaceholders moving({}, DisplayTimeSource{[&] { return now; }, "Europe/Berlin", "en_US"});
    EXPECT_EQ(moving.parse("$TIME24$"), "14:07");
    // Adds one hour in milliseconds. The clock callback refers to this variable, so the second
    // result would stay at 14:07 if the time were kept from the first call.
    now += 60 * 60 * 1000;
    EXPECT_EQ(moving.parse("$TIME24$"), "15:07");
}

} // namespace
} // namespace vorlen
