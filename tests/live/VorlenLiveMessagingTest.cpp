/*
 * Runs the driver against a simulated pair of glasses and checks the message channel in both
 * directions: the readiness exchange, the wire handshake, the forms a message can arrive in,
 * acknowledgements, chunking, and the events and store values that reports end in. A test sets the
 * peer's build before connecting, moves the simulated loop forward, then looks at what the peer
 * received, the recorded events, the shared device store and the log. Time passes only through the
 * loop, so an expectation about a reply needs an advance before it. Tests clear the log or the
 * events where an earlier line would satisfy a later check.
 */
#include "vorlen/live/VorlenLive.hpp"

#include "live/LivePairingFixture.hpp"
#include "live/support/CameraGlassesLink.hpp"
#include "vorlen/live/pairing/VorlenLivePairingStateStore.hpp"
#include "vorlen/live/wire/BleWireProtocol.hpp"
#include "vorlen/live/wire/FilePacketInfo.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sim/peers/live/LiveChannelPeer.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/types/StreamControllerProbe.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen::live {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using peers::LiveChannelPeer;
using Form = LiveChannelPeer::Form;

// The connection is made by name, and the helpers read the two ends of the link: what the peer got
// from the driver, and what the driver reported to the host.
class MessageChannelTest : public CameraGlassesLink<LiveChannelPeer> {
protected:
    // Setting wireCaps at all is what makes the driver see a new version. With newBuild({}) the
    // glasses count as new but do not offer binary, whereas a default Build, with no wireCaps set
    // here, is the old one.
    static LiveChannelPeer::Build newBuild(json caps = {{"binary", true}})
    {
        LiveChannelPeer::Build b;
        b.wireCaps = std::move(caps);
        return b;
    }

    bool connect() { return connectByName(); }

    // Matches the name the peer recorded, in order of arrival, and returns copies, so a result can
    // be kept while the loop goes on. A compact message has no type key, which is why the compact
    // test searches the bodies for t instead.
    std::vector<json> receivedNamed(std::string_view name) const
    {
        std::vector<json> out;
        for (const auto& m : peer->received())
            if (m.name == name)
                out.push_back(m.body);
        return out;
    }

    std::vector<json> eventsNamed(std::string_view name) const { return eventFieldsNamed(name); }
};

// The peer's default build stands for old glasses. The first half checks that one glasses_ready
// leads to a connected and booted device, the second that a changed session id on the same link
// runs readiness once more.
TEST_F(MessageChannelTest, AnOldBuildAnsweringGlassesReadyIsConnectedAndBooted)
{
    ASSERT_TRUE(connect());
    loop.advance(1s);
    EXPECT_EQ(DeviceStore::shared().get("glasses", "fullyBooted"), json(true));
    EXPECT_EQ(DeviceStore::shared().get("glasses", "connected"), json(true));
    // The line is counted rather than looked for, because readiness reported twice to the manager
    // would pass a plain search.
    EXPECT_EQ(log.count("MAN: handleDeviceReady(): "), 1u);
    EXPECT_TRUE(log.contains("LIVE: 🎉 Received glasses_ready message - SOC is booted and ready!"));
    EXPECT_TRUE(log.contains("PAIRFLOW: glasses_ready id="));
    EXPECT_TRUE(log.contains("LIVE: 🔄 Stopped glasses SOC readiness check loop"));

    const auto ready = eventsNamed("stream_control_ready");
    ASSERT_EQ(ready.size(), 1u);
    // The whole object is compared, so a field too many fails as well as a missing one.
    EXPECT_EQ(ready[0], (json{{"sid", "sid-1"}, {"streamControlVersion", 2}}));
    EXPECT_EQ(eventsNamed("wifi_protocol_session_ready").at(0), (json{{"sid", "sid-1"}}));
    EXPECT_EQ(driver->glassesSessionId(), "sid-1");

    const auto mtu = receivedNamed("set_ble_mtu");
    ASSERT_EQ(mtu.size(), 1u);
    // The message carries the smaller of the link's MTU and 509: a link at 512 gives 509, one at
    // 23 gives 23. The template argument is spelled out so that both operands of min have one
    // type.
    EXPECT_EQ(mtu[0]["mtu"], std::min<std::int64_t>(driver->currentMtu(), 509));
    EXPECT_FALSE(mtu[0].contains("mId")); // an old build acknowledges nothing
    EXPECT_FALSE(driver->isNewVersion());
    EXPECT_EQ(peer->handshakesReceived(), 0u);

    // The glasses restarted under the live link: a new session id runs readiness again.
    const auto phoneReadies = receivedNamed("phone_ready").size();
    // The new id comes in version_info, not in a glasses_ready, so the session change must be
    // noticed from the sid field itself. The count taken before sending makes the wait end at a
    // fresh phone_ready, not at one from the first exchange.
    peer->sendMessage({{"type", "version_info"}, {"sid", "sid-2"}});
    loop.advanceUntil([&] { return receivedNamed("phone_ready").size() > phoneReadies; }, 5s);
    EXPECT_TRUE(log.contains("LIVE: 🔁 Glasses session changed (sid-1 -> sid-2) - asg restarted under a live link, "
                             "re-running readiness"));
    EXPECT_EQ(eventsNamed("glasses_session_changed").at(0), (json{{"previous_sid", "sid-1"}, {"sid", "sid-2"}}));
    EXPECT_GT(receivedNamed("phone_ready").size(), phoneReadies);
}

