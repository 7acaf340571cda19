#include "vorlen/g2/G2Driver.hpp"

#include "g2/G2DriverFixture.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/sim/peers/g2/G2PairPeer.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>

namespace vorlen::g2 {
namespace {

using namespace std::chrono_literals;
using peers::g2::G2ArmPeer;
using ::testing::ElementsAre;

TEST_F(G2DriverTest, ConnectingRunsTheSetUpSequenceOnBothArms)
{
    ASSERT_TRUE(connectPair());
    EXPECT_TRUE(driver->connectionSession().isReady());
    // Completion sends the notification settings before the heartbeats.
    EXPECT_THAT(summary(pair.right().messages(), 12), ElementsAre("80/4", "80/5", "80/128", "10/1", "0D/0", "0C/2",
                                                                  "01/2", "07/10", "04/1", "E0/12", "80/14", "09/2"));
    EXPECT_THAT(summary(pair.left().messages(), 5), ElementsAre("80/4", "80/128", "01/2", "E0/12", "80/14"));

    // Magic values are drawn in message order, the left authentication first.
    std::vector<std::int32_t> rightMagic, leftMagic;
    for (std::size_t i = 0; i < 8; ++i)
        rightMagic.push_back(pair.right().messages()[i].varint(2).value_or(-1));
    for (std::size_t i = 0; i < 3; ++i)
        leftMagic.push_back(pair.left().messages()[i].varint(2).value_or(-1));
    EXPECT_THAT(rightMagic, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
    EXPECT_THAT(leftMagic, ElementsAre(0, 3, 7));

    // Four 200 ms waits between the requests.
    const auto& right = pair.right().messages();
    EXPECT_GE(right[0].at - pair.left().messages()[0].at, 200ms);
    EXPECT_GE(right[1].at - right[0].at, 200ms);
    EXPECT_GE(right[3].at - right[2].at, 200ms);

    EXPECT_EQ(stored("glasses", "serialNumber"), "S110LABC123456");
    EXPECT_EQ(stored("bluetooth", "device_name"), "S110LABC123456");
    EXPECT_EQ(stored("glasses", "bluetoothName"), "Even G2_R_3456");
    EXPECT_EQ(stored("glasses", "deviceModel"), "Even Realities G2");
    EXPECT_EQ(stored("glasses", "connected"), true);
    EXPECT_EQ(G2GlassUUIDs::leftGlassUUID(Defaults::standard(), "S110LABC123456"), pair.left().identifier());
    EXPECT_EQ(G2GlassUUIDs::rightGlassUUID(Defaults::standard(), "S110LABC123456"), pair.right().identifier());
    EXPECT_EQ(log.count("G2: Both arms authenticated and initialization complete, glasses ready"), 1u);

    // The information answer is stored and reported.
    EXPECT_EQ(stored("glasses", "batteryLevel"), 77);
    EXPECT_EQ(stored("glasses", "leftFirmwareVersion"), "1.6.0");
    EXPECT_EQ(stored("glasses", "firmwareVersion"), "1.6.1");
    const bool reported = std::any_of(events.begin(), events.end(), [](const auto& e) {
        return e.name == "battery_status" && e.body.value("level", -1) == 77;
    });
    EXPECT_TRUE(reported);
}

TEST_F(G2DriverTest, CompletionWaitsForALateAnswerAndRunsOnce)
{
    pair.right().authDelay = 2s;
    driver->connectById(pair.serial());
    env.loop().advance(1500ms);
    EXPECT_FALSE(fullyBooted());
    EXPECT_TRUE(driver->connectionSession().setupComplete());
    env.loop().advance(1500ms);
    EXPECT_TRUE(fullyBooted());
    EXPECT_EQ(log.count("G2: Both arms authenticated and initialization complete, glasses ready"), 1u);
}

TEST_F(G2DriverTest, AnArmDroppingResetsAndReconnects)
{
    ASSERT_TRUE(connectPair());
    const auto generation = driver->connectionSession().generation();
    pair.right().dropLink();
    env.loop().advance(100ms);
    EXPECT_TRUE(log.contains("G2: Disconnected RIGHT: "));
    EXPECT_FALSE(fullyBooted());
    EXPECT_EQ(driver->connectionSession().generation(), generation + 1);
    EXPECT_TRUE(env.loop().advanceUntil([] { return fullyBooted(); }, 5s));
    EXPECT_TRUE(log.contains("G2: Reconnection attempt 1"));
}

TEST_F(G2DriverTest, AFailedAuthenticationResetsAndReconnects)
{
    pair.right().authAnswer = G2ArmPeer::AuthAnswer::failure;
    driver->connectById(pair.serial());
    env.loop().advance(1s);
    EXPECT_TRUE(log.contains("G2: Authentication response: R secAuth=false"));
    EXPECT_GE(driver->connectionSession().generation(), 1u);
    pair.right().authAnswer = G2ArmPeer::AuthAnswer::success;
    EXPECT_TRUE(env.loop().advanceUntil([] { return fullyBooted(); }, 40s));
}

TEST_F(G2DriverTest, ThePairingTimeOutNamesTheMissingArm)
{
    pair.right().setUnreachable(true);
    driver->connectById(pair.serial());
    env.loop().advance(2s);
    EXPECT_EQ(stored("glasses", "g2MissingArm"), nullptr);
    env.loop().advance(2s);
    EXPECT_EQ(stored("glasses", "g2MissingArm"), "right");
    env.loop().advance(11s);
    EXPECT_TRUE(log.contains("G2: Pair initialization timed out; retrying both arms"));
    const auto failure =
        std::find_if(events.begin(), events.end(), [](const auto& e) { return e.name == "pair_failure"; });
    ASSERT_NE(failure, events.end());
    EXPECT_EQ(failure->body.value("error", ""), "errors:g2RightArmUnavailable");
}

struct PairingTimeoutCase {
    const char* what;
    bool leftUnreachable;
    bool rightUnreachable;
    bool silentAuthentication;
    const char* error;
    std::optional<std::string> missingArm;
};

class G2PairingTimeoutTest : public G2DriverTest, public ::testing::WithParamInterface<PairingTimeoutCase> {};

TEST_P(G2PairingTimeoutTest, AfterFifteenSecondsThePairFailureNamesWhatIsMissing)
{
    const auto& c = GetParam();
    pair.left().setUnreachable(c.leftUnreachable);
    pair.right().setUnreachable(c.rightUnreachable);
    if (c.silentAuthentication) {
        pair.left().authAnswer = G2ArmPeer::AuthAnswer::never;
        pair.right().authAnswer = G2ArmPeer::AuthAnswer::never;
    }
    driver->connectById(pair.serial());
    env.loop().advance(4s);
    if (c.missingArm)
        EXPECT_EQ(stored("glasses", "g2MissingArm"), *c.missingArm);
    else
        EXPECT_EQ(stored("glasses", "g2MissingArm"), nullptr);
    env.loop().advance(10s);
    EXPECT_FALSE(log.contains("G2: Pair initialization timed out"));
    env.loop().advance(1s);
    EXPECT_TRUE(log.contains("G2: Pair initialization timed out; retrying both arms"));
    std::vector<std::string> failures;
    for (const auto& [name, body] : events)
        if (name == "pair_failure")
            failures.push_back(body.value("error", ""));
    EXPECT_THAT(failures, ElementsAre(c.error));
    EXPECT_EQ(stored("glasses", "g2MissingArm"), nullptr) << "the reset clears the missing arm";
}

INSTANTIATE_TEST_SUITE_P(
    Table, G2PairingTimeoutTest,
    ::testing::Values(PairingTimeoutCase{"rightMissing", false, true, false, "errors:g2RightArmUnavailable", "right"},
                      PairingTimeoutCase{"leftMissing", true, false, false, "errors:g2LeftArmUnavailable", "left"},
                      PairingTimeoutCase{"noAnswer", false, false, true, "errors:g2ConnectionTimedOut", std::nullopt}),
    [](const auto& info) { return std::string(info.param.what); });

// Glasses asked for that are not around: no pairing was tried, so none failed; they are found once they come.
TEST_F(G2DriverTest, GlassesNotFoundInTheTimeOutAreNoPairingFailureAndAreStillLookedFor)
{
    pair.left().stopAdvertising();
    pair.right().stopAdvertising();
    driver->connectById(pair.serial());
    env.loop().advance(16s);
    EXPECT_TRUE(log.contains("G2: No arm of S110LABC123456 found yet; still looking"));
    EXPECT_FALSE(log.contains("G2: Pair initialization timed out"));
    const auto failures =
        std::count_if(events.begin(), events.end(), [](const auto& e) { return e.name == "pair_failure"; });
    EXPECT_EQ(failures, 0);

    pair.advertise();
    EXPECT_TRUE(env.loop().advanceUntil([] { return fullyBooted(); }, 40s));
}

// A disconnect between two steps of the set-up sequence ends it: no later step reaches either arm.
TEST_F(G2DriverTest, ADisconnectDuringTheSetUpSequenceEndsIt)
{
    driver->connectById(pair.serial());
    ASSERT_TRUE(env.loop().advanceUntil([&] { return log.contains("G2: Running auth sequence"); }, 5s));
    env.loop().advance(100ms);
    driver->disconnect();
    pair.left().clearMessages();
    pair.right().clearMessages();
    env.loop().advance(5s);
    EXPECT_TRUE(pair.left().messages().empty());
    EXPECT_TRUE(pair.right().messages().empty());
    EXPECT_FALSE(log.contains("G2: Sent full Even-compatible init sequence"));
    EXPECT_FALSE(fullyBooted());
}

} // namespace
} // namespace vorlen::g2
