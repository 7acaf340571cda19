#include "app/kit/SimulatedGlassesAppFixture.hpp"
#include "support/HttpFixture.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/image/JpegEncoder.hpp"
#include "vorlen/sim/peers/live/LiveCameraGlasses.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

namespace vorlen::example {
namespace {

// The app beside the simulated camera glasses, paired through their driver; the phone's photo receiver listens on
// 127.0.0.1, where the kit uploads what the glasses send.
class CameraGlassesKitTest : public SimulatedGlassesAppTest {
protected:
    void SetUp() override
    {
        ExampleAppOptions options = photoReceiverOptions();
        ASSERT_NO_FATAL_FAILURE(createAndConnectTo("live", std::move(options)));
    }
    peers::LiveCameraGlasses& camera()
    {
        return dynamic_cast<peers::LiveCameraGlasses&>(*app->phoneBluetooth().glasses());
    }
    // A capture to `media`, which takes the upload with a 200, until the camera line waits for its upload record.
    void captureToMediaServer(test::HttpFixture& media)
    {
        media.on("POST", "/upload", test::ScriptedResponse::json(200, R"({"ok":true})"));
        media.start();
        vm().setPhotoDestination(PhotoDestination::macBookServer);
        vm().setWebhookUrl(media.url("/upload"));
        vm().captureAndUpload();
        const std::string waiting = "Camera: photo delivered; waiting for the media server's upload record (";
        ASSERT_TRUE(driveUntil(
            loop, [&] { return vm().cameraStatus.get().rfind(waiting, 0) == 0; }, std::chrono::seconds(60)))
            << vm().cameraStatus.get() << " / " << vm().lastAction.get();
    }
};

TEST_F(CameraGlassesKitTest, ACaptureShowsTheGlassesPhotoOnTheCameraTab)
{
    vm().captureAndUpload();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return vm().photoPreviewImage.get().has_value() && !vm().activeAction.get(); },
        std::chrono::seconds(30)))
        << vm().cameraStatus.get() << " / " << vm().lastAction.get();
    ASSERT_EQ(camera().photosTaken().size(), 1u);
    // The photo the glasses took, decoded from their AVIF and uploaded to the phone.
    EXPECT_EQ(vm().photoPreviewDetails.get()->width, camera().photoWidth);
    EXPECT_EQ(vm().photoPreviewDetails.get()->height, camera().photoHeight);
    // The kit uploaded it to the phone's receiver, which kept it.
    EXPECT_FALSE(std::filesystem::is_empty(dir.path() / "uploads"));
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: photo delivered to phone receiver");
    EXPECT_EQ(vm().lastAction.get().rfind("Failed", 0), std::string::npos) << vm().lastAction.get();
}

TEST_F(CameraGlassesKitTest, AFailedCaptureSaysWhyOnTheCameraTab)
{
    // Glasses that take the request and never answer it.
    camera().peer().responders.erase("take_photo");
    vm().captureAndUpload();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return !vm().activeAction.get(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(vm().photoPreviewImage.get().has_value());
    EXPECT_NE(vm().lastAction.get().find("timed out waiting for glasses response."), std::string::npos)
        << vm().lastAction.get();
}

// A photo to a media server that takes the upload but never writes its record: the camera line says what the app
// waits for, and with how long left; once the poll gives up, the card shows the photo failed with the reason under
// the time-out's line, not acknowledged.
TEST_F(CameraGlassesKitTest, APhotoTheMediaServerTookWithoutARecordEndsFailedOnTheCard)
{
    test::HttpFixture media; // every record asked for is not there
    ASSERT_NO_FATAL_FAILURE(captureToMediaServer(media));
    const auto requests = media.requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& r) { return r.method == "POST"; }))
        << "the photo was not uploaded";
    ASSERT_TRUE(vm().photoPreviewDetails.get());
    EXPECT_EQ(vm().photoPreviewDetails.get()->state, "acknowledged");
    const auto id = vm().photoPreviewDetails.get()->requestId.value_or("");
    const auto waited = Clock::now();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return vm().cameraStatus.get() == "Camera: timed out waiting for local server upload"; },
        std::chrono::seconds(60)));
    EXPECT_LE(Clock::now() - waited, std::chrono::seconds(46));
    EXPECT_EQ(vm().photoPreviewDetails.get()->state, "error");
    EXPECT_NE(vm().photoPreviewDetails.get()->error.value_or("").find(
                  "GET " + media.url("/uploads/" + id + ".json") +
                  " gave no upload record (its last answer: HTTP 404) in 45 seconds."),
              std::string::npos)
        << vm().photoPreviewDetails.get()->error.value_or("");
    EXPECT_FALSE(vm().photoPreviewUrl.get().has_value());
}

