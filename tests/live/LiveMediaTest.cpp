#include "live/LiveFeatureFixture.hpp"
#include "live/LiveMediaFixture.hpp"

#include "vorlen/audio/PcmStreamPlayer.hpp"
#include "vorlen/platform/Paths.hpp"
#include "vorlen/platform/ble/sim/SimL2capChannel.hpp"
#include "vorlen/platform/image/ImageDecoder.hpp"
#include "vorlen/types/RgbLedRequest.hpp"
#include "vorlen/types/StreamControllerProbe.hpp"
#include "vorlen/types/StreamRequest.hpp"
#include "vorlen/types/VideoRecordingRequest.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <numeric>

namespace vorlen::live {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// 1'704'200'645'000 % 10^8 = 645000.
constexpr std::int64_t kNow = 1'704'200'645'000;
constexpr const char* kImg = "I000645000";

using PhotoTest = LiveMediaFixture;

TEST_F(PhotoTest, TakePhotoMessages)
{
    connect();
    Clock::setWallMillis(kNow);
    struct Case {
        const char* name;
        PhotoRequest request;
        json expected; // keys beyond the fixed ones; null: key absent
        bool registered;
    };
    const Case cases[] = {
        {"token without webhook",
         LiveMediaFixture::photo("r3", "", "tok"),
         {{"webhookUrl", nullptr}, {"authToken", "tok"}},
         false},
        {"thumbnail, exposure and ISO",
         LiveMediaFixture::photo("r5", std::nullopt, std::nullopt, false, true, 12345.9, 400),
         {{"presend_thumbnail", true}, {"exposureTimeNs", 12345}, {"iso", 400}},
         false},
        {"exposure and ISO out of range",
         LiveMediaFixture::photo("r6", std::nullopt, std::nullopt, false, false, 1e19, 0),
         {{"presend_thumbnail", nullptr}, {"exposureTimeNs", nullptr}, {"iso", nullptr}},
         false},
        {"local photo",
         LiveMediaFixture::photo("r1", "https://h/x", "tok", true),
         {{"transferMethod", "ble"}, {"webhookUrl", "phone://local-photo"}, {"authToken", nullptr}},
         true},
        {"webhook and token",
         LiveMediaFixture::photo("r2", "https://h/x", "tok"),
         {{"transferMethod", "ble"}, {"webhookUrl", "https://h/x"}, {"authToken", "tok"}},
         true},
        {"empty token", LiveMediaFixture::photo("r4", "https://h/x", ""), {{"authToken", nullptr}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Clock::setWallMillis(kNow);
        const auto before = sent("take_photo").size();
        driver->requestPhoto(c.request);
        ASSERT_TRUE(loop.advanceUntil([&] { return sent("take_photo").size() > before; }, 5s));
        const auto m = sent("take_photo").back();
        EXPECT_EQ(m["requestId"], c.request.requestId());
        EXPECT_EQ(m["bleImgId"], kImg);
        EXPECT_EQ(m["size"], "medium");
        EXPECT_EQ(m["compress"], "none");
        EXPECT_EQ(m["sound"], true);
        for (const auto& [key, value] : c.expected.items()) {
            if (value.is_null())
                EXPECT_FALSE(m.contains(key)) << key;
            else
                EXPECT_EQ(m[key], value) << key;
        }
        EXPECT_EQ(log.contains("LIVE: Received ble_photo_ready for unknown transfer"), false);
        peer->sendMessage({{"type", "ble_photo_ready"}, {"bleImgId", kImg}, {"requestId", c.request.requestId()}});
        loop.advance(200ms);
        // A request without a webhook or a local target leaves nothing registered for the glasses' file.
        EXPECT_EQ(log.contains("LIVE: Received ble_photo_ready for unknown transfer: " + std::string(kImg)),
                  !c.registered);
        log.clear();
    }
}

TEST_F(PhotoTest, ALocalPhotoWithItsThumbnailOverGatt)
{
    connect();
    Clock::setWallMillis(kNow);
    driver->requestPhoto(photo("req-1", std::nullopt, std::nullopt, true, true));
    ASSERT_TRUE(loop.advanceUntil([&] { return !sent("take_photo").empty(); }, 5s));

    const auto thumb = fakeJpeg(700);
    peer->sendMessage(
        {{"type", "ble_photo_ready"}, {"bleImgId", "T000645001"}, {"requestId", "req-1"}, {"thumbnail", true}});
    loop.advance(100ms);
    EXPECT_TRUE(log.contains("LIVE: Ignoring thumbnail for an unknown photo request"));
    sendPhoto("T000645000", "req-1", thumb, true);
    const auto status = eventsNamed("photo_status");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0]["status"], "thumbnail_received");
    EXPECT_EQ(status[0]["fileSizeBytes"], 700);
    const std::string url = status[0]["thumbnailUrl"];
    const std::string prefix = "data:image/jpeg;base64,";
    ASSERT_EQ(url.rfind(prefix, 0), 0u);
    EXPECT_EQ(PcmStreamPlayer::decodeBase64(url.substr(prefix.size())), thumb);

    // A packet lost on the way: the glasses are asked for the whole photo again, which then completes.
    const auto jpeg = fakeJpeg(2000);
    sendPhoto(kImg, "req-1", jpeg, false, {0, 1, 2, 4});
    EXPECT_EQ(sent("transfer_complete").back()["fileName"], std::string(kImg) + ".jpg");
    EXPECT_EQ(sent("transfer_complete").back()["success"], false);
    sendPhoto(kImg, "req-1", jpeg);
    EXPECT_EQ(sent("transfer_complete").back()["success"], true);
    EXPECT_TRUE(log.contains("⏱️ Glasses compression: 12ms"));

    ASSERT_TRUE(loop.runUntil([&] { return !eventsNamed("photo_response").empty(); }, 10s));
    const auto response = eventsNamed("photo_response").at(0);
    EXPECT_EQ(response["state"], "success");
    EXPECT_EQ(response["requestId"], "req-1");
    EXPECT_EQ(response["uploadUrl"], "");
    EXPECT_EQ(response["fileSizeBytes"], 2000);
    const std::string photoUrl = response["photoUrl"];
    const auto path = std::filesystem::path(photoUrl.substr(std::string("file://").size()));
    EXPECT_EQ(path.parent_path(), Paths::caches() / "vorlen_local_photos");
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), jpeg); // a JPEG passes through unchanged
}

