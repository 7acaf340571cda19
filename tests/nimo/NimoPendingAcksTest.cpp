/*
 * Drives a table of requests that wait for an answer, each filed under a command and key with a
 * callback that takes the outcome. A request ends by an answer, a newer request under the same
 * pair, a five-second time-out or a general failure. Callbacks go through the event loop, so the
 * tests poll or advance simulated time before they look at the results.
 */
#include "vorlen/nimo/NimoPendingAcks.hpp"

#include "support/KitTestEnvironment.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vorlen::nimo {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

class NimoPendingAcksTest : public ::testing::Test {
protected:
    NimoPendingAcks::OnResult record(std::string name)
    {
        return [this, name](bool success) { results.push_back(name + (success ? "=true" : "=false")); };
    }

    testing::KitTestEnvironment env;
    std::shared_ptr<NimoPendingAcks> acks = NimoPendingAcks::create(env.loop().runtime());
    std::vector<std::string> results;
};

TEST_F(NimoPendingAcksTest, AnswersResolveTheirOwnRequestOnce)
{
    acks->add(3, 1, record("time"));
    acks->add(8, 3, record("reset"));
    EXPECT_TRUE(acks->resolve(8, 3, false));
    env.loop().poll();
    EXPECT_THAT(results, ElementsAre("reset=false"));
    EXPECT_TRUE(acks->resolve(3, 1, true));
    EXPECT_FALSE(acks->resolve(3, 1, true));
    env.loop().advance(10s);
    EXPECT_THAT(results, ElementsAre("reset=false", "time=true"));
}

TEST_F(NimoPendingAcksTest, ANewerRequestSupersedesAtOnce)
{
    acks->add(3, 1, record("first"));
    acks->add(3, 1, record("second"));
    env.loop().poll();
    EXPECT_THAT(results, ElementsAre("first=false"));
    acks->resolve(3, 1, true);
    env.loop().poll();
    EXPECT_THAT(results, ElementsAre("first=false", "second=true"));
}

TEST_F(NimoPendingAcksTest, TimesOutAfterFiveSeconds)
{
    acks->add(3, 1, record("first"));
    // The second request arrives at 3 s, so its own limit falls at 8 s. The stop at 5 s is where
    // the first one's timer would have fired, and it must not end the newer request under the same
    // pair.
    env.loop().advance(3s);
    acks->add(3, 1, record("second"));
    env.loop().advance(2s);
    EXPECT_THAT(results, ElementsAre("first=false"));
    env.loop().advance(3s - 1ms);
    EXPECT_EQ(results.size(), 1u);
    env.loop().advance(1ms);
    EXPECT_THAT(results, ElementsAre("first=false", "second=false"));
    EXPECT_FALSE(acks->resolve(3, 1, true));
    EXPECT_EQ(acks->size(), 0u);
}

TEST_F(NimoPendingAcksTest, FailAllEmptiesTheTableBeforeCallingBack)
{
    acks->add(3, 1, [this](bool) {
        results.push_back("retry");
        acks->add(3, 1, record("again"));
    });
    acks->add(8, 3, record("reset"));
    acks->failAll();
    // The callback that adds "again" has not run yet, or the size would be 1. It runs at the poll,
    // on an emptied table, so the new request is not failed along with the old ones.
    EXPECT_EQ(acks->size(), 0u);
    env.loop().poll();
    EXPECT_THAT(results, UnorderedElementsAre("retry", "reset=false"));
    EXPECT_TRUE(acks->isWaiting(3, 1));
    EXPECT_EQ(acks->size(), 1u);
    env.loop().advance(5s);
    EXPECT_THAT(results.back(), "again=false");
}

TEST_F(NimoPendingAcksTest, ATimeOutAfterTheTableIsGoneDoesNothing)
{
    acks->add(3, 1, record("time"));
    // This drops the fixture's own pointer while the five-second timer is still pending.
    acks.reset();
    env.loop().advance(6s);
    EXPECT_THAT(results, IsEmpty());
}

} // namespace
} // namespace vorlen::nimo