// The opposite of the old build: version information, binary handshake, file payload ceiling and
// message ids all come into play. The steps build on each other, since the second glasses_ready is
// sent when binary is already agreed.
TEST_F(MessageChannelTest, ANewBuildNegotiatesBinaryAndGetsItsGlassesReadyAcknowledged)
{
    peer->build = newBuild({{"binary", true}, {"file_payload_v2", true}});
    // Gives the peer's messages an id the driver has to acknowledge. 40 is far enough from the
    // driver's own ids, which start at 0, that the two numberings are not easily confused.
    peer->nextMessageId = 40;
    ASSERT_TRUE(connect());
    EXPECT_TRUE(driver->isNewVersion());
    EXPECT_EQ(DeviceStore::shared().get("glasses", "bluetoothMacAddress"), json("AA:BB:CC:DD:EE:FF"));
    // Binary is switched on by the peer's reply, not by connecting, so the test has to wait for it
    // before it checks the byte order and the log.
    ASSERT_TRUE(loop.advanceUntil([&] { return driver->useBinaryWireProtocol(); }, 5s));
    // The handshake that version information started is dropped with its wire session; the new one is answered.
    EXPECT_EQ(peer->handshakesReceived(), 1u);
    EXPECT_TRUE(driver->peerQ417Le());
    EXPECT_TRUE(log.contains("LIVE: Peer confirmed BLE wire protocol v2"));
    loop.advance(2s);
    EXPECT_EQ(receivedNamed("cs_file_payload").size(), 1u);
    EXPECT_TRUE(log.contains("LIVE: 📦 Advertised file payload ceiling 800 to BES"));

    // A glasses_ready carrying an id is acknowledged in the session it starts, not dropped as stale.
    peer->sendMessage({{"type", "glasses_ready"}, {"sid", "sid-1"}});
    // This glasses_ready names the running session but no readyId, and it does run readiness
    // again, as the second set_ble_mtu below shows. The one in the repeated-input test names an
    // exchange that is already over and is ignored.
    loop.advance(2s);
    const auto acks = receivedNamed("msg_ack");
    ASSERT_FALSE(acks.empty());
    EXPECT_EQ(acks.back()["mId"], 40);

    // Acknowledged messages carry rising ids and are released by the peer's msg_ack.
    const auto mtu = receivedNamed("set_ble_mtu");
    // One set_ble_mtu belongs to each of the two readiness runs. The later one must have the
    // higher id, so the numbering goes on across the new wire session instead of starting over.
    ASSERT_EQ(mtu.size(), 2u);
    EXPECT_TRUE(mtu[0].contains("mId"));
    EXPECT_GT(mtu[1]["mId"].get<std::int64_t>(), mtu[0]["mId"].get<std::int64_t>());
    // Starting at -1 requires the first id to be 0, and each later one must be exactly one higher.
    // A lost, repeated or reordered message breaks the chain. msg_ack is left out because its mId
    // is the glasses' number, here 40, not one of the driver's.
    std::int64_t lastId = -1;
    for (const auto& m : peer->received())
        if (m.body.contains("mId") && m.name != "msg_ack") {
            EXPECT_EQ(m.body["mId"].get<std::int64_t>(), lastId + 1) << m.name;
            lastId = m.body["mId"].get<std::int64_t>();
        }
    // Had an acknowledgement from the peer not released its message, the driver would have logged
    // a timeout by now.
    EXPECT_FALSE(log.contains("Message timeout"));
    EXPECT_EQ(log.count("MAN: handleDeviceReady(): "), 1u);
}

// The same report is sent as a big-endian frame, a little-endian frame, plain text, chunks and
// fragments, and has to come out of the dispatch the same way.
TEST_F(MessageChannelTest, EveryReceivedFormReachesTheDispatch)
{
    ASSERT_TRUE(connect());
    struct Case {
        Form form;
        std::size_t pad;
        std::vector<int> order;
        std::optional<bool> littleEndianAfter;
    };
    // The numbers are the order in which the pieces are sent. The five chunks come shuffled with
    // piece 0 twice, and the two fragments come in reverse, so reassembly can rely neither on
    // order nor on a piece coming once. A frame's byte order is remembered for the peer; for the
    // other forms there is no expectation.
    const Case cases[] = {
        {Form::frameBigEndian, 300, {}, false},       {Form::frameLittleEndian, 300, {}, true},
        {Form::plainText, 300, {}, std::nullopt},     {Form::chunks, 300, {4, 1, 0, 0, 3, 2}, std::nullopt},
        {Form::fragments, 600, {1, 0}, std::nullopt},
    };
    // The level rises by 10 with each case. The events are not cleared in between, so it is the
    // new value in the store that shows this form arrived: after the chunks it must be 40, not the
    // 30 of the plain text.
    std::int64_t level = 10;
    for (const auto& c : cases) {
        // Long enough that chunks and fragments have several pieces.
        peer->sendMessage({{"type", "battery_status"}, {"level", level}, {"pad", std::string(c.pad, 'p')}}, c.form,
                          c.order);
        loop.advance(200ms);
        const auto battery = eventsNamed("battery_status");
        ASSERT_FALSE(battery.empty()) << level;
        EXPECT_EQ(DeviceStore::shared().get("glasses", "batteryLevel"), json(level));
        if (c.littleEndianAfter) {
            EXPECT_EQ(driver->peerQ417Le(), *c.littleEndianAfter) << level;
        }
        level += 10;
    }
    EXPECT_TRUE(log.contains("MessageChunkReassembler: Reassembled"));
    // Fragments from an old build are read but do not switch the link to binary.
    EXPECT_FALSE(driver->useBinaryWireProtocol());
}

// Short keys are understood only once the link is binary, and only for certain types. The same
// message is therefore sent twice, first while the link is text and then as fragments.
TEST_F(MessageChannelTest, CompactJsonExactlyWhileBinary)
{
    // The build has to be a new one for a fragment to switch the link, but it must not offer
    // binary, or the handshake could switch it first.
    peer->build = newBuild({});
    ASSERT_TRUE(connect());
    const json compact = {{"t", "stream_status"}, {"s", "streaming"}, {"ts", 5}};
    peer->sendMessage(compact, Form::frameBigEndian);
    loop.advance(200ms);
    EXPECT_TRUE(eventsNamed("stream_status").empty()); // text link: no type, nothing happens

    // A fragment from new-version glasses switches the link to binary at once.
    peer->sendMessage(compact, Form::fragments);
    loop.advance(200ms);
    EXPECT_TRUE(driver->useBinaryWireProtocol());
    EXPECT_TRUE(log.contains("LIVE: Auto-enabled BLE wire v2 from incoming binary frame"));
    const auto status = eventsNamed("stream_status");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0]["status"], "streaming");
    // The timestamp has to be greater than the 5 sent as ts, so the event does not simply repeat
    // the compact value.
    EXPECT_GT(status[0]["timestamp"].get<std::int64_t>(), 5);

    // The link is binary by now, so what is refused here is the type: battery_status has no
    // compact form that the driver accepts.
    peer->sendMessage({{"t", "battery_status"}, {"l", 1}}, Form::fragments);
    loop.advance(200ms);
    EXPECT_TRUE(log.contains("LIVE: Rejected unsupported compact wire form"));
    EXPECT_EQ(peer->handshakesReceived(), 0u); // the glasses never announced "binary"

    // Outgoing messages of the listed types are compacted now, and travel as fragments.
    EXPECT_TRUE(
        driver->sendJson({{"type", "photo_status"}, {"status", "uploaded"}, {"requestId", "q"}}, false, false, true));
    // Yields a null json until the message has arrived, which serves as the wait condition below
    // and makes the final comparison fail if it never comes.
    const auto compacted = [&] {
        for (const auto& m : peer->received())
            if (m.body.value("t", "") == "photo_status")
                return m.body;
        return json();
    };
    loop.advanceUntil([&] { return !compacted().is_null(); }, 5s);
    // Type, status and request id become t, s and r, and the status "uploaded" becomes the number
    // 6. The object is compared whole, so it must not carry an mId either; the message was sent
    // without asking for an acknowledgement.
    EXPECT_EQ(compacted(), (json{{"t", "photo_status"}, {"s", 6}, {"r", "q"}}));
}

