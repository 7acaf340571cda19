/*
 * Runs the G1 driver against two simulated arms on a simulated clock and checks what it queues,
 * when it does so and what the arms receive. A command is seen twice: the driver's observer
 * records it as it is queued, and the arms record the writes that reach them. The first fixture
 * drives the driver directly; the derived one goes through the device manager and the shared
 * store, which adds start-up settings, restored pictures and the microphone state. Time moves only
 * when a test advances the loop, so delays can be compared closely. Log lines and events are
 * collected as well, as some outcomes show up nowhere else.
 */
#include "vorlen/g1/G1.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/g1/G1Bitmap.hpp"
#include "vorlen/g1/G1Driver.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sim/peers/g1/G1ArmPeer.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <boost/beast/core/detail/base64.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vorlen::g1 {
namespace {

using namespace std::chrono_literals;
using peers::g1::G1ArmPeer;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// The string is first sized for the padded result and then cut to the length the encoder reports.
// No line breaks are put in, which matters because the driver refuses text that contains one.
std::string base64(const Bytes& bytes)
{
    std::string out(boost::beast::detail::base64::encoded_size(bytes.size()), '\0');
    out.resize(boost::beast::detail::base64::encode(out.data(), bytes.data(), bytes.size()));
    return out;
}

// A command together with the simulated time at which the driver queued it. That is earlier than
// the time of the write on an arm, so tests of delays compare these values with each other or with
// a time taken from the same clock.
struct QueuedCommand {
    Clock::time_point at;
    BufferedCommand command;
};

// Holds the simulated pair, the driver under test and the records the tests read. A test connects
// first, acts, and then advances the loop far enough for the effect it looks for; checks on the
// queue need less time than checks on the arms.
class G1DisplayTest : public ::testing::Test {
protected:
    std::unique_ptr<G1ArmPeer> arm(G1ArmPeer::Side side)
    {
        G1ArmPeer::Options options;
        options.side = side;
        return std::make_unique<G1ArmPeer>(env.world(), options);
    }

    // Recording starts here, so this has to run before the driver does anything a test wants to
    // see. The observer captures the fixture and writes into its queue record.
    void use(std::shared_ptr<G1> d)
    {
        driver = std::move(d);
        driver->setCommandObserver([this](const BufferedCommand& c) { queued.push_back({Clock::now(), c}); });
    }

    // Brings both arms up without the device manager and then empties the records, so that a test
    // counts from zero. An ASSERT in here leaves just this helper: after a failed connection the
    // calling test still goes on and fails in its own checks too.
    void connectPair()
    {
        use(G1::make());
        driver->connectById("45");
        ASSERT_TRUE(env.loop().advanceUntil([&] { return driver->fullyBooted(); }, 5s));
        // Gives the traffic that follows the boot flag time to finish; otherwise it would land in
        // the records after they were cleared.
        env.loop().advance(1s);
        queued.clear();
        lines.clear();
        left->clearTimedWrites();
        right->clearTimedWrites();
    }

    // Starts the task and runs what is ready at the current simulated time. It does not wait for
    // the task to end: whatever hangs on a timer, such as a throttled text, needs a later advance.
    void run(awaitable<void> task)
    {
        Runtime::shared().spawn(std::move(task));
        env.loop().poll();
    }

    // Waits up to one simulated second for an answer. A task that has not finished by then also
    // gives false, so a false result alone does not tell a refusal from a time-out.
    bool runBool(awaitable<bool> task)
    {
        auto result = std::make_shared<std::optional<bool>>();
        // The task and the result pointer are parameters, not captures: the lambda object is gone
        // at the end of this statement, while parameters live on in the coroutine frame. The
        // shared pointer keeps the result valid if the task ends after the wait has given up.
        Runtime::shared().spawn([](awaitable<bool> t, std::shared_ptr<std::optional<bool>> r) -> awaitable<void> {
            *r = co_await std::move(t);
        }(std::move(task), result));
        env.loop().advanceUntil([&] { return result->has_value(); }, 1s);
        return result->value_or(false);
    }

    // Filters by the first byte of the last packet, not the first one. A picture is therefore
    // found under 0x20, the start of its closing packet. Commands without packets, or whose last
    // packet is empty, are skipped, which also keeps the index in range.
    std::vector<QueuedCommand> queuedOf(std::uint8_t opcode) const
    {
        std::vector<QueuedCommand> out;
        for (const auto& q : queued)
            if (!q.command.chunks.empty() && !q.command.chunks.back().empty() && q.command.chunks.back()[0] == opcode)
                out.push_back(q);
        return out;
    }

    // Counts whole lines that are equal to the given text; a line that merely contains it does not
    // count.
    std::size_t count(const std::string& line) const { return std::count(lines.begin(), lines.end(), line); }
    // Drops the nine header bytes of a text packet. The packet must be at least that long; an
    // empty text gives exactly nine bytes and so an empty payload.
    static Bytes payload(const Bytes& packet) { return Bytes(packet.begin() + 9, packet.end()); }

