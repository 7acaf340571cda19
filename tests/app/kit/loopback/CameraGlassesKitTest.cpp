#include "app/kit/SimulatedGlassesAppFixture.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/sim/peers/live/LiveCameraGlasses.hpp"

#include <gtest/gtest.h>

#include <filesystem>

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

// ---- Videos: the glasses upload what they recorded to the address the stop names.

class CameraGlassesVideoTest : public CameraGlassesKitTest {
protected:
    // A photo to the phone starts its receiver, whose address the video then names; the glasses join Wi-Fi.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CameraGlassesKitTest::SetUp());
        vm().captureAndUpload();
        ASSERT_TRUE(driveUntil(
            loop, [&] { return vm().photoPreviewImage.get().has_value() && !vm().activeAction.get(); },
            std::chrono::seconds(30)));
        vm().setWebhookUrl(vm().phonePhotoUploadUrl.get());
        vm().sendWifiCredentials("Home", "lab-password", true);
        ASSERT_TRUE(driveUntil(loop, [&] { return vm().glassesWifiConnected(); }, std::chrono::seconds(30)));
    }
    // Start, then stop once the glasses record; returns when the stop has ended, or after `limit`.
    void recordAndStop(Clock::duration limit)
    {
        vm().toggleVideoRecording();
        ASSERT_TRUE(driveUntil(
            loop, [&] { return vm().videoRecording.get() && !vm().activeAction.get(); }, std::chrono::seconds(30)))
            << vm().cameraStatus.get();
        id = vm().videoPreviewDetails.get()->requestId.value_or("");
        vm().toggleVideoRecording();
        ASSERT_EQ(vm().activeAction.get(), "Stop & upload video");
        stopped = Clock::now();
        ASSERT_TRUE(driveUntil(loop, [&] { return !vm().activeAction.get(); }, limit)) << vm().cameraStatus.get();
    }
    std::string id;
    Clock::time_point stopped;
};

// The phone's receiver takes photos of a capture only: the glasses' upload is refused, and the video card says so
// instead of waiting.
TEST_F(CameraGlassesVideoTest, AVideoSentToThePhonesPhotoReceiverEndsWithItsRefusal)
{
    ASSERT_NO_FATAL_FAILURE(recordAndStop(std::chrono::seconds(60)));
    const std::string reason =
        R"(Upload failed with code 403: {"ok":false,"error":"upload_credential_required"})";
    // The upload runs over real sockets: its report may come after the stop's own answer.
    ASSERT_TRUE(driveUntil(
        loop,
        [&] { return vm().videoPreviewDetails.get() && vm().videoPreviewDetails.get()->state != "uploading"; },
        std::chrono::seconds(60)));
    EXPECT_EQ(vm().videoPreviewDetails.get()->state, "error");
    EXPECT_EQ(vm().videoPreviewDetails.get()->error, reason);
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: video upload failed (" + reason + ")");
    EXPECT_FALSE(vm().videoRecording.get());
}

// Glasses that never report the upload: the stop gives up after the kit's ten minutes, with the reason on the card.
TEST_F(CameraGlassesVideoTest, AnUploadThatNeverComesEndsAtTheKitsTimeOut)
{
    camera().httpSend = [](http::Request, std::function<void(std::variant<http::Response, http::HttpError>)>) {};
    ASSERT_NO_FATAL_FAILURE(recordAndStop(std::chrono::minutes(11)));
    EXPECT_GE(Clock::now() - stopped, std::chrono::minutes(10));
    const auto reason = "stop video recording " + id + " timed out waiting for glasses response.";
    ASSERT_TRUE(vm().videoPreviewDetails.get());
    EXPECT_EQ(vm().videoPreviewDetails.get()->state, "error");
    EXPECT_EQ(vm().videoPreviewDetails.get()->error, reason);
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: video upload failed (" + reason + ")");
}

// Quitting while the glasses record stops the recording at the glasses before the kit lets them go, and the Camera
// card and the process log say so.
TEST_F(CameraGlassesVideoTest, QuittingWhileRecordingStopsTheRecordingAtTheGlasses)
{
    vm().toggleVideoRecording();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return vm().videoRecording.get() && !vm().activeAction.get(); }, std::chrono::seconds(30)))
        << vm().cameraStatus.get();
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

// Glasses that still record refuse a second recording, as real ones do: the card says why, and once the first is
// stopped the next starts.
TEST_F(CameraGlassesVideoTest, AStartWhileTheGlassesStillRecordIsRefusedWithTheirReason)
{
    vm().toggleVideoRecording();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return vm().videoRecording.get() && !vm().activeAction.get(); }, std::chrono::seconds(30)));
    const auto first = camera().recording();
    ASSERT_TRUE(first);
    // The link drops and comes back: the glasses record on; the app cannot know it.
    vm().disconnect();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return !vm().glassesConnected(); }, std::chrono::seconds(30)));
    EXPECT_EQ(vm().cameraStatus.get(), "Disconnected during the recording: it was not stopped or uploaded");
    vm().connect();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return vm().glassesWifiConnected(); }, std::chrono::seconds(60)));
    vm().toggleVideoRecording();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return !vm().activeAction.get(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(vm().videoRecording.get());
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: video failed (The glasses are already recording.)");
    EXPECT_EQ(camera().recording(), first);
    // Real glasses end a recording at its longest time, one minute here.
    loop.advance(std::chrono::minutes(1));
    EXPECT_EQ(camera().recording(), std::nullopt);
    vm().toggleVideoRecording();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return vm().videoRecording.get() && !vm().activeAction.get(); }, std::chrono::seconds(30)))
        << vm().cameraStatus.get();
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

} // namespace
} // namespace vorlen::example
