/*
 * Drives a firmware update from start to verdict against a recording transport, with the glasses'
 * replies fed in as frames and time moved by hand. A start turns on notifications, and a second
 * later the manager asks for the MTU. Half a second after the MTU answer it requests the upgrade,
 * and the glasses' replies then lead through negotiation to the transfer, where they ask for
 * ranges of the image. Outcomes arrive through callbacks, which the fixture turns into strings in
 * one list, so their order can be checked as well. A step time-out of 5 s and a reconnect time-out
 * of 90 s run beside this, so how far a test advances the loop matters.
 */
#include "vorlen/ar99/Ar99OtaManager.hpp"

#include "Hex.hpp"
#include "support/BridgeRecorder.hpp"
#include "support/HeapUsage.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/ar99/Ar99OtaProtocol.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>

#include <unistd.h>

namespace vorlen::ar99 {
namespace {

using namespace std::chrono_literals;
using test::hex;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records what the manager asks of the link.
struct RecordingTransport : Ar99OtaGattTransport {
    // When false, enabling notifications fails and the start is refused.
    bool serviceFound = true;
    // The manager asks for this when its delayed step runs, so a test can change it after the
    // start.
    bool connected = true;
    // Notifications come on within enableOtaNotification(), as when they were on already.
    bool notifyAtOnce = true;
    // The manager it serves, told when notifications are on.
    Ar99OtaManager* manager = nullptr;
    // Counts failed attempts too, and goes up again when an update is resumed.
    int enableCalls = 0;
    std::vector<Bytes> frames;
    std::vector<std::int64_t> mtuRequests;

    bool enableOtaNotification() override
    {
        ++enableCalls;
        if (!serviceFound)
            return false;
        // Calls back into the manager while it is still inside its own call to the transport, so
        // the manager must cope with that nesting.
        if (notifyAtOnce && manager)
            manager->onOtaNotifyEnabled();
        return true;
    }
    void sendOtaData(const Bytes& frame) override { frames.push_back(frame); }
    void requestMtu(std::int64_t size) override { mtuRequests.push_back(size); }
    bool isBleConnected() override { return connected; }