    // Members are built in this order: the arms take their world from the environment, so it has
    // to come before them, and it is destroyed after them.
    testing::KitTestEnvironment env;
    std::vector<QueuedCommand> queued;
    std::unique_ptr<G1ArmPeer> left = arm(G1ArmPeer::Side::left);
    std::unique_ptr<G1ArmPeer> right = arm(G1ArmPeer::Side::right);
    std::shared_ptr<G1> driver;
    testing::BridgeRecorder bridge;
    // These two are references into the recorder, which must therefore be declared above them.
    // Clearing the lines clears the recorder's own list.
    std::vector<std::string>& lines = bridge.logs();
    std::vector<testing::BridgeRecorder::Event>& events = bridge.events();
};

TEST_F(G1DisplayTest, TextWallReachesBothArmsAndIsAcknowledgedBySequence)
{
    connectPair();
    run(driver->sendTextWall("Hello"));
    env.loop().advance(1s);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].command.waitTime, std::chrono::milliseconds(10));
    EXPECT_TRUE(queued[0].command.sendLeft && queued[0].command.sendRight);
    // The second byte is the sequence number, 0 for the first text, followed by the packet count 1
    // and the packet index 0.
    EXPECT_THAT(queued[0].command.chunks, ElementsAre(ElementsAre(0x4E, 0x00, 0x01, 0x00, 0x71, 0x00, 0x00, 0x00, 0x01,
                                                                  'H', 'e', 'l', 'l', 'o')));
    for (auto* peer : {left.get(), right.get()}) {
        EXPECT_THAT(peer->texts(), ElementsAre("Hello"));
        ASSERT_EQ(peer->writesOf(0x4E).size(), 1u);
        EXPECT_EQ(peer->writesOf(0x4E)[0].type, WriteType::withResponse);
    }
    // The 4E C9 00 replies ended the waits: no retry, no time-out.
    EXPECT_THAT(lines, Not(Contains(::testing::HasSubstr("ACK timeout"))));

    // A long text goes in several packets the arms put back together, folded for the font.
    std::string longText;
    // Each word is 7 bytes once folded, so 40 of them make 280 bytes, enough for two packets. The
    // arms must join those into one text.
    for (int i = 0; i < 40; ++i)
        longText += "Œuvre ";
    // A second has passed since the last text, so the long one is not held back by the throttle.
    env.loop().advance(1s);
    run(driver->sendText(longText));
    env.loop().advance(2s);
    std::string folded;
    for (int i = 0; i < 40; ++i)
        folded += "OEuvre ";
    EXPECT_THAT(left->texts(), ElementsAre("Hello", folded));
    EXPECT_EQ(queued.back().command.chunks.size(), 2u);
    // Both packets belong to one text, the second since the connection, and so carry sequence
    // number 1.
    EXPECT_EQ(queued.back().command.chunks[0][1], 1);
}

// Texts come at 0, 100 and 200 ms. A goes at once, B is held, and C takes B's place. C leaves at
// 300 ms, not at 500: the window runs from the last text sent, and a newer text does not start it
// again.
TEST_F(G1DisplayTest, ThrottleSendsTheFirstAtOnceAndOnlyTheLatestAfterTheWindow)
{
    connectPair();
    const auto start = Clock::now();
    run(driver->sendTextWall("A"));
    env.loop().advance(100ms);
    run(driver->sendTextWall("B"));
    env.loop().advance(100ms);
    run(driver->sendTextWall("C"));
    env.loop().advance(2s);
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].at - start, 0ms);
    EXPECT_NEAR(toSeconds(queued[1].at - start), 0.3, 1e-6);
    EXPECT_THAT(payload(queued[0].command.chunks[0]), ElementsAre('A'));
    EXPECT_THAT(payload(queued[1].command.chunks[0]), ElementsAre('C'));
    // B never took a sequence number.
    EXPECT_EQ(queued[1].command.chunks[0][1], queued[0].command.chunks[0][1] + 1);
    EXPECT_THAT(left->texts(), ElementsAre("A", "C"));

    // Well after the window the next text goes at once.
    const auto later = Clock::now();
    run(driver->sendTextWall("D"));
    ASSERT_EQ(queued.size(), 3u);
    // Checked without advancing the loop first: outside the window the text must be queued at the
    // very moment it is asked for.
    EXPECT_EQ(queued[2].at, later);
}

TEST_F(G1DisplayTest, DoubleWallAndClearDropThePendingText)
{
    connectPair();
    run(driver->sendTextWall("first"));
    env.loop().advance(100ms);
    run(driver->sendTextWall("held"));
    // The double wall replaces the held text. Were that one kept, it would come out when the
    // window ends and cover the two lines just shown; the two-second advance leaves time for that
    // to happen.
    run(driver->sendDoubleTextWall("top", "bottom"));
    env.loop().advance(2s);
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[1].command.waitTime, std::chrono::milliseconds(10));
    EXPECT_THAT(left->texts(), ElementsAre("first", "top\nbottom"));

    queued.clear();
    run(driver->sendTextWall("again"));
    env.loop().advance(100ms);
    run(driver->sendTextWall("held"));
    driver->clearDisplay();
    env.loop().advance(2s);
    EXPECT_EQ(count("G1: clearDisplay() - Using space"), 1u);
    // The arms keep their list across the clearing of the queue record, so the texts of the first
    // half are still in front. Clearing the display sends a single space as a text, and the held
    // one is missing here as well.
    EXPECT_THAT(right->texts(), ElementsAre("first", "top\nbottom", "again", " "));
}

// The window is measured on the steady clock: a wall clock set back an hour holds no text.
TEST_F(G1DisplayTest, WallClockSetBackDoesNotHoldTexts)
{
    connectPair();
    const auto start = Clock::now();
    run(driver->sendTextWall("A"));
    env.loop().advance(100ms);
    // With a wall clock the time since A would come out as 100 ms less an hour, and B would be
    // held for about that long.
    Clock::setWallMillis(Clock::wallMillis() - 3'600'000);
    run(driver->sendTextWall("B"));
    env.loop().advance(300ms);
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_LE(queued[1].at - start, 300ms);
    env.loop().advance(1s);
    EXPECT_THAT(left->texts(), ElementsAre("A", "B"));
}

TEST_F(G1DisplayTest, SingleTextPacketGoesOutsideTheThrottle)
{
    connectPair();
    run(driver->sendTextWall("wall"));
    // Both single texts are asked for inside the window opened by the wall and still go out, in
    // order and neither replacing the other. The empty one is sent too, as a bare header of nine
    // bytes.
    driver->RN_sendText("Hi");
    driver->RN_sendText("");
    env.loop().advance(2s);
    ASSERT_EQ(queued.size(), 3u);
    const auto& single = queued[1].command;
    EXPECT_THAT(single.chunks,
                ElementsAre(ElementsAre(0x4E, 0x00, 0x01, 0x00, 0x71, 0x00, 0x00, 0x01, 0x01, 0x48, 0x69)));
    EXPECT_TRUE(single.sendLeft && single.sendRight);
    EXPECT_EQ(single.waitTime, std::chrono::milliseconds(0));
    // The pauses belong to the command itself: 8 ms between packets and 100 ms after the last one,
    // with no wait for a reply. The wall takes the other way and waits 10 ms.
    EXPECT_EQ(single.chunkTimeMs, std::chrono::milliseconds(8));
    EXPECT_EQ(single.lastFrameMs, std::chrono::milliseconds(100));
    EXPECT_EQ(queued[2].command.chunks[0].size(), 9u);
    EXPECT_THAT(left->texts(), ElementsAre("wall", "Hi", ""));
}

