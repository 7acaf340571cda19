#include "vorlen/g2/channel/G2WriteQueues.hpp"

#include "support/FakePeripheral.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/Log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace vorlen::g2 {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

struct Written {
    char side;
    Bytes data;
    Clock::duration at;
};

class G2WriteQueuesTest : public ::testing::Test {
protected:
    // One arm's link; what it takes is recorded in the test's list, in the order of both arms.
    struct ArmLink : testing::FakePeripheral {
        ArmLink(G2WriteQueuesTest& test, bool right) : test(test), right(right) {}
        void writeValue(const Bytes& data, const std::shared_ptr<GattCharacteristic>& c, WriteType type) override
        {
            FakePeripheral::writeValue(data, c, type);
            test.written.push_back({right ? 'R' : 'L', data, Clock::now() - test.start});
        }
        G2WriteQueuesTest& test;
        bool right;
    };

    G2WriteQueuesTest()
    {
        for (const bool right : {false, true}) {
            links[right] = std::make_shared<ArmLink>(*this, right);
            pipes[right] = std::make_unique<WritePipe>(links[right], testing::FakePeripheral::characteristic(),
                                                       G2WriteQueues::roomTimeout);
        }
        queues = std::make_unique<G2WriteQueues>(
            G2WriteQueues::Hooks{
                [this] { return generation; }, [this] { return epoch; },
                [this](bool right) -> WritePipe* { return present[right] ? pipes[right].get() : nullptr; }},
            env.loop().runtime());
    }

    // Four packets for the right arm, whose buffer fills up after the first two.
    void fillAfterTwoOfFour()
    {
        queues->sendToGlasses(packets(1, 4));
        env.loop().poll();
        env.loop().advance(7ms);
        fill(true);
    }
    // The arm's link buffer fills up, or empties and reports that it is ready, as the driver passes it on.
    void fill(bool right) { links[right]->capacity = 0; }
    void ready(bool right)
    {
        links[right]->capacity = std::numeric_limits<std::size_t>::max();
        pipes[right]->readyToSend();
        queues->startDrain(right);
    }

    static Bytes packet(std::uint8_t n) { return Bytes{n}; }
    static std::vector<Bytes> packets(std::uint8_t from, std::uint8_t count)
    {
        std::vector<Bytes> list;
        for (std::uint8_t i = 0; i < count; ++i)
            list.push_back(packet(static_cast<std::uint8_t>(from + i)));
        return list;
    }
    std::vector<std::string> writtenAs() const
    {
        std::vector<std::string> list;
        for (const auto& w : written)
            list.push_back(std::string(1, w.side) + std::to_string(w.data.at(0)) + "@" +
                           std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(w.at).count()));
        return list;
    }

    testing::KitTestEnvironment env;
    LogCapture log;
    Clock::time_point start = Clock::now();
    std::uint64_t generation = 0;
    std::int64_t epoch = 0;
    bool present[2] = {true, true};
    std::vector<Written> written;
    std::shared_ptr<ArmLink> links[2];
    std::unique_ptr<WritePipe> pipes[2];
    std::unique_ptr<G2WriteQueues> queues;
};

TEST_F(G2WriteQueuesTest, NoArmQueuesNothingAndAnEmptyMessageEndsItsDrainAtOnce)
{
    queues->sendToGlasses(packets(1, 2), false, false);
    EXPECT_EQ(queues->depth(true) + queues->depth(false), 0u);
    EXPECT_FALSE(queues->draining(true));
    EXPECT_FALSE(queues->draining(false));

    queues->sendToGlasses({});
    EXPECT_TRUE(queues->draining(true));
    env.loop().poll();
    EXPECT_FALSE(queues->draining(true));
    EXPECT_TRUE(written.empty());
}

TEST_F(G2WriteQueuesTest, MessagesGoOutInOrderSixMillisecondsApartPerArm)
{
    queues->sendToGlasses(packets(1, 2));
    queues->sendToGlasses(packets(3, 1));
    queues->sendToGlasses(packets(10, 2), true, true);
    env.loop().poll();
    env.loop().advance(100ms);
    // The right arm's queue and drain come first; the left arm does not wait for the right one's backlog.
    EXPECT_THAT(writtenAs(), ElementsAre("R1@0", "L10@0", "R2@6", "L11@6", "R3@12", "R10@18", "R11@24"));
    EXPECT_FALSE(queues->draining(true));
    EXPECT_FALSE(queues->draining(false));
}

TEST_F(G2WriteQueuesTest, ADeepQueueIsLoggedAtMostOnceASecond)
{
    queues->sendToGlasses(packets(0, 25));
    env.loop().poll();
    env.loop().advance(24ms);
    EXPECT_EQ(log.count("BGCAP: g2 write queue depth="), 1u);
    EXPECT_TRUE(log.contains("BGCAP: g2 write queue depth=25 side=R (draining, not blocked)"));
    env.loop().advance(500ms);
    queues->sendToGlasses(packets(0, 25), true, false);
    env.loop().poll();
    EXPECT_EQ(log.count("BGCAP: g2 write queue depth="), 1u) << "the limit is shared by both arms";
    env.loop().advance(1s);
    queues->sendToGlasses(packets(0, 22), true, false);
    env.loop().poll();
    EXPECT_TRUE(log.contains("BGCAP: g2 write queue depth=22 side=L (draining, not blocked)"));
}