// A peer that stays silent must not leave the driver asking forever, and a reply that belongs to
// an earlier session must not switch the new one to binary.
TEST_F(MessageChannelTest, HandshakeIsTriedThreeTimesAndStaleRepliesAreIgnored)
{
    peer->build = newBuild();
    peer->answerHandshake = false;
    ASSERT_TRUE(connect());
    // Three waits of 5.0 s end at 15 s. The extra second leaves room for a fourth handshake to
    // show up in the count if the limit did not hold.
    loop.advance(16s);
    EXPECT_EQ(peer->handshakesReceived(), 3u);
    for (int attempt = 1; attempt <= 3; ++attempt)
        EXPECT_TRUE(log.contains("LIVE: BLE wire v2 handshake unanswered after 5.0s (attempt " +
                                 std::to_string(attempt) + "/3) - re-arming"));
    EXPECT_FALSE(driver->useBinaryWireProtocol());

    // A new readiness exchange without the binary capability starts a new epoch; the old reply is ignored.
    peer->sendMessage({{"type", "glasses_ready"}, {"sid", "sid-9"}});
    loop.advance(200ms);
    // The reply itself is well formed. It comes after sid-9 has replaced the session that asked
    // for it, so the driver has to refuse it for its epoch and not for its content.
    peer->sendHandshake();
    loop.advance(200ms);
    EXPECT_TRUE(log.contains("LIVE: Ignoring wire v2 handshake reply from a previous session epoch"));
    EXPECT_FALSE(driver->useBinaryWireProtocol());
}

// Input that is repeated, damaged or oddly wrapped is sent over a healthy link. What can still be
// read is handled, the rest is logged, and the link must be up at the end.
TEST_F(MessageChannelTest, RepeatedAndBrokenInputChangesNothing)
{
    ASSERT_TRUE(connect());
    loop.advance(500ms);
    // Answers an exchange that already completed, from the same glasses session.
    peer->sendMessage({{"type", "glasses_ready"}, {"sid", "sid-1"}, {"readyId", "old-exchange"}});
    loop.advance(200ms);
    EXPECT_TRUE(log.contains("LIVE: Ignoring repeated glasses_ready for readiness exchange old-exchange - the glasses "
                             "did not reset for it"));
    EXPECT_EQ(log.count("MAN: handleDeviceReady(): "), 1u);

    // Only a type and three data bytes are set. The empty name and the size left unset are why the
    // log line expected below has two spaces and then 0 bytes.
    FilePacketInfo packet;
    packet.fileType = Q417ProtocolUtils::CMD_TYPE_PHOTO;
    packet.data = {1, 2, 3};
    // The second argument forces the sum byte to a wrong value. The same packet follows with its
    // sum computed, so one refusal and one started transfer are expected; a refused packet must
    // not block its retransmission.
    peer->sendFrame(Q417ProtocolUtils::packFilePacket(packet, 0x00));
    peer->sendFrame(Q417ProtocolUtils::packFilePacket(packet)); // the retransmission, with its right sum
    peer->sendFrame(Bytes{0x23, 0x23, 0x40, 0x06, 0x00, 0, 0, 0, 0, 0, 0, 0, 0x24, 0x24});
    // Well-formed JSON with neither a type nor a C key, followed by braces around text that is not
    // JSON. Neither may stop the frame after them from being read.
    peer->sendFrame(Bytes{'{', '"', 'a', '"', ':', '1', '}', '\n'});
    peer->sendFrame(Bytes{'{', 'x', '}'});
    // A pong inside two C wrappers, the inner text escaped twice. The pong line below can come
    // only from this frame.
    peer->sendFrame(*Q417ProtocolUtils::packJson(R"({"C":"{\"C\":\"{\\\"type\\\":\\\"pong\\\"}\"}"})", false, false));
    loop.advance(200ms);
    EXPECT_EQ(log.count("Failed to extract or validate file packet"), 1u);
    EXPECT_EQ(log.count("LIVE: 📦 Started new file transfer:  (0 bytes"), 1u); // only the retransmission is taken
    EXPECT_TRUE(log.contains("LIVE: Failed to parse binary wire frame"));
    EXPECT_TRUE(log.contains("Error parsing JSON: "));
    EXPECT_TRUE(log.contains("LIVE: Received pong response - connection healthy")); // unwrapped twice

    // Wrappers inside wrappers are unwrapped to a small depth only (fed directly: the frame exceeds the MTU).
    for (const auto& [wraps, dispatched] : {std::pair{3, true}, std::pair{6, false}}) {
        // Each round puts the text so far into a C string, which escapes its quotes and
        // backslashes again, so the text grows faster with every layer. Three layers are opened
        // and the pong is dispatched; with six it is not.
        std::string nested = json{{"type", "pong"}}.dump();
        for (int i = 0; i < wraps; ++i)
            nested = json{{"C", nested}}.dump();
        // The pong of an earlier round or of the frame above would otherwise satisfy the check.
        log.clear();
        driver->processReceivedData(*Q417ProtocolUtils::packJson(nested, false, true));
        EXPECT_EQ(log.contains("LIVE: Received pong response"), dispatched) << wraps;
    }
    EXPECT_EQ(driver->connectionState(), "CONNECTED");
}

// Two messages are sent, one full of private values and one too long for a single frame. Both must
// reach the glasses unchanged, while the log shows the first without its secrets.
TEST_F(MessageChannelTest, SendPathFramesChunksAndHidesSecrets)
{
    ASSERT_TRUE(connect());
    loop.advance(1s);
    log.clear();
    EXPECT_TRUE(driver->sendJson({{"type", "us"},
                                  {"authToken", "tk81"},
                                  {"email", "m@e.co"},
                                  {"streamUrl", "r://k9x"},
                                  {"webhookUrl", "h://s7x"},
                                  {"uploadUrl", "h://s8x"}},
                                 false, true, true));
    const auto lines = log.messages();
    // The log was cleared just before, so the first line of this kind belongs to the message with
    // the private values. Not finding it has to end the test, because the iterator is used next.
    const auto sending = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("LIVE: Sending data to glasses: ");
    });
    ASSERT_NE(sending, lines.end());
    for (const char* secret : {"tk81", "m@e.co", "k9x", "s7x", "s8x"})
        EXPECT_EQ(sending->find(secret), std::string::npos) << secret;

    // With 400 characters the text is well past the 200 bytes allowed for one frame. The message
    // must still arrive once and whole, not as several pieces.
    const std::string longText(400, 'z');
    EXPECT_TRUE(driver->sendJson({{"type", "long_message"}, {"text", longText}}, true, true, true));
    EXPECT_TRUE(log.contains("LIVE: Message exceeds threshold, chunking required"));
    loop.advance(2s);
    const auto whole = receivedNamed("long_message");
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0]["text"], longText);
    EXPECT_EQ(receivedNamed("us").at(0)["authToken"], "tk81"); // hidden in logs only
}