TEST_F(PhotoTest, AnAvifPhotoArrivesAsAJpegKeepingItsImuText)
{
    connect();
    Clock::setWallMillis(kNow);
    driver->requestPhoto(photo("req-avif", std::nullopt, std::nullopt, true));
    ASSERT_TRUE(loop.advanceUntil([&] { return !sent("take_photo").empty(); }, 5s));
    const std::string imu = R"({"accel":[0.01,-9.8,0.2],"gyro":[0,0,1]})";
    sendPhoto(kImg, "req-avif", peers::avifPhotoWithImu(48, 32, imu));
    EXPECT_EQ(sent("transfer_complete").back()["success"], true);
    ASSERT_TRUE(loop.runUntil([&] { return !eventsNamed("photo_response").empty(); }, 10s));
    const auto response = eventsNamed("photo_response").at(0);
    ASSERT_EQ(response["state"], "success");
    const std::string photoUrl = response["photoUrl"];
    std::ifstream in(photoUrl.substr(std::string("file://").size()), std::ios::binary);
    const Bytes jpeg(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(response["fileSizeBytes"], jpeg.size());
    const auto info = image::readImageInfo(jpeg);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->format, image::ImageFormat::jpeg);
    EXPECT_EQ(info->width(), 48);
    EXPECT_EQ(info->userComment, imu);
    EXPECT_TRUE(log.contains("BlePhotoUploadService: Re-attached IMU EXIF UserComment on output JPEG (40 chars)"));
}

TEST_F(PhotoTest, NoticesTimeoutsAndUndecodablePhotos)
{
    connect();
    Clock::setWallMillis(kNow);
    peer->sendMessage({{"type", "ble_photo_complete"}, {"bleImgId", "I1"}, {"requestId", "x"}, {"success", true}});
    peer->sendMessage({{"type", "ble_photo_complete"}, {"bleImgId", "I2"}, {"requestId", "y"}});
    loop.advanceUntil([&] { return sent("transfer_complete").size() >= 2; }, 5s);
    const auto done = sent("transfer_complete");
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0]["fileName"], "I1");
    EXPECT_EQ(done[0]["success"], true);
    EXPECT_EQ(done[1]["success"], false);
    EXPECT_TRUE(log.contains("LIVE: BLE photo transfer failed for requestId: y"));

    const auto requested = [&](const PhotoRequest& request) {
        Clock::setWallMillis(kNow);
        const auto before = sent("take_photo").size();
        driver->requestPhoto(request);
        EXPECT_TRUE(loop.advanceUntil([&] { return sent("take_photo").size() > before; }, 5s));
    };
    requested(photo("req-t", "https://h/x"));
    peer->sendMessage({{"type", "transfer_timeout"}, {"fileName", std::string(kImg) + ".jpg"}});
    loop.advance(200ms);
    auto errors = eventsNamed("photo_response");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["errorCode"], "TRANSFER_TIMEOUT");
    EXPECT_EQ(errors[0]["requestId"], "req-t");

    // Bytes that are no image fail the save with the decoder's text.
    requested(photo("req-bad", std::nullopt, std::nullopt, true));
    sendPhoto(kImg, "req-bad", peers::sampleFile(500));
    ASSERT_TRUE(loop.runUntil([&] { return eventsNamed("photo_response").size() == 2; }, 10s));
    errors = eventsNamed("photo_response");
    EXPECT_EQ(errors[1]["errorCode"], "PHONE_SAVE_FAILED");
    EXPECT_EQ(errors[1]["errorMessage"], "Could not save the photo on the phone: Failed to decode image data");
}

TEST_F(PhotoTest, WarmUpStreamAndReplayCommands)
{
    peer->streamControlVersion = 1;
    connect();
    const auto last = [&](std::string_view type) {
        EXPECT_TRUE(loop.advanceUntil([&] { return !sent(type).empty(); }, 5s)) << type;
        auto m = sent(type).back();
        m.erase("mId");
        return m;
    };
    driver->warmUpCamera("w1", PhotoSize::high, PhotoMode::photo, 2500.7, -5, std::nullopt, true);
    EXPECT_EQ(last("camera_warm_up"), (json{{"type", "camera_warm_up"},
                                            {"requestId", "w1"},
                                            {"size", "high"},
                                            {"mode", "photo"},
                                            {"durationMs", 15000},
                                            {"exposureTimeNs", 2500},
                                            {"mfnr", true}}));
    EXPECT_TRUE(log.contains("durationMs=-5"));
    driver->stopCameraWarmUp("w1");
    EXPECT_EQ(last("camera_warm_up_stop"), (json{{"type", "camera_warm_up_stop"}, {"requestId", "w1"}}));

    driver->startStream(
        {{"type", "start_stream"}, {"streamUrl", "rtmp://s/x"}, {"timestamp", 5}, {"controllerProbeVersion", 9}});
    EXPECT_EQ(last("start_stream"), (json{{"type", "start_stream"},
                                          {"streamUrl", "rtmp://s/x"},
                                          {"controllerProbeVersion", 1},
                                          {"controllerId", StreamControllerProbe::controllerId()}}));
    driver->sendStreamKeepAlive({{"type", "keep_stream_alive"}, {"streamId", "s1"}, {"timestamp", 7}});
    EXPECT_EQ(last("keep_stream_alive"), (json{{"type", "keep_stream_alive"}, {"streamId", "s1"}, {"timestamp", 7}}));
    driver->stopStream();
    EXPECT_EQ(last("stop_stream"), (json{{"type", "stop_stream"}}));

    // A new facade hears the readiness again, only for stream-control version 1.
    const auto before = eventsNamed("stream_control_ready").size();
    driver->replayStreamControlReady();
    ASSERT_EQ(eventsNamed("stream_control_ready").size(), before + 1);
    EXPECT_EQ(eventsNamed("stream_control_ready").back()["streamControlVersion"], 1);
}