// The glasses delivered the photo to the media server before a Disconnect: the photo is not failed by it. The record
// is looked for on the server while the glasses are away, and once it names the photo the card shows it.
TEST_F(CameraGlassesKitTest, APhotoTheGlassesDeliveredIsShownThoughTheyDisconnectBeforeItsRecord)
{
    test::HttpFixture media; // no record until the photo is served below
    ASSERT_NO_FATAL_FAILURE(captureToMediaServer(media));
    const auto id = vm().photoPreviewDetails.get()->requestId.value_or("");
    vm().disconnect();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return !vm().glassesConnected() && !vm().activeAction.get(); }, std::chrono::seconds(30)));
    EXPECT_NE(vm().cameraStatus.get(), "Disconnected before photo upload completed");
    EXPECT_EQ(vm().photoPreviewDetails.get()->state, "acknowledged");
    EXPECT_EQ(vm().photoPreviewDetails.get()->error, std::nullopt);
    const auto record = "/uploads/" + id + ".json";
    const auto looks = [&] {
        const auto all = media.requests();
        return std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path == record; });
    };
    const auto before = looks();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return looks() >= before + 3; }, std::chrono::seconds(10)))
        << "the record was not looked for while the glasses were away";
    auto bitmap = image::Bitmap::filled(8, 6, image::PixelFormat::rgb8, 90);
    const auto jpeg = image::encodeJpeg(bitmap, 0.9, image::ExifProperties{}).value();
    media.on("GET", "/photo.jpg",
             test::ScriptedResponse{.headers = {{"Content-Type", "image/jpeg"}},
                                    .body = std::string(jpeg.begin(), jpeg.end())});
    media.on("GET", record,
             test::ScriptedResponse::json(200, nlohmann::json{{"photoUrl", media.url("/photo.jpg")}}.dump()));
    ASSERT_TRUE(driveUntil(
        loop, [&] { return vm().photoPreviewImage.get().has_value(); }, std::chrono::seconds(30)))
        << vm().cameraStatus.get();
    EXPECT_EQ(vm().photoPreviewDetails.get()->state, "preview");
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: loaded photo preview");
}

// The Camera tab left in front keeps the camera warm: the glasses are asked every twenty seconds, answer ready, and
// the Console has no warm-up failure however long the tab stays. Glasses that stop answering get one failure line
// for the whole stay, not one per warm-up.
TEST_F(CameraGlassesKitTest, TheCameraTabLeftInFrontLogsNoWarmUpFailure)
{
    // The Console keeps its newest lines only: each failure line is caught as it comes.
    std::set<std::string> failures;
    const auto watch = [&](Clock::duration span) {
        for (auto left = span; left > Clock::duration::zero(); left -= std::chrono::milliseconds(500)) {
            loop.advance(std::chrono::milliseconds(500));
            for (const auto& event : vm().events.get())
                if (event.text.rfind("camera warm-up failed", 0) == 0)
                    failures.insert(event.id);
        }
    };
    const auto warmUps = [&] {
        int n = 0;
        for (const auto& message : camera().peer().received())
            if (message.body.value("type", "") == "camera_warm_up")
                ++n;
        return n;
    };
    vm().setCameraTabForeground(true);
    watch(std::chrono::minutes(3));
    EXPECT_GE(warmUps(), 9);
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(camera().cameraWarmUp().has_value());

    camera().peer().responders.erase("camera_warm_up");
    watch(std::chrono::minutes(3));
    EXPECT_EQ(failures.size(), 1u);
}

// ---- Videos: the glasses upload what they recorded to the address the stop names.

class CameraGlassesVideoTest : public CameraGlassesKitTest {
protected:
    // A photo to the phone starts its receiver; the video goes to a media server on this machine, which refuses
    // every upload so that each stop ends with the glasses' report at once; the glasses join Wi-Fi.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CameraGlassesKitTest::SetUp());
        vm().captureAndUpload();
        ASSERT_TRUE(driveUntil(
            loop, [&] { return vm().photoPreviewImage.get().has_value() && !vm().activeAction.get(); },
            std::chrono::seconds(30)));
        receiverUrl = vm().phonePhotoUploadUrl.get();
        media.on("GET", "/", test::ScriptedResponse::text(200, "ok"));
        media.on("POST", "/upload", test::ScriptedResponse::json(507, R"({"ok":false,"error":"disk_full"})"));
        media.start();
        vm().setWebhookUrl(media.url("/upload"));
        vm().sendWifiCredentials("Home", "lab-password", true);
        ASSERT_TRUE(driveUntil(
            loop, [&] { return vm().glassesWifiConnected(); }, std::chrono::seconds(30)));
    }
    // A tap on Start; returns once the glasses record.
    void startRecording()
    {
        vm().toggleVideoRecording();
        ASSERT_TRUE(driveUntil(
            loop, [&] { return vm().videoRecording.get() && !vm().activeAction.get(); }, std::chrono::seconds(30)))
            << vm().cameraStatus.get();
    }
    // The upload's report may come after the stop's own answer (it runs over real sockets): the card then says it
    // failed, and why.
    void expectUploadFailed(const std::string& reason)
    {
        ASSERT_TRUE(driveUntil(
            loop,
            [&] { return vm().videoPreviewDetails.get() && vm().videoPreviewDetails.get()->state != "uploading"; },
            std::chrono::seconds(60)));
        EXPECT_EQ(vm().videoPreviewDetails.get()->state, "error");
        EXPECT_EQ(vm().videoPreviewDetails.get()->error, reason);
        EXPECT_EQ(vm().cameraStatus.get(), "Camera: video upload failed (" + reason + ")");
    }
    // Start, then stop once the glasses record; returns when the stop has ended, or after `limit`. `watch` sees the
    // card at each step of the stop's wait.
    void recordAndStop(Clock::duration limit, const std::function<void()>& beforeStop = {},
                       const std::function<void()>& watch = {})
    {
        ASSERT_NO_FATAL_FAILURE(startRecording());
        id = vm().videoPreviewDetails.get()->requestId.value_or("");
        if (beforeStop)
            beforeStop();
        vm().toggleVideoRecording();
        ASSERT_EQ(vm().activeAction.get(), "Stop & upload video");
        stopped = Clock::now();
        ASSERT_TRUE(driveUntil(
            loop,
            [&] {
                if (watch)
                    watch();
                return !vm().activeAction.get();
            },
            limit))
            << vm().cameraStatus.get();
    }
    test::HttpFixture media;
    std::string receiverUrl;
    std::string id;
    Clock::time_point stopped;
};