// The microphone switch goes to the right arm, the other settings here are checked on the left.
// The values are limited on the way: 50 percent becomes level 0x14, 100 percent 0x29, and an angle
// of 75 becomes 60, which is 0x3C.
TEST_F(G1DisplayTest, SettingsBecomePacketsForTheRightArms)
{
    connectPair();
    driver->setMicEnabled(true);
    EXPECT_EQ(DeviceStore::shared().get("glasses", "micEnabled"), true);
    EXPECT_EQ(count("G1: setMicEnabled() true"), 1u);
    driver->setMicEnabled(false);
    driver->setBrightness(50, false);
    driver->setBrightness(100, true);
    driver->setHeadUpAngle(75);
    // The device manager has no silent-mode command for the G1; only its own packet sets it.
    EXPECT_FALSE(driver->capability<SilentModeCapability>());
    run(driver->setSilentModeAsync(true));
    run(driver->setSilentModeAsync(false));
    driver->exit();
    env.loop().advance(5s);
    EXPECT_THAT(right->writesOf(0x0E),
                ElementsAre(::testing::Field(&G1ArmPeer::TimedWrite::value, ElementsAre(0x0E, 0x01)),
                            ::testing::Field(&G1ArmPeer::TimedWrite::value, ElementsAre(0x0E, 0x00))));
    EXPECT_TRUE(left->writesOf(0x0E).empty());
    std::vector<Bytes> leftWrites;
    for (const auto& w : left->timedWrites())
        leftWrites.push_back(w.value);
    // The list covers every write recorded on the left arm, so an extra or repeated command, or a
    // change in order, fails here as well.
    EXPECT_THAT(leftWrites,
                ElementsAre(ElementsAre(0x01, 0x14, 0x00), ElementsAre(0x01, 0x29, 0x01), ElementsAre(0x0B, 0x3C, 0x01),
                            ElementsAre(0x03, 0x0C, 0x00), ElementsAre(0x03, 0x0A, 0x00), ElementsAre(0x18)));
    EXPECT_EQ(count("G1: setBrightness()"), 2u);
    EXPECT_EQ(count("G1: setHeadUpAngle()"), 1u);
    EXPECT_THAT(lines, Not(Contains(::testing::HasSubstr("ACK timeout"))));
}

TEST_F(G1DisplayTest, DashboardCounterStartsAtOneAndWraps)
{
    connectPair();
    // The first call uses values in range, the others 12 and -3, which are limited to 8 and 1.
    // Going to 257 calls takes the counter in the fourth byte once round: call 255 carries 0xFF,
    // call 256 carries 0x00 and call 257 carries 0x01 again.
    for (int i = 0; i < 257; ++i)
        driver->setDashboardPosition(i == 0 ? 4 : 12, i == 0 ? 2 : -3);
    // Polling is enough, as the checks read the queue record; sending 257 commands to the arms
    // would need simulated time.
    env.loop().poll();
    const auto packets = queuedOf(0x26);
    ASSERT_EQ(packets.size(), 257u);
    EXPECT_THAT(packets[0].command.chunks[0], ElementsAre(0x26, 0x08, 0x00, 0x01, 0x02, 0x01, 0x04, 0x02));
    EXPECT_THAT(packets[1].command.chunks[0], ElementsAre(0x26, 0x08, 0x00, 0x02, 0x02, 0x01, 0x08, 0x01));
    EXPECT_EQ(packets[254].command.chunks[0][3], 0xFF);
    EXPECT_EQ(packets[255].command.chunks[0][3], 0x00);
    EXPECT_EQ(packets[256].command.chunks[0][3], 0x01);
    EXPECT_EQ(driver->globalCounter(), 1);
}

TEST_F(G1DisplayTest, UnsupportedRequestsOnlyLogAndAnswer)
{
    connectPair();
    driver->sendShutdown();
    driver->sendReboot();
    driver->sendRgbLedControl("abc", std::nullopt, "blink", std::nullopt, 100, 100, 1);
    env.loop().advance(1s);
    EXPECT_EQ(count("sendShutdown - not supported on G1"), 1u);
    EXPECT_EQ(count("sendReboot - not supported on G1"), 1u);
    EXPECT_EQ(count("sendRgbLedControl - not supported on G1"), 1u);
    std::vector<nlohmann::json> responses;
    // The recorder collects events of every name, so the answers are picked out by theirs. The
    // answer must carry the id of the request, since that is how a caller can match the two.
    for (const auto& [name, body] : events)
        if (name == "rgb_led_control_response")
            responses.push_back(body);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].value("requestId", ""), "abc");
    EXPECT_EQ(responses[0].value("state", ""), "error");
    EXPECT_EQ(responses[0].value("errorCode", ""), "device_not_supported");
    EXPECT_TRUE(queued.empty());
    EXPECT_TRUE(left->timedWrites().empty());
}

