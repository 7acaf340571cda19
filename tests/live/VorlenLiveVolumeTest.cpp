/*
 * Runs media volume reads and changes against a scripted peer on a loop the tests advance by hand,
 * once through the facade and otherwise straight on the driver. A test connects, may silence the
 * peer, issues a request whose completion lands in an Outcome, advances the loop, then checks the
 * call count and the value or error text. The numbers in the advances matter: they are chosen
 * around a time-out of about two seconds, and replies sent by hand have to fall on the intended
 * side of it.
 */
#include "live/LiveVolumeFixture.hpp"

#include "vorlen/utils/DeviceStore.hpp"

#include <gmock/gmock.h>

namespace vorlen::live {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Form = peers::LiveChannelPeer::Form;
using VolumeOutcome = Outcome<json>;

// Adds shorthand for calling the driver directly, where results are raw JSON and not the facade's
// typed structs.
class MediaVolume : public LiveVolumeFixture {
protected:
    // The driver's completions take the result first.
    static MediaVolumeCapability::VolumeCompletion into(VolumeOutcome& outcome)
    {
        // Swaps the arguments, because Outcome's callback takes the error first. The outcome is
        // captured by reference, so it must stay in scope until the request completes or the loop
        // stops being advanced.
        return [&outcome](json result, std::exception_ptr error) { outcome.callback()(error, std::move(result)); };
    }
    void get(VolumeOutcome& outcome) { driver->getGlassesMediaVolume(into(outcome)); }
    void set(std::int64_t level, VolumeOutcome& outcome) { driver->setGlassesMediaVolume(level, into(outcome)); }
    // The glasses stay silent on both commands; replies are sent by hand.
    void silence()
    {
        // The link stays up, so a request is still accepted and sent; it then ends by time-out or
        // by a reply sent by hand, not by the not-ready refusal.
        peer->responders.erase("cs_getvol");
        peer->responders.erase("cs_vol");
    }
};

TEST_F(MediaVolume, TheFacadeReadsAndChangesTheVolumeAndTimesOutOnSilentGlasses)
{
    connect();
    Outcome<GlassesMediaVolumeGetResult> read;
    sdk->getGlassesMediaVolume(read.callback());
    loop.advance(200ms);
    ASSERT_EQ(read.calls, 1) << errorText(read.error);
    EXPECT_EQ(read.value->level, 8);
    EXPECT_EQ(read.value->statusCode, 0);

    Outcome<GlassesMediaVolumeSetResult> change;
    sdk->setGlassesMediaVolume(12, change.callback());
    loop.advance(200ms);
    ASSERT_EQ(change.calls, 1) << errorText(change.error);
    EXPECT_EQ(change.value->statusCode, 0);
    EXPECT_EQ(glassesState->volume, 12);

    silence();
    Outcome<GlassesMediaVolumeGetResult> silentRead;
    sdk->getGlassesMediaVolume(silentRead.callback());
    // The two advances bracket the limit: still pending after 1900 ms, completed with the time-out
    // by 2100 ms.
    loop.advance(1900ms);
    EXPECT_EQ(silentRead.calls, 0);
    loop.advance(200ms);
    ASSERT_EQ(silentRead.calls, 1);
    EXPECT_EQ(errorText(silentRead.error), "VorlenLive -1001 glasses_volume_timeout");

    Outcome<GlassesMediaVolumeSetResult> silentChange;
    sdk->setGlassesMediaVolume(3, silentChange.callback());
    loop.advance(2100ms);
    ASSERT_EQ(silentChange.calls, 1);
    EXPECT_EQ(errorText(silentChange.error), "VorlenLive -1001 glasses_volume_timeout");
}

struct ReplyCase {
    const char* what;
    json reply;
    json result; // null: the read fails with -1002
};

TEST_F(MediaVolume, ReadRepliesAreReadLikeTheChipWritesThem)
{
    connect();
    silence();
    // The status is the top-level S when it is a number from 0 up, else the S in the body, else
    // -1: with S -2 outside and 0 inside, the result is 0. The level must be a number from 0 to 15
    // and loses its fraction, so 6.9 gives 6, while 16, -1 and the string "7" fail the read.
    const ReplyCase cases[] = {
        {"body as JSON text", {{"C", "sr_getvol"}, {"S", 0}, {"B", R"({"vol":7})"}}, {{"level", 7}, {"statusCode", 0}}},
        {"status only in the body",
         {{"C", "sr_getvol"}, {"B", {{"S", 2}, {"vol", 4}}}},
         {{"level", 4}, {"statusCode", 2}}},
        {"negative top status, body status",
         {{"C", "sr_getvol"}, {"S", -2}, {"B", {{"S", 0}, {"vol", 5}}}},
         {{"level", 5}, {"statusCode", 0}}},
        {"no status anywhere", {{"C", "sr_getvol"}, {"B", {{"vol", 15}}}}, {{"level", 15}, {"statusCode", -1}}},
        {"fractional level", {{"C", "sr_getvol"}, {"S", 1}, {"B", {{"vol", 6.9}}}}, {{"level", 6}, {"statusCode", 1}}},
        {"level above the range", {{"C", "sr_getvol"}, {"S", 0}, {"B", {{"vol", 16}}}}, nullptr},
        {"level below the range", {{"C", "sr_getvol"}, {"S", 0}, {"B", {{"vol", -1}}}}, nullptr},
        {"level as a string of digits", {{"C", "sr_getvol"}, {"S", 0}, {"B", {{"vol", "7"}}}}, nullptr},
        {"body without a level", {{"C", "sr_getvol"}, {"S", 0}, {"B", json::object()}}, nullptr},
        {"no body", {{"C", "sr_getvol"}, {"S", 0}}, nullptr},
        {"body text that is no object", {{"C", "sr_getvol"}, {"S", 0}, {"B", "[7]"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VolumeOutcome outcome;
        get(outcome);
        // The request has to be waiting before the reply goes out, otherwise the reply would count
        // as one without a pending request.
        loop.advance(100ms);
        peer->sendMessage(c.reply, Form::besReply);
        loop.advance(100ms);
        ASSERT_EQ(outcome.calls, 1);
        if (c.result.is_null())
            EXPECT_EQ(errorText(outcome.error), "VorlenLive -1002 glasses_volume_invalid_response");
        else
            EXPECT_EQ(outcome.value, c.result) << errorText(outcome.error);
    }

    // A non-zero status is still a successful completion that carries the code. A status sent as
    // the string "0" is not converted and comes back as -1.
    for (const auto& [reply, status] :
         {std::pair{json{{"C", "sr_vol"}, {"S", 3}}, 3}, std::pair{json{{"C", "sr_vol"}, {"S", "0"}}, -1}}) {
        VolumeOutcome outcome;
        set(4, outcome);
        loop.advance(100ms);
        peer->sendMessage(reply, Form::besReply);
        loop.advance(100ms);
        ASSERT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.value, (json{{"statusCode", status}})) << errorText(outcome.error);
    }
    // Nothing stays armed: no late time-out reaches a later request.
    VolumeOutcome later;
    get(later);
    // The last read above began 600 ms before this one, so a timer it had left armed would fire
    // 1400 ms into this wait and show up as an early completion.
    loop.advance(1500ms);
    EXPECT_EQ(later.calls, 0);
    loop.advance(600ms);
    EXPECT_EQ(later.calls, 1);
}

TEST_F(MediaVolume, OneRequestAtATimeEitherWay)
{
    connect();
    silence();
    // Reads and changes share one slot: while this change waits, a second request of either kind
    // is refused.
    VolumeOutcome change;
    set(9, change);
    VolumeOutcome refusedRead;
    get(refusedRead);
    VolumeOutcome refusedChange;
    set(2, refusedChange);
    // Refused on the next turn of the loop, never inside the caller's own call.
    EXPECT_EQ(refusedRead.calls, 0);
    EXPECT_EQ(refusedChange.calls, 0);
    loop.advance(1ms);
    ASSERT_EQ(refusedRead.calls, 1);
    EXPECT_EQ(errorText(refusedRead.error), "VorlenLive -1003 glasses_volume_busy");
    ASSERT_EQ(refusedChange.calls, 1);
    EXPECT_EQ(errorText(refusedChange.error), "VorlenLive -1003 glasses_volume_busy");

    // A read reply while only the change waits completes nothing.
    loop.advance(100ms);
    peer->sendMessage({{"C", "sr_getvol"}, {"S", 0}, {"B", R"({"vol":3})"}}, Form::besReply);
    loop.advance(100ms);
    EXPECT_TRUE(log.contains("LIVE: sr_getvol received with no pending request (status=0, vol=3)"));
    EXPECT_EQ(change.calls, 0);
    // The matching reply still completes the first change, unharmed by the two refusals and the
    // stray read reply.
    peer->sendMessage({{"C", "sr_vol"}, {"S", 0}}, Form::besReply);
    loop.advance(100ms);
    ASSERT_EQ(change.calls, 1);
    EXPECT_EQ(change.value, (json{{"statusCode", 0}}));

    // The slot is free again after the completion; this time a read holds it and a change is
    // refused.
    VolumeOutcome read;
    get(read);
    VolumeOutcome refused;
    set(1, refused);
    loop.advance(1ms);
    EXPECT_EQ(errorText(refused.error), "VorlenLive -1003 glasses_volume_busy");
    // Long enough for the read to time out. The refused change must still count one completion, as
    // a refusal arms no timer of its own.
    loop.advance(3s);
    EXPECT_EQ(errorText(read.error), "VorlenLive -1001 glasses_volume_timeout");
    EXPECT_EQ(refused.calls, 1);
}

TEST_F(MediaVolume, GlassesThatAreNotReadyGetNoCommand)
{
    // Never connected.
    DeviceManager::shared()->initSGC(std::string(DeviceTypes::LIVE));
    // connect() has not run yet, so the test fetches the driver from the manager itself.
    driver = std::dynamic_pointer_cast<VorlenLive>(DeviceManager::shared()->sgc());
    VolumeOutcome offline;
    get(offline);
    EXPECT_EQ(offline.calls, 0) << "completed on a later turn of the loop";
    loop.advance(10ms);
    EXPECT_EQ(errorText(offline.error), "VorlenLive -1004 glasses_not_ready");

    // Connected, but the glasses are still booting.
    driver.reset();
    connect();
    // The link is up here; the flag in the store alone makes the glasses count as not ready.
    DeviceStore::shared().apply("glasses", "fullyBooted", false);
    const auto before = peer->received().size();
    VolumeOutcome booting;
    set(5, booting);
    // Longer than the time-out, so a request that had been sent after all would end with -1001
    // here and not -1004.
    loop.advance(3s);
    ASSERT_EQ(booting.calls, 1);
    EXPECT_EQ(errorText(booting.error), "VorlenLive -1004 glasses_not_ready");
    EXPECT_TRUE(sentSince(before, "cs_vol").empty());
}

TEST_F(MediaVolume, LevelsAreClampedIntoTheChipsRange)
{
    connect();
    // Out-of-range levels are moved to the nearest end and still sent, not refused: 20 goes out as
    // 15 and -3 as 0.
    for (const auto& [level, sent] : {std::pair{20, 15}, std::pair{-3, 0}, std::pair{15, 15}, std::pair{0, 0}}) {
        SCOPED_TRACE(level);
        const auto before = peer->received().size();
        VolumeOutcome outcome;
        set(level, outcome);
        loop.advance(200ms);
        ASSERT_EQ(outcome.calls, 1) << errorText(outcome.error);
        const auto commands = sentSince(before, "cs_vol");
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0]["V"], 1);
        EXPECT_EQ(commands[0]["W"], 1);
        // B carries JSON as text, so it is parsed before comparing; spacing in the text then does
        // not matter.
        EXPECT_EQ(json::parse(commands[0]["B"].get<std::string>()), (json{{"vol", sent}}));
    }
    const auto before = peer->received().size();
    VolumeOutcome read;
    get(read);
    loop.advance(200ms);
    const auto reads = sentSince(before, "cs_getvol");
    ASSERT_EQ(reads.size(), 1u);
    // The message is compared whole, so an additional field would fail the test too.
    EXPECT_EQ(reads[0], (json{{"C", "cs_getvol"}, {"V", 1}, {"B", ""}, {"W", 1}}));
}

TEST_F(MediaVolume, AReplyAfterTheTimeOutIsOnlyLogged)
{
    connect();
    silence();
    VolumeOutcome read;
    get(read);
    loop.advance(2s);
    ASSERT_EQ(read.calls, 1);
    EXPECT_EQ(errorText(read.error), "VorlenLive -1001 glasses_volume_timeout");
    peer->sendMessage({{"C", "sr_getvol"}, {"S", 0}, {"B", R"({"vol":8})"}}, Form::besReply);
    // Issued before the loop runs again, so the late read reply arrives while this change is
    // pending and must not complete it.
    VolumeOutcome change;
    set(3, change);
    loop.advance(2100ms);
    EXPECT_EQ(errorText(change.error), "VorlenLive -1001 glasses_volume_timeout");
    peer->sendMessage({{"C", "sr_vol"}, {"S", 0}}, Form::besReply);
    loop.advance(100ms);
    // Both counts stay at one: a late reply neither completes its request a second time nor
    // replaces the time-out error.
    EXPECT_EQ(read.calls, 1);
    EXPECT_EQ(change.calls, 1);
    EXPECT_TRUE(log.contains("LIVE: sr_getvol received with no pending request (status=0, vol=8)"));
    EXPECT_TRUE(log.contains("LIVE: sr_vol received with no pending request (status=0)"));
}

} // namespace
} // namespace vorlen::live