// Checks the order of the work on a received message, trace first, then acknowledgement, then
// handling, and that the acknowledgement belongs to the whole message.
TEST_F(MessageChannelTest, TraceThenAckThenRowAndNoAckForPiecesOrWrappers)
{
    peer->build = newBuild({});
    ASSERT_TRUE(connect());
    // The acknowledgement waits behind the ready sequence's writes.
    loop.advanceUntil([&] { return driver->pendingBleCommandCount() == 0; }, 10s);
    log.clear();
    peer->sendMessage({{"type", "pong"}, {"mId", 12}});
    loop.advance(300ms);
    const auto lines = log.messages();
    // Gives the index of the first line with the text, or the number of lines when there is none.
    // Checking that the last of the three was found is enough, because the two comparisons then
    // force the others below it.
    const auto find = [&](std::string_view text) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(text) != std::string::npos; }) -
               lines.begin();
    };
    const auto trace = find("direction=glasses_to_phone");
    const auto ack = find("LIVE: Received message with mId: 12 - sending ACK back to glasses");
    const auto row = find("LIVE: Received pong response - connection healthy");
    ASSERT_LT(row, static_cast<std::ptrdiff_t>(lines.size()));
    EXPECT_LT(trace, ack);
    EXPECT_LT(ack, row);
    ASSERT_FALSE(receivedNamed("msg_ack").empty());
    EXPECT_EQ(receivedNamed("msg_ack").back()["mId"], 12);

    // A chunked message is acknowledged once, after reassembly; a chip reply with an id is not acknowledged.
    log.clear();
    // A text of 300 characters makes several chunks. The count of one below covers both sends: an
    // acknowledgement for every chunk would raise it, and so would one for the chip reply with id
    // 14.
    peer->sendMessage({{"type", "pong"}, {"mId", 13}, {"pad", std::string(300, 'x')}}, Form::chunks);
    peer->sendMessage({{"C", "sr_vad"}, {"B", {{"on", 0}}}, {"mId", 14}}, Form::besReply);
    loop.advance(300ms);
    EXPECT_EQ(log.count("LIVE: Received message with mId: "), 1u);
    EXPECT_TRUE(log.contains("LIVE: Received message with mId: 13"));
}

// Pins the limit from both sides: 165 characters of padding still go out as one frame, 166 do not.
TEST_F(MessageChannelTest, SingleFrameUpToTwoHundredWrappedBytes)
{
    ASSERT_TRUE(connect());
    loop.advance(1s);
    // The wrapper adds 35 bytes (keys, quotes and their escapes) around the padding.
    for (const auto& [pad, chunked] : {std::pair{std::size_t{165}, false}, std::pair{std::size_t{166}, true}}) {
        log.clear();
        const json message = {{"type", "t"}, {"p", std::string(pad, 'a')}};
        json wrapper = {{"C", message.dump()}};
        // The 35 bytes are 19 of the message around the padding, 8 backslashes for its quotes, and
        // 8 for the C wrapper. So 165 makes exactly 200 and 166 makes 201. The assertion stops the
        // test if the message changes shape, as it would then no longer test the boundary.
        ASSERT_EQ(wrapper.dump().size(), chunked ? 201u : 200u);
        EXPECT_TRUE(driver->sendJson(message, false, false, true));
        EXPECT_EQ(log.contains("LIVE: Message exceeds threshold, chunking required"), chunked) << pad;
    }
    loop.advance(2s);
    // The chunked message counts as one, like the single frame, since the peer has put it together
    // again.
    EXPECT_EQ(receivedNamed("t").size(), 2u);
}

// A driver with no link is put into a pairing pause and handed a glasses_ready directly, as bytes
// left over from an earlier link would be.
TEST_F(MessageChannelTest, GlassesReadyDuringAPairingPauseWithoutALinkIsStale)
{
    DeviceManager::shared()->initSGC(std::string(DeviceTypes::LIVE));
    driver = std::dynamic_pointer_cast<VorlenLive>(DeviceManager::shared()->sgc());
    driver->pairingStore().update("test", [](VorlenLivePairingStateMachine& m) {
        return m.onEnteringPairingMode(std::nullopt, 2, true, false, "VorlenLive_A1B2", 0);
    });
    // Without the pause the message below would be an ordinary glasses_ready, and the test would
    // say nothing about the stale case.
    ASSERT_TRUE(driver->pairingStore().isPaused());
    // Read before the message goes in, since starting a wire session changes this number even when
    // the connection state shows nothing.
    const auto generation = driver->wireSessionGeneration();
    driver->processReceivedData(*Q417ProtocolUtils::packJson(R"({"type":"glasses_ready","sid":"s"})", false, false));
    EXPECT_TRUE(log.contains("LIVE: Ignoring stale glasses_ready during pairing pause"));
    EXPECT_EQ(driver->wireSessionGeneration(), generation);
    EXPECT_NE(driver->connectionState(), "CONNECTED");
}