// The phone's receiver answers its root as a server would but takes photos of a capture only: a start naming it is
// refused before the glasses record anything, with the reason on the video card.
TEST_F(CameraGlassesVideoTest, AStartNamingThePhonesPhotoReceiverIsRefusedBeforeTheGlassesRecord)
{
    vm().setWebhookUrl(receiverUrl);
    vm().toggleVideoRecording();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return !vm().activeAction.get(); }, std::chrono::seconds(30)));
    const auto root = receiverUrl.substr(0, receiverUrl.rfind('/') + 1);
    const auto reason =
        root + " is this app's own photo receiver, not a media server. Enter the media server's upload URL.";
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: media server check failed: " + reason);
    ASSERT_TRUE(vm().videoPreviewDetails.get());
    EXPECT_EQ(vm().videoPreviewDetails.get()->error, reason);
    EXPECT_FALSE(vm().videoRecording.get());
    EXPECT_EQ(camera().recording(), std::nullopt);
}

// An address changed to the receiver during the recording: the glasses' upload is refused, and the video card says
// so in words instead of waiting.
TEST_F(CameraGlassesVideoTest, AVideoSentToThePhonesPhotoReceiverEndsWithItsRefusal)
{
    ASSERT_NO_FATAL_FAILURE(recordAndStop(std::chrono::seconds(60), [&] { vm().setWebhookUrl(receiverUrl); }));
    ASSERT_NO_FATAL_FAILURE(expectUploadFailed("Upload failed with code 403: Forbidden (upload credential required)"));
    EXPECT_FALSE(vm().videoRecording.get());
}

// Glasses that left Wi-Fi while they recorded reach no media server: the upload fails, and the video card says so.
TEST_F(CameraGlassesVideoTest, AVideoStoppedOffWiFiFailsItsUploadOnTheCard)
{
    ASSERT_NO_FATAL_FAILURE(recordAndStop(std::chrono::seconds(60), [&] {
        vm().forgetCurrentWifiNetwork();
        ASSERT_TRUE(driveUntil(
            loop, [&] { return !vm().glassesWifiConnected() && !vm().activeAction.get(); }, std::chrono::seconds(30)));
    }));
    ASSERT_NO_FATAL_FAILURE(expectUploadFailed("Upload failed: The glasses are not on Wi-Fi"));
}

// Glasses that never report the upload: the stop gives up after the kit's ten minutes, with the reason on the card;
// until then the video card says what the stop awaits and how long the kit has left.
TEST_F(CameraGlassesVideoTest, AnUploadThatNeverComesEndsAtTheKitsTimeOut)
{
    camera().httpSend = [](http::Request, std::function<void(std::variant<http::Response, http::HttpError>)>) {};
    std::set<std::string> said;
    ASSERT_NO_FATAL_FAILURE(recordAndStop(std::chrono::minutes(11), {}, [&] {
        if (const auto note = vm().videoStopWait.get())
            said.insert(*note);
    }));
    EXPECT_GE(Clock::now() - stopped, std::chrono::minutes(10));
    // The glasses report the recording stopped at once, and never the upload.
    const std::string awaited = "Waiting for the glasses to upload the video to the media server (";
    for (const auto* left : {"9:59", "5:00", "0:01"})
        EXPECT_TRUE(said.count(awaited + left + " left)")) << left;
    EXPECT_EQ(vm().videoStopWait.get(), std::nullopt);
    const auto reason = "stop video recording " + id + " timed out waiting for glasses response.";
    ASSERT_TRUE(vm().videoPreviewDetails.get());
    EXPECT_EQ(vm().videoPreviewDetails.get()->state, "error");
    EXPECT_EQ(vm().videoPreviewDetails.get()->error, reason);
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: video upload failed (" + reason + ")");
}

// A video stopped and uploaded stays PREVIEW READY on the card: minutes later nothing of the recording's longest time
// comes from the glasses, and a copy of the stop's report they send again puts the card back to no upload.
TEST_F(CameraGlassesVideoTest, AStoppedVideoStaysReadyOnTheCardPastItsLongestTimeAndAReportSentAgain)
{
    media.on("POST", "/upload", test::ScriptedResponse::json(200, R"({"ok":true})"));
    ASSERT_NO_FATAL_FAILURE(startRecording());
    id = vm().videoPreviewDetails.get()->requestId.value_or("");
    const auto video = media.url("/media/" + id + ".mp4");
    media.on("GET", "/uploads/" + id + ".json",
             test::ScriptedResponse::json(200, nlohmann::json{{"videoUrl", video}}.dump()));
    loop.advance(std::chrono::seconds(5));
    vm().toggleVideoRecording();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return vm().videoPreviewUrl.get().has_value() && !vm().activeAction.get(); },
        std::chrono::seconds(60)))
        << vm().cameraStatus.get();
    const auto shown = *vm().videoPreviewDetails.get();
    ASSERT_EQ(shown.state, "preview");
    const auto ready = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(vm().videoPreviewDetails.get());
        EXPECT_EQ(vm().videoPreviewDetails.get()->state, "preview");
        EXPECT_EQ(vm().videoPreviewDetails.get()->durationMs, shown.durationMs);
        EXPECT_EQ(vm().videoPreviewUrl.get(), video);
        EXPECT_EQ(vm().cameraStatus.get(), "Camera: loaded video preview");
        EXPECT_FALSE(vm().videoRecording.get());
    };
    loop.advance(std::chrono::minutes(2));
    ready("past the longest time");
    EXPECT_EQ(camera().endedRecording(), std::nullopt);

    camera().peer().sendMessage({{"type", "video_recording_status"},
                                 {"requestId", id},
                                 {"success", true},
                                 {"status", "recording_stopped"},
                                 {"data", {{"recording", false}, {"duration_ms", 5000}}}});
    loop.advance(std::chrono::seconds(5));
    ready("after the report came again");
}

