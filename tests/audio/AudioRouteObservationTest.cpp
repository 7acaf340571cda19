/*
 * Drives an audio route observation on virtual time and checks when its callback runs. A posted
 * notification or a direct refresh starts a series of calls, and the fixture notes the time of
 * each, so the expected lists read as the schedule. Delayed calls show up once the loop is
 * advanced.
 */
#include "vorlen/audio/AudioRouteObservation.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace vorlen;
using namespace std::chrono_literals;
using Kind = AudioNotification::Kind;

namespace {

struct ObservationTest : ::testing::Test {
    TestLoop loop;
    AudioNotificationCenter center;
    Clock::time_point start = Clock::now();
    std::vector<std::int64_t> callsAtMs;
    std::function<void()> extra;
    std::shared_ptr<AudioRouteObservation>
    make(std::vector<double> delays = AudioRouteObservation::defaultSettlingDelays())
    {
        return AudioRouteObservation::create(
            center, {Kind::routeChange, Kind::applicationDidBecomeActive}, delays, [this] {
                EXPECT_TRUE(Runtime::shared().isMain());
                callsAtMs.push_back(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
                if (extra)
                    extra();
            });
    }
    void post(Kind k)
    {
        AudioNotification n;
        n.kind = k;
        center.post(n);
    }
};

} // namespace

// The default series calls at 0, 200, 500 and 1000 ms. The post at 100 ms cancels the rest of the
// first series, so its call at 200 is missing and the new series gives 100, 300, 600 and 1100.
TEST_F(ObservationTest, OneNotificationGivesFourCallsAndANewerOneRestartsTheSeries)
{
    auto o = make();
    EXPECT_TRUE(callsAtMs.empty());
    post(Kind::routeChange);
    loop.advance(100ms);
    post(Kind::applicationDidBecomeActive);
    loop.advance(2s);
    EXPECT_EQ(callsAtMs, (std::vector<std::int64_t>{0, 100, 300, 600, 1100}));
}

TEST_F(ObservationTest, EmptyDelaysCallOnceAndNotificationsFromOtherThreadsLandOnMain)
{
    auto o = make({});
    std::thread([&] { post(Kind::routeChange); }).join();
    loop.advance(1s);
    EXPECT_EQ(callsAtMs.size(), 1u);
    std::thread([&] { EXPECT_THROW(o->refresh(), std::logic_error); }).join();
}

TEST_F(ObservationTest, RefreshInsideOnChangeTakesOverAndDestructionSilencesIt)
{
    auto o = make();
    bool once = true;
    extra = [&] {
        if (once) {
            // Cleared before refresh, which makes its first call synchronously and would otherwise
            // recurse without end.
            once = false;
            o->refresh();
        }
    };
    o->refresh();
    loop.advance(2s);
    EXPECT_EQ(callsAtMs, (std::vector<std::int64_t>{0, 0, 200, 500, 1000}));
    callsAtMs.clear();
    extra = nullptr;
    o->refresh();
    o.reset();
    post(Kind::routeChange);
    loop.advance(2s);
    // The one call at 2000 came from refresh itself, before the reset; the delayed calls and the
    // later post reach nobody.
    EXPECT_EQ(callsAtMs, (std::vector<std::int64_t>{2000}));
}