TEST_F(PhotoTest, APhotoOverTheFileChannel)
{
    std::shared_ptr<sim::SimL2capPeerChannel> channel;
    peer->peripheral().setL2capSegmentSize(180); // frames cut into link segments
    peer->peripheral().listenL2cap(0xC9, [&](const std::shared_ptr<sim::SimL2capPeerChannel>& c) { channel = c; });
    connect();
    ASSERT_TRUE(loop.advanceUntil([&] { return log.contains("LIVE: L2CAP: channel open (PSM 0xC9)"); }, 5s));
    ASSERT_TRUE(channel);

    Clock::setWallMillis(kNow);
    driver->requestPhoto(photo("req-l2", std::nullopt, std::nullopt, true));
    ASSERT_TRUE(loop.advanceUntil([&] { return !sent("take_photo").empty(); }, 5s));
    peer->sendMessage({{"type", "ble_photo_ready"}, {"bleImgId", kImg}, {"requestId", "req-l2"}});
    loop.advance(100ms);
    const auto jpeg = fakeJpeg(3000);
    Bytes stream{0x01, 0x23}; // noise before the first frame
    for (const auto& f : peers::filePacketFrames(std::string(kImg) + ".jpg", jpeg, {.fileType = 0x31, .packSize = 800}))
        stream.insert(stream.end(), f.begin(), f.end());
    ASSERT_TRUE(channel->send(stream));
    ASSERT_TRUE(loop.advanceUntil([&] { return !sent("transfer_complete").empty(); }, 5s));
    EXPECT_EQ(sent("transfer_complete").back()["success"], true);
    ASSERT_TRUE(loop.runUntil([&] { return !eventsNamed("photo_response").empty(); }, 10s));
    EXPECT_EQ(eventsNamed("photo_response")[0]["fileSizeBytes"], 3000);

    // The glasses close the channel: the driver falls back to GATT.
    channel->end();
    ASSERT_TRUE(
        loop.advanceUntil([&] { return log.contains("LIVE: L2CAP: channel closed; using GATT fallback"); }, 5s));
}

// A photo whose link drops once the glasses are sending it ends at once with the lost link's error, and the next
// photo over the new link arrives.
TEST_F(PhotoTest, APhotoInTransferEndsWithItsLink)
{
    struct Case {
        const char* name;
        bool thumbnail;
        std::vector<std::size_t> packets; // sent after the ready notice, of a five-packet file
    };
    const Case cases[] = {
        {"after the ready notice", false, {}},
        {"inside the file packets", false, {0, 1}},
        {"after the thumbnail's ready notice", true, {}},
    };
    connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.clear();
        Clock::setWallMillis(kNow);
        const auto before = sent("take_photo").size();
        driver->requestPhoto(photo("req-drop", std::nullopt, std::nullopt, true, c.thumbnail));
        ASSERT_TRUE(loop.advanceUntil([&] { return sent("take_photo").size() > before; }, 5s));
        const std::string imgId = c.thumbnail ? "T000645000" : kImg;
        peer->sendMessage(
            {{"type", "ble_photo_ready"}, {"bleImgId", imgId}, {"requestId", "req-drop"}, {"thumbnail", c.thumbnail}});
        loop.advance(100ms);
        const auto frames =
            peers::filePacketFrames(imgId + ".jpg", fakeJpeg(2000), {.fileType = 0x31, .packSize = 400});
        for (const auto i : c.packets)
            peer->sendFrame(frames.at(i));
        loop.advance(100ms);
        ASSERT_TRUE(eventsNamed("photo_response").empty());

        peer->dropLink();
        ASSERT_TRUE(loop.advanceUntil([&] { return !eventsNamed("photo_response").empty(); }, 1s));
        const auto errors = eventsNamed("photo_response");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0]["state"], "error");
        EXPECT_EQ(errors[0]["requestId"], "req-drop");
        EXPECT_EQ(errors[0]["errorCode"], "glasses_not_connected");
        EXPECT_EQ(errors[0]["errorMessage"], "Glasses disconnected before the photo transfer completed.");

        ASSERT_TRUE(loop.advanceUntil([&] { return driver->connectionState() == "CONNECTED"; }, 20s));
        settleWrites();
        EXPECT_EQ(eventsNamed("photo_response").size(), 1u);
        bridge.clear();
        Clock::setWallMillis(kNow);
        driver->requestPhoto(photo("req-next", std::nullopt, std::nullopt, true));
        loop.advance(200ms);
        sendPhoto(kImg, "req-next", fakeJpeg(1200));
        ASSERT_TRUE(loop.runUntil([&] { return !eventsNamed("photo_response").empty(); }, 10s));
        EXPECT_EQ(eventsNamed("photo_response")[0]["state"], "success");
        EXPECT_EQ(eventsNamed("photo_response")[0]["requestId"], "req-next");
    }
}