// The messages of a type the glasses received, by the request id each named.
std::vector<std::string> receivedIds(peers::LiveCameraGlasses& glasses, const std::string& type)
{
    std::vector<std::string> ids;
    for (const auto& message : glasses.peer().received())
        if (message.body.value("type", "") == type)
            ids.push_back(message.body.value("requestId", ""));
    return ids;
}
std::vector<std::string> stopsReceived(peers::LiveCameraGlasses& glasses)
{
    return receivedIds(glasses, "stop_video_recording");
}

// The glasses end a recording at the minute the app asked for, by themselves, whether the phone is there, away, or
// restarting then. The video card leaves RECORDING as soon as the app learns of it (at once, or once the glasses are
// back), says why in words, and the minute recorded goes to the media server and shows on the card; the next tap
// starts a new recording.
enum class AtTheLimit { connected, disconnected, appRestarted };

class RecordingLimitTest : public CameraGlassesVideoTest, public ::testing::WithParamInterface<AtTheLimit> {};

TEST_P(RecordingLimitTest, TheRecordingEndsOnTheCardWhichSaysWhyAndItsMinuteIsUploaded)
{
    const auto posts = [&] {
        const auto all = media.requests();
        return std::count_if(all.begin(), all.end(), [](const auto& r) { return r.method == "POST"; });
    };
    media.on("POST", "/upload", test::ScriptedResponse::json(200, R"({"ok":true})"));
    ASSERT_NO_FATAL_FAILURE(startRecording());
    const auto startedAt = Clock::now();
    id = vm().videoPreviewDetails.get()->requestId.value_or("");
    ASSERT_EQ(camera().recording(), id);
    const auto video = media.url("/media/" + id + ".mp4");
    media.on("GET", "/uploads/" + id + ".json",
             test::ScriptedResponse::json(200, nlohmann::json{{"videoUrl", video}}.dump()));
    const auto postsBefore = posts();
    std::string note = "The glasses ended the recording at its 1-minute limit.";

    switch (GetParam()) {
    case AtTheLimit::connected:
        ASSERT_TRUE(driveUntil(
            loop, [&] { return !vm().videoRecording.get(); }, std::chrono::seconds(70)));
        EXPECT_LE(Clock::now() - startedAt, std::chrono::seconds(61)) << "the card showed the recording past its end";
        EXPECT_EQ(vm().videoEndNote.get(), note);
        EXPECT_EQ(vm().activeAction.get(), "Stop & upload video");
        break;
    case AtTheLimit::disconnected:
        vm().disconnect();
        ASSERT_TRUE(driveUntil(
            loop, [&] { return !vm().glassesConnected() && !vm().activeAction.get(); }, std::chrono::seconds(30)));
        loop.advance(std::chrono::seconds(70));
        ASSERT_EQ(camera().recording(), std::nullopt);
        ASSERT_EQ(camera().endedRecording(), id);
        // The app cannot know yet that the glasses ended it: the card says only that they may still be recording.
        EXPECT_EQ(vm().videoEndNote.get(),
                  std::optional<std::string>("Disconnected during the recording: the glasses may still be recording. "
                                             "Connect them to stop and upload it."));
        vm().connect();
        note = "The glasses ended the recording at its 1-minute limit while the phone was disconnected.";
        break;
    case AtTheLimit::appRestarted: {
        closeApp();
        env.retireDeviceManager();
        DeviceStore::resetShared();
        loop.advance(std::chrono::seconds(70));
        auto options = photoReceiverOptions();
        options.simulatedModel = "live";
        app = ExampleApp::createOnSimulatedGlasses(std::move(options));
        ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, std::chrono::seconds(30)))
            << "the saved glasses were not reached";
        ASSERT_EQ(camera().endedRecording(), id) << "the glasses made anew lost what they recorded";
        note = "The glasses ended the recording at its 1-minute limit while the phone was disconnected.";
        break;
    }
    }
    ASSERT_TRUE(driveUntil(
        loop, [&] { return vm().videoPreviewUrl.get().has_value(); }, std::chrono::seconds(60)))
        << vm().cameraStatus.get() << " / " << vm().lastAction.get();
    EXPECT_EQ(vm().videoPreviewUrl.get(), video);
    EXPECT_EQ(posts(), postsBefore + 1);
    const auto all = media.requests();
    const auto upload = std::find_if(all.begin(), all.end(), [](const auto& r) { return r.method == "POST"; });
    ASSERT_NE(upload, all.end());
    EXPECT_NE(upload->body.find("filename=\"" + id + ".mp4\""), std::string::npos);
    EXPECT_EQ(vm().videoEndNote.get(), note);
    const auto details = vm().videoPreviewDetails.get();
    ASSERT_TRUE(details);
    EXPECT_EQ(details->state, "preview");
    EXPECT_EQ(details->durationMs, 60000);
    EXPECT_EQ(details->error, std::nullopt);
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: loaded video preview");
    EXPECT_FALSE(vm().videoRecording.get());
    EXPECT_EQ(camera().endedRecording(), std::nullopt);
    EXPECT_EQ(stopsReceived(camera()), std::vector<std::string>{id});
    for (const auto& event : vm().events.get())
        EXPECT_EQ(event.text.find("not recording."), std::string::npos) << event.text;

    ASSERT_TRUE(driveUntil(
        loop, [&] { return vm().glassesWifiConnected(); }, std::chrono::seconds(30)));
    ASSERT_NO_FATAL_FAILURE(startRecording());
    EXPECT_NE(camera().recording(), id);
    EXPECT_EQ(vm().videoEndNote.get(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Ways, RecordingLimitTest,
                         ::testing::Values(AtTheLimit::connected, AtTheLimit::disconnected, AtTheLimit::appRestarted),
                         [](const ::testing::TestParamInfo<AtTheLimit>& info) {
                             switch (info.param) {
                             case AtTheLimit::connected:
                                 return "Connected";
                             case AtTheLimit::disconnected:
                                 return "Disconnected";
                             case AtTheLimit::appRestarted:
                                 return "AppRestarted";
                             }
                             return "";
                         });

// A media server that takes the upload with a 200 but never writes its record: the camera line says what the app
// waits for, and with how long left; a Disconnect cuts the wait, the glasses' return takes it up again, and it ends
// within the three minutes it named, with one Console line.
TEST_F(CameraGlassesVideoTest, AnUploadTheServerTookWithoutARecordSaysWhatItAwaitsAcrossADisconnect)
{
    media.on("POST", "/upload", test::ScriptedResponse::json(200, R"({"ok":true})"));
    ASSERT_NO_FATAL_FAILURE(recordAndStop(std::chrono::seconds(60)));
    const std::string waiting = "Camera: video uploaded; waiting for the media server's upload record (";
    const auto waits = [&] { return vm().cameraStatus.get().rfind(waiting, 0) == 0; };
    ASSERT_TRUE(driveUntil(loop, waits, std::chrono::seconds(30))) << vm().cameraStatus.get();
    vm().disconnect();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return !vm().glassesConnected() && !vm().activeAction.get(); }, std::chrono::seconds(30)));
    // No failed upload: the card says the upload was taken, and what is left of the wait.
    const std::string cut =
        "Camera: video uploaded; the app looks for its upload record again once camera glasses are back (";
    const auto cutLine = vm().cameraStatus.get();
    ASSERT_EQ(cutLine.rfind(cut, 0), 0u) << cutLine;
    EXPECT_EQ(vm().videoPreviewDetails.get()->state, "uploaded");
    EXPECT_EQ(vm().videoPreviewDetails.get()->error, std::nullopt);
    const auto left = cutLine.substr(cut.size(), cutLine.size() - cut.size() - std::string(" left)").size());
    vm().connect();
    ASSERT_TRUE(driveUntil(loop, waits, std::chrono::seconds(60))) << vm().cameraStatus.get();
    EXPECT_TRUE(logged("LIVE", "looking again for video upload " + id));
    // Taken up with the time it had left, not with a new three minutes.
    EXPECT_EQ(vm().cameraStatus.get(), waiting + left + " left)");
    const auto resumed = Clock::now();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return vm().cameraStatus.get() == "Camera: timed out waiting for local server video upload"; },
        std::chrono::seconds(200)));
    const int leftSeconds = std::stoi(left.substr(0, left.find(':'))) * 60 + std::stoi(left.substr(left.find(':') + 1));
    EXPECT_LE(Clock::now() - resumed, std::chrono::seconds(leftSeconds + 1));
    const auto all = media.requests();
    EXPECT_EQ(
        std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path == "/uploads/" + id + ".json"; }),
        180);
    EXPECT_EQ(count("LIVE", "video upload timed out " + id + ": GET " + media.url("/uploads/" + id + ".json") +
                                " gave no upload record naming the video's address (its last answer: HTTP 404) in "
                                "3 minutes"),
              1);
    EXPECT_EQ(vm().videoPreviewDetails.get()->state, "error");
}