// Progress comes in three shapes: ota_status with short keys, chip replies, and ota_progress. They
// all have to end in the same event with the same fields.
TEST_F(MessageChannelTest, EveryFormOfFirmwareProgressIsOneOtaStatusEvent)
{
    ASSERT_TRUE(connect());
    loop.advance(1s);
    struct Step {
        json message;
        bool bes;                     // a chip reply
        std::optional<json> expected; // the event's fields; nothing: no event
    };
    // The order matters, because the chip replies name no session and no step count and take them
    // from the ota_status before them. Percentages are rounded to the nearest 5: 42 gives 40, 43
    // gives 45, and 44 gives 45 again and so no event. 99 would round to 100 but is shown as 95
    // until success is reported. The failure carries the largest 64-bit value, where any addition
    // would overflow, and is expected as 100. The last two rows stand outside the session: their
    // total is 1, and the stage "Install" is not taken for "install".
    const Step steps[] = {
        {{{"type", "ota_status"},
          {"sid", "o1"},
          {"ts", 3},
          {"cs", 3},
          {"st", "bes"},
          {"phase", "install"},
          {"op", 60},
          {"status", "in_progress"},
          {"sq", {"apk", "mtk", "bes"}},
          {"glasses_time_ms", 0}},
         false,
         json{{"session_id", "o1"}, {"total_steps", 3}, {"overall_percent", 60}, {"glasses_time_ms", nullptr}}},
        {{{"C", "sr_adota"}, {"B", {{"type", "progress"}, {"progress", 42}}}},
         true,
         json{{"session_id", "o1"},
              {"total_steps", 3},
              {"current_step", 3},
              {"step_type", "bes"},
              {"step_percent", 40},
              {"overall_percent", 70},
              {"status", "in_progress"}}},
        {{{"C", "sr_adota"}, {"B", {{"type", "progress"}, {"progress", 43}}}}, true, json{{"step_percent", 45}}},
        {{{"C", "sr_adota"}, {"B", {{"type", "progress"}, {"progress", 44}}}}, true, std::nullopt}, // unchanged
        {{{"C", "sr_adota"}, {"B", {{"type", "progress"}, {"progress", 99}}}}, true, json{{"step_percent", 95}}},
        {{{"C", "sr_adota"}, {"B", {{"type", "success"}, {"progress", 99}}}},
         true,
         json{{"step_percent", 100}, {"overall_percent", 100}, {"status", "step_complete"}}},
        {{{"C", "sr_adota"}, {"B", {{"type", "fail"}, {"progress", 9223372036854775807LL}}}},
         true,
         json{{"status", "failed"}, {"error_message", "BES update failed"}, {"step_percent", 100}}},
        {{{"type", "ota_progress"},
          {"stage", "install"},
          {"status", "FINISHED"},
          {"progress", 100},
          {"current_update", "bes"}},
         false,
         json{{"session_id", ""},
              {"total_steps", 1},
              {"phase", "install"},
              {"status", "complete"},
              {"step_type", "bes"}}},
        {{{"type", "ota_progress"}, {"stage", "Install"}, {"progress", 5}},
         false,
         json{{"phase", "download"}, {"status", "in_progress"}, {"step_type", "apk"}}},
    };
    for (const auto& step : steps) {
        // Each step is judged by its own events. Without this, the unchanged 44 would find the
        // event of the step before.
        events.clear();
        peer->sendMessage(step.message, step.bes ? Form::besReply : Form::frameBigEndian);
        loop.advance(100ms);
        const auto status = eventsNamed("ota_status");
        if (!step.expected) {
            EXPECT_TRUE(status.empty()) << step.message.dump();
            continue;
        }
        ASSERT_EQ(status.size(), 1u) << step.message.dump();
        // Only the listed fields are compared. A missing field reads as null, so nullptr in the
        // table means absent, as for the glasses_time_ms sent as 0.
        for (const auto& [key, value] : step.expected->items())
            EXPECT_EQ(status[0].value(key, json()), value) << step.message.dump() << " " << key;
    }
    EXPECT_TRUE(log.contains("LIVE: 📱 BES OTA progress via sr_adota - type: progress, raw: 42%, rounded: 40%, "
                             "display: 40%"));
}

// The removal of a notification carries just its uid, so the driver has to remember which app the
// uid belonged to, and that memory must not grow without end.
TEST_F(MessageChannelTest, RelayedNotificationsRememberTheirAppBounded)
{
    ASSERT_TRUE(connect());
    loop.advance(1s);
    const auto relay = [&](json body) {
        peer->sendMessage({{"C", "sr_ancs"}, {"B", std::move(body)}}, Form::besReply);
        loop.advance(50ms);
    };
    // A complete notification. The uid becomes the id ancs-42, and subtitle and message are joined
    // by a line break into the content.
    relay({{"event", "added"},
           {"uid", 42},
           {"appIdentifier", "com.chat"},
           {"title", "Ann"},
           {"subtitle", "Re"},
           {"message", "Hi"},
           {"flags", 2},
           {"date", "2026x"}});
    const auto shown = eventsNamed("phone_notification");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["notificationId"], "ancs-42");
    EXPECT_EQ(shown[0]["content"], "Re\nHi");
    EXPECT_EQ(shown[0]["priority"], "1");
    // An unreadable date is the time of receipt.
    EXPECT_GE(shown[0]["timestamp"].get<std::int64_t>(), Clock::wallMillis() - 100);

    // No app is named here, so com.chat can come only from what was remembered when uid 42 was
    // added.
    relay({{"event", "removed"}, {"uid", 42}});
    ASSERT_EQ(eventsNamed("phone_notification_dismissed").size(), 1u);
    EXPECT_EQ(eventsNamed("phone_notification_dismissed")[0]["packageName"], "com.chat");

    // A uid has to fit 32 unsigned bits: -1 is below that range and 4294967296 is one above it.
    // The third body lacks the event. An event name that is present but unknown is reported
    // differently, as the next message shows.
    for (const auto& bad :
         {json{{"event", "added"}, {"uid", -1}}, json{{"event", "added"}, {"uid", 4294967296.0}}, json{{"uid", 1}}})
        relay(bad);
    EXPECT_EQ(log.count("LIVE: Ignoring malformed ANCS relay packet"), 3u);
    relay({{"event", "snoozed"}, {"uid", 1}});
    EXPECT_TRUE(log.contains("LIVE: Ignoring unknown ANCS event: snoozed"));

    // The app memory is bounded: the oldest notification's app is forgotten first.
    for (std::uint32_t uid = 0; uid <= LiveNotificationRelay::maxAppIdentifiers; ++uid)
        driver->processReceivedData(*Q417ProtocolUtils::packRawCommand(
            {{"C", "sr_ancs"},
             {"B", {{"event", "added"}, {"uid", uid}, {"appIdentifier", "app" + std::to_string(uid)}}}},
            false, false));
    // The uids 0 up to and including the limit are one more than fit, so exactly uid 0 has been
    // pushed out. Its removal is still reported, with an empty package name, while uid 1 keeps its
    // app.
    events.clear();
    relay({{"event", "removed"}, {"uid", 0}});
    relay({{"event", "removed"}, {"uid", 1}});
    const auto dismissed = eventsNamed("phone_notification_dismissed");
    ASSERT_EQ(dismissed.size(), 2u);
    EXPECT_EQ(dismissed[0]["packageName"], "");
    EXPECT_EQ(dismissed[1]["packageName"], "app1");
}