TEST_F(G1DisplayTest, BitmapGoesAsOneCommandThenItsChecksum)
{
    connectPair();
    // A 576 x 136 file of 9,854 bytes: the header, then stripes.
    Bytes file = g1BmpHeader(576, 136);
    // A row of 576 pixels is 72 bytes, so 136 rows make 9,792 bytes behind a header of 62. The
    // pattern repeats after 7 bytes, which does not divide the pack size of 194, so neighbouring
    // packs differ and a swap between them shows.
    for (int i = 0; i < 9792; ++i)
        file.push_back(static_cast<std::uint8_t>(i % 7 == 0 ? 0xF0 : 0x0F));
    ASSERT_EQ(file.size(), 9854u);
    EXPECT_TRUE(runBool(driver->displayBitmap(base64(file), 0, 0, 576, 136)));
    ASSERT_EQ(queued.size(), 2u);
    const auto& picture = queued[0].command;
    // 9,854 bytes in packs of 194 give 50 full packs and one of 154, hence the 51 in the log line
    // below; the closing packet makes 52. All of them form one command, and the checksum follows
    // as a second.
    ASSERT_EQ(picture.chunks.size(), 52u);
    EXPECT_EQ(picture.waitTime, std::chrono::milliseconds(25));
    EXPECT_THAT(picture.chunks.back(), ElementsAre(0x20, 0x0D, 0x0E));
    EXPECT_EQ(picture.chunks[50].size(), 2u + 154u);
    // The checksum covers the address and the inverted file, most significant byte first.
    const Bytes inverted = invertBmpPixels(file);
    const auto crc = calculateCRC32XZ(addressed(inverted));
    EXPECT_THAT(queued[1].command.chunks, ElementsAre(bmpCrcPacket(crc)));
    EXPECT_EQ(queued[1].command.waitTime, std::chrono::milliseconds(0));
    // The call has already answered true at this point, when the commands are queued. The arms
    // need this time to receive them.
    env.loop().advance(5s);
    for (auto* peer : {left.get(), right.get()}) {
        ASSERT_EQ(peer->bitmaps().size(), 1u);
        EXPECT_EQ(peer->bitmaps()[0].file, inverted);
        EXPECT_TRUE(peer->bitmaps()[0].crcMatches);
    }
    EXPECT_EQ(count("G1: ✅ Successfully decoded base64 image data to 9854 bytes"), 1u);
    EXPECT_EQ(count("G1: Created 51 packs from BMP data (VorlenOS format)"), 1u);
    EXPECT_EQ(count("G1: 🖼️ Single frame: Transmission SUCCESS"), 1u);
    EXPECT_EQ(
        count("G1: 🔍 Chunk creation - index 0, sample: 42 4D 7E 26 00 00 00 00 00 00 3E 00 00 00 28 00 00 00 40 02"),
        1u);
    // Index 582 is the fourth pack, 3 times 194, and the last one whose sample is logged; the
    // fifth would start at 776. The expected text is built from the inverted file, as the sample
    // shows the bytes that are sent.
    EXPECT_EQ(count("G1: 🔍 Chunk creation - index 582, sample: " +
                    [&] {
                        std::string s;
                        char hex[4];
                        for (int i = 582; i < 602; ++i) {
                            std::snprintf(hex, sizeof hex, "%02X", inverted[i]);
                            s += (i == 582 ? "" : " ") + std::string(hex);
                        }
                        return s;
                    }()),
              1u);
    EXPECT_THAT(lines, Not(Contains(::testing::StartsWith("G1: 🔍 Chunk creation - index 776"))));
    EXPECT_EQ(driver->frameSequence(), 1);
}

TEST_F(G1DisplayTest, FramesAreCountedAndTimed)
{
    connectPair();
    const Bytes file(100, 0x0F);
    env.loop().advance(250ms);
    EXPECT_TRUE(runBool(driver->sendBmp(file)));
    env.loop().advance(2s);
    EXPECT_TRUE(runBool(driver->sendBmp(file)));
    EXPECT_EQ(driver->frameSequence(), 2);
    // The time before the first frame depends on how long connecting took, so just its form is
    // checked. For the second it must be exactly the two seconds advanced, which also means that
    // the first call answered without simulated time passing.
    EXPECT_THAT(lines, Contains(::testing::MatchesRegex("G1: 🎬 Frame 1: [0-9]+ms since last frame")));
    EXPECT_EQ(count("G1: 🎬 Frame 2: 2000ms since last frame"), 1u);
}

// Text that is not base64 and files without pixel data answer false and send nothing.
TEST_F(G1DisplayTest, BitmapsThatCannotBeShownQueueNothing)
{
    connectPair();
    const Bytes file = g1BmpHeader(576, 135);
    struct Case {
        std::string text;
        const char* line;
    };
    // Padded to 70 bytes, this file does have pixel data. When it is refused with a line break in
    // its text, the break must be the reason and not the size.
    const std::string withPixels = base64([&] {
        Bytes b = file;
        b.resize(70, 0);
        return b;
    }());
    // The lines tell two steps apart. Text that does not decode stops at the first; a bare header,
    // and an empty text that decodes to no bytes, pass it and are stopped by the size check. None
    // of them counts as a frame.
    for (const Case& c :
         {Case{withPixels.substr(0, 8) + "\n" + withPixels.substr(8), "G1: Failed to decode base64 image data"},
          Case{"not base64!", "G1: Failed to decode base64 image data"},
          Case{base64(Bytes(file.begin(), file.end())), "G1: BMP data too small to contain pixel data"},
          Case{"", "G1: BMP data too small to contain pixel data"}}) {
        lines.clear();
        EXPECT_FALSE(runBool(driver->displayBitmap(c.text, std::nullopt, std::nullopt, std::nullopt, std::nullopt)))
            << c.text;
        EXPECT_THAT(lines, Contains(c.line)) << c.text;
        EXPECT_THAT(lines, Not(Contains("G1: 🖼️ Single frame: Transmission SUCCESS")));
    }
    EXPECT_TRUE(queued.empty());
    EXPECT_EQ(driver->frameSequence(), 0);
}