// Quitting while the glasses record stops the recording at the glasses before the kit lets them go, and the Camera
// card and the process log say so.
TEST_F(CameraGlassesVideoTest, QuittingWhileRecordingStopsTheRecordingAtTheGlasses)
{
    ASSERT_NO_FATAL_FAILURE(startRecording());
    const auto stopsOf = [&] {
        int n = 0;
        for (const auto& message : camera().peer().received())
            n += message.body.value("type", "") == "stop_video_recording";
        return n;
    };
    ASSERT_EQ(stopsOf(), 0);
    LogCapture log;

    const auto took = endSessionsAsAtQuit();
    ASSERT_TRUE(took);
    EXPECT_LE(*took, std::chrono::seconds(3));
    EXPECT_EQ(stopsOf(), 1);
    EXPECT_FALSE(vm().videoRecording.get());
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: video recording stopped before quit");
    EXPECT_TRUE(logged("LIVE", "Camera: video recording stopped before quit"));
    EXPECT_TRUE(log.contains("Camera: video recording stopped before quit"));
    // The glasses hold no recording, and the card no longer shows one.
    EXPECT_EQ(camera().recording(), std::nullopt);
    ASSERT_TRUE(vm().videoPreviewDetails.get());
    EXPECT_EQ(vm().videoPreviewDetails.get()->state, "stopped");
}

