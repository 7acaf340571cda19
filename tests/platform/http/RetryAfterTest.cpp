#include "vorlen/platform/http/RetryAfter.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vorlen::http {
namespace {

using namespace std::chrono_literals;

// The dates of RFC 9110 sections 5.6.7 and 10.2.3; seconds since 1970 worked out with a calendar.
constexpr std::int64_t kNov1994 = 784'111'777;   // Sun, 06 Nov 1994 08:49:37 GMT
constexpr std::int64_t kEndOf1999 = 946'684'799; // Fri, 31 Dec 1999 23:59:59 GMT
constexpr std::int64_t kNov2030 = 1'920'185'377; // Wed, 06 Nov 2030 08:49:37 GMT
constexpr std::int64_t kDec2026 = 1'798'416'000; // Mon, 28 Dec 2026 00:00:00 GMT

TEST(RetryAfterTest, DelaySecondsAndTheThreeFormsOfAnHttpDate)
{
    struct Case {
        const char* value;
        std::int64_t nowSeconds;
        std::optional<Clock::duration> delay;
    };
    const std::vector<Case> cases{
        {"120", kDec2026, 120s},
        {" 0 ", kDec2026, 0s},
        {"99999999999999999999999", kDec2026, 24h},
        {"Sun, 06 Nov 1994 08:49:37 GMT", kNov1994 - 30, 30s},
        {"Sunday, 06-Nov-94 08:49:37 GMT", kNov1994 - 30, 30s},
        {"Sun Nov  6 08:49:37 1994", kNov1994 - 30, 30s},
        {"Fri, 31 Dec 1999 23:59:59 GMT", kEndOf1999 - 3600, 1h},
        {"Fri, 31 Dec 1999 23:59:59 GMT", kDec2026, 0s},  // past: no wait
        {"Mon, 28 Dec 2026 00:00:10 GMT", kDec2026, 10s}, // the day name need not be checked
        // A two-digit year more than 50 years ahead is the latest such year in the past; one within 50 is ahead.
        {"Sunday, 06-Nov-94 08:49:37 GMT", kDec2026, 0s},
        {"Wednesday, 06-Nov-30 08:49:37 GMT", kDec2026, std::chrono::seconds(kNov2030 - kDec2026)},
        {"", kDec2026, std::nullopt},
        {"soon", kDec2026, std::nullopt},
        {"-5", kDec2026, std::nullopt},
        {"1.5", kDec2026, std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 CET", kNov1994, std::nullopt},
        {"Sun, 31 Feb 1994 08:49:37 GMT", kNov1994, std::nullopt},
        {"Sun, 06 Xyz 1994 08:49:37 GMT", kNov1994, std::nullopt},
        {"Sun, 06 Nov 1994 24:49:37 GMT", kNov1994, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(retryAfterDelay(c.value, c.nowSeconds * 1000), c.delay);
    }
}

// The "never" date some servers send lies beyond what the clock's nanoseconds hold: it still asks for the longest
// wait, not one wrapped around to the past.
TEST(RetryAfterTest, ADateCenturiesAheadIsALongWaitNotAnOverflow)
{
    const auto near = retryAfterDelay("Wed, 06 Nov 2030 08:49:37 GMT", kDec2026 * 1000);
    ASSERT_TRUE(near);
    for (const char* value :
         {"Fri, 31 Dec 9999 23:59:59 GMT", "Fri Dec 31 23:59:59 9999", "Sat, 01 Jan 2400 00:00:00 GMT"}) {
        SCOPED_TRACE(value);
        const auto far = retryAfterDelay(value, kDec2026 * 1000);
        ASSERT_TRUE(far);
        EXPECT_GT(*far, *near);
    }
}

} // namespace
} // namespace vorlen::http