// Photos the glasses never send: their records outlive their request's wait only briefly, however many there are, and
// a photo that comes after is an unknown file to the phone, as any file the glasses send unasked.
TEST_F(PhotoTest, PhotosThatNeverArriveLeaveNoRecordsPastTheirDeadline)
{
    struct Case {
        const char* name;
        bool thumbnail;
        std::int64_t waitMs; // the host's wait for the photo
    };
    const Case cases[] = {
        {"photo", false, 30000},
        {"photo with a thumbnail first", true, 110000},
    };
    connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.clear();
        log.clear();
        const auto base = driver->media().photoRecordCount();
        const auto sentBefore = sent("take_photo").size();
        constexpr int many = 50;
        for (int i = 0; i < many; ++i) {
            Clock::setWallMillis(kNow + 1000 + i);
            driver->requestPhoto(photo("never-" + std::to_string(i), "https://h/x", std::nullopt, false, c.thumbnail));
        }
        // (kNow + 1000 + 49) % 10^8 = 646049.
        const std::string lastImg = "I000646049";
        EXPECT_EQ(driver->media().photoRecordCount(), base + many);
        // Within their request's wait, and shortly after it, a photo is still expected.
        loop.advance(std::chrono::milliseconds(c.waitMs));
        EXPECT_EQ(driver->media().photoRecordCount(), base + many);
        loop.advance(60s);
        EXPECT_EQ(driver->media().photoRecordCount(), 0u);
        // The request's own wait gave it its verdict; none is added at the record's end.
        EXPECT_TRUE(eventsNamed("photo_response").empty());
        ASSERT_TRUE(loop.advanceUntil([&] { return sent("take_photo").size() >= sentBefore + many; }, 60s));
        EXPECT_EQ(sent("take_photo").back().value("bleImgId", ""), lastImg);

        peer->sendMessage({{"type", "ble_photo_ready"}, {"bleImgId", lastImg}, {"requestId", "never-49"}});
        loop.advance(100ms);
        EXPECT_TRUE(log.contains("LIVE: Received ble_photo_ready for unknown transfer: " + lastImg));
        const auto confirmed = sent("transfer_complete").size();
        for (const auto& f :
             peers::filePacketFrames(lastImg + ".jpg", fakeJpeg(900), {.fileType = 0x31, .packSize = 400}))
            peer->sendFrame(f);
        ASSERT_TRUE(loop.advanceUntil([&] { return sent("transfer_complete").size() > confirmed; }, 5s));
        EXPECT_TRUE(log.contains("LIVE: 📦 File transfer complete: " + lastImg + ".jpg"));
        EXPECT_TRUE(log.contains("LIVE: 💾 Saved file: "));
        EXPECT_EQ(sent("transfer_complete").back()["success"], true);
        loop.advance(500ms);
        EXPECT_TRUE(eventsNamed("photo_response").empty());
        EXPECT_FALSE(log.contains("came after its request ended"));
    }
}

// Glasses that report another session have restarted and lost the photos asked of the previous one: a request still
// waiting hears so at once, one the host gave up on is only forgotten; the same session again keeps them.
TEST_F(PhotoTest, APhotoAskedOfThePreviousSessionEndsWhenTheGlassesReportANewOne)
{
    struct Case {
        const char* name;
        nlohmann::json report; // what the glasses send next
        bool ended;
    };
    const Case cases[] = {
        {"the same session again", {{"type", "glasses_ready"}, {"sid", "sid-1"}}, false},
        {"a new session when ready", {{"type", "glasses_ready"}, {"sid", "sid-2"}}, true},
        {"a new session in a version report", {{"type", "version_info"}, {"sid", "sid-3"}}, true},
    };
    connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.clear();
        Clock::setWallMillis(kNow);
        driver->requestPhoto(photo("waiting", "https://h/x"));
        Clock::setWallMillis(kNow + 1);
        driver->requestPhoto(photo("given-up", "https://h/x"));
        loop.advance(200ms);
        driver->media().abandonPhotoRequest("given-up");
        ASSERT_EQ(driver->media().photoRecordCount(), 2u);

        peer->sendMessage(c.report);
        loop.advance(500ms);
        const auto answers = eventsNamed("photo_response");
        if (!c.ended) {
            EXPECT_TRUE(answers.empty());
            EXPECT_EQ(driver->media().photoRecordCount(), 2u);
            loop.advance(90s);
            continue;
        }
        EXPECT_EQ(driver->media().photoRecordCount(), 0u);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0]["requestId"], "waiting");
        EXPECT_EQ(answers[0]["state"], "error");
        EXPECT_EQ(answers[0]["errorCode"], "glasses_restarted");
    }
}

// ---- requests the host gave up on, through the facade

class GivenUpMedia : public LiveFeatureFixture {
protected:
    struct Delegate : VorlenBluetoothSDKDelegate {
        void didReceive(VorlenBluetoothSDK&, const BluetoothEvent& event) override
        {
            if (const auto* photo = event.get<PhotoResponseEvent>())
                photoResponses.push_back(photo->requestId());
            if (const auto* led = event.get<RgbLedControlResponseEvent>())
                answers.push_back("rgb_led_control_response " + led->requestId());
            if (const auto* video = event.get<VideoRecordingStatusEvent>())
                answers.push_back("video_recording_status " + video->requestId());
            if (event.get<OtaStartAckEvent>())
                answers.push_back("ota_start_ack");
            if (const auto* ota = event.get<OtaStatusEvent>())
                answers.push_back("ota_status " + ota->sessionId());
        }
        std::vector<std::string> photoResponses;
        // The LED, recording and update-start answers told, by message name and request id.
        std::vector<std::string> answers;
    };