// The glasses go out of range while they record and come back still recording, as real ones do: once they are
// connected again the app asks them, and the card shows the recording again, with how long it has run, and its Stop
// ends it at the glasses.
TEST_F(CameraGlassesVideoTest, ARecordingThatRanOnAcrossALostLinkIsShownAgainAndItsStopEndsItAtTheGlasses)
{
    ASSERT_NO_FATAL_FAILURE(startRecording());
    const auto first = camera().recording();
    ASSERT_TRUE(first);
    const auto startedAt = Clock::now();
    const auto askedBefore = receivedIds(camera(), "get_video_recording_status").size();
    camera().peer().dropLink();
    const auto droppedAt = Clock::now();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return !vm().glassesConnected(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(vm().videoRecording.get());
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: disconnected during the recording; the glasses may still be recording");
    loop.advance(std::chrono::seconds(5));
    if (!vm().glassesConnected())
        vm().connect();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return vm().glassesConnected(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(driveUntil(
        loop, [&] { return vm().videoRecording.get(); }, std::chrono::seconds(30)))
        << vm().cameraStatus.get();
    const auto readAt = Clock::now();
    EXPECT_EQ(receivedIds(camera(), "get_video_recording_status").size(), askedBefore + 1);
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: the glasses are still recording (" + *first + ")");
    const auto details = vm().videoPreviewDetails.get();
    ASSERT_TRUE(details);
    EXPECT_EQ(details->state, "recording");
    EXPECT_EQ(details->requestId, first);
    EXPECT_EQ(details->error, std::nullopt);
    // The glasses' own count of the time it ran, from their start to their answer after the link came back.
    ASSERT_TRUE(details->durationMs);
    const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    EXPECT_GT(*details->durationMs, ms(droppedAt - startedAt));
    EXPECT_LE(*details->durationMs, ms(readAt - startedAt));
    EXPECT_EQ(camera().recording(), first);

    ASSERT_TRUE(driveUntil(
        loop, [&] { return vm().glassesWifiConnected(); }, std::chrono::seconds(30)));
    vm().toggleVideoRecording();
    EXPECT_EQ(vm().activeAction.get(), "Stop & upload video");
    ASSERT_TRUE(driveUntil(
        loop, [&] { return !vm().activeAction.get(); }, std::chrono::seconds(60)))
        << vm().cameraStatus.get();
    EXPECT_EQ(camera().recording(), std::nullopt);
    EXPECT_EQ(stopsReceived(camera()), std::vector<std::string>{*first});
    EXPECT_FALSE(vm().videoRecording.get());
}

// A second answer under the id of the recording the glasses confirmed: the start's first answer stands, the card
// shows the recording, and an Unpair stops it at the glasses. Each case makes that answer another way.
enum class SecondAnswer {
    // The glasses' acknowledgement of the start is lost: the kit writes it again a second later, and the glasses,
    // which record already, have it twice.
    startWrittenAgain,
    // Glasses that act on each copy they get refuse the second as busy, under the same id.
    refusedAsBusy,
};

class SecondStartAnswerTest : public CameraGlassesVideoTest, public ::testing::WithParamInterface<SecondAnswer> {};

TEST_P(SecondStartAnswerTest, LeavesTheRecordingRunningAndAnUnpairStopsIt)
{
    if (GetParam() == SecondAnswer::startWrittenAgain) {
        camera().peer().acknowledge = false;
        vm().toggleVideoRecording();
        ASSERT_TRUE(driveUntil(
            loop, [&] { return !receivedIds(camera(), "start_video_recording").empty(); }, std::chrono::seconds(30)));
        camera().peer().acknowledge = true;
        ASSERT_TRUE(driveUntil(
            loop, [&] { return vm().videoRecording.get() && !vm().activeAction.get(); }, std::chrono::seconds(30)))
            << vm().cameraStatus.get();
        loop.advance(std::chrono::seconds(3));
        const auto id = vm().videoPreviewDetails.get()->requestId.value_or("");
        EXPECT_EQ(receivedIds(camera(), "start_video_recording"), (std::vector<std::string>{id, id}));
    } else {
        ASSERT_NO_FATAL_FAILURE(startRecording());
        const auto id = vm().videoPreviewDetails.get()->requestId.value_or("");
        camera().peer().sendMessage({{"type", "video_recording_status"},
                                     {"requestId", id},
                                     {"success", false},
                                     {"status", "camera_busy"},
                                     {"details", "The glasses are already recording."}});
        loop.advance(std::chrono::seconds(1));
    }
    const auto recording = camera().recording();
    ASSERT_TRUE(recording);
    EXPECT_TRUE(vm().videoRecording.get());
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: recording video");
    ASSERT_TRUE(vm().videoPreviewDetails.get());
    EXPECT_EQ(vm().videoPreviewDetails.get()->state, "recording");
    EXPECT_EQ(vm().videoPreviewDetails.get()->requestId, recording);

    vm().unpair();
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().activeAction.get(); }, std::chrono::seconds(30)))
        << vm().lastAction.get();
    EXPECT_EQ(stopsReceived(camera()), std::vector<std::string>{*recording});
    EXPECT_EQ(camera().recording(), std::nullopt);
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: video recording stopped before unpair");
}