TEST_F(G1DisplayTest, ChecksumWithRetry)
{
    connectPair();
    // With no attempts allowed the call fails without queuing anything, yet it has already logged
    // the checksum. That is why the same line is counted twice further down.
    EXPECT_FALSE(runBool(driver->sendBmpCrcWithRetry(Bytes{1, 2}, true, true, 0, std::chrono::milliseconds(100))));
    EXPECT_EQ(count("G1: Failed to send CRC command after 0 attempts"), 1u);
    EXPECT_TRUE(queued.empty());
    // Three attempts are allowed but the first succeeds, so one command is queued. The flags name
    // the left and then the right arm, which leaves this one for the right.
    EXPECT_TRUE(runBool(driver->sendBmpCrcWithRetry(Bytes{1, 2}, false, true, 3, std::chrono::milliseconds(100))));
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_FALSE(queued[0].command.sendLeft);
    char hex[16];
    // The logged value is taken over the address and the bytes together, written as eight
    // lower-case hex digits with leading zeros.
    std::snprintf(hex, sizeof hex, "%08x", calculateCRC32(addressed(Bytes{1, 2})));
    EXPECT_EQ(count(std::string("G1: Sending CRC command, CRC value: ") + hex), 2u);
    EXPECT_EQ(count("G1: CRC command sent successfully"), 1u);
}

TEST_F(G1DisplayTest, QuickNotesPublishEditsAndSendTheFirstFour)
{
    connectPair();
    std::vector<std::size_t> published;
    auto connection = driver->quickNotesChanged.connect(
        [&](const std::vector<QuickNote>& notes) { published.push_back(notes.size()); });
    run(driver->addQuickNote("one"));
    const auto id = driver->quickNotes()[0].id;
    run(driver->updateQuickNote(id, "uno"));
    run(driver->removeQuickNote(id));
    // Each edit publishes the whole list, here recorded by its length: one note after adding,
    // still one after the change, none after the removal.
    EXPECT_EQ(published, (std::vector<std::size_t>{1, 1, 0}));
    // An unknown id changes nothing and publishes nothing; a removal of it still publishes the list.
    run(driver->updateQuickNote("missing", "x"));
    EXPECT_EQ(published.size(), 3u);
    run(driver->removeQuickNote("missing"));
    EXPECT_EQ(published.size(), 4u);
    // Editing stays on the host side; the glasses hear of the notes when they are sent below.
    EXPECT_TRUE(queued.empty());

    run(driver->createQuickNoteIfNeeded("first"));
    const auto firstId = driver->quickNotes()[0].id;
    // A note exists already, so this call puts its text there and keeps the id instead of adding a
    // second one.
    run(driver->createQuickNoteIfNeeded("second"));
    ASSERT_EQ(driver->quickNotes().size(), 1u);
    EXPECT_EQ(driver->quickNotes()[0].id, firstId);
    EXPECT_EQ(driver->quickNotes()[0].text, "second");
    // Equality looks at the id alone: text and time differ here and the notes still count as
    // equal.
    EXPECT_EQ((QuickNote{firstId, "a", 0}), (QuickNote{firstId, "b", 5}));

    run(driver->clearQuickNotes());
    run(driver->addQuickNote("Hi"));
    for (const char* text : {"b", "c", "d", "e"})
        run(driver->addQuickNote(text));
    // The packet takes its time when the notes are sent, not when they were added: the clock is
    // set after the adding and its low byte, 0xFF, is the one expected below.
    Clock::setWallMillis(1'000'000'255'000);
    run(driver->sendQuickNotesToGlasses());
    // One opening packet and four notes; the fifth, e, is left out, so the last byte queued
    // belongs to d. The title in the packet ends in 2 whatever the number of the note, which
    // stands at index 9.
    ASSERT_EQ(queued.size(), 5u);
    EXPECT_EQ(queued[0].command.chunks[0], quickNoteOpeningPacket());
    EXPECT_THAT(queued[1].command.chunks[0],
                ElementsAre(0x1E, 0x1B, 0x00, 0xFF, 0x03, 0x01, 0x00, 0x01, 0x00, 0x01, 0x01, 0x0B, 0x51, 0x75, 0x69,
                            0x63, 0x6B, 0x20, 0x4E, 0x6F, 0x74, 0x65, 0x32, 0x02, 0x00, 0x48, 0x69));
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(queued[n].command.chunks[0][9], n);
    EXPECT_EQ(queued[4].command.chunks[0].back(), 'd');
    env.loop().advance(3s);
    EXPECT_EQ(left->writesOf(0x1E).size(), 5u);
    EXPECT_THAT(lines, Not(Contains(::testing::HasSubstr("ACK timeout"))));
}

TEST_F(G1DisplayTest, WhitelistGoesAsOneCommandOfTwoPackets)
{
    connectPair();
    driver->sendWhitelist();
    ASSERT_EQ(queued.size(), 1u);
    const auto& command = queued[0].command;
    ASSERT_EQ(command.chunks.size(), 2u);
    // Three header bytes and 176 of data fill the first packet; the second carries the remaining
    // 18, so the list is 194 bytes long.
    EXPECT_EQ(command.chunks[0].size(), 179u);
    EXPECT_EQ(command.chunks[1].size(), 21u);
    EXPECT_EQ(command.waitTime, std::chrono::milliseconds(100));
    EXPECT_EQ(count("G1: sendWhitelist()"), 1u);
    env.loop().advance(2s);
    ASSERT_EQ(right->writesOf(0x04).size(), 2u);
    EXPECT_EQ(right->writesOf(0x04)[0].type, WriteType::withoutResponse);
    // The last packet of a command is written with a response, the one before it without.
    EXPECT_EQ(right->writesOf(0x04)[1].type, WriteType::withResponse);
    EXPECT_THAT(lines, Not(Contains(::testing::HasSubstr("ACK timeout"))));
}

// Through the device manager: readiness pushes the stored settings, and a store write reaches the glasses.
class G1ReadyTest : public G1DisplayTest {
protected:
    // Installs the driver, lets the manager create it and connects to the pair. It returns once
    // the right arm has had its first 0x4D write, which is before the driver counts as booted;
    // tests wait for that themselves.
    void connectThroughManager()
    {
        installDriver();
        manager = DeviceManager::shared();
        manager->initSGC(std::string(DeviceTypes::G1));
        // The observer is attached between creation and connection, so that the commands of the
        // start-up are recorded too.
        use(std::dynamic_pointer_cast<G1>(manager->sgc()));
        ASSERT_TRUE(driver);
        manager->connectDevice(std::string(DeviceTypes::G1), "45");
        ASSERT_TRUE(env.loop().advanceUntil([&] { return right->writesOf(0x4D).size() == 1; }, 5s));
    }