    void SetUp() override
    {
        peer->streamControlVersion = 1; // glasses that run streams
        connectWithFacade();
        sdk->setDelegate(delegate);
    }
    // The calls still waiting (the closed kit's photo) end before they go.
    void TearDown() override { loop.advance(std::chrono::minutes(1)); }

    static std::size_t savedPhotos()
    {
        std::error_code ec;
        const auto folder = Paths::caches() / "vorlen_local_photos";
        std::size_t n = 0;
        for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::end(it);
             it.increment(ec))
            ++n;
        return n;
    }

    // A local-file photo under the request id (reusable once given up), with the image id the glasses were asked for.
    std::pair<std::shared_ptr<vorlen::testing::AwaitedCall<PhotoResponseEvent>>, std::string>
    requestLocalPhoto(const std::string& requestId, bool thumbnail = false)
    {
        auto call = std::make_shared<vorlen::testing::AwaitedCall<PhotoResponseEvent>>();
        calls.push_back(call);
        const auto before = sent("take_photo").size();
        call->start(
            sdk->requestPhoto(photo(requestId, std::nullopt, std::nullopt, true, thumbnail), asio::use_awaitable));
        EXPECT_TRUE(loop.advanceUntil([&] { return sent("take_photo").size() > before; }, 5s));
        return {call, sent("take_photo").back().value("bleImgId", "")};
    }

    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::vector<std::shared_ptr<void>> calls;
};

// One verdict per photo: a photo the glasses send after its request timed out, was cancelled or the kit was closed is
// still taken in, so the glasses end their transfer, but kept nowhere and told to nobody as the request's answer.
TEST_F(GivenUpMedia, APhotoAfterItsRequestEndedIsKeptNowhere)
{
    struct Case {
        const char* name;
        std::function<void(vorlen::testing::AwaitedCall<PhotoResponseEvent>&)> end; // none: the photo comes in time
        const char* code;
        std::size_t saved;
    };
    const Case cases[] = {
        {"in time", nullptr, nullptr, 1},
        {"after the time-out",
         [&](auto&) { loop.advance(std::chrono::milliseconds(VorlenBluetoothSDK::photoRequestTimeoutMs)); },
         "request_timeout", 0},
        {"after a cancel", [](auto& call) { call.cancel(); }, "request_cancelled", 0},
        {"after the kit closed", [&](auto&) { sdk->invalidate(); }, nullptr, 0}, // last: the kit stays closed
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto requestId = "late-" + std::to_string(++n);
        const auto savedBefore = savedPhotos();
        const auto confirmed = sent("transfer_complete").size();
        auto call = std::make_shared<vorlen::testing::AwaitedCall<PhotoResponseEvent>>();
        calls.push_back(call);
        call->start(sdk->requestPhoto(photo(requestId, std::nullopt, std::nullopt, true), asio::use_awaitable));
        ASSERT_TRUE(loop.advanceUntil(
            [&] {
                return !sent("take_photo").empty() && sent("take_photo").back().value("requestId", "") == requestId;
            },
            5s));
        const auto imgId = sent("take_photo").back().value("bleImgId", "");
        if (c.end) {
            c.end(*call);
            loop.advance(100ms);
            if (c.code) {
                ASSERT_TRUE(call->done);
                EXPECT_EQ(call->code, c.code);
            }
        }
        const auto reported = [&] {
            for (const auto& e : eventsNamed("photo_response"))
                if (e.value("requestId", "") == requestId)
                    return true;
            return false;
        };
        sendPhoto(imgId, requestId, fakeJpeg(1200));
        // The photo is saved on a worker; the kit then reports it, or says it dropped it.
        ASSERT_TRUE(loop.runUntil([&] {
            return reported() ||
                   log.contains("LIVE: Dropping a photo that came after its request ended, requestId: " + requestId);
        }));
        loop.advance(100ms);
        EXPECT_EQ(savedPhotos(), savedBefore + c.saved);
        EXPECT_EQ(sent("transfer_complete").size(), confirmed + 1);
        const auto& told = delegate->photoResponses;
        EXPECT_EQ(std::count(told.begin(), told.end(), requestId), c.end ? 0 : 1);
        if (!c.end) {
            EXPECT_TRUE(call->succeeded());
        }
    }
}

// A stream start the host gave up on that the glasses begin anyway is stopped at the glasses; one that a newer
// request superseded is left to it.
TEST_F(GivenUpMedia, AStreamBegunAfterItsStartEndedIsStoppedAtTheGlasses)
{
    struct Case {
        const char* name;
        bool cancel; // else the start times out
        bool newerStart;
        bool stopped;
        bool sameId = false; // the newer start reuses the given-up one's stream id
    };
    const Case cases[] = {
        {"timed out", false, false, true},
        {"cancelled", true, false, true},
        {"superseded by a newer start", false, true, false},
        {"cancelled, then started again under its id", true, true, false, true},
    };
    const auto startStream = [&](const std::string& id) {
        auto call = std::make_shared<vorlen::testing::AwaitedCall<StreamStatusEvent>>();
        calls.push_back(call);
        StreamRequest request;
        request.streamUrl = "rtmp://live.example/app/key";
        request.streamId = id;
        call->start(sdk->startStream(request, asio::use_awaitable));
        loop.advanceUntil(
            [&] { return !sent("start_stream").empty() && sent("start_stream").back().value("streamId", "") == id; },
            5s);
        return call;
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto streamId = "stream-" + std::to_string(++n);
        auto start = startStream(streamId);
        ASSERT_EQ(sent("start_stream").back().value("streamId", ""), streamId);
        if (c.cancel)
            start->cancel();
        else
            loop.advance(30s);
        loop.advance(100ms);
        ASSERT_TRUE(start->done);
        EXPECT_EQ(start->code, c.cancel ? "request_cancelled" : "request_timeout");
        std::shared_ptr<vorlen::testing::AwaitedCall<StreamStatusEvent>> newer;
        if (c.newerStart)
            newer = startStream(c.sameId ? streamId : streamId + "-next");
        const auto stops = sent("stop_stream").size();
        peer->sendMessage({{"type", "stream_status"}, {"status", "initializing"}, {"streamId", streamId}});
        peer->sendMessage({{"type", "stream_status"}, {"status", "streaming"}, {"streamId", streamId}});
        loop.advance(500ms);
        EXPECT_EQ(sent("stop_stream").size(), stops + (c.stopped ? 1 : 0));
        if (c.sameId) {
            EXPECT_TRUE(newer->succeeded()) << newer->code.value_or("");
        }
        peer->sendMessage({{"type", "stream_status"}, {"status", "stopped"}, {"streamId", streamId}});
        loop.advance(31s);
    }
}