    // The command is the second byte of a frame. A frame too short to have one is listed as 0.
    std::vector<std::uint8_t> commands() const
    {
        std::vector<std::uint8_t> out;
        for (const auto& f : frames)
            out.push_back(f.size() > 1 ? f[1] : 0);
        return out;
    }
};

// Builds what the glasses would send, with the third byte 0x00 where the manager's own frames
// carry 0x80.
Bytes reply(std::uint8_t command, const Bytes& parameters)
{
    return Ar99OtaProtocol::buildFrame(command, 0x00, parameters);
}

Bytes le32(std::int64_t value)
{
    Bytes out;
    // Going through an unsigned 32-bit value keeps negative offsets well defined: -1 becomes FF FF
    // FF FF, and 100000 becomes A0 86 01 00.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> shift));
    return out;
}

// One element is a type byte, a two-byte length with the low byte first, then the value. Type 0x7F
// with le32(100000) gives 7F 04 00 A0 86 01 00.
Bytes element(std::uint8_t type, const Bytes& value)
{
    Bytes out{type, static_cast<std::uint8_t>(value.size() & 0xFF), static_cast<std::uint8_t>(value.size() >> 8)};
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// Element 0x01 holds the offset and element 0x02 the length. Leaving the length out asks for
// everything from the offset to the end.
Bytes imageRequest(std::int64_t offset, std::optional<std::int64_t> length = std::nullopt)
{
    auto parameters = element(0x01, le32(offset));
    if (length) {
        const auto more = element(0x02, le32(*length));
        parameters.insert(parameters.end(), more.begin(), more.end());
    }
    return reply(Ar99OtaCommand::requireImageData, parameters);
}

// The pattern starts 03 0A 11 and repeats after 256 bytes, so blocks read from offsets 200 apart
// differ and a wrong offset shows.
Bytes image(std::size_t size)
{
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return out;
}

class Ar99OtaManagerTest : public ::testing::Test {
protected:
    Ar99OtaManagerTest()
    {
        // The transport needs the manager before any start, because it confirms notifications
        // through this pointer from within enableOtaNotification().
        transport->manager = updates.get();
        manager().setTransport(transport);
        Ar99OtaCallbacks callbacks;
        callbacks.onProgress = [this](std::int64_t offset, std::int64_t total, std::int64_t percent) {
            reports.push_back("progress " + std::to_string(offset) + " " + std::to_string(total) + " " +
                              std::to_string(percent));
        };
        callbacks.onCompleted = [this](bool flag) {
            reports.push_back(std::string("completed ") + (flag ? "1" : "0"));
        };
        callbacks.onError = [this](int code, const std::string& message) {
            reports.push_back("error " + std::to_string(code) + " " + message);
        };
        callbacks.onCancelled = [this] { reports.push_back("cancelled"); };
        callbacks.onPausedWaitingReconnect = [this] { reports.push_back("paused"); };
        manager().setCallback(callbacks);
    }
    Ar99OtaManager& manager() { return *updates; }
    void feed(const Bytes& frame) { manager().handleOTAResponse(frame); }

    // Runs the handshake up to the glasses' first request.
    void handshake(std::uint16_t blockSize = 0)
    {
        env.loop().advance(1000ms);
        ASSERT_TRUE(manager().handleMtuNegotiatedForOta(true));
        env.loop().advance(500ms);
        feed(reply(Ar99OtaCommand::requestUpgrade, element(0x7F, le32(100000))));
        // The block size goes low byte first, so 300 is sent as 2C 01. The default of 0 leaves the
        // manager at its own 200 bytes.
        feed(reply(Ar99OtaCommand::connectNegotiation, element(0x03, {static_cast<std::uint8_t>(blockSize & 0xFF),
                                                                      static_cast<std::uint8_t>(blockSize >> 8)})));
        feed(reply(Ar99OtaCommand::negotiationResult, {}));
        ASSERT_EQ(manager().state(), Ar99OtaState::transferring);
        // Drops the handshake frames, so that a test can count data frames from index 0.
        transport->frames.clear();
    }

    testing::KitTestEnvironment env;
    // Members are built in this order: the manager needs the loop of env, and logs below refers
    // into bridge, so neither may move ahead of what it uses.
    std::shared_ptr<Ar99OtaManager> updates = Ar99OtaManager::create(env.loop().runtime());
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
    std::vector<std::string> reports;
    testing::BridgeRecorder bridge;
    std::vector<std::string>& logs = bridge.logs();
};

// Each refusal returns false and also reports one error before startOTA() returns; the loop is not
// advanced here.
TEST_F(Ar99OtaManagerTest, StartsThatCannotBeMadeSayWhy)
{
    EXPECT_FALSE(manager().startOTA(std::string(" \n\t")));
    EXPECT_FALSE(manager().startOTA(std::string((env.root() / "missing.bin").string())));
    EXPECT_FALSE(manager().startOTA(Bytes{}));
    transport->serviceFound = false;
    EXPECT_FALSE(manager().startOTA(image(10)));
    EXPECT_THAT(reports, ElementsAre("error 255 Firmware file path is empty", "error 255 Failed to read firmware file",
                                     "error 6 Firmware data is empty", "error 255 OTA service was not found"));
    // Nothing runs after a refused start.
    EXPECT_EQ(manager().state(), Ar99OtaState::idle);

    reports.clear();
    manager().setTransport(nullptr);
    EXPECT_FALSE(manager().startOTA(image(10)));
    EXPECT_THAT(reports, ElementsAre("error 255 OTA transport is not initialized"));
}

TEST_F(Ar99OtaManagerTest, ReadsTrimmedPathsAndFileAddresses)
{
    const auto path = env.root() / "fw image.bin";
    // The temporary stream closes at the end of this statement, so the three bytes are in the file
    // before the manager opens it.
    std::ofstream(path, std::ios::binary) << "abc";
    EXPECT_TRUE(manager().startOTA("  " + path.string() + "\n"));
    env.loop().advance(1000ms);
    // The handshake has begun by now, and a second start would be refused without this cancel.
    manager().cancelOTA();

    // The %20 must be decoded to a space to find the file. The size of 3 in the upgrade request
    // shows that it was.
    const auto address = "file://" + (env.root() / "fw%20image.bin").string();
    EXPECT_TRUE(manager().startOTA(address));
    env.loop().advance(1000ms);
    ASSERT_TRUE(manager().handleMtuNegotiatedForOta(true));
    env.loop().advance(500ms);
    ASSERT_FALSE(transport->frames.empty());
    EXPECT_EQ(transport->frames.back(), Ar99OtaProtocol::buildRequestUpgrade(3));
}

// The largest image the glasses can address (2 GiB - 1: their offsets are signed 32-bit) starts without being read;
// each range is read from the file as it goes out. A sparse file costs no disk.
TEST_F(Ar99OtaManagerTest, TheLargestImageIsReadOnlyAsItIsSent)
{
    const auto path = env.root() / "largest.bin";
    std::ofstream(path).close();
    // Extends the empty file to 2147483647 bytes without writing them; they read back as zeros.
    ASSERT_EQ(::truncate(path.c_str(), 0x7FFFFFFF), 0);
    // Taken before the start, so that both checks allow at most 1 MiB of growth, far below the
    // size of the image.
    const auto heap = testing::heapInUse();
    ASSERT_TRUE(manager().startOTA(path.string()));
    EXPECT_LT(testing::heapInUse(), heap + (1u << 20));
    env.loop().advance(1000ms);
    ASSERT_TRUE(manager().handleMtuNegotiatedForOta(true));
    env.loop().advance(500ms);
    EXPECT_EQ(transport->frames.back(), hex("09 01 80 0B 00 09 01 00 01 0A 04 FF FF FF 7F 00"));
    feed(reply(Ar99OtaCommand::requestUpgrade, element(0x7F, le32(100000))));
    feed(reply(Ar99OtaCommand::connectNegotiation, element(0x03, {0x00, 0x00})));
    feed(reply(Ar99OtaCommand::negotiationResult, {}));
    transport->frames.clear();
    // Asks from three bytes before the end without a length, so a single short block goes out.
    // Adding to this offset reaches the very top of the signed 32-bit range.
    feed(imageRequest(0x7FFFFFFF - 3));
    ASSERT_EQ(transport->frames.size(), 1u);
    // Sequence 0, the CRC-32 of three zero bytes (FF41D912), then the bytes.
    EXPECT_EQ(transport->frames[0], hex("09 0B 80 08 00 00 12 D9 41 FF 00 00 00"));
    EXPECT_THAT(reports, ElementsAre("progress 2147483647 2147483647 100"));
    EXPECT_LT(testing::heapInUse(), heap + (1u << 20));
}

TEST_F(Ar99OtaManagerTest, RunsTheHandshakeOnItsDelays)
{
    // The checks at 999 ms and 499 ms pin each delay from below, and the extra millisecond pins it
    // from above.
    ASSERT_TRUE(manager().startOTA(image(2000)));
    env.loop().advance(999ms);
    EXPECT_THAT(transport->mtuRequests, IsEmpty());
    env.loop().advance(1ms);
    EXPECT_THAT(transport->mtuRequests, ElementsAre(247));
    EXPECT_EQ(manager().state(), Ar99OtaState::requesting);
    // An MTU answer in any other state is not the manager's.
    EXPECT_TRUE(manager().handleMtuNegotiatedForOta(true));
    env.loop().advance(499ms);
    EXPECT_THAT(transport->frames, IsEmpty());
    env.loop().advance(1ms);
    EXPECT_THAT(transport->frames, ElementsAre(Ar99OtaProtocol::buildRequestUpgrade(2000)));

    feed(reply(Ar99OtaCommand::requestUpgrade, element(0x7F, le32(100000))));
    EXPECT_EQ(manager().state(), Ar99OtaState::negotiating);
    // A negotiation reply without a block size still moves on.
    feed(reply(Ar99OtaCommand::connectNegotiation, element(0x05, {0x01})));
    EXPECT_EQ(manager().state(), Ar99OtaState::waitingReady);
    EXPECT_EQ(manager().blockSize(), 200);
    feed(reply(Ar99OtaCommand::negotiationResult, {}));
    EXPECT_EQ(manager().state(), Ar99OtaState::transferring);
    EXPECT_THAT(transport->commands(), ElementsAre(0x01, 0x02, 0x09));
    // During the transfer an MTU answer is left to others, which the false return tells the
    // caller.
    EXPECT_FALSE(manager().handleMtuNegotiatedForOta(true));
    EXPECT_THAT(reports, IsEmpty());
}

TEST_F(Ar99OtaManagerTest, SecondStartIsRefusedOnceTheHandshakeRuns)
{
    ASSERT_TRUE(manager().startOTA(image(100)));
    // Within the first second nothing runs yet: a new start replaces the image.
    ASSERT_TRUE(manager().startOTA(image(300)));
    env.loop().advance(1000ms);
    // The refusal goes to the log and not to the error callback, so the running update's listener
    // does not take it for a failure.
    EXPECT_FALSE(manager().startOTA(image(50)));
    EXPECT_THAT(logs, ElementsAre("Ar99OtaManager: OTA is already in progress"));
    ASSERT_TRUE(manager().handleMtuNegotiatedForOta(true));
    env.loop().advance(500ms);
    EXPECT_EQ(transport->frames.back(), Ar99OtaProtocol::buildRequestUpgrade(300));

    // A paused update still counts as running, so a start is refused here too and adds the second
    // log line.
    manager().onBleDisconnected();
    EXPECT_FALSE(manager().startOTA(image(50)));
    EXPECT_EQ(logs.size(), 2u);
    EXPECT_THAT(reports, ElementsAre("paused"));
}

TEST_F(Ar99OtaManagerTest, StepTimeOutRestartsOnEveryFrameOfTheService)
{
    ASSERT_TRUE(manager().startOTA(image(2000)));
    env.loop().advance(1000ms);
    // One time-out covers the MTU step, the 500 ms wait and the answer.
    ASSERT_TRUE(manager().handleMtuNegotiatedForOta(true));
    env.loop().advance(4000ms);
    // 0x20 is no step of the handshake, yet it restarts the 5 s because the frame carries the
    // service byte 09. Without that the wait would end 1 s into the next advance.
    feed(reply(0x20, {}));
    env.loop().advance(4000ms);
    // A frame of another service restarts nothing.
    feed(hex("07 20 00 00 00"));
    // Together with the 4000 ms above this is 4999 ms since the last frame that counted; the frame
    // starting with 07 did not.
    env.loop().advance(999ms);
    EXPECT_THAT(reports, IsEmpty());
    env.loop().advance(1ms);
    EXPECT_THAT(reports, ElementsAre("error 255 OTA timed out"));
    EXPECT_EQ(manager().state(), Ar99OtaState::failed);
}

TEST_F(Ar99OtaManagerTest, AnswersEachRequestWithABurstOfBlocks)
{
    ASSERT_TRUE(manager().startOTA(image(2000)));
    handshake();
    // 450 bytes in blocks of 200 give 200, 200 and 50. Progress counts up to the end of the burst:
    // 1450 of 2000 is 72.5 percent, reported as 72.
    feed(imageRequest(1000, 450));
    ASSERT_EQ(transport->frames.size(), 3u);
    const auto img = image(2000);
    const std::vector<std::pair<std::size_t, std::size_t>> blocks{{1000, 200}, {1200, 200}, {1400, 50}};
    for (std::size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(transport->frames[i],
                  Ar99OtaProtocol::buildSendImageData(static_cast<std::int64_t>(i),
                                                      std::span(img).subspan(blocks[i].first, blocks[i].second)));
    EXPECT_THAT(reports, ElementsAre("progress 1450 2000 72"));

    // Without a length the rest goes, numbered from 0 again; at the end nothing goes and nothing is reported.
    transport->frames.clear();
    reports.clear();
    feed(imageRequest(1900));
    ASSERT_EQ(transport->frames.size(), 1u);
    EXPECT_EQ(transport->frames[0][5], 0x00);
    EXPECT_THAT(reports, ElementsAre("progress 2000 2000 100"));
    transport->frames.clear();
    // An offset equal to the size is accepted and yields nothing, whereas one past it is an error.
    feed(imageRequest(2000));
    EXPECT_THAT(transport->frames, IsEmpty());
    EXPECT_EQ(reports.size(), 1u);
    // That request still restarted the step time-out.
    env.loop().advance(4999ms);
    EXPECT_EQ(reports.size(), 1u);

    // The offset travels as FF FF FF FF and must be read as signed to be refused as negative.
    feed(imageRequest(-1));
    EXPECT_EQ(reports.back(), "error 4 Invalid firmware offset");
}

TEST_F(Ar99OtaManagerTest, UsesTheNegotiatedBlockSizeWithinWhatAFrameCanAnnounce)
{
    ASSERT_TRUE(manager().startOTA(image(1000)));
    handshake(300);
    feed(imageRequest(0, 600));
    ASSERT_EQ(transport->frames.size(), 2u);
    // A data frame adds ten bytes to its block: five of frame header, one sequence number and four
    // of CRC.
    EXPECT_EQ(transport->frames[0].size(), 310u);
    manager().cancelOTA();

    // A block whose frame could not announce its length ends the update at once.
    reports.clear();
    ASSERT_TRUE(manager().startOTA(image(1000)));
    env.loop().advance(1000ms);
    ASSERT_TRUE(manager().handleMtuNegotiatedForOta(true));
    env.loop().advance(500ms);
    feed(reply(Ar99OtaCommand::requestUpgrade, element(0x7F, le32(100000))));
    // FB FF is a block size of 65531, which makes a frame of 65541 bytes. The length field holds
    // at most 65535, and with the five header bytes that allows 65540.
    feed(reply(Ar99OtaCommand::connectNegotiation, element(0x03, {0xFB, 0xFF})));
    EXPECT_THAT(reports, ElementsAre("error 255 OTA packet too large for current BLE write length: 65541 > 65540"));
    EXPECT_EQ(manager().state(), Ar99OtaState::failed);
}

// One case of a reply that ends the update. The name becomes part of the test's name, so it must
// be unique and made of letters, digits or underscores.
struct BadReply {
    const char* name;
    Bytes frame;
    std::string report;
};

class Ar99OtaRepliesTest : public Ar99OtaManagerTest, public ::testing::WithParamInterface<BadReply> {};

TEST_P(Ar99OtaRepliesTest, EndsTheUpdateOnceWithTheReplysOutcome)
{
    ASSERT_TRUE(manager().startOTA(image(500)));
    // Every case starts from the transfer state, so late replies to the upgrade and negotiation
    // steps are judged there as well.
    handshake();
    reports.clear();
    feed(GetParam().frame);
    // Exactly one report is expected, and the frames and the 100 s that follow must not add
    // another, which also shows that no time-out is left running.
    EXPECT_THAT(reports, ElementsAre(GetParam().report));
    // Whatever the glasses send afterwards belongs to no update.
    feed(imageRequest(0));
    feed(reply(Ar99OtaCommand::sendImageData, hex("00 00 00 00 00")));
    env.loop().advance(100s);
    EXPECT_EQ(reports.size(), 1u);
}

Bytes joined(const Bytes& a, const Bytes& b)
{
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The frames fail at different depths. UpgradeShorterThanAnnounced claims 7 parameter bytes but
// has 3, so it is written out by hand. UpgradeRunsPast is a whole frame whose element claims 9
// bytes and has 2. UpgradeSecondResultRefuses shows that an accepting 100000 does not outweigh a
// later refusal. RequestPastTheEnd asks for offset 501 of a 500-byte image.
INSTANTIATE_TEST_SUITE_P(
    Replies, Ar99OtaRepliesTest,
    ::testing::Values(
        BadReply{"UpgradeEmpty", reply(0x01, {}), "error 4 Invalid upgrade response"},
        BadReply{"UpgradeShorterThanAnnounced", hex("09 01 00 07 00 7F 04 00"), "error 4 Invalid upgrade response"},
        BadReply{"UpgradeRunsPast", reply(0x01, hex("7F 09 00 A0 86")), "error 4 Invalid upgrade TLV"},
        BadReply{"UpgradeSecondResultRefuses", reply(0x01, joined(element(0x7F, le32(100000)), element(0x7F, le32(1)))),
                 "error 4 Upgrade request failed: 1"},
        BadReply{"UpgradeWithoutResult", reply(0x01, element(0x10, {0x01})), "error 4 Upgrade request was rejected"},
        BadReply{"NegotiationShort", reply(0x02, hex("03 00")), "error 4 Invalid negotiation response"},
        BadReply{"NegotiationRunsPast", reply(0x02, hex("03 05 00 01")), "error 4 Invalid negotiation TLV"},
        BadReply{"RequestShort", reply(0x03, hex("01")), "error 4 Invalid image data request"},
        BadReply{"RequestRunsPast", reply(0x03, hex("01 04 00 00")), "error 4 Invalid image data TLV"},
        BadReply{"RequestPastTheEnd", imageRequest(501), "error 4 Invalid firmware offset"},
        BadReply{"DataReplyShort", reply(0x0B, hex("00 00 00 00")), "error 4 Invalid image data response"},
        BadReply{"DataReplyFailedStatus", reply(0x0B, hex("C8 00 00 00 03")), "error 3 Firmware data write failed"},
        BadReply{"ValidationElementFails", reply(0x06, hex("01 01 00 00")), "error 10 Firmware validation failed"},
        BadReply{"ValidationEmpty", reply(0x06, {}), "error 10 Firmware validation failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Ar99OtaManagerTest, ValidImageCompletesWithFullProgress)
{
    // The verdict comes as an element or as one bare byte.
    for (const auto& verdict : {element(0x01, {0x01}), hex("01")}) {
        reports.clear();
        // On the second pass this also shows that a completed manager takes a new start.
        ASSERT_TRUE(manager().startOTA(image(500)));
        handshake();
        // The verdict comes before any image data was requested, so the 100 percent stems from the
        // completion itself.
        feed(reply(Ar99OtaCommand::validateImage, verdict));
        EXPECT_THAT(reports, ElementsAre("progress 500 500 100", "completed 0"));
        EXPECT_EQ(manager().state(), Ar99OtaState::completed);
        EXPECT_FALSE(manager().isOTAInProgress());
    }
}

TEST_F(Ar99OtaManagerTest, PausesOnLinkLossAndGivesUpAfterNinetySeconds)
{
    // A loss with nothing running does nothing.
    manager().onBleDisconnected();
    EXPECT_THAT(reports, IsEmpty());

    ASSERT_TRUE(manager().startOTA(image(2000)));
    handshake();
    feed(imageRequest(0, 400));
    manager().onBleDisconnected();
    EXPECT_TRUE(manager().isPausedWaitingReconnect());
    // The step time-out must be stopped during the pause, or it would end the update after 5 s.
    env.loop().advance(60s);
    // A second loss does not restart the 90 s.
    manager().onBleDisconnected();
    // 60 s and 30 s make 90 s from the first loss; had the second loss restarted the wait, nothing
    // would be reported yet.
    env.loop().advance(30s);
    EXPECT_THAT(reports, ElementsAre("progress 400 2000 20", "paused",
                                     "error 255 Bluetooth disconnected during AR99 OTA. Reconnect timed out; please "
                                     "try the update again."));
}

TEST_F(Ar99OtaManagerTest, ResumesFromTheRequestUpgradeFrameAfterReconnection)
{
    ASSERT_TRUE(manager().startOTA(image(2000)));
    handshake();
    feed(imageRequest(0, 400));
    manager().onBleDisconnected();
    transport->frames.clear();
    transport->mtuRequests.clear();

    // Goes through the notification step again, hence the second enable call, and then through the
    // same delays as a first start.
    manager().tryResumeOtaAfterGattReady();
    EXPECT_EQ(transport->enableCalls, 2);
    env.loop().advance(1000ms);
    EXPECT_THAT(transport->mtuRequests, ElementsAre(247));
    ASSERT_TRUE(manager().handleMtuNegotiatedForOta(true));
    env.loop().advance(500ms);
    // The request announces the full 2000 bytes, although 400 were sent before the loss. Where to
    // go on is up to the glasses, through the offset they ask for next.
    EXPECT_THAT(transport->frames, ElementsAre(Ar99OtaProtocol::buildRequestUpgrade(2000)));
    // The reconnect time-out is gone; the step time-out watches again.
    feed(reply(Ar99OtaCommand::requestUpgrade, element(0x7F, le32(100000))));
    // Longer than both time-outs, so the last report tells which of them was active.
    env.loop().advance(95s);
    EXPECT_EQ(reports.back(), "error 255 OTA timed out");
}

// Glasses that never confirm the update channel end the update within the step time-out.
TEST_F(Ar99OtaManagerTest, AnUnconfirmedUpdateChannelTimesOut)
{
    // The start itself succeeds, but without the confirmation no MTU request follows and the step
    // time-out has to end the wait.
    transport->notifyAtOnce = false;
    ASSERT_TRUE(manager().startOTA(image(100)));
    env.loop().advance(4999ms);
    EXPECT_THAT(reports, IsEmpty());
    env.loop().advance(1ms);
    EXPECT_THAT(reports, ElementsAre("error 255 OTA timed out"));
    EXPECT_FALSE(manager().isOTAInProgress());
}

// A link lost again while a resumed update waits for its handshake keeps the pause: nothing is reported until the
// glasses come back, and the update then goes on under the same 90 s.
TEST_F(Ar99OtaManagerTest, ALinkLostAgainDuringTheResumeKeepsThePause)
{
    ASSERT_TRUE(manager().startOTA(image(2000)));
    handshake();
    feed(imageRequest(0, 400));
    manager().onBleDisconnected();
    manager().tryResumeOtaAfterGattReady();
    // The link must read as down before the delayed step of the resume runs, since that step
    // checks it after 1000 ms.
    transport->connected = false;
    manager().onBleDisconnected();
    env.loop().advance(1000ms);
    EXPECT_THAT(reports, ElementsAre("progress 400 2000 20", "paused"));
    EXPECT_TRUE(manager().isPausedWaitingReconnect());

    transport->connected = true;
    manager().tryResumeOtaAfterGattReady();
    env.loop().advance(1000ms);
    // One request is from the first handshake and one from the second resume. The resume that was
    // cut off sent none.
    EXPECT_THAT(transport->mtuRequests, ElementsAre(247, 247));
    EXPECT_EQ(manager().state(), Ar99OtaState::requesting);
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(Ar99OtaManagerTest, UpgradeRequestWaitsForTheLink)
{
    transport->connected = false;
    // The start is accepted without a link, and the check comes with the delayed step. The state
    // then returns to idle and not to failed.
    ASSERT_TRUE(manager().startOTA(image(100)));
    env.loop().advance(1000ms);
    EXPECT_THAT(reports, ElementsAre("error 255 Bluetooth is not connected"));
    EXPECT_EQ(manager().state(), Ar99OtaState::idle);
    EXPECT_THAT(transport->mtuRequests, IsEmpty());
}

TEST_F(Ar99OtaManagerTest, MtuFailureAndCancellation)
{
    ASSERT_TRUE(manager().startOTA(image(100)));
    env.loop().advance(1000ms);
    // Returns true although the negotiation failed: the answer belonged to the update, which it
    // ends with an error.
    EXPECT_TRUE(manager().handleMtuNegotiatedForOta(false));
    EXPECT_THAT(reports, ElementsAre("error 255 MTU negotiation failed"));

    // Cancelling reports even with nothing running, and sends nothing.
    transport->frames.clear();
    // Also takes the manager from failed back to idle.
    manager().cancelOTA();
    EXPECT_EQ(reports.back(), "cancelled");
    EXPECT_EQ(manager().state(), Ar99OtaState::idle);
    EXPECT_THAT(transport->frames, IsEmpty());
}

} // namespace
} // namespace vorlen::ar99