    std::shared_ptr<DeviceManager> manager;
};

TEST_F(G1ReadyTest, ReadinessSendsBatteryHeadUpBrightnessAndDashboard)
{
    connectThroughManager();
    ASSERT_TRUE(env.loop().advanceUntil([&] { return driver->fullyBooted(); }, 5s));
    const auto ready = Clock::now();
    env.loop().advance(4s);
    std::vector<Bytes> settings;
    // Picks out the four settings by their first byte, as other start-up traffic reaches the arm
    // in the same period. Their order is kept and is part of the check.
    for (const auto& w : left->timedWrites())
        if (w.value[0] == 0x2C || w.value[0] == 0x0B || w.value[0] == 0x01 || w.value[0] == 0x26)
            settings.push_back(w.value);
    EXPECT_THAT(settings, ElementsAre(ElementsAre(0x2C, 0x01), ElementsAre(0x2C, 0x01), ElementsAre(0x0B, 0x1E, 0x01),
                                      ElementsAre(0x01, 0x14, 0x01),
                                      ElementsAre(0x26, 0x08, 0x00, 0x01, 0x02, 0x01, 0x04, 0x02)));
    const auto battery = queuedOf(0x2C);
    ASSERT_EQ(battery.size(), 2u);
    EXPECT_NEAR(toSeconds(battery[1].at - battery[0].at), 1.0, 0.05);
    // The steps run on delays counted from readiness: head-up angle after 1.4 s, brightness after
    // 1.8 s and dashboard after 2 s. The allowance of 50 ms covers the moment at which the wait
    // above noticed the boot.
    EXPECT_NEAR(toSeconds(queuedOf(0x0B).at(0).at - ready), 1.4, 0.05);
    EXPECT_NEAR(toSeconds(queuedOf(0x01).at(0).at - ready), 1.8, 0.05);
    EXPECT_NEAR(toSeconds(queuedOf(0x26).at(0).at - ready), 2.0, 0.05);
    // The protocol's silent mode sends nothing.
    EXPECT_TRUE(left->writesOf(0x03).empty());
}

TEST_F(G1ReadyTest, StoredSettingsReachTheGlasses)
{
    connectThroughManager();
    ASSERT_TRUE(env.loop().advanceUntil([&] { return driver->fullyBooted(); }, 5s));
    env.loop().advance(5s);
    // The start-up has already sent a brightness and a dashboard position; without clearing the
    // records those would be counted along with the changes made here.
    queued.clear();
    left->clearTimedWrites();
    DeviceStore::shared().apply("bluetooth", "brightness", 60);
    env.loop().advance(500ms);
    // 60 percent of 41 levels is 24.6, rounded down to 24, which is 0x18.
    EXPECT_THAT(left->writesOf(0x01),
                ElementsAre(::testing::Field(&G1ArmPeer::TimedWrite::value, ElementsAre(0x01, 0x18, 0x01))));
    EXPECT_THAT(left->texts(), Contains("Set brightness to 60%"));
    const auto shown = queuedOf(0x4E).at(0).at;
    env.loop().advance(1s);
    const auto texts = queuedOf(0x4E);
    ASSERT_EQ(texts.size(), 2u);
    // The notice about the brightness is taken off again by a text of one space, 0.8 s after it
    // was queued.
    EXPECT_THAT(payload(texts[1].command.chunks[0]), ElementsAre(0x20));
    EXPECT_NEAR(toSeconds(texts[1].at - shown), 0.8, 0.05);

    // Heights and depths outside a byte are clamped, not wrapped: -1 is height 0 and 256 depth 9.
    queued.clear();
    DeviceStore::shared().apply("bluetooth", "dashboard_height", -1);
    env.loop().advance(100ms);
    DeviceStore::shared().apply("bluetooth", "dashboard_depth", 256);
    env.loop().advance(100ms);
    const auto dashboard = queuedOf(0x26);
    ASSERT_EQ(dashboard.size(), 2u);
    EXPECT_EQ(dashboard[0].command.chunks[0][6], 0);
    EXPECT_EQ(dashboard[0].command.chunks[0][7], 2);
    // Each store write sends both values, so the second packet repeats the height of 0 set before
    // it. The depth of 256 becomes 255 as a byte and is then limited to 9.
    EXPECT_EQ(dashboard[1].command.chunks[0][6], 0);
    EXPECT_EQ(dashboard[1].command.chunks[0][7], 9);

    DeviceStore::shared().apply("bluetooth", "head_up_angle", 45);
    env.loop().advance(100ms);
    EXPECT_THAT(queuedOf(0x0B).at(0).command.chunks[0], ElementsAre(0x0B, 0x2D, 0x01));
}

TEST_F(G1ReadyTest, HostTextAndPicturesReachTheArms)
{
    connectThroughManager();
    ASSERT_TRUE(env.loop().advanceUntil([&] { return driver->fullyBooted(); }, 5s));
    env.loop().advance(5s);
    manager->displayText({{"text", "Hi from the host"}});
    env.loop().advance(1s);
    EXPECT_THAT(left->texts(), Contains("Hi from the host"));

    Bytes file = g1BmpHeader(576, 135);
    // 62 header bytes and 135 rows of 72 bytes make 9,782, a complete picture of that size.
    file.resize(9782, 0x0F);
    manager->displayEvent({{"view", "main"}, {"layout", {{"layoutType", "bitmap_view"}, {"data", base64(file)}}}});
    env.loop().advance(5s);
    for (auto* peer : {left.get(), right.get()}) {
        ASSERT_EQ(peer->bitmaps().size(), 1u);
        EXPECT_EQ(peer->bitmaps()[0].file, invertBmpPixels(file));
        EXPECT_TRUE(peer->bitmaps()[0].crcMatches);
    }
    // The microphone goes to the right arm only, with the flag in the store.
    right->clearTimedWrites();
    left->clearTimedWrites();
    manager->sgc()->setMicEnabled(true);
    env.loop().advance(1s);
    EXPECT_EQ(right->writesOf(0x0E).size(), 1u);
    EXPECT_TRUE(left->writesOf(0x0E).empty());
    EXPECT_EQ(DeviceStore::shared().get("glasses", "micEnabled"), true);
}