// The kit closed while a photo is half way over the link: the rest is still taken in, so the glasses end their
// transfer, and the cache folder gets no file of it, whole or partial.
TEST_F(GivenUpMedia, APhotoHalfWayOverTheLinkAtACloseLeavesNoFile)
{
    const std::string requestId = "half-way";
    auto call = std::make_shared<vorlen::testing::AwaitedCall<PhotoResponseEvent>>();
    calls.push_back(call);
    call->start(sdk->requestPhoto(photo(requestId, std::nullopt, std::nullopt, true), asio::use_awaitable));
    ASSERT_TRUE(loop.advanceUntil([&] { return !sent("take_photo").empty(); }, 5s));
    const auto imgId = sent("take_photo").back().value("bleImgId", "");
    const auto savedBefore = savedPhotos();
    const auto confirmed = sent("transfer_complete").size();
    const auto file = fakeJpeg(4000);
    const auto frames = peers::filePacketFrames(imgId + ".jpg", file, {.fileType = 0x31, .packSize = 400});
    ASSERT_GT(frames.size(), 4u);
    std::vector<std::size_t> firstHalf(frames.size() / 2);
    std::iota(firstHalf.begin(), firstHalf.end(), std::size_t{0});
    sendPhoto(imgId, requestId, file, false, firstHalf);

    sdk->invalidate();
    loop.advance(100ms);
    for (auto i = firstHalf.size(); i < frames.size(); ++i)
        peer->sendFrame(frames[i]);
    ASSERT_TRUE(loop.advanceUntil(
        [&] {
            return log.contains("LIVE: Dropping a photo that came after its request ended, requestId: " + requestId);
        },
        5s));
    loop.advance(500ms);
    EXPECT_EQ(savedPhotos(), savedBefore);
    EXPECT_EQ(sent("transfer_complete").size(), confirmed + 1);
    EXPECT_TRUE(delegate->photoResponses.empty());
}

// A host that reuses the request id of a photo that timed out: the new request's thumbnail and photo answer it,
// and only the given-up request's own photo is dropped.
TEST_F(GivenUpMedia, ARequestIdReusedAfterATimeOutGetsItsOwnPhoto)
{
    const std::string requestId = "again";
    const auto request = [&] { return requestLocalPhoto(requestId, true); };
    const auto [first, firstImg] = request();
    loop.advance(std::chrono::milliseconds(VorlenBluetoothSDK::photoThumbnailRequestTimeoutMs));
    loop.advance(100ms);
    ASSERT_TRUE(first->done);
    EXPECT_EQ(first->code, "request_timeout");

    const auto savedBefore = savedPhotos();
    const auto [second, secondImg] = request();
    ASSERT_NE(firstImg, secondImg);
    // The new request's thumbnail comes while the given-up one's photo is still owed.
    sendPhoto(thumbnailImageId(secondImg), requestId, fakeJpeg(300), true);
    const auto status = eventsNamed("photo_status");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0]["status"], "thumbnail_received");

    sendPhoto(firstImg, requestId, fakeJpeg(900));
    ASSERT_TRUE(loop.runUntil([&] {
        return log.contains("LIVE: Dropping a photo that came after its request ended, requestId: " + requestId);
    }));
    loop.advance(100ms);
    EXPECT_FALSE(second->done);

    sendPhoto(secondImg, requestId, fakeJpeg(1200));
    ASSERT_TRUE(loop.runUntil([&] { return second->done; }));
    EXPECT_TRUE(second->succeeded());
    EXPECT_EQ(savedPhotos(), savedBefore + 1);
    const auto& told = delegate->photoResponses;
    EXPECT_EQ(std::count(told.begin(), told.end(), requestId), 1);
}

// The link drops while the given-up photo is on its way and a request reusing its id waits: the loss is the given-up
// one's, and the waiting request keeps its record and gets its own photo once the glasses are back.
TEST_F(GivenUpMedia, AGivenUpPhotoCutByTheLinkIsNoAnswerToItsReusedId)
{
    const std::string requestId = "cut";
    const auto request = [&] { return requestLocalPhoto(requestId); };
    const auto [first, firstImg] = request();
    loop.advance(std::chrono::milliseconds(VorlenBluetoothSDK::photoRequestTimeoutMs));
    loop.advance(100ms);
    ASSERT_TRUE(first->done);
    const auto [second, secondImg] = request();
    ASSERT_NE(firstImg, secondImg);
    // The given-up photo has begun to come when the link drops.
    peer->sendMessage({{"type", "ble_photo_ready"}, {"bleImgId", firstImg}, {"requestId", requestId}});
    loop.advance(100ms);
    peer->dropLink();
    ASSERT_TRUE(loop.advanceUntil([&] { return log.contains("BLE photo transfer ended with the link"); }, 5s));
    loop.advance(100ms);
    EXPECT_FALSE(second->done) << second->code.value_or("");

    ASSERT_TRUE(loop.advanceUntil([&] { return driver->connectionState() == "CONNECTED"; }, 20s));
    settleWrites();
    sendPhoto(secondImg, requestId, fakeJpeg(1200));
    ASSERT_TRUE(loop.runUntil([&] { return second->done; }));
    EXPECT_TRUE(second->succeeded()) << second->code.value_or("");
}