// A table of reports is sent over one connection, so state left by one row reaches the next. The
// checks after the loop look at what remains in the store and the log.
TEST_F(MessageChannelTest, ReportsReachTheirEventsAndStore)
{
    ASSERT_TRUE(connect());
    loop.advance(1s);
    struct Case {
        json message;      // sent as is: a typed message or a BES reply
        const char* event; // nullptr: no event
        json fields;       // expected in the event body (a subset); without an event, "absent" names one not sent
    };
    // Rows that share state must keep their order: the sr_swit row turns voice detection off, and
    // that is why speaking_status after it gives no event. Several rows show which value wins or
    // how it is converted: percent 81 beats level 3, requestId beats request_id, a timestamp of
    // 1234.9 is cut to 1234, a photo count of 2.5 becomes 0, and " Recording " is trimmed. The
    // total size of 5000000000 does not fit 32 bits. A nullptr field means that the event does not
    // have it.
    const Case cases[] = {
        {{{"type", "battery_status"}, {"percent", 81}, {"level", 3}}, "battery_status", {{"level", 81}}},
        {{{"type", "battery_status"}, {"level", -1}}, nullptr, {{"absent", "battery_status"}}},
        {{{"C", "sr_batv"}, {"B", {{"vt", 3850}, {"pt", 64}}}}, "battery_status", {{"level", 64}}},
        {{{"C", "sr_batv"}, {"B", R"({"vt":3900,"pt":65})"}}, nullptr, {{"absent", "battery_status"}}}, // object only
        {{{"C", "sr_batv"}, {"B", {{"pt", 64}}}},
         nullptr,
         {{"absent", "battery_status"}}}, // no voltage: not a battery reading
        {{{"type", "button_press"}, {"buttonId", 3}},
         "button_press",
         {{"buttonId", "unknown"}, {"pressType", "short"}}},
        {{{"type", "switch_status"}, {"switchType", 4}, {"switch_value", 1}, {"timestamp", 1234.9}},
         "switch_status",
         {{"switchType", 4}, {"switchValue", 1}, {"timestamp", 1234}}},
        {{{"type", "voice_activity_detection_status"}, {"voiceActivityDetectionEnabled", 1}},
         "voice_activity_detection_status",
         {{"voiceActivityDetectionEnabled", true}}},
        {{{"C", "sr_vad"}, {"B", {{"on", 1}}}}, "speaking_status", {{"speaking", true}}},
        {{{"C", "sr_swit"}, {"B", {{"type", 8}, {"switch", 0}}}, {"S", 0}},
         "voice_activity_detection_status",
         {{"voiceActivityDetectionEnabled", false}}},
        {{{"type", "speaking_status"}, {"speaking", true}},
         nullptr,
         {{"absent", "speaking_status"}}}, // detection is off now
        {{{"type", "keep_alive_ack"}, {"streamId", "s"}}, "keep_alive_ack", {{"streamId", "s"}}},
        {{{"type", "photo_status"}, {"requestId", "p1"}}, "photo_status", {{"requestId", "p1"}}},
        {{{"type", "no_such_type"}}, nullptr, {}},
        {{{"type", "wifi_status"}, {"connected", true}, {"ssid", "Home"}, {"local_ip", "10.0.0.5"}},
         "wifi_status_change",
         json::object()},
        {{{"type", "hotspot_status_update"},
          {"hotspot_enabled", true},
          {"hotspot_ssid", "Glass"},
          {"hotspot_password", "pw-1"},
          {"hotspot_gateway_ip", "192.168.43.1"},
          {"hotspot_frequency", 2437}},
         "hotspot_status_change",
         json::object()},
        {{{"type", "hotspot_error"}, {"timestamp", 77}},
         "hotspot_error",
         {{"errorMessage", "Unknown hotspot error"}, {"timestamp", 77}}},
        {{{"type", "gallery_status"},
          {"photos", 3},
          {"videos", 1},
          {"total", 4},
          {"total_size", 5000000000LL},
          {"has_content", true},
          {"camera_busy", " Recording "}},
         "gallery_status",
         {{"photos", 3},
          {"totalSize", 5000000000LL},
          {"hasContent", true},
          {"cameraBusy", true},
          {"cameraBusyReason", "Recording"}}},
        {{{"type", "gallery_status"}, {"photos", 2.5}, {"camera_busy", "FALSE"}},
         "gallery_status",
         {{"photos", 0}, {"cameraBusy", false}, {"cameraBusyReason", nullptr}}},
        {{{"type", "imu_response"},
          {"accel", {1, 2, 3}},
          {"gyro", {0}},
          {"mag", {0}},
          {"quat", {0}},
          {"euler", {10, 20, 30}}},
         "imu_data_event",
         json::object()},
        {{{"type", "imu_response"}, {"accel", {1}}, {"gyro", {0}}, {"mag", {0}}, {"quat", {0}}, {"euler", {1}}},
         nullptr,
         {{"absent", "imu_data_event"}}},
        {{{"type", "imu_gesture_response"}, {"gesture", "nod"}, {"timestamp", 12}},
         "imu_gesture_event",
         {{"imu_gesture", {{"gesture", "nod"}, {"timestamp", 12.0}}}}},
        {{{"type", "settings_ack"}, {"request_id", "r1"}, {"requestId", "r0"}, {"error_code", "E"}, {"timestamp", 9}},
         "settings_ack",
         {{"requestId", "r0"}, {"errorCode", "E"}, {"request_id", nullptr}, {"timestamp", 9}}},
        {{{"type", "video_recording_status"}, {"request_id", "v1"}, {"error_details", "d"}},
         "video_recording_status",
         {{"requestId", "v1"}, {"details", "d"}, {"error_details", nullptr}}},
        {{{"type", "swipe_volume_status"}, {"enabled", true}, {"timestamp", 5.7}},
         "swipe_volume_status",
         {{"enabled", true}, {"timestamp", 5}}},
        {{{"type", "rgb_led_control_response"}, {"requestId", "l1"}, {"state", "success"}},
         "rgb_led_control_response",
         {{"requestId", "l1"}}},
        {{{"type", "rgb_led_control_response"}, {"state", "success"}},
         nullptr,
         {{"absent", "rgb_led_control_response"}}},
        {{{"type", "media_error"}, {"requestId", "m1"}}, "media_error", {{"requestId", "m1"}}},
        {{{"type", "mtk_update_complete"}, {"timestamp", 3.9}},
         "mtk_update_complete",
         {{"message", "MTK firmware updated. Please restart glasses."}, {"timestamp", 3}}},
        {{{"type", "ota_start_ack"}}, "ota_start_ack", json::object()},
        {{{"type", "wifi_forget_result"},
          {"requestId", "w1"},
          {"sid", "s1"},
          {"protocol_version", 1},
          {"ssid", "Home"},
          {"outcome", "confirmed"}},
         "wifi_forget_result",
         json::object()},
        {{{"type", "wifi_forget_result"}, {"requestId", "w1"}, {"protocol_version", 1}},
         nullptr,
         {{"absent", "wifi_forget_result"}}}, // no session id: not a valid envelope
        {{{"type", "saved_wifi_networks"},
          {"requestId", "w2"},
          {"sid", "s1"},
          {"protocol_version", 1},
          {"networks", {"A", "B"}}},
         "saved_wifi_networks",
         json::object()},
        {{{"type", "saved_wifi_networks"},
          {"requestId", "w2"},
          {"sid", "s1"},
          {"protocol_version", 1},
          {"networks", {"A", 3}}},
         nullptr,
         {{"absent", "saved_wifi_networks"}}},
        {{{"C", "sr_tpevt"}, {"B", {{"type", 5}}}}, "touch_event", {{"gestureName", "backward_swipe"}}},
        {{{"C", "sr_tpevt"}, {"B", {{"type", 8}}}}, nullptr, {{"absent", "touch_event"}}},
        {{{"type", "touch_event"}, {"gesture_name", "single_tap"}, {"timestamp", 8}},
         "touch_event",
         {{"gestureName", "single_tap"}, {"timestamp", 8}}},
        {{{"type", "bes_crash_reported_ack"}, {"incidentKey", "k1"}, {"ok", true}},
         "bes_crash_reported_ack",
         {{"incidentKey", "k1"}}},
    };
    for (const auto& c : cases) {
        events.clear();
        // A C key marks a chip reply, which goes out in that form; the typed messages travel as
        // ordinary frames.
        peer->sendMessage(c.message, c.message.contains("C") ? Form::besReply : Form::frameBigEndian);
        loop.advance(100ms);
        // The cast gives the null pointer its type, so that the loop can point it at a body. It
        // refers into the event list and is good only until the next clear. If several events
        // match, the last is taken.
        const auto* found = static_cast<const json*>(nullptr);
        for (const auto& [name, body] : events)
            if (c.event && name == c.event)
                found = &body;
        // For these rows one named event must be missing. Others may occur, since a message can
        // have side effects of its own.
        if (!c.event) {
            for (const auto& [name, body] : events)
                EXPECT_NE(name, c.fields.value("absent", std::string("-"))) << c.message.dump();
            continue;
        }
        ASSERT_TRUE(found) << c.message.dump();
        for (const auto& [key, value] : c.fields.items())
            EXPECT_EQ(found->value(key, json()), value) << c.message.dump() << " " << key;
    }
    // 64 comes from the sr_batv object. The reading of 65 after it had its body as a string and
    // was not taken, nor was the one without a voltage.
    EXPECT_EQ(DeviceStore::shared().get("glasses", "batteryLevel"), json(64));
    EXPECT_TRUE(log.contains("LIVE: Ignoring speaking status because Voice Activity Detection is disabled"));
    EXPECT_TRUE(log.contains("Unhandled message type: no_such_type"));
    EXPECT_EQ(DeviceStore::shared().get("glasses", "wifiSsid"), json("Home"));
    EXPECT_EQ(DeviceStore::shared().get("glasses", "hotspotPassword"), json("pw-1"));
    // The password belongs in the store, as checked above, but not in any log line.
    EXPECT_FALSE(log.contains("pw-1"));
    EXPECT_TRUE(log.contains("LIVE: IMU Single Reading - Accel: [1.00, 2.00, 3.00], Euler: [10.0°, 20.0°, 30.0°]"));
    EXPECT_TRUE(log.contains("LIVE: Invalid IMU data format"));
    EXPECT_TRUE(log.contains("LIVE: bes_crash_reported_ack incidentKey=k1 state=- ok=true"));
    // The voltage arrives in thousandths, so 3850 is shown as 3.85V.
    EXPECT_TRUE(log.contains("🔋 Q417 Battery Status - Voltage: 3.85V, Level: 64%"));
    EXPECT_TRUE(log.contains("LIVE: 👆 Q417 touchpad event - Type: 5 -> backward_swipe"));
    EXPECT_TRUE(log.contains("Unknown Q417 gesture type: 8"));

    // A stream-controller probe naming this phone is answered; one naming another controller is not.
    peer->sendMessage({{"type", "stream_controller_probe"},
                       {"protocolVersion", 1},
                       {"controllerId", StreamControllerProbe::controllerId()},
                       {"streamId", "st"},
                       {"probeId", "p9"}});
    peer->sendMessage({{"type", "stream_controller_probe"},
                       {"protocolVersion", 1},
                       {"controllerId", "other"},
                       {"streamId", "st"},
                       {"probeId", "p8"}});
    loop.advance(500ms);
    const auto answers = receivedNamed("stream_controller_response");
    // The two probes differ in controller and probe id only. One answer, naming p9, shows that the
    // controller decides.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]["probeId"], "p9");

    // Microphone levels of an older tuning generation are dropped; the wear state keeps absent flags absent.
    events.clear();
    // This body is a string holding JSON, which is read here although the battery reply above
    // refuses one. It sets the generation to 4, so it has to be sent before the levels.
    peer->sendMessage({{"C", "sr_mictun"}, {"B", R"({"gain":3.7,"open":"x","gen":4,"ovr":1})"}}, Form::besReply);
    peer->sendMessage({{"C", "sr_micrms"}, {"B", {{"gen", 3}, {"rms", 10}}}}, Form::besReply);
    peer->sendMessage({{"C", "sr_micrms"}, {"B", {{"gen", 4}, {"rms", 11}, {"gate", 1}}}}, Form::besReply);
    peer->sendMessage({{"C", "sr_wrst"}, {"B", {{"on", 1}, {"armed", "yes"}}}}, Form::besReply);
    peer->sendMessage({{"C", "sr_weartun"}, {"B", {{"enabled", 1}, {"count", 3}}}, {"S", 2}}, Form::besReply);
    loop.advance(200ms);
    ASSERT_EQ(eventsNamed("mic_tuning_state").size(), 1u);
    // The gain 3.7 is cut to 3, ovr 1 becomes true, and open is left out because "x" is no usable
    // value.
    EXPECT_EQ(eventsNamed("mic_tuning_state")[0], (json{{"gain", 3}, {"generation", 4}, {"overridden", true}}));
    ASSERT_EQ(eventsNamed("mic_rms").size(), 1u);
    // The level 10 was stamped with generation 3 and is gone; 11 was stamped with 4 and comes
    // through.
    EXPECT_EQ(eventsNamed("mic_rms")[0].value("rms", json()), 11);
    ASSERT_EQ(eventsNamed("wear_tuning").size(), 1u);
    // The body asks for nothing wrong, but the reply's S is 2 and not 0, so the tuning is reported
    // as not accepted.
    EXPECT_EQ(eventsNamed("wear_tuning")[0].value("accepted", json()), false);
    ASSERT_EQ(eventsNamed("wear_state").size(), 1u);

    // A low battery while the chip is not ready is a pairing failure, and the level is not taken.
    events.clear();
    peer->sendMessage({{"C", "sr_hrt"}, {"B", {{"ready", 0}, {"pt", 15}}}}, Form::besReply);
    loop.advance(100ms);
    EXPECT_TRUE(log.contains("LIVE: Q417 SOC not ready (ready=0)"));
    // The flag set when the link became ready is taken back, and the store keeps 64 instead of the
    // 15 in this reply.
    EXPECT_EQ(DeviceStore::shared().get("glasses", "fullyBooted"), json(false));
    EXPECT_EQ(DeviceStore::shared().get("glasses", "batteryLevel"), json(64));
}