// The glasses lose power while a picture is shown, and again while the next one is still on its way; each time the
// kit reconnects on its own and both arms show the picture the host put there. Showing it again changes nothing; a
// different one follows.
TEST_F(G1ReadyTest, ThePictureComesBackAfterTheGlassesRestart)
{
    connectThroughManager();
    ASSERT_TRUE(env.loop().advanceUntil([&] { return driver->fullyBooted(); }, 5s));
    env.loop().advance(5s);
    const auto picture = [](std::uint8_t fill) {
        Bytes file = g1BmpHeader(576, 135);
        file.resize(9782, fill);
        return file;
    };
    const auto show = [&](const Bytes& file) {
        manager->displayEvent({{"view", "main"}, {"layout", {{"layoutType", "bitmap_view"}, {"data", base64(file)}}}});
    };
    const auto shownOnBoth = [&](const Bytes& file) {
        return left->shownPicture() == invertBmpPixels(file) && right->shownPicture() == invertBmpPixels(file);
    };
    // Restarts both arms and waits until the driver is up again. The 100 ms let it notice the
    // loss, and the check for the cleared flag is needed since the wait that follows would
    // otherwise be met by the old state.
    const auto restartGlasses = [&] {
        left->restart();
        right->restart();
        env.loop().advance(100ms);
        ASSERT_FALSE(driver->fullyBooted());
        ASSERT_TRUE(env.loop().advanceUntil([&] { return driver->fullyBooted(); }, 10s));
        env.loop().advance(5s);
    };

    // After 5 s the picture has arrived in full; after 150 ms it is still on its way. The fills
    // differ, so a picture left over from the first case cannot pass for the second.
    const struct {
        const char* moment;
        std::uint8_t fill;
        Clock::duration before;
    } cases[] = {{"while shown", 0x0F, 5s}, {"while being sent", 0x33, 150ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moment);
        const Bytes file = picture(c.fill);
        show(file);
        env.loop().advance(c.before);
        restartGlasses();
        EXPECT_TRUE(shownOnBoth(file));
        // Showing the same picture again must leave it standing, whether or not anything is sent
        // for it.
        show(file);
        env.loop().advance(2s);
        EXPECT_TRUE(shownOnBoth(file));
    }
    const Bytes next = picture(0x55);
    show(next);
    env.loop().advance(5s);
    EXPECT_TRUE(shownOnBoth(next));
    // No picture reached the glasses with a hole in it, the one cut short by the restart included.
    for (auto* arm : {left.get(), right.get()})
        for (const auto& bitmap : arm->bitmaps())
            EXPECT_TRUE(bitmap.crcMatches);
}

// The host connects again: a new driver, the connection notice for its 3 s, then the picture the host put there.
TEST_F(G1ReadyTest, ThePictureComesBackAfterTheConnectionNoticeWhenTheHostConnectsAgain)
{
    connectThroughManager();
    ASSERT_TRUE(env.loop().advanceUntil([&] { return driver->fullyBooted(); }, 5s));
    env.loop().advance(5s);
    Bytes file = g1BmpHeader(576, 135);
    file.resize(9782, 0x3C);
    manager->displayEvent({{"view", "main"}, {"layout", {{"layoutType", "bitmap_view"}, {"data", base64(file)}}}});
    env.loop().advance(5s);
    ASSERT_EQ(left->shownPicture(), invertBmpPixels(file));

    manager->connectByName("45", false);
    ASSERT_TRUE(env.loop().advanceUntil(
        [&] { return manager->sgc() && manager->sgc() != driver && manager->sgc()->fullyBooted(); }, 10s));
    env.loop().advance(1s);
    EXPECT_EQ(left->texts().back(), "// VorlenOS Connected");
    EXPECT_FALSE(left->shownPicture());
    // One second after the boot the notice still covers the picture; these five take the test past
    // its three seconds and leave time for the transfer.
    env.loop().advance(5s);
    for (auto* arm : {left.get(), right.get()})
        EXPECT_EQ(arm->shownPicture(), invertBmpPixels(file));
}

