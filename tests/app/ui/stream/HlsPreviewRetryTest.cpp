/*
 * Drives HlsPreviewRetry with a fake clock, so its two-second retry is tested without waiting.
 * Loads, delayed work and clock reads go through three callbacks into Harness, where the tests
 * count loads and step time. A failure queues work in the harness, and only advance runs it.
 */
#include "ui/stream/HlsPreviewRetry.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vorlen::example {
namespace {

// A hand-driven clock and timer queue: time only moves when the test says so.
struct Harness {
    std::int64_t now = 1'700'000'000'000;
    std::vector<std::string> loads;
    std::vector<std::pair<std::int64_t, std::function<void()>>> timers;
    // The callbacks capture this, so a Harness must stay where it was built; the members they use
    // are declared first.
    HlsPreviewRetry retry{{[this](const std::string& source) { loads.push_back(source); },
                           [this](std::chrono::milliseconds delay, std::function<void()> work) {
                               timers.emplace_back(now + delay.count(), std::move(work));
                           },
                           [this] { return now; }}};

    void advance(std::int64_t millis)
    {
        now += millis;
        // Due work is moved out and erased before it runs, since it may queue another timer and
        // grow the vector. After an erase the next timer slides into slot i, so i stays.
        for (std::size_t i = 0; i < timers.size();) {
            if (timers[i].first <= now) {
                auto work = std::move(timers[i].second);
                timers.erase(timers.begin() + static_cast<long>(i));
                work();
            } else {
                ++i;
            }
        }
    }
};

TEST(HlsPreviewRetryTest, CacheBustUsesTheQuerySeparatorTheAddressNeeds)
{
    EXPECT_EQ(HlsPreviewRetry::withCacheBust("http://h:8888/live/index.m3u8", 42),
              "http://h:8888/live/index.m3u8?preview=42");
    EXPECT_EQ(HlsPreviewRetry::withCacheBust("http://h:8888/live/index.m3u8?token=a", 42),
              "http://h:8888/live/index.m3u8?token=a&preview=42");
}

TEST(HlsPreviewRetryTest, FailuresRetryEveryTwoSecondsWithOneRetryPendingUntilPlaying)
{
    Harness h;
    h.retry.show("http://h/index.m3u8");
    ASSERT_EQ(h.loads.size(), 1u);
    EXPECT_EQ(h.retry.message(), "Waiting for stream...");

    h.retry.loadFailed();
    h.advance(1000);
    h.retry.errorOrStall(); // ignored while a retry is pending: the first reason stays
    EXPECT_EQ(h.retry.message(), "Waiting for stream...");
    // 1000 + 999 is 1999 ms after the failure, one short; the ignored stall at 1000 did not push
    // the retry back.
    h.advance(999);
    EXPECT_EQ(h.loads.size(), 1u);
    h.advance(1);
    ASSERT_EQ(h.loads.size(), 2u);
    EXPECT_NE(h.loads[1], h.loads[0]); // a fresh preview= value

    h.retry.playing();
    EXPECT_EQ(h.retry.message(), "");
    h.retry.show("http://h/index.m3u8"); // a redraw with the same address does not reload
    EXPECT_EQ(h.loads.size(), 2u);

    h.retry.errorOrStall();
    h.retry.errorOrStall();
    EXPECT_EQ(h.retry.message(), "Preview reconnecting...");
    h.advance(2000);
    EXPECT_EQ(h.loads.size(), 3u);
    EXPECT_TRUE(h.timers.empty());
}

TEST(HlsPreviewRetryTest, ANewAddressLoadsAtOnceAndTheOldRetryDoesNothing)
{
    Harness h;
    h.retry.show("http://h/a/index.m3u8");
    h.retry.loadFailed();
    h.retry.show("http://h/b/index.m3u8");
    ASSERT_EQ(h.loads.size(), 2u);
    EXPECT_EQ(h.loads[1].rfind("http://h/b/index.m3u8?preview=", 0), 0u);
    EXPECT_FALSE(h.retry.retryPending());
    // The harness cannot cancel timers, so the first address's work still runs here and must
    // itself load nothing.
    h.advance(2000);
    EXPECT_EQ(h.loads.size(), 2u);
}

} // namespace
} // namespace vorlen::example
