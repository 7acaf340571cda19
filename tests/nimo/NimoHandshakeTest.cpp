/*
 * Drives the connection handshake on a simulated clock and records what it asks for, in order. A
 * start queries the TWS state unless it is already known to be up; once it is up the set-time
 * command goes out, and its acknowledgement leads to ready and the finished callback. Refused or
 * unanswered commands are retried, and running out of tries or of time leads to failed and back to
 * idle. The tests play the peer by calling twsState and resolving entries in the acknowledgement
 * table.
 */
#include "vorlen/nimo/NimoHandshake.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/nimo/NimoPendingAcks.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

namespace vorlen::nimo {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using State = NimoHandshake::State;

// The set-time command waits in the driver's table of acknowledgements, so a silent peer times out after 5 s.
class NimoHandshakeTest : public ::testing::Test {
protected:
    // Each callback appends a word to sent, so one list shows both what happened and its order.
    // Set-time also files its result callback under the pair 3, 1, which the tests later resolve
    // with true or false.
    NimoHandshakeTest()
    {
        handshake = NimoHandshake::create(env.loop().runtime(), {.sendTwsQuery = [this] { sent.push_back("tws?"); },
                                                                 .sendSetTime =
                                                                     [this](std::function<void(bool)> onResult) {
                                                                         sent.push_back("setTime");
                                                                         acks->add(3, 1, std::move(onResult));
                                                                     },
                                                                 .finished = [this] { sent.push_back("finished"); },
                                                                 .failed = [this] { sent.push_back("failed"); }});
    }

    // Stays first: the acknowledgement table and the handshake take their runtime from its loop,
    // and members are built in declaration order and destroyed in reverse.
    testing::KitTestEnvironment env;
    std::shared_ptr<NimoPendingAcks> acks = NimoPendingAcks::create(env.loop().runtime());
    std::shared_ptr<NimoHandshake> handshake;
    std::vector<std::string> sent;
    testing::BridgeRecorder bridge;
    std::vector<std::string>& logs = bridge.logs();
};

TEST_F(NimoHandshakeTest, TwsKnownUpSkipsTheQueryAndTheTimeOut)
{
    handshake->twsState(true);
    handshake->start();
    EXPECT_THAT(sent, ElementsAre("setTime"));
    EXPECT_EQ(handshake->state(), State::awaitingTimeAck);
    acks->resolve(3, 1, true);
    // Runs past the 10 s limit on waiting for TWS, which must not fire when the query was skipped.
    env.loop().advance(20s);
    EXPECT_THAT(sent, ElementsAre("setTime", "finished"));
    EXPECT_EQ(handshake->state(), State::ready);
    EXPECT_THAT(logs, Contains("NIMO: handshake complete — fully connected"));
}

TEST_F(NimoHandshakeTest, WaitsThroughATwsDownForTheLinkUp)
{
    handshake->start();
    EXPECT_THAT(sent, ElementsAre("tws?"));
    // A report of false neither ends the wait nor restarts it.
    handshake->twsState(false);
    env.loop().advance(9s);
    EXPECT_EQ(handshake->state(), State::awaitingTws);
    handshake->twsState(true);
    // A repeated report must not send a second set-time command.
    handshake->twsState(true);
    EXPECT_THAT(sent, ElementsAre("tws?", "setTime"));
    acks->resolve(3, 1, true);
    // Moves the clock to 19 s after the start, past the TWS limit, to show that the limit ended
    // when the link came up.
    env.loop().advance(10s);
    EXPECT_THAT(sent, ElementsAre("tws?", "setTime", "finished"));
    EXPECT_THAT(logs, Contains("NIMO: TWS OK — sending setTime (awaiting ACK)"));
}

TEST_F(NimoHandshakeTest, NoTwsStateFailsAtTenSeconds)
{
    handshake->start();
    env.loop().advance(10s - 1ms);
    EXPECT_THAT(sent, ElementsAre("tws?"));
    env.loop().advance(1ms);
    EXPECT_THAT(sent, ElementsAre("tws?", "failed"));
    EXPECT_EQ(handshake->state(), State::idle);
    EXPECT_THAT(logs, ElementsAre("NIMO: starting handshake (awaiting TWS service-connection state)",
                                  "NIMO: TWS state timeout — handshake failed, will reconnect"));
    // A late report moves nothing.
    handshake->twsState(true);
    EXPECT_EQ(sent.size(), 2u);
}

// A refusal is followed by a new command 500 ms later: at 499 ms there are still two commands, and
// the next millisecond brings the third.
TEST_F(NimoHandshakeTest, SetTimeRejectedTwiceThenAcknowledged)
{
    handshake->twsState(true);
    handshake->start();
    acks->resolve(3, 1, false);
    env.loop().advance(500ms);
    acks->resolve(3, 1, false);
    env.loop().advance(499ms);
    EXPECT_THAT(sent, ElementsAre("setTime", "setTime"));
    env.loop().advance(1ms);
    acks->resolve(3, 1, true);
    env.loop().poll();
    EXPECT_THAT(sent, ElementsAre("setTime", "setTime", "setTime", "finished"));
    EXPECT_EQ(handshake->setTimeAttempts(), 3);
}

// Three commands wait 5 s each with two pauses of 500 ms between them: 3 × 5 + 2 × 0.5 = 16 s.
// They go out at 0, 5.5 and 11 s, and nothing follows the failure.
TEST_F(NimoHandshakeTest, NeverAcknowledgedFailsAfterThreeCommandsAndSixteenSeconds)
{
    handshake->twsState(true);
    handshake->start();
    env.loop().advance(16s - 1ms);
    EXPECT_THAT(sent, ElementsAre("setTime", "setTime", "setTime"));
    env.loop().advance(1ms);
    EXPECT_THAT(sent, ElementsAre("setTime", "setTime", "setTime", "failed"));
    EXPECT_EQ(handshake->state(), State::idle);
    env.loop().advance(30s);
    EXPECT_EQ(sent.size(), 4u);
}

// A reset drops the pending retry, so no second command follows the refusal, and forgets the TWS
// state, so the next start has to query again. In the second half the old entry is still in the
// table when it resolves with true; the handshake must ignore that result, or a dead link would
// count as finished.
TEST_F(NimoHandshakeTest, AResetIgnoresTheOldLinksResultsAndRetries)
{
    handshake->twsState(true);
    handshake->start();
    acks->resolve(3, 1, false);
    handshake->reset();
    env.loop().advance(1s);
    EXPECT_THAT(sent, ElementsAre("setTime"));
    EXPECT_FALSE(handshake->twsConnected());

    handshake->start();
    handshake->twsState(true);
    handshake->reset();
    acks->resolve(3, 1, true);
    EXPECT_THAT(sent, ElementsAre("setTime", "tws?", "setTime"));
    EXPECT_EQ(handshake->state(), State::idle);
    env.loop().advance(20s);
    EXPECT_EQ(sent.size(), 3u);
}

TEST_F(NimoHandshakeTest, TwsDownWhenReadyIsOnlyLogged)
{
    handshake->twsState(true);
    handshake->start();
    acks->resolve(3, 1, true);
    // Polling first brings in the log lines of the handshake itself, so that clearing the list
    // leaves just the line under test.
    env.loop().poll();
    logs.clear();
    handshake->twsState(false);
    EXPECT_EQ(handshake->state(), State::ready);
    EXPECT_FALSE(handshake->twsConnected());
    env.loop().poll();
    EXPECT_THAT(logs, ElementsAre("NIMO: TWS service dropped mid-session (arm removed/off?)"));
}

} // namespace
} // namespace vorlen::nimo
