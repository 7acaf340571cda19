/*
 * Drives the app's view model against simulated glasses whose camera commands are refused, and
 * checks the texts the user would see. The tests share one fixture: it starts a loopback gallery,
 * wraps the app's photo receiver and connects, and each test then issues commands and pumps the
 * loop until the app settles. The Bluetooth side runs on virtual time, while the photo upload, the
 * media server check and the gallery status request travel over real loopback sockets. Routes are
 * scripted before their server starts.
 */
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

// The tests compare whole status lines that end with this text behind differing prefixes, so a
// change of wording or punctuation in the kit's refusal fails them here.
const std::string cameraGlassesOnly = "This command requires Vorlen Live glasses.";

// The app's receiver, remembering the last upload credential it issued: what the glasses were given.
class RememberingReceiver : public PhonePhotoReceiver {
public:
    explicit RememberingReceiver(std::shared_ptr<PhonePhotoReceiver> inner) : inner_(std::move(inner))
    {
        // The hooks look up this wrapper's own callbacks at the moment of each event, so the app
        // may set them after construction. An event that arrives while none is set is dropped.
        inner_->onLog = [this](const std::string& line) {
            if (onLog)
                onLog(line);
        };
        inner_->onUpload = [this](const LocalPhotoUpload& upload) {
            if (onUpload)
                onUpload(upload);
        };
    }
    std::uint16_t start(std::uint16_t port) override { return inner_->start(port); }
    void stop() override { inner_->stop(); }
    bool running() const override { return inner_->running(); }
    std::string issueUploadCredential(const std::string& requestId) override
    {
        return last = inner_->issueUploadCredential(requestId);
    }
    std::string last;

private:
    std::shared_ptr<PhonePhotoReceiver> inner_;
};

// The app on the simulated glasses, whose camera requests end with the kit's refusal for other glasses; the photo
// receiver listens on 127.0.0.1 and the gallery is a loopback fixture.
class CameraKitTest : public SimulatedGlassesAppTest {
protected:
    // The app goes before the gallery it talks to.
    ~CameraKitTest() override { closeApp(); }
    // Call once per test, after scripting any gallery route the test needs.
    void createConnected()
    {
        // The gallery must be listening before its port is read into the options below.
        gallery.start();
        ExampleAppOptions options = photoReceiverOptions();
        // The wrapper takes over the receiver already in the options and then replaces it there,
        // so the app issues its credentials through the wrapper.
        receiver = std::make_shared<RememberingReceiver>(options.photoReceiver);
        options.photoReceiver = receiver;
        options.galleryPort = gallery.port();
        createAndConnect(std::move(options));
    }
    bool drive(const std::function<bool()>& done, Clock::duration virtualLimit = std::chrono::seconds(60))
    {
        return driveUntil(loop, done, virtualLimit);
    }

    // As a member of the derived fixture, this is destroyed before the base fixture's members,
    // which is why the destructor closes the app explicitly.
    HttpFixture gallery;
    std::shared_ptr<RememberingReceiver> receiver;
};

TEST_F(CameraKitTest, CameraOnlyCommandsFailWithTheKitsMessage)
{
    createConnected();
    // Glasses without a camera are asked for no warm-up while the tab shows, so no refusal of one is logged.
    vm().setCameraTabForeground(true);
    // Virtual time, so the wait gives a periodic or delayed warm-up the chance to run without
    // slowing the test.
    loop.advance(std::chrono::seconds(45));
    EXPECT_EQ(count("TX", "camera warm-up failed: " + cameraGlassesOnly), 0);

    vm().setScanMode(true);
    loop.poll();
    ASSERT_TRUE(drive([&] { return !vm().activeAction.get(); }));
    EXPECT_EQ(vm().lastAction.get(), "Failed: Apply scan preset on glasses - " + cameraGlassesOnly);
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: failed to sync scan preset - " + cameraGlassesOnly);

    vm().applyCameraSettings();
    // No active action is also the state before a command begins. The texts below guard against a
    // wait that ended too early: lastAction would still hold the scan preset's failure.
    ASSERT_TRUE(drive([&] { return !vm().activeAction.get(); }));
    EXPECT_EQ(vm().cameraSettingsStatus.get(), "Camera settings: failed - " + cameraGlassesOnly);
    EXPECT_EQ(vm().lastAction.get(), "Failed: Apply camera settings - " + cameraGlassesOnly);
}