// The given-up photo's transfer ends in a failure at the glasses while a request reusing its id waits: the failure is
// the given-up one's, and the waiting request gets its own photo.
TEST_F(GivenUpMedia, AGivenUpPhotosFailedTransferIsNoAnswerToItsReusedId)
{
    const std::string requestId = "reused";
    const auto request = [&] { return requestLocalPhoto(requestId); };
    const std::function<json(const std::string&)> failures[] = {
        [](const std::string& img) {
            return json{{"type", "transfer_timeout"}, {"fileName", img + ".jpg"}};
        },
        [&](const std::string& img) {
            return json{
                {"type", "transfer_failed"}, {"fileName", img + ".jpg"}, {"reason", "crc"}, {"requestId", requestId}};
        },
    };
    for (const auto& failure : failures) {
        const auto [first, firstImg] = request();
        loop.advance(std::chrono::milliseconds(VorlenBluetoothSDK::photoRequestTimeoutMs));
        loop.advance(100ms);
        ASSERT_TRUE(first->done);
        const auto [second, secondImg] = request();
        const auto message = failure(firstImg);
        SCOPED_TRACE(message.dump());
        peer->sendMessage(message);
        loop.advance(500ms);
        EXPECT_FALSE(second->done) << second->code.value_or("");

        sendPhoto(secondImg, requestId, fakeJpeg(1200));
        ASSERT_TRUE(loop.advanceUntil([&] { return second->done; }, 5s));
        EXPECT_TRUE(second->succeeded()) << second->code.value_or("");
    }
}

template <typename T> awaitable<void> discard(awaitable<T> op)
{
    co_await std::move(op);
}

// An LED command, a video command or an update start that timed out and that the glasses answer late: the caller had
// its one verdict (the time-out), a newer request of the kind made meanwhile, under a new id or the same one, is left
// waiting for its own answer, and the late answer is told to nobody as an outcome. A recording status is still told
// as the glasses' state, as every status is, and settles nothing.
TEST_F(GivenUpMedia, ALateAnswerIsNoOneElsesAndNoSecondVerdict)
{
    const auto use = asio::use_awaitable;
    using Start = std::function<awaitable<void>(VorlenBluetoothSDK&, const std::string& id)>;
    struct Case {
        const char* command; // what the glasses receive
        Start start;
        // The glasses' answer to a command with this id, as the Parts write it.
        std::function<json(const std::string& id)> answer;
        const char* told; // how the delegate hears an answer (with " " + id where the wire carries one)
        bool stateReport; // the late answer is still told, as the glasses' state
        bool carriesId;
        const char* label; // what the time-out names
    };
    const Case cases[] = {
        {"rgb_led_control_on",
         [&](auto& s, auto& id) {
             return discard(s.rgbLedControl(
                 RgbLedRequest{id, std::nullopt, RgbLedAction::on, RgbLedColor::green, 500, 500, 2}, use));
         },
         [](auto& id) {
             return json{{"type", "rgb_led_control_response"}, {"requestId", id}, {"state", "success"}};
         },
         "rgb_led_control_response", false, true, "RGB LED command "},
        {"start_video_recording",
         [&](auto& s, auto& id) {
             return discard(s.startVideoRecording(VideoRecordingRequest(id, true, true, 2), use));
         },
         [](auto& id) {
             return json{{"type", "video_recording_status"},
                         {"requestId", id},
                         {"success", true},
                         {"status", "recording_started"}};
         },
         "video_recording_status", true, true, "start video recording "},
        {"stop_video_recording",
         [&](auto& s, auto& id) { return discard(s.stopVideoRecording(id, std::nullopt, std::nullopt, use)); },
         [](auto& id) {
             return json{{"type", "video_recording_status"},
                         {"requestId", id},
                         {"success", true},
                         {"status", "recording_stopped"}};
         },
         "video_recording_status", true, true, "stop video recording "},
        {"get_video_recording_status", [&](auto& s, auto& id) { return discard(s.queryVideoRecordingStatus(id, use)); },
         [](auto& id) {
             return json{{"type", "video_recording_status"},
                         {"requestId", id},
                         {"success", true},
                         {"status", "recording_status"}};
         },
         "video_recording_status", true, true, "query video recording status "},
        {"ota_start",
         [&](auto& s, auto&) { return discard(s.startOtaUpdate("https://ota.example/version.json", use)); },
         [](auto&) {
             return json{{"type", "ota_start_ack"}, {"accepted", true}};
         },
         "ota_start_ack", false, false, nullptr},
    };
    const auto start = [&](const Case& c, const std::string& id) {
        auto call = std::make_shared<vorlen::testing::AwaitedVoidCall>();
        calls.push_back(call);
        const auto before = sent(c.command).size();
        call->start(c.start(*sdk, id));
        EXPECT_TRUE(loop.advanceUntil([&] { return sent(c.command).size() > before; }, 5s));
        return call;
    };
    int n = 0;
    for (const auto& c : cases)
        for (const bool sameId : {false, true}) {
            if (sameId && !c.carriesId)
                continue;
            SCOPED_TRACE(std::string(c.command) + (sameId ? ", newer under the same id" : ", newer under its own id"));
            const auto firstId = "late-" + std::to_string(++n);
            const auto newerId = sameId ? firstId : firstId + "-newer";
            const auto toldOf = [&](const std::string& id) {
                const auto name = std::string(c.told) + (c.carriesId ? " " + id : "");
                return std::count(delegate->answers.begin(), delegate->answers.end(), name);
            };
            const auto toldBefore = toldOf(firstId);

            auto first = start(c, firstId);
            loop.advance(15s);
            ASSERT_TRUE(first->done);
            EXPECT_EQ(first->code, "request_timeout");
            if (c.label) {
                EXPECT_EQ(first->message, c.label + firstId + " timed out waiting for glasses response.");
            }
            auto newer = start(c, newerId);
            peer->sendMessage(c.answer(firstId));
            loop.advance(500ms);
            EXPECT_FALSE(newer->done) << newer->code.value_or("");
            EXPECT_EQ(first->code, "request_timeout");
            EXPECT_EQ(toldOf(firstId), toldBefore + (c.stateReport ? 1 : 0));

            peer->sendMessage(c.answer(newerId));
            ASSERT_TRUE(loop.advanceUntil([&] { return newer->done; }, 2s));
            EXPECT_TRUE(newer->succeeded()) << newer->code.value_or("");
            EXPECT_EQ(toldOf(newerId), (sameId ? toldBefore + (c.stateReport ? 1 : 0) : 0) + 1);
        }
}