TEST_F(G2WriteQueuesTest, NotificationPacketsOfAnOlderEpochAreDropped)
{
    epoch = 4;
    queues->sendToGlasses(packets(1, 1));
    queues->sendToGlasses(packets(2, 2), false, true, 4);
    queues->sendToGlasses(packets(4, 1));
    epoch = 5;
    queues->sendToGlasses(packets(5, 1), false, true, 5);
    env.loop().poll();
    env.loop().advance(100ms);
    EXPECT_THAT(writtenAs(), ElementsAre("R1@0", "R4@6", "R5@12"));
}

TEST_F(G2WriteQueuesTest, AfterAResetTheOldDrainWritesNothingAndANewSendDrainsAfresh)
{
    queues->sendToGlasses(packets(1, 5));
    env.loop().poll();
    env.loop().advance(7ms);
    ASSERT_EQ(written.size(), 2u);
    queues->clear();
    ++generation;
    queues->sendToGlasses(packets(20, 2));
    env.loop().poll();
    env.loop().advance(100ms);
    EXPECT_THAT(writtenAs(), ElementsAre("R1@0", "R2@6", "R20@7", "R21@13"));
    EXPECT_FALSE(queues->draining(true));
}

TEST_F(G2WriteQueuesTest, AMissingArmDiscardsWhatWasQueuedForIt)
{
    present[false] = false;
    queues->sendToGlasses(packets(1, 3), true, true);
    env.loop().poll();
    env.loop().advance(50ms);
    EXPECT_THAT(writtenAs(), ElementsAre("R1@0", "R2@6", "R3@12"));
    EXPECT_EQ(queues->depth(false), 0u);
    EXPECT_FALSE(queues->draining(false));
    present[false] = true;
    queues->sendToGlasses(packets(9, 1), true, false);
    env.loop().poll();
    EXPECT_EQ(writtenAs().back(), "L9@50");
}

TEST_F(G2WriteQueuesTest, AFullLinkBufferHoldsTheMessageUntilTheLinkIsReady)
{
    fillAfterTwoOfFour();
    env.loop().advance(50ms);
    EXPECT_EQ(written.size(), 2u);
    EXPECT_EQ(queues->depth(true) + pipes[true]->waiting(), 2u) << "nothing is lost while the buffer is full";
    ready(true);
    env.loop().poll();
    env.loop().advance(50ms);
    EXPECT_THAT(writtenAs(), ElementsAre("R1@0", "R2@6", "R3@57", "R4@63"));
}

TEST_F(G2WriteQueuesTest, ALinkThatStaysFullStopsTheDrainAfterOneSecondWithThePacketQueued)
{
    fillAfterTwoOfFour();
    env.loop().advance(1004ms);
    EXPECT_TRUE(queues->draining(true));
    env.loop().advance(1ms);
    EXPECT_EQ(written.size(), 2u);
    EXPECT_EQ(queues->depth(true), 2u) << "nothing is lost while the buffer is full";
    EXPECT_FALSE(queues->draining(true));
    EXPECT_TRUE(log.contains("G2: write to R waits for the link: No room on the link for a write without response "
                             "within 1000 ms"));
    env.loop().advance(50ms);
    ready(true);
    env.loop().poll();
    env.loop().advance(50ms);
    EXPECT_THAT(writtenAs(), ElementsAre("R1@0", "R2@6", "R3@1062", "R4@1068"));
}

TEST_F(G2WriteQueuesTest, ADestroyedQueueEndsItsDrains)
{
    queues->sendToGlasses(packets(1, 5), true, true);
    env.loop().poll();
    queues.reset();
    env.loop().advance(100ms);
    EXPECT_EQ(written.size(), 2u);
}

TEST_F(G2WriteQueuesTest, EachServiceWrapperFramesForItsServiceAndArms)
{
    struct Case {
        void (G2WriteQueues::*send)(std::span<const std::uint8_t>);
        std::uint8_t service;
        bool left;
    };
    const Case cases[] = {
        {&G2WriteQueues::sendNavigationCommand, 0x08, false},   {&G2WriteQueues::sendG2SettingCommand, 0x09, false},
        {&G2WriteQueues::sendOnboardingCommand, 0x10, false},   {&G2WriteQueues::sendEvenAICommand, 0x07, false},
        {&G2WriteQueues::sendNotificationCommand, 0x04, false}, {&G2WriteQueues::sendMenuCommand, 0x03, false},
        {&G2WriteQueues::sendGestureCtrlCommand, 0x0D, false},  {&G2WriteQueues::sendRidaRazCtrlCommand, 0x81, false},
        {&G2WriteQueues::sendDashboardCommand, 0x01, true},
    };
    const Bytes message{0x08, 0x01};
    std::uint8_t syncId = 0;
    for (const auto& c : cases) {
        written.clear();
        (queues.get()->*c.send)(message);
        env.loop().poll();
        env.loop().advance(10ms);
        ASSERT_EQ(written.size(), c.left ? 2u : 1u) << int(c.service);
        EXPECT_EQ(written[0].side, 'R');
        for (const auto& w : written) {
            EXPECT_EQ(w.data, EvenBLETransport::buildPackets(syncId, c.service, message, true).front());
        }
        ++syncId;
    }
    written.clear();
    queues->sendDevSettingsCommand(message, true, false);
    queues->sendRidaRazCommand(message);
    env.loop().poll();
    env.loop().advance(10ms);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].side, 'L');
    EXPECT_EQ(written[0].data, EvenBLETransport::buildPackets(syncId, 0x80, message, false).front());
    EXPECT_EQ(written[1].side, 'R');
    EXPECT_EQ(written[1].data, EvenBLETransport::buildPackets(syncId + 1, 0xE0, message, true).front());
}

} // namespace
} // namespace vorlen::g2