INSTANTIATE_TEST_SUITE_P(Ways, SecondStartAnswerTest,
                         ::testing::Values(SecondAnswer::startWrittenAgain, SecondAnswer::refusedAsBusy),
                         [](const ::testing::TestParamInfo<SecondAnswer>& info) {
                             return info.param == SecondAnswer::startWrittenAgain ? "StartWrittenAgain"
                                                                                  : "RefusedAsBusy";
                         });

// The glasses record on while the app restarts, as real ones do, and know the recording by the id it began with: the
// next run takes it up under that id, with the time it has run, and its Stop ends it at the glasses.
TEST_F(CameraGlassesVideoTest, ARecordingRunsOnAcrossTheAppsRestartAndItsStopEndsItAtTheGlasses)
{
    const auto askedAt = Clock::now();
    ASSERT_NO_FATAL_FAILURE(startRecording());
    const auto first = camera().recording();
    ASSERT_TRUE(first);
    const auto confirmedAt = Clock::now();
    // A new process: the saved settings, and the glasses that ran on.
    closeApp();
    env.retireDeviceManager();
    DeviceStore::resetShared();
    auto options = photoReceiverOptions();
    options.simulatedModel = "live";
    app = ExampleApp::createOnSimulatedGlasses(std::move(options));
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, std::chrono::seconds(30)))
        << "the saved glasses were not reached";
    ASSERT_TRUE(driveUntil(
        loop, [&] { return vm().videoRecording.get(); }, std::chrono::seconds(20)))
        << vm().cameraStatus.get();
    EXPECT_EQ(camera().recording(), first);
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: the glasses are still recording (" + *first + ")");
    const auto details = vm().videoPreviewDetails.get();
    ASSERT_TRUE(details);
    EXPECT_EQ(details->requestId, first);
    ASSERT_TRUE(details->durationMs);
    // The glasses' own count, from their start (between the ask and its confirmation) to their answer now.
    const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    EXPECT_LE(*details->durationMs, ms(Clock::now() - askedAt));
    EXPECT_GE(*details->durationMs, ms(Clock::now() - confirmedAt) - 1000);

    ASSERT_TRUE(driveUntil(
        loop, [&] { return vm().glassesWifiConnected(); }, std::chrono::seconds(20)));
    vm().toggleVideoRecording();
    EXPECT_EQ(vm().activeAction.get(), "Stop & upload video");
    ASSERT_TRUE(driveUntil(
        loop, [&] { return !vm().activeAction.get(); }, std::chrono::seconds(60)))
        << vm().cameraStatus.get();
    EXPECT_EQ(stopsReceived(camera()), std::vector<std::string>{*first});
    EXPECT_EQ(camera().recording(), std::nullopt);
    EXPECT_FALSE(vm().videoRecording.get());
}

// Glasses that install an update restart into it: the link drops while the system is down and the recording that ran
// ends there. They come back on the new system by themselves, and the app takes up the recording as it does after any
// lost link: the glasses ended it while the phone was away, and its stop uploads it.
TEST_F(CameraGlassesVideoTest, TheRestartIntoAnInstalledUpdateDropsTheLinkAndEndsTheRecording)
{
    ASSERT_NO_FATAL_FAILURE(startRecording());
    const auto first = camera().recording();
    ASSERT_TRUE(first);
    vm().checkForOtaUpdate();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return !vm().activeAction.get() && vm().otaUpdateAvailable.get(); }, std::chrono::seconds(60)))
        << vm().otaStatusMessage.get().value_or("") << " / " << vm().lastAction.get();
    vm().startOtaUpdate();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return logged("LIVE", "OTA complete 100%"); }, std::chrono::seconds(120)))
        << vm().lastAction.get();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return !vm().glassesConnected(); }, std::chrono::seconds(10)))
        << "the link stayed up across the restart";
    EXPECT_EQ(camera().recording(), std::nullopt);
    EXPECT_FALSE(vm().videoRecording.get());
    ASSERT_TRUE(driveUntil(
        loop, [&] { return vm().glassesConnected(); }, std::chrono::seconds(60)))
        << "the glasses did not come back";
    ASSERT_TRUE(driveUntil(
        loop, [&] { return stopsReceived(camera()) == std::vector<std::string>{*first}; }, std::chrono::seconds(30)))
        << vm().cameraStatus.get();
    EXPECT_EQ(vm().videoEndNote.get(),
              std::optional<std::string>("The glasses ended the recording while the phone was disconnected."));
    EXPECT_FALSE(vm().videoRecording.get());
    ASSERT_TRUE(driveUntil(
        loop,
        [&] {
            const auto version = DeviceStore::shared().get("glasses", "mtkFirmwareVersion");
            return version && *version == "MTK_20250301";
        },
        std::chrono::seconds(30)));
}

