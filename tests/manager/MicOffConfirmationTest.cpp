#include "vorlen/manager/microphone/MicOffConfirmation.hpp"

#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace vorlen {
namespace {

using namespace std::chrono_literals;

class MicOffConfirmationTest : public ::testing::Test {
protected:
    testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    std::unique_ptr<MicOffConfirmation> confirmation = std::make_unique<MicOffConfirmation>(Runtime::shared());

    // The verdict a waiter started now hears: empty for done, else the error's code; nothing while it waits.
    std::shared_ptr<std::optional<std::string>> waitNow()
    {
        auto verdict = std::make_shared<std::optional<std::string>>();
        Runtime::shared().spawn(
            [](awaitable<void> wait, std::shared_ptr<std::optional<std::string>> out) -> awaitable<void> {
                try {
                    co_await std::move(wait);
                    *out = "";
                } catch (const BluetoothSdkError& e) {
                    *out = e.code();
                }
            }(confirmation->wait(), verdict),
            "mic off waiter");
        loop.poll();
        return verdict;
    }
};

TEST_F(MicOffConfirmationTest, EachSwitchOffHasOneVerdictAndTheLatestCounts)
{
    // Nothing sent: nothing to wait for.
    EXPECT_EQ(*waitNow(), "");

    const auto first = confirmation->sent();
    auto verdict = waitNow();
    EXPECT_FALSE(verdict->has_value());
    // A newer switch-off takes the place of the first: the first one's answer is no answer to it.
    const auto second = confirmation->sent();
    confirmation->confirmed(first);
    confirmation->linkLost(first);
    loop.poll();
    EXPECT_FALSE(verdict->has_value());
    confirmation->failed(second, "mic_off_refused", "no");
    loop.poll();
    EXPECT_EQ(*verdict, "mic_off_refused");
    // The verdict stays that of the latest switch-off, for a waiter that comes later; a late answer changes nothing.
    confirmation->confirmed(second);
    EXPECT_EQ(*waitNow(), "mic_off_refused");

    // No verdict: the bound ends it, not earlier.
    confirmation->sent();
    verdict = waitNow();
    loop.advance(MicOffConfirmation::bound - 1ms);
    EXPECT_FALSE(verdict->has_value());
    loop.advance(1ms);
    EXPECT_EQ(*verdict, "mic_off_timeout");

    // A lost link, or the driver going, ends an open one at once.
    confirmation->sent();
    verdict = waitNow();
    confirmation->linkLost();
    loop.poll();
    EXPECT_EQ(*verdict, "mic_off_link_lost");
    confirmation->sent();
    verdict = waitNow();
    confirmation.reset();
    loop.poll();
    EXPECT_EQ(*verdict, "mic_off_link_lost");
}

TEST_F(MicOffConfirmationTest, AWaiterCancelledByItsOwnTimeOutLeavesTheSwitchOffOpen)
{
    const auto number = confirmation->sent();
    bool inTime = true;
    Runtime::shared().spawn(
        [](awaitable<void> wait, bool& out) -> awaitable<void> {
            out = co_await withTimeout(std::move(wait), 1s);
        }(confirmation->wait(), inTime),
        "capped waiter");
    loop.advance(1s);
    EXPECT_FALSE(inTime);
    EXPECT_TRUE(confirmation->open());
    auto verdict = waitNow();
    confirmation->confirmed(number);
    loop.poll();
    EXPECT_EQ(*verdict, "");
}

} // namespace
} // namespace vorlen
