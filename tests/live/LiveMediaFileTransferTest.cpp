/*
 * Drives simulated glasses' file packets into the live driver and checks the saved file, the
 * transfer_complete message sent back, the host events and the log lines. Each test first calls
 * connect(), then cuts a sample file into frames and hands them to send(), whole or in a chosen
 * order with gaps and repeats. Results are read back through confirmations(), photoErrors(),
 * readFile() and the captured log. Saved names carry a local-time stamp, so the fixture pins the
 * time zone to UTC and connect() sets the wall clock to a fixed instant.
 */
#include "vorlen/live/VorlenLive.hpp"

#include "live/support/CameraGlassesLink.hpp"
#include "vorlen/live/pairing/VorlenLivePairingStateStore.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/Paths.hpp"
#include "vorlen/sim/peers/live/LiveChannelPeer.hpp"
#include "vorlen/sim/peers/live/LiveFilePackets.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>
#include <fstream>

namespace vorlen::live {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using peers::filePacketFrames;
using peers::FilePacketPlan;
using peers::LiveChannelPeer;
using peers::sampleFile;
namespace fs = std::filesystem;

// Local time 2024-01-02 13:04:05.
constexpr std::int64_t kStampMillis = 1'704'200'645'000;

// The peer, loop, driver, log and events used below come from the base class; this class adds the
// time zone handling and the readers for file transfers.
class FileTransferTest : public CameraGlassesLink<LiveChannelPeer> {
protected:
    FileTransferTest()
    {
        // The value is copied into a std::string before setenv, because the pointer from getenv
        // may not survive a change to the environment. A TZ that was unset leaves oldTz_ empty,
        // which the destructor tells apart from a TZ set to an empty string.
        if (const char* tz = std::getenv("TZ"))
            oldTz_ = tz;
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the new TZ at once; otherwise a zone it had already read
        // could still shape the stamps.
        tzset();
    }
    ~FileTransferTest() override
    {
        // The environment belongs to the whole process, so without this the tests that run
        // afterwards would stay in UTC.
        if (oldTz_)
            setenv("TZ", oldTz_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    void connect()
    {
        ASSERT_TRUE(connectByName());
        loop.advance(1s);
        // Confirmations are not queued behind the ready sequence's writes.
        loop.advanceUntil([&] { return driver->pendingBleCommandCount() == 0; }, 10s);
        // Set last, so that stamps start from 13:04:05 however long the connection took.
        Clock::setWallMillis(kStampMillis);
    }

    // Each entry of order is an index into frames: it may repeat or skip packets, and an index
    // past the end throws through at(). An empty order sends every frame once, in sequence. The
    // closing 200 ms let the driver handle the frames before the test looks at results.
    void send(const std::vector<Bytes>& frames, const std::vector<std::size_t>& order = {})
    {
        if (order.empty())
            for (const auto& f : frames)
                peer->sendFrame(f);
        for (const auto i : order)
            peer->sendFrame(frames.at(i));
        loop.advance(200ms);
    }

    // Holds the whole history of answers since the peer was created, oldest first, so back() is
    // the latest one. Only two fields are copied, which keeps comparisons independent of anything
    // else in the message.
    std::vector<json> confirmations() const
    {
        std::vector<json> out;
        for (const auto& m : peer->received())
            if (m.name == "transfer_complete")
                out.push_back(json{{"fileName", m.body["fileName"]}, {"success", m.body["success"]}});
        return out;
    }

    // Narrows the history to one file, for tests that send several files over the same link.
    std::vector<json> confirmationsOf(const std::string& name) const
    {
        auto all = confirmations();
        std::erase_if(all, [&](const json& c) { return c["fileName"] != name; });
        return all;
    }

    // An absent field reads as an empty string, so an expected "" matches both a missing and an
    // empty value.
    std::vector<json> photoErrors() const
    {
        std::vector<json> out;
        for (const auto& [name, body] : events)
            if (name == "photo_response")
                out.push_back(json{{"requestId", body.value("requestId", "")},
                                   {"errorCode", body.value("errorCode", "")},
                                   {"errorMessage", body.value("errorMessage", "")}});
        return out;
    }

    // A path that cannot be opened yields empty Bytes and no exception, so comparing it with a
    // non-empty sample fails as an ordinary expectation.
    static Bytes readFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    fs::path folder() const { return Paths::documents() / "VorlenLive_Images"; }

    // Builds the same two-field object as confirmations(), so the two can be compared directly.
    static json done(const std::string& name, bool success) { return json{{"fileName", name}, {"success", success}}; }

    std::optional<std::string> oldTz_;
};

TEST_F(FileTransferTest, PlainFilesAreSavedUnderTheirTypeAndStamp)
{
    connect();
    using namespace Q417ProtocolUtils;
    struct Case {
        const char* name;
        std::uint8_t type;
        const char* saved;
    };
    // The type decides some extensions: a video named .mov is saved as .mp4, audio .m4a as .wav,
    // and a photo without one gains .jpg, while .png stays. Data keeps what it had, even nothing.
    // The stamp goes before the last dot, so a.b.m4a becomes a.b_<stamp>.wav. Slashes turn into
    // underscores, which keeps ../../../x.txt inside the folder.
    const Case cases[] = {
        {"clip.mov", CMD_TYPE_VIDEO, "clip_20240102_130405.mp4"},
        {"photo", CMD_TYPE_PHOTO, "photo_20240102_130405.jpg"},
        {"shot.png", CMD_TYPE_PHOTO, "shot_20240102_130405.png"},
        {"log.txt", CMD_TYPE_DATA, "log_20240102_130405.txt"},
        {"data", CMD_TYPE_DATA, "data_20240102_130405"},
        {"a.b.m4a", CMD_TYPE_AUDIO, "a.b_20240102_130405.wav"},
        {"../../../x.txt", CMD_TYPE_DATA, ".._.._.._x_20240102_130405.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round spends 200 ms of loop time, 1.4 s over seven rounds. Setting the clock again
        // keeps every expected stamp at 130405 even if the wall clock runs with the loop.
        Clock::setWallMillis(kStampMillis);
        const auto file = sampleFile(900);
        send(filePacketFrames(c.name, file, {.fileType = c.type}));
        EXPECT_EQ(readFile(folder() / c.saved), file);
        EXPECT_EQ(confirmations().back(), done(c.name, true));
        EXPECT_TRUE(log.contains("LIVE: 💾 Saved file: " + (folder() / c.saved).string()));
    }
    // One entry per case: no name overwrote another, and the one with ../ in it landed here too.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 7);
}

TEST_F(FileTransferTest, OutOfOrderDuplicatesGapsAndTheFullResend)
{
    connect();
    const auto file = sampleFile(2000);
    const auto frames = filePacketFrames("notes.txt", file); // 400-byte packets: 5
    // Four of the five packets arrive, with packet 0 twice; the repeat must not count towards
    // completion, so no answer is due yet.
    send(frames, {1, 0, 0, 2, 3});
    EXPECT_TRUE(log.contains("LIVE: 📦 Duplicate or invalid packet: 0"));
    EXPECT_TRUE(confirmations().empty());
    // Packet 4 fills the last gap and triggers both the save and the answer.
    send(frames, {4});
    EXPECT_EQ(confirmations(), std::vector<json>{done("notes.txt", true)});
    EXPECT_EQ(readFile(folder() / "notes_20240102_130405.txt"), file);

    // A packet lost on the way: the final packet asks for the whole file again, which then completes.
    send(frames, {0, 1, 2, 4});
    EXPECT_TRUE(log.contains("LIVE: ❌ File transfer incomplete after final packet. Missing 1 packets: [3]"));
    EXPECT_TRUE(log.contains("LIVE: ❌ Telling glasses to retry entire transfer"));
    EXPECT_EQ(confirmations().back(), done("notes.txt", false));
    // One second later the stamp is 130406, so the second copy gets a name of its own and the
    // check below cannot pass on the first copy.
    Clock::setWallMillis(kStampMillis + 1000);
    send(frames);
    EXPECT_EQ(confirmations().back(), done("notes.txt", true));
    EXPECT_EQ(readFile(folder() / "notes_20240102_130406.txt"), file);

    // The final packet first, once the last file is long answered: everything else is missing at once.
    loop.advance(10s);
    // Without the 10 s pause this packet could be taken for a repeat of the answered file's last
    // one; the one-packet test below shows that 9 s after a success is still too soon.
    send(frames, {4});
    EXPECT_TRUE(log.contains("Missing 4 packets: [0, 1, 2, 3]"));
}

// Glasses that resend the final packet, as when the confirmation reached them late: each file is answered once.
TEST_F(FileTransferTest, AFinalPacketThatComesTwiceIsAnsweredOnce)
{
    connect();
    struct Case {
        const char* name;
        std::vector<std::size_t> order;
        bool success;
    };
    // The first case repeats packet 4 at once. The second lacks packet 2, so the first packet 4
    // brings the failure and the second must add no other answer. The third has no repeat here;
    // its only one comes 2 s later, from the send further down.
    const Case cases[] = {
        {"whole.txt", {0, 1, 2, 3, 4, 4}, true},
        {"gap.txt", {0, 1, 3, 4, 4}, false},
        {"late.txt", {0, 1, 2, 3, 4}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frames = filePacketFrames(c.name, sampleFile(2000));
        send(frames, c.order);
        loop.advance(2s);
        send(frames, {4});
        EXPECT_EQ(confirmationsOf(c.name), std::vector<json>{done(c.name, c.success)});
        EXPECT_TRUE(log.contains("LIVE: 📦 Final packet 4 of " + std::string(c.name) + " came again; already answered"));
    }
    // The glasses' full resend after a failure is taken as a new file.
    send(filePacketFrames("gap.txt", sampleFile(2000)));
    EXPECT_EQ(confirmationsOf("gap.txt"), (std::vector<json>{done("gap.txt", false), done("gap.txt", true)}));
}

TEST_F(FileTransferTest, AnnouncementsAndTheBesFakeSize)
{
    connect();
    // One announcement has a name but no packets, the other has packets but no name; each must be
    // refused, hence the count of 2.
    peer->sendMessage({{"type", "file_announce"}, {"fileName", "x.bin"}, {"totalPackets", 0}});
    peer->sendMessage({{"type", "file_announce"}, {"totalPackets", 3}});
    loop.advance(200ms);
    EXPECT_EQ(log.count("LIVE: 📢 Invalid file transfer announcement: "), 2u);

    // The BES chip states 400 bytes a packet while its packets carry 237: the file is the packets' bytes.
    const auto file = sampleFile(237 * 10);
    // 2370 bytes in packets of 237 make 10 packets, while the stated 4000 is 10 times 400.
    // Trusting the stated size would give a file 1630 bytes too long.
    const auto frames = filePacketFrames("bes.bin", file, {.packSize = 237, .statedSize = 4000});
    send(frames, {0, 1, 2});
    EXPECT_TRUE(log.contains("📦 BES Lie detected! fakeFileSize=4000, totalPackets=10, actualPackSize=237"));
    // Announcing a name whose session is still open discards the 3 packets already held, so all
    // ten have to be sent again.
    peer->sendMessage({{"type", "file_announce"}, {"fileName", "bes.bin"}, {"totalPackets", 10}, {"fileSize", 4000}});
    loop.advance(200ms);
    EXPECT_TRUE(log.contains("LIVE: 📢 Restart detected - clearing existing session for bes.bin"));
    EXPECT_TRUE(log.contains("LIVE: 📊 Previous session had 3/10 packets"));
    send(frames);
    // Just one answer: neither the refused announcements nor the discarded session produced one.
    EXPECT_EQ(confirmations(), std::vector<json>{done("bes.bin", true)});
    EXPECT_EQ(readFile(folder() / "bes_20240102_130405.bin"), file);

    // Dynamic payload: the true size, and each packet exactly what remains.
    const auto dynamic = sampleFile(1000);
    auto dynFrames = filePacketFrames("dyn.bin", dynamic, {.flags = 0x0002});
    send(dynFrames);
    // The five 200 ms steps since connect() add up to one second, and this file is saved during
    // the last of them. A longer wait added above could move the stamp to 130406.
    EXPECT_EQ(readFile(folder() / "dyn_20240102_130405.bin"), dynamic);
}

TEST_F(FileTransferTest, TimeoutsFailuresAndUnclaimedIncidentLogs)
{
    connect();
    // 4000 bytes at 400 a packet make the 10 in the 3/10 expected below.
    const auto frames = filePacketFrames("big.bin", sampleFile(4000));
    send(frames, {0, 1, 2});
    peer->sendMessage({{"type", "transfer_failed"}, {"fileName", "big.bin"}, {"reason", "radio"}});
    peer->sendMessage({{"type", "transfer_failed"}});
    peer->sendMessage({{"type", "transfer_timeout"}, {"fileName", "other.bin"}});
    peer->sendMessage({{"type", "transfer_timeout"}});
    loop.advance(200ms);
    EXPECT_TRUE(log.contains("LIVE: 📊 Transfer stats - Received: 3/10 packets"));
    EXPECT_TRUE(log.contains("LIVE: ⏰ Transfer timeout for: other.bin"));
    EXPECT_TRUE(log.contains("LIVE: ⏰ Transfer timeout notification missing fileName: "));
    // Only the two failure notices reach the host as photo_response; the two timeouts are merely
    // logged.
    EXPECT_EQ(photoErrors(), (std::vector<json>{
                                 {{"requestId", ""},
                                  {"errorCode", "TRANSFER_FAILED"},
                                  {"errorMessage", "Transfer failed for: big.bin (reason: radio)"}},
                                 {{"requestId", ""},
                                  {"errorCode", "FILE_NAME_MISSING"},
                                  {"errorMessage", "Transfer failed fileName is missing"}},
                             }));
    // The failed session is gone: the next packet starts afresh.
    send(frames, {3});
    // Had the old session survived, packet 3 would have joined it and the count would still be 1.
    EXPECT_EQ(log.count("LIVE: 📦 Started new file transfer: big.bin"), 2u);

    // A log named like an incident relay, with no report waiting for it, is refused and not kept.
    send(filePacketFrames("Binc42x000000000", sampleFile(100)));
    EXPECT_TRUE(log.contains("LIVE: Incident log relay without a registered report: Binc42x000000000"));
    EXPECT_EQ(confirmations().back(), done("Binc42x000000000", false));
    EXPECT_FALSE(fs::exists(folder() / "Binc42x000000000_20240102_130405"));
}

TEST_F(FileTransferTest, AFileThatCannotBeSavedIsConfirmedAsFailed)
{
    connect();
    fs::create_directories(folder().parent_path());
    // A regular file at the folder's path keeps the driver from creating the directory there, so
    // the save must fail. The parent is created first because ofstream makes no directories, and
    // the temporary stream closes at the end of the statement.
    std::ofstream(folder()) << "a file where the folder should be";
    send(filePacketFrames("lost.txt", sampleFile(500)));
    EXPECT_TRUE(log.contains("LIVE: Error saving received file: lost.txt, error: "));
    EXPECT_EQ(confirmations(), std::vector<json>{done("lost.txt", false)});
}

// A file of one packet that could not be kept: the glasses send it again as asked, and that copy is kept; the
// same packet once more soon after is the kept file's repeat.
TEST_F(FileTransferTest, AOnePacketFileSentAgainAfterAFailureIsTaken)
{
    connect();
    fs::create_directories(folder().parent_path());
    std::ofstream(folder()) << "a file where the folder should be";
    const auto file = sampleFile(300);
    const auto frames = filePacketFrames("tiny.txt", file);
    // The only packet is both first and last, so its index cannot tell a full resend from a
    // repeat; the earlier outcome and the time passed have to.
    ASSERT_EQ(frames.size(), 1u);
    send(frames);
    EXPECT_EQ(confirmationsOf("tiny.txt"), std::vector<json>{done("tiny.txt", false)});
    // Clears the path, so that the resent file can be saved this time.
    fs::remove(folder());
    loop.advance(9s);
    Clock::setWallMillis(kStampMillis);
    send(frames);
    EXPECT_EQ(confirmationsOf("tiny.txt"), (std::vector<json>{done("tiny.txt", false), done("tiny.txt", true)}));
    EXPECT_EQ(readFile(folder() / "tiny_20240102_130405.txt"), file);
    loop.advance(9s);
    send(frames);
    // The same 9 s wait that let the copy through after a failure still counts as a repeat after a
    // success, so the number of answers stays at 2.
    EXPECT_EQ(confirmationsOf("tiny.txt").size(), 2u);
    EXPECT_TRUE(log.contains("LIVE: 📦 Final packet 0 of tiny.txt came again; already answered"));
}

TEST_F(FileTransferTest, PartialFilesEndWithTheLinkAndAreBounded)
{
    connect();
    const auto frames = filePacketFrames("half.bin", sampleFile(2000));
    send(frames, {0, 1});
    peer->dropLink();
    loop.advance(100ms);
    ASSERT_TRUE(log.contains("PAIRFLOW: conn_state state=DISCONNECTED"));
    // The driver has to reconnect by itself here; the test does not ask for it.
    ASSERT_TRUE(loop.advanceUntil([&] { return driver->connectionState() == "CONNECTED"; }, 30s));
    loop.advance(1s);
    // Packet 4 is the final one, so its arrival forces the check for missing packets.
    send(frames, {2, 3, 4});
    EXPECT_EQ(log.count("LIVE: 📦 Started new file transfer: half.bin"), 2u);
    EXPECT_TRUE(log.contains("Missing 2 packets: [0, 1]")); // nothing of the old link was kept

    // Glasses that open file after file without finishing any.
    for (int i = 0; i < 9; ++i)
        send({filePacketFrames("f" + std::to_string(i) + ".bin", sampleFile(2000))[0]});
    // Each file sends one of its five packets and stays open, so f0 to f7 are still unfinished
    // when f8 arrives.
    EXPECT_TRUE(log.contains("LIVE: 📦 Too many file transfers in progress; dropping packet for f8.bin"));
}

} // namespace
} // namespace vorlen::live