// Update starts given up, then a newer start. Neither the glasses' acknowledgement nor their refusal for low battery
// names the start it answers, and the glasses answer in order: each given-up start takes the first of them that comes.
// A refusal so taken is still told as the glasses' state, but it is no verdict of the newer start, which then takes
// its own answer; a refusal that no given-up start is owed rejects the waiting start.
TEST_F(GivenUpMedia, ALateRefusalOfAnUpdateStartIsNoNewerStartsVerdict)
{
    struct Case {
        const char* name;
        std::vector<const char*> earlier; // how each earlier start ended: "timeout" or "cancel"
        std::vector<const char*> before;  // the glasses' answers before the newer start: "ack" or "refusal"
        std::vector<const char*> after;   // their answers after it is sent
        const char* verdict;              // the newer start's: "ack", an error code, or none: still waiting
    };
    const Case cases[] = {
        {"a refusal no given-up start is owed", {}, {}, {"refusal"}, "battery_low"},
        {"the late refusal of a start that timed out", {"timeout"}, {}, {"refusal"}, nullptr},
        {"the late refusal of a cancelled start", {"cancel"}, {}, {"refusal"}, nullptr},
        {"a late refusal, then the newer start's own", {"timeout"}, {}, {"refusal", "refusal"}, "battery_low"},
        {"a late acknowledgement, then the newer start's refusal", {"cancel"}, {}, {"ack", "refusal"}, "battery_low"},
        {"two given up and answered late, then the newer start's refusal",
         {"timeout", "cancel"},
         {},
         {"refusal", "ack", "refusal"},
         "battery_low"},
        {"a late refusal while no start waits", {"timeout"}, {"refusal"}, {}, nullptr},
        {"a refusal after the newer start's acknowledgement", {}, {}, {"ack", "refusal"}, "ack"},
    };
    const auto start = [&] {
        auto call = std::make_shared<vorlen::testing::AwaitedVoidCall>();
        calls.push_back(call);
        const auto before = sent("ota_start").size();
        call->start(discard(sdk->startOtaUpdate("https://ota.example/version.json", asio::use_awaitable)));
        EXPECT_TRUE(loop.advanceUntil([&] { return sent("ota_start").size() > before; }, 5s));
        return call;
    };
    int refusals = 0;
    const auto toldRefusals = [&] {
        return std::count_if(delegate->answers.begin(), delegate->answers.end(),
                             [](const std::string& a) { return a.starts_with("ota_status refused-"); });
    };
    // The glasses' messages: the kit reads no field of the acknowledgement; the refusal is a failed status.
    const auto answer = [&](const std::string& what) {
        if (what == "ack")
            peer->sendMessage({{"type", "ota_start_ack"}, {"accepted", true}});
        else
            peer->sendMessage({{"type", "ota_status"},
                               {"session_id", "refused-" + std::to_string(++refusals)},
                               {"status", "failed"},
                               {"error_message", "battery_low"}});
        loop.advance(500ms);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string end : c.earlier) {
            auto earlier = start();
            if (end == "cancel")
                earlier->cancel();
            loop.advance(end == "cancel" ? 100ms : 15s);
            ASSERT_TRUE(earlier->done);
            EXPECT_EQ(earlier->code, end == "cancel" ? "request_cancelled" : "request_timeout");
        }
        for (const auto* what : c.before)
            answer(what);
        const auto toldBefore = toldRefusals();
        const auto refusalsBefore = refusals;
        auto newer = start();
        for (const auto* what : c.after)
            answer(what);
        EXPECT_EQ(toldRefusals() - toldBefore, refusals - refusalsBefore) << "every refusal is told as a state";
        if (!c.verdict) {
            EXPECT_FALSE(newer->done) << newer->code.value_or("");
            answer("ack");
            ASSERT_TRUE(newer->done) << "its own acknowledgement is its verdict";
            EXPECT_TRUE(newer->succeeded()) << newer->code.value_or("");
        } else if (std::string(c.verdict) == "ack") {
            ASSERT_TRUE(newer->done);
            EXPECT_TRUE(newer->succeeded()) << newer->code.value_or("");
        } else {
            ASSERT_TRUE(newer->done);
            EXPECT_EQ(newer->code, c.verdict);
            EXPECT_EQ(newer->message, std::string("Glasses rejected OTA start: ") + c.verdict);
        }
    }
}

} // namespace
} // namespace vorlen::live