// Glasses that still record refuse a second recording, as real ones do. Where the app did not learn of that recording
// at the reconnection (the glasses' answer to its question was lost), the refusal has it ask again: the card shows
// the recording they hold beside the refusal, and its Stop ends that recording, after which a new one starts.
TEST_F(CameraGlassesVideoTest, AStartTheBusyGlassesRefuseShowsTheRecordingTheyHoldAndItsStop)
{
    vm().toggleVideoRecording();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return vm().videoRecording.get() && !vm().activeAction.get(); }, std::chrono::seconds(30)));
    const auto first = camera().recording();
    ASSERT_TRUE(first);
    const auto askedBefore = receivedIds(camera(), "get_video_recording_status").size();
    auto& responders = camera().peer().responders;
    auto answer = responders.at("get_video_recording_status");
    auto lost = std::make_shared<int>(1);
    responders["get_video_recording_status"] = [answer, lost](const nlohmann::json& message) {
        return (*lost)-- > 0 ? std::vector<peers::LiveChannelPeer::Reply>{} : answer(message);
    };
    vm().disconnect();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return !vm().glassesConnected(); }, std::chrono::seconds(30)));
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: disconnected during the recording; the glasses may still be recording");
    vm().connect();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return vm().glassesWifiConnected(); }, std::chrono::seconds(60)));
    const auto unanswered = [&] {
        const auto& events = vm().events.get();
        return std::any_of(events.begin(), events.end(), [](const ExampleEvent& e) {
            return e.text.rfind("video recording status not read: query video recording status video-status-", 0) ==
                       0 &&
                   e.text.ends_with(" timed out waiting for glasses response.");
        });
    };
    ASSERT_TRUE(driveUntil(loop, unanswered, std::chrono::seconds(30)));
    EXPECT_EQ(receivedIds(camera(), "get_video_recording_status").size(), askedBefore + 1);
    EXPECT_FALSE(vm().videoRecording.get());

    vm().toggleVideoRecording();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return !vm().activeAction.get(); }, std::chrono::seconds(30)));
    EXPECT_EQ(vm().lastAction.get(), "Failed: Start video recording - The glasses are already recording.");
    EXPECT_TRUE(vm().videoRecording.get());
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: the glasses are still recording (" + *first + ")");
    ASSERT_TRUE(vm().videoPreviewDetails.get());
    EXPECT_EQ(vm().videoPreviewDetails.get()->state, "recording");
    EXPECT_EQ(vm().videoPreviewDetails.get()->requestId, first);
    EXPECT_EQ(camera().recording(), first);
    EXPECT_EQ(receivedIds(camera(), "get_video_recording_status").size(), askedBefore + 2);

    vm().toggleVideoRecording();
    EXPECT_EQ(vm().activeAction.get(), "Stop & upload video");
    ASSERT_TRUE(driveUntil(
        loop, [&] { return !vm().activeAction.get(); }, std::chrono::seconds(60)));
    EXPECT_EQ(camera().recording(), std::nullopt);
    EXPECT_EQ(stopsReceived(camera()), std::vector<std::string>{*first});
    ASSERT_NO_FATAL_FAILURE(startRecording());
    EXPECT_NE(camera().recording(), first);
}

// Quitting while the glasses' microphone records switches it off at the glasses before the kit lets them go, and
// the log says so.
TEST_F(CameraGlassesKitTest, QuittingWhileTheMicrophoneRecordsSwitchesItOffAtTheGlasses)
{
    const auto switches = [&](bool on) {
        int n = 0;
        for (const auto& message : camera().peer().received()) {
            if (message.name != "enable_custom_audio_tx" || !message.body.contains("B"))
                continue;
            const auto& b = message.body["B"];
            const auto body = b.is_string() ? nlohmann::json::parse(b.get<std::string>(), nullptr, false) : b;
            n += body.is_object() && body.value("enable", !on) == on;
        }
        return n;
    };
    vm().toggleMic();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return switches(true) == 1; }, std::chrono::seconds(10)));
    ASSERT_TRUE(vm().micRecording.get());
    LogCapture log;

    const auto took = endSessionsAsAtQuit();
    ASSERT_TRUE(took);
    EXPECT_LE(*took, std::chrono::seconds(3));
    EXPECT_EQ(switches(false), 1) << "the glasses were not told to stop before the quit went on";
    EXPECT_FALSE(vm().micRecording.get());
    EXPECT_TRUE(logged("LIVE", "Microphone stopped before quit"));
    EXPECT_TRUE(log.contains("Microphone stopped before quit"));
}

// An app let go while a request to its glasses is still out hears no more of the kit: nothing the next app's glasses
// report reaches its view model, which is freed once the request has ended.
TEST_F(CameraGlassesKitTest, AnAppLetGoWhileARequestIsOutHearsNothingOfTheNextApp)
{
    camera().peer().responders.erase("rgb_led_control_on"); // the LED request stays unanswered
    vm().selectLedMode("Blink");
    loop.poll();
    ASSERT_EQ(vm().activeAction.get(), "RGB LED Blink");
    std::weak_ptr<BluetoothViewModel> model = app->sharedViewModel();
    closeApp();
    int changes = 0;
    if (auto left = model.lock())
        left->objectWillChange.connect([&](const StateChange&) { ++changes; });

    // The next app starts at once, as the next test or a restart of the app does.
    DeviceManager::resetShared();
    DeviceStore::resetShared();
    auto options = photoReceiverOptions();
    options.simulatedModel = "live";
    app = ExampleApp::createOnSimulatedGlasses(std::move(options));
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, std::chrono::seconds(30)));
    EXPECT_EQ(changes, 0) << "the app let go follows the next app's glasses";
    EXPECT_TRUE(loop.advanceUntil([&] { return model.expired(); }, std::chrono::minutes(2)))
        << "the view model outlives its request";
}

} // namespace
} // namespace vorlen::example
