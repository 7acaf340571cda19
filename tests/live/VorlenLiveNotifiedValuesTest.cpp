#include "vorlen/live/link/VorlenLiveNotifiedValues.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vorlen::live {
namespace {

using Token = VorlenLiveNotifiedValues::Token;
using Bytes = std::vector<std::uint8_t>;

struct Seen {
    std::uint64_t epoch;
    bool lc3;
    Bytes bytes;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> valuesOf(VorlenLiveNotifiedValues& values, const VorlenLiveNotifiedValues::RunPtr& run)
{
    std::vector<Seen> out;
    values.take(run);
    run->forEach([&](const VorlenLiveNotifiedValues::Value& v) {
        out.push_back({v.token.epoch, v.lc3, Bytes(v.bytes.begin(), v.bytes.end())});
    });
    return out;
}

// Only the value that opens a run asks for a task; the run hands over every value in order, empty ones too.
TEST(NotifiedValuesTest, ARunKeepsItsValuesInOrder)
{
    VorlenLiveNotifiedValues values;
    const Bytes a{0xF1, 1, 2}, b{}, c{7};
    const auto run = values.add({nullptr, 1}, true, a);
    ASSERT_TRUE(run);
    EXPECT_FALSE(values.add({nullptr, 1}, false, b));
    EXPECT_FALSE(values.add({nullptr, 2}, false, c));
    EXPECT_EQ(valuesOf(values, run), (std::vector<Seen>{{1, true, a}, {1, false, b}, {2, false, c}}));
}

// Work posted between values, or a run already taken, starts a new run: nothing joins a run behind them.
TEST(NotifiedValuesTest, CloseAndTakeEndTheOpenRun)
{
    VorlenLiveNotifiedValues values;
    const auto first = values.add({nullptr, 1}, true, Bytes{1});
    values.close();
    const auto second = values.add({nullptr, 1}, true, Bytes{2});
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(valuesOf(values, first), (std::vector<Seen>{{1, true, {1}}}));
    EXPECT_EQ(valuesOf(values, second), (std::vector<Seen>{{1, true, {2}}}));
    EXPECT_TRUE(values.add({nullptr, 1}, true, Bytes{3}));

    // A run given back starts empty when it serves again.
    VorlenLiveNotifiedValues reused;
    auto run = reused.add({nullptr, 1}, false, Bytes{4, 5});
    reused.take(run);
    reused.giveBack(run);
    const auto again = reused.add({nullptr, 2}, false, Bytes{6});
    EXPECT_EQ(again, run);
    EXPECT_EQ(valuesOf(reused, again), (std::vector<Seen>{{2, false, {6}}}));
}

// The Bluetooth queue adds while the main thread takes runs: every value arrives once, in order.
TEST(NotifiedValuesTest, AddAndTakeMayRunOnTwoThreads)
{
    VorlenLiveNotifiedValues values;
    constexpr std::uint64_t total = 20000;
    std::mutex handoff;
    std::vector<VorlenLiveNotifiedValues::RunPtr> posted;
    std::atomic<bool> done{false};
    std::thread bluetooth([&] {
        for (std::uint64_t i = 0; i < total; ++i) {
            const auto byte = static_cast<std::uint8_t>(i);
            if (auto run = values.add({nullptr, i}, false, std::span(&byte, 1))) {
                std::lock_guard lock(handoff);
                posted.push_back(std::move(run));
            }
            if (i % 97 == 0)
                values.close();
        }
        done = true;
    });
    std::uint64_t next = 0;
    bool inOrder = true;
    while (!done || next < total) {
        std::vector<VorlenLiveNotifiedValues::RunPtr> runs;
        {
            std::lock_guard lock(handoff);
            runs.swap(posted);
        }
        for (auto& run : runs) {
            values.take(run);
            run->forEach([&](const VorlenLiveNotifiedValues::Value& v) {
                inOrder = inOrder && v.token.epoch == next && v.bytes.size() == 1 &&
                          v.bytes[0] == static_cast<std::uint8_t>(next);
                ++next;
            });
            values.giveBack(std::move(run));
        }
        if (done && runs.empty()) {
            std::lock_guard lock(handoff);
            if (posted.empty())
                break;
        }
    }
    bluetooth.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(next, total);
}

} // namespace
} // namespace vorlen::live