// A link whose MTU is still the default 23 when the glasses answer tells them so.
TEST_F(PairingMessagesTest, BleMtuConfigCarriesTheDefaultMtu)
{
    // Has to be set before the driver connects, because the driver reads the MTU early in the
    // exchange.
    peer->peripheral().setMtu(23);
    DeviceManager::shared()->initSGC(std::string(DeviceTypes::LIVE));
    driver = std::dynamic_pointer_cast<VorlenLive>(DeviceManager::shared()->sgc());
    driver->connectById(peer->name());
    // Waiting for the estimate in the log makes sure that the driver has taken 23 before the
    // peer's MTU is raised. Raising it sooner would test the ordinary case.
    ASSERT_TRUE(loop.advanceUntil([&] { return log.contains("LIVE: Current MTU estimate"); }, 10s));
    EXPECT_EQ(driver->currentMtu(), 23);
    // The exchange completes later; the glasses' answers then fit.
    peer->peripheral().setMtu(512);
    ASSERT_TRUE(loop.advanceUntil([&] { return connected(); }, 20s));
    loop.advance(500ms);
    std::vector<json> mtus;
    for (const auto& m : peer->received())
        if (m.name == "set_ble_mtu")
            mtus.push_back(m.body);
    ASSERT_EQ(mtus.size(), 1u);
    // The message still says 23 although the peer's MTU is 512 by now: the value is the one the
    // driver held, and the smaller of 23 and 509 is 23.
    EXPECT_EQ(mtus[0]["mtu"], 23);
    EXPECT_TRUE(log.contains("LIVE: Sent BLE MTU config to glasses: negotiated=23, BES2700 limit=509, effective=23"));
}

