#include "app/kit/SimulatedGlassesAppFixture.hpp"
#include "support/HttpFixture.hpp"
#include "vorlen/platform/image/JpegEncoder.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

namespace vorlen::example {
namespace {

using vorlen::test::HttpFixture;
using vorlen::test::ScriptedResponse;

const std::string cameraGlassesOnly = "This command requires Vorlen Live glasses.";

// The app on the simulated glasses, which answer no camera request and refuse the camera-only ones; the photo
// receiver listens on 127.0.0.1 and the gallery is a loopback fixture.
class CameraKitTest : public SimulatedGlassesAppTest {
protected:
    // The app goes before the gallery it talks to.
    ~CameraKitTest() override { closeApp(); }
    void createConnected()
    {
        gallery.start();
        ExampleAppOptions options = photoReceiverOptions();
        options.galleryPort = gallery.port();
        createAndConnect(std::move(options));
    }
    bool drive(const std::function<bool()>& done, Clock::duration virtualLimit = std::chrono::seconds(60))
    {
        return driveUntil(loop, done, virtualLimit);
    }

    HttpFixture gallery;
};

TEST_F(CameraKitTest, CameraOnlyCommandsFailWithTheKitsMessage)
{
    createConnected();
    vm().setCameraTabForeground(true);
    loop.advance(std::chrono::seconds(45));
    EXPECT_EQ(count("TX", "camera warm-up failed: " + cameraGlassesOnly), 1);

    vm().setScanMode(true);
    loop.poll();
    ASSERT_TRUE(drive([&] { return !vm().activeAction.get(); }));
    EXPECT_EQ(vm().lastAction.get(), "Failed: Apply scan preset on glasses - " + cameraGlassesOnly);
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: failed to sync scan preset - " + cameraGlassesOnly);

    vm().applyCameraSettings();
    ASSERT_TRUE(drive([&] { return !vm().activeAction.get(); }));
    EXPECT_EQ(vm().cameraSettingsStatus.get(), "Camera settings: failed - " + cameraGlassesOnly);
    EXPECT_EQ(vm().lastAction.get(), "Failed: Apply camera settings - " + cameraGlassesOnly);
}

TEST_F(CameraKitTest, APhoneCaptureIsFilledByAnUploadAndItsRequestTimesOut)
{
    createConnected();
    vm().captureAndUpload();
    loop.poll();
    ASSERT_TRUE(vm().phonePhotoServerRunning.get());
    const auto address = vm().phonePhotoUploadUrl.get();
    EXPECT_EQ(address.rfind("http://127.0.0.1:", 0), 0u);
    const auto status = vm().cameraStatus.get();
    ASSERT_EQ(status.rfind("Camera: requested phone upload (photo-", 0), 0u) << status;
    const auto id = status.substr(std::string("Camera: requested phone upload (").size(),
                                  status.size() - std::string("Camera: requested phone upload (").size() - 1);

    auto bitmap = image::Bitmap::filled(8, 6, image::PixelFormat::rgb8, 90);
    const auto jpeg = image::encodeJpeg(bitmap, 0.9, image::ExifProperties{}).value();
    http::Request upload;
    upload.method = "POST";
    upload.url = address;
    upload.headers = {{"Content-Type", "multipart/form-data; boundary=b"}};
    upload.body = "--b\r\nContent-Disposition: form-data; name=\"requestId\"\r\n\r\n" + id +
                  "\r\n--b\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"p.jpg\"\r\n\r\n" +
                  std::string(jpeg.begin(), jpeg.end()) + "\r\n--b--\r\n";
    std::optional<int> answered;
    http::HttpClient::shared().send(std::move(upload), [&](std::variant<http::Response, http::HttpError> result) {
        answered = std::holds_alternative<http::Response>(result) ? std::get<http::Response>(result).status : -1;
    });
    ASSERT_TRUE(loop.runUntil([&] { return answered && vm().photoPreviewImage.get().has_value(); }));
    EXPECT_EQ(answered, 200);
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: received phone upload " + id);
    EXPECT_EQ(vm().photoPreviewDetails.get()->width, 8);

    loop.advance(std::chrono::milliseconds(29000));
    EXPECT_EQ(vm().activeAction.get(), std::optional<std::string>("Capture & upload"));
    loop.advance(std::chrono::seconds(2));
    loop.poll();
    EXPECT_EQ(vm().lastAction.get(),
              "Failed: Capture & upload - photo request " + id + " timed out waiting for glasses response.");
    EXPECT_TRUE(vm().photoPreviewImage.get().has_value()) << "the preview stays";
}

TEST_F(CameraKitTest, AVideoStartReachesTheMediaServerCheckThenTimesOut)
{
    createConnected();
    ASSERT_NO_FATAL_FAILURE(reportGlassesWifi());
    HttpFixture media;
    media.on("GET", "/", ScriptedResponse::text(200, "ok"));
    media.start();
    vm().setWebhookUrl(media.url("/upload"));
    vm().toggleVideoRecording();
    ASSERT_TRUE(drive([&] { return vm().videoRecording.get(); }));
    EXPECT_EQ(media.requestCount(), 1u);
    EXPECT_EQ(count("LIVE", "app reached media server for video " + media.url("/")), 1);
    ASSERT_TRUE(drive([&] { return !vm().activeAction.get(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(vm().videoRecording.get());
    EXPECT_EQ(vm().videoPreviewDetails.get()->state, "error");
    EXPECT_NE(vm().cameraStatus.get().find("timed out waiting for glasses response."), std::string::npos)
        << vm().cameraStatus.get();
}

TEST_F(CameraKitTest, AnEnabledHotspotLetsThePreparationFindTheGallery)
{
    gallery.on("GET", "/api/status", ScriptedResponse::json(200, R"({"total_photos":2})"));
    createConnected();
    DeviceStore::shared().apply("glasses", "hotspotEnabled", true);
    DeviceStore::shared().apply("glasses", "hotspotSsid", "GL-1234");
    DeviceStore::shared().apply("glasses", "hotspotPassword", "pw-5678");
    DeviceStore::shared().apply("glasses", "hotspotGatewayIp", "127.0.0.1");
    loop.poll();
    ASSERT_TRUE(vm().hotspotEnabled.get());
    vm().setPhotoDestination(PhotoDestination::glassesStorage);
    ASSERT_TRUE(drive([&] { return !vm().activeAction.get(); }));
    const auto base = "http://127.0.0.1:" + std::to_string(gallery.port());
    EXPECT_EQ(vm().galleryServerStatus.get(), "Gallery server: ready at " + base);
    EXPECT_EQ(vm().galleryServerReachable.get(), std::optional<bool>(true));
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: ready to save and preview from glasses");
    for (const auto& e : vm().events.get())
        EXPECT_EQ(e.text.find("pw-5678"), std::string::npos) << e.text;
}

} // namespace
} // namespace vorlen::example