// The host's own text or clear went over the picture: after the glasses restart it is that which they show again,
// not the picture the views still hold, whether the host acted while the glasses were up or down. The same picture
// shown again afterwards is drawn.
TEST_F(G1ReadyTest, TheHostsOwnTextOrClearComesBackAfterARestartNotThePicture)
{
    connectThroughManager();
    ASSERT_TRUE(env.loop().advanceUntil([&] { return driver->fullyBooted(); }, 5s));
    env.loop().advance(5s);
    Bytes file = g1BmpHeader(576, 135);
    file.resize(9782, 0x3C);
    const auto picture = invertBmpPixels(file);
    const auto restart = [&] {
        left->restart();
        right->restart();
        env.loop().advance(100ms);
    };
    const auto backUp = [&] {
        ASSERT_TRUE(env.loop().advanceUntil([&] { return driver->fullyBooted(); }, 10s));
        env.loop().advance(5s);
    };
    const struct {
        const char* what;
        bool whileDown;
        std::optional<std::string> text;
    } cases[] = {{"text while up", false, "From the host"},
                 {"clear while up", false, std::nullopt},
                 {"text while down", true, "Also from the host"},
                 {"clear while down", true, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same picture opens every case although the case before has covered it. The check
        // that it is shown makes sure there is something to come back by mistake.
        manager->displayEvent({{"view", "main"}, {"layout", {{"layoutType", "bitmap_view"}, {"data", base64(file)}}}});
        env.loop().advance(5s);
        ASSERT_EQ(left->shownPicture(), picture);
        std::size_t texts = left->texts().size();
        if (c.whileDown)
            restart();
        if (c.text)
            manager->displayText({{"text", *c.text}});
        else
            manager->display().clearDisplay();
        // If the host acted while the glasses were up, its text has already been shown once.
        // Counting again just before the restart means that a repeat after it is needed to pass,
        // not that first showing.
        if (!c.whileDown) {
            env.loop().advance(1s);
            texts = left->texts().size();
            restart();
        }
        backUp();
        // For a clear this is the whole check: no picture on either arm. A text must in addition
        // be the last one shown.
        for (auto* arm : {left.get(), right.get()})
            EXPECT_FALSE(arm->shownPicture());
        if (c.text) {
            ASSERT_GT(left->texts().size(), texts);
            EXPECT_EQ(left->texts().back(), *c.text);
        }
    }
}

// The host's own text or clear, then a picture while the glasses are restarting: once back they show the picture,
// sent once to each arm, though the kit's ready step and the driver's own request both ask for it.
TEST_F(G1ReadyTest, APictureShownWhileDownAfterTheHostsTextOrClearIsSentOnceWhenBack)
{
    connectThroughManager();
    ASSERT_TRUE(env.loop().advanceUntil([&] { return driver->fullyBooted(); }, 5s));
    env.loop().advance(5s);
    Bytes file = g1BmpHeader(576, 135);
    file.resize(9782, 0x3C);
    // These steps run while the glasses are still up. In the second round the clear also removes
    // the picture left by the first, so the same file has to be drawn anew.
    const std::pair<const char*, std::function<void()>> before[] = {
        {"text",
         [&] {
             manager->displayText({{"text", "From the host"}});
         }},
        {"clear", [&] { manager->display().clearDisplay(); }},
    };
    for (const auto& [what, step] : before) {
        SCOPED_TRACE(what);
        step();
        env.loop().advance(1s);
        left->restart();
        right->restart();
        env.loop().advance(100ms);
        ASSERT_FALSE(driver->fullyBooted());
        manager->displayEvent({{"view", "main"}, {"layout", {{"layoutType", "bitmap_view"}, {"data", base64(file)}}}});
        // Pictures of the earlier round are in the arms' lists as well, so the total is taken
        // before the link is back. A rise of 2 with the picture on both arms means one transfer to
        // each.
        const auto sentBefore = left->bitmaps().size() + right->bitmaps().size();
        ASSERT_TRUE(env.loop().advanceUntil([&] { return driver->fullyBooted(); }, 10s));
        env.loop().advance(10s);
        for (auto* arm : {left.get(), right.get()})
            EXPECT_EQ(arm->shownPicture(), invertBmpPixels(file));
        EXPECT_EQ(left->bitmaps().size() + right->bitmaps().size() - sentBefore, 2u);
    }
}

// A microphone the host left on is on again once the link is back, sent once, without waiting for the silence check.
TEST_F(G1ReadyTest, AMicrophoneLeftOnIsSwitchedOnAgainOnceTheLinkIsBack)
{
    // Puts the microphone of the glasses in the ranking, so that asking for audio below switches
    // on the one in the right arm.
    DeviceStore::shared().apply("bluetooth", "micRanking", nlohmann::json::array({"glasses"}));
    connectThroughManager();
    ASSERT_TRUE(env.loop().advanceUntil([&] { return driver->fullyBooted(); }, 5s));
    env.loop().advance(5s);
    DeviceStore::shared().apply("bluetooth", "should_send_pcm", true);
    env.loop().advance(1s);
    ASSERT_TRUE(right->micOn());

    left->restart();
    right->restart();
    // Clears the record after the restart, so the switch counted below is the one sent for the new
    // link and not the one from before.
    right->clearTimedWrites();
    ASSERT_TRUE(env.loop().advanceUntil([&] { return driver->fullyBooted(); }, 10s));
    env.loop().advance(2s);
    EXPECT_TRUE(right->micOn());
    EXPECT_EQ(right->writesOf(0x0E).size(), 1u);
    EXPECT_TRUE(left->writesOf(0x0E).empty());

    // Switched off by the host, it stays off across the next restart.
    DeviceStore::shared().apply("bluetooth", "should_send_pcm", false);
    env.loop().advance(1s);
    ASSERT_FALSE(right->micOn());
    left->restart();
    right->restart();
    right->clearTimedWrites();
    ASSERT_TRUE(env.loop().advanceUntil([&] { return driver->fullyBooted(); }, 10s));
    // A long wait on purpose: a switch sent late, well after the boot, would be caught too.
    env.loop().advance(15s);
    EXPECT_FALSE(right->micOn());
    EXPECT_TRUE(right->writesOf(0x0E).empty());
}

// Switched off 1 ms before the link drops, too late for the glasses to hear it: once back they are told, and hold
// what the kit reports.
TEST_F(G1ReadyTest, AMicrophoneSwitchedOffJustBeforeTheLinkDropsIsOffOnceBack)
{
    DeviceStore::shared().apply("bluetooth", "micRanking", nlohmann::json::array({"glasses"}));
    connectThroughManager();
    ASSERT_TRUE(env.loop().advanceUntil([&] { return driver->fullyBooted(); }, 5s));
    env.loop().advance(5s);
    DeviceStore::shared().apply("bluetooth", "should_send_pcm", true);
    env.loop().advance(1s);
    ASSERT_TRUE(right->micOn());

    DeviceStore::shared().apply("bluetooth", "should_send_pcm", false);
    // One millisecond is enough for the store change to be taken up but too short for the write to
    // reach the arm.
    env.loop().advance(1ms);
    left->dropLink();
    right->dropLink();
    env.loop().advance(100ms);
    ASSERT_FALSE(driver->fullyBooted());
    // The dropped link leaves the arm's own state as it was, still on, while the host has asked
    // for off. Without this check the test could pass although the switch had arrived in time.
    ASSERT_TRUE(right->micOn()) << "the switch never reached the glasses";
    ASSERT_TRUE(env.loop().advanceUntil([&] { return driver->fullyBooted(); }, 30s));
    env.loop().advance(5s);
    EXPECT_FALSE(right->micOn());
    // Both ends are compared: the arm is off, and the flag in the store says the same.
    EXPECT_EQ(DeviceStore::shared().get("glasses", "micEnabled"), false);
}

} // namespace
} // namespace vorlen::g1
