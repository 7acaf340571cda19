#include "manager/FakeDriver.hpp"

#include "support/KitTestEnvironment.hpp"
#include "support/RecordingDriverHost.hpp"
#include "vorlen/manager/seam/ClearHold.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace vorlen {
namespace {

using namespace std::chrono_literals;
using testing::FakeDriver;
using testing::KitTestEnvironment;
using testing::RecordingDriverHost;

// One hold of the driver's on a kit where it is the active driver, with its two answers the test turns.
struct Hold {
    KitTestEnvironment env;
    std::shared_ptr<RecordingDriverHost> host = std::make_shared<RecordingDriverHost>();
    FakeDriver driver;
    FakeDriver other;
    bool current = true;
    bool going = true;
    std::optional<ClearHoldEnd> end;
    Clock::duration endedAfter{};

    explicit Hold(Clock::duration limit = clearHoldLimit)
    {
        host->active = &driver;
        Runtime::shared().spawn(
            [](Hold& h, Clock::duration limit) -> awaitable<void> {
                const auto start = Clock::now();
                h.end = co_await holdWhileClearGoes(
                    *h.host, h.driver, [&] { return h.current; }, [&] { return h.going; }, limit);
                h.endedAfter = Clock::now() - start;
            }(*this, limit),
            "clear hold");
        env.loop().poll();
    }
};

// Each way the hold ends, seen within the 10 ms it looks again; where several hold at one look, the order of the
// checks names the ending: the hold being another's first, then the clear, then the kit's driver.
TEST(ClearHoldTest, EndsAtTheFirstLookAfterWhatEndedIt)
{
    struct Case {
        const char* name;
        void (*change)(Hold&);
        ClearHoldEnd end;
    };
    const Case cases[] = {
        {"the clear is out", [](Hold& h) { h.going = false; }, ClearHoldEnd::settled},
        {"the ticket moved", [](Hold& h) { h.current = false; }, ClearHoldEnd::cancelled},
        {"another driver is the kit's", [](Hold& h) { h.host->active = &h.other; }, ClearHoldEnd::handedOver},
        {"the ticket moved as the clear went out",
         [](Hold& h) {
             h.current = false;
             h.going = false;
         },
         ClearHoldEnd::cancelled},
        {"the clear went out as another driver came",
         [](Hold& h) {
             h.going = false;
             h.host->active = &h.other;
         },
         ClearHoldEnd::settled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Hold hold;
        hold.env.loop().advance(305ms);
        ASSERT_FALSE(hold.end) << "ended on its own";
        c.change(hold);
        hold.env.loop().advance(4ms);
        EXPECT_FALSE(hold.end) << "looked before its 10 ms";
        hold.env.loop().advance(1ms);
        EXPECT_EQ(hold.end, c.end);
        EXPECT_EQ(hold.endedAfter, 310ms);
    }
}

// Nothing ends it: the hold times out at its limit to the moment, also where the limit is no multiple of its
// 10 ms; a kit without any driver counts as this driver's.
TEST(ClearHoldTest, TimesOutAtItsLimitAndNeverPastIt)
{
    struct Case {
        const char* name;
        Clock::duration limit;
        bool kitHasNoDriver;
    };
    const Case cases[] = {
        {"the limit", clearHoldLimit, false},
        {"no driver at all", clearHoldLimit, true},
        {"a limit between two looks", 25ms, false},
    };
    EXPECT_EQ(clearHoldLimit, 1s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Hold hold(c.limit);
        if (c.kitHasNoDriver)
            hold.host->active = nullptr;
        hold.env.loop().advance(c.limit - 1ms);
        EXPECT_FALSE(hold.end);
        hold.env.loop().advance(1ms);
        EXPECT_EQ(hold.end, ClearHoldEnd::timedOut);
        EXPECT_EQ(hold.endedAfter, c.limit);
    }
}

} // namespace
} // namespace vorlen