// A refused write of an item awaiting its ACK is traced with the item's trace; the item stays pending.
TEST_F(PairingMessagesTest, ARefusedWriteOfThePendingItemIsTraced)
{
    LiveChannelPeer::Build build;
    // An empty object still makes the glasses a new version, which acknowledges messages, but
    // offers no binary, so no handshake takes part.
    build.wireCaps = json::object();
    peer->build = build;
    ASSERT_TRUE(answerReadiness());
    ASSERT_TRUE(loop.advanceUntil([&] { return connected(); }, 10s));
    loop.advance(5s); // the readiness messages and the clock sync 3 s later are written and acknowledged
    // With nothing else pending, the refused write and its trace can belong only to the message
    // sent below.
    ASSERT_EQ(driver->pendingBleCommandCount(), 0);
    peer->acknowledge = false;
    // Both switches are needed. The refused write keeps the message from the glasses, and without
    // acknowledgements nothing else can release it before its timeout.
    peer->refuseWrites(VorlenLive::TX_CHAR_UUID());
    driver->sendJson({{"type", "request_battery_state"}}, false, true);
    loop.advance(300ms);
    EXPECT_TRUE(log.contains("LIVE: Error writing characteristic: "));
    // The log was not cleared, so a single match also means that the successful writes before it
    // left no line of this stage.
    std::vector<std::string> traces;
    for (const auto& m : log.messages())
        if (m.find("\"stage\":\"write_callback\"") != std::string::npos)
            traces.push_back(m);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_NE(traces[0].find("layer=sdk_ble_write"), std::string::npos) << traces[0];
    EXPECT_NE(traces[0].find("type=request_battery_state"), std::string::npos) << traces[0];
    EXPECT_NE(traces[0].find("\"success\":false"), std::string::npos) << traces[0];
    EXPECT_NE(traces[0].find("\"warningReason\":\"ble_write_error\""), std::string::npos) << traces[0];
    loop.advance(1s);
    EXPECT_TRUE(log.contains("⚠️ Message timeout - no response for mId: ")); // it stayed pending
}

} // namespace
} // namespace vorlen::live