// The simulated glasses take no photo: the request ends at once with the kit's answer, and the phone's receiver,
// which outlives the request, still takes an upload.
TEST_F(CameraKitTest, APhoneCaptureTheGlassesCannotServeEndsAtOnceAndTheReceiverStillTakesUploads)
{
    createConnected();
    vm().captureAndUpload();
    // A single poll with no advance of virtual time: a refusal that came only through a time-out
    // would not be visible yet.
    loop.poll();
    EXPECT_EQ(vm().lastAction.get(), "Failed: Capture & upload - " + cameraGlassesOnly);
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: photo failed (" + cameraGlassesOnly + ")");
    ASSERT_TRUE(vm().phonePhotoServerRunning.get());
    const auto address = vm().phonePhotoUploadUrl.get();
    EXPECT_EQ(address.rfind("http://127.0.0.1:", 0), 0u);

    auto bitmap = image::Bitmap::filled(8, 6, image::PixelFormat::rgb8, 90);
    const auto jpeg = image::encodeJpeg(bitmap, 0.9, image::ExifProperties{}).value();
    http::Request upload;
    // The credential is issued for the same id that the body carries as requestId, and that id
    // returns in the final camera status.
    upload.method = "POST";
    // The credential the glasses would have been given with a capture's address.
    upload.url = address + "?token=" + receiver->issueUploadCredential("photo-1");
    upload.headers = {{"Content-Type", "multipart/form-data; boundary=b"}};
    // Each part opens with the header's boundary, "--b", and "--b--" closes the body. Building the
    // string from iterators keeps zero bytes inside the JPEG.
    upload.body = "--b\r\nContent-Disposition: form-data; name=\"requestId\"\r\n\r\nphoto-1"
                  "\r\n--b\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"p.jpg\"\r\n\r\n" +
                  std::string(jpeg.begin(), jpeg.end()) + "\r\n--b--\r\n";
    std::optional<int> answered;
    http::HttpClient::shared().send(std::move(upload), [&](std::variant<http::Response, http::HttpError> result) {
        // A transport error becomes -1, which cannot be mistaken for an HTTP status.
        answered = std::holds_alternative<http::Response>(result) ? std::get<http::Response>(result).status : -1;
    });
    // The HTTP answer and the decoded preview are separate results, so the wait needs both, in
    // whichever order they come.
    ASSERT_TRUE(loop.runUntil([&] { return answered && vm().photoPreviewImage.get().has_value(); }));
    EXPECT_EQ(answered, 200);
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: received phone upload photo-1");
    EXPECT_EQ(vm().photoPreviewDetails.get()->width, 8);
}

TEST_F(CameraKitTest, AVideoStartReachesTheMediaServerCheckThenTheKitRefuses)
{
    createConnected();
    ASSERT_NO_FATAL_FAILURE(reportGlassesWifi());
    HttpFixture media;
    media.on("GET", "/", ScriptedResponse::text(200, "ok"));
    media.start();
    vm().setWebhookUrl(media.url("/upload"));
    vm().toggleVideoRecording();
    ASSERT_TRUE(drive([&] { return !vm().activeAction.get(); }));
    // The one request is the reachability check of the server's root, although the webhook address
    // ends in /upload. A second request would mean that something was sent despite the refusal.
    EXPECT_EQ(media.requestCount(), 1u);
    EXPECT_EQ(count("LIVE", "app reached media server for video " + media.url("/")), 1);
    EXPECT_FALSE(vm().videoRecording.get());
    EXPECT_EQ(vm().videoPreviewDetails.get()->state, "error");
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: video failed (" + cameraGlassesOnly + ")");
}

TEST_F(CameraKitTest, AnEnabledHotspotLetsThePreparationFindTheGallery)
{
    // Scripted before createConnected(), which starts the gallery.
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
    // Compared as an optional, so that neither an unset value nor a stored false passes.
    EXPECT_EQ(vm().galleryServerReachable.get(), std::optional<bool>(true));
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: ready to save and preview from glasses");
    // The hotspot password went through the device store, and no event the app still holds may
    // repeat it.
    for (const auto& e : vm().events.get())
        EXPECT_EQ(e.text.find("pw-5678"), std::string::npos) << e.text;
}

} // namespace
} // namespace vorlen::example
