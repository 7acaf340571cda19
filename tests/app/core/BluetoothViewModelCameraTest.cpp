/*
 * Drives the camera side of the view model against a fake kit: saved addresses, capture tuning and
 * its sync to the glasses, field of view, webhook test, gallery copying and camera warm-up. Most
 * tests call a setter or action, let the loop run the queued work with poll or advance, then
 * compare the view model's fields, its event log and the requests the fake recorded. The fake's
 * scripts shape its answers: silent holds one back until releaseOldest, and error turns it into a
 * failure. Time on the loop is virtual, so waits of many seconds are checked to the millisecond.
 */
#include "FakeExampleSdk.hpp"
#include "app/AppTestSupport.hpp"
#include "core/BluetoothViewModel.hpp"
#include "core/StatusLabels.hpp"
#include "support/HttpFixture.hpp"
#include "support/KitTestEnvironment.hpp"
#include "support/TempDir.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>

namespace vorlen::example {
namespace {

using testing::FakeExampleSdk;

GlassesRuntimeState connectedGlasses(DeviceModel model = DeviceModel::vorlenLive,
                                     HotspotStatus hotspot = HotspotStatus::disabled())
{
    return connectedGlassesState(model, std::move(hotspot), WifiStatus::disconnected());
}

// Members are destroyed in reverse order of declaration, so the fixture lets go of the view model
// before the environment map, defaults, folder and loop that it works with. Keep vm below them.
class CameraViewModelTest : public ::testing::Test {
protected:
    vorlen::testing::KitTestEnvironment kit;
    TestLoop& loop = kit.loop();
    vorlen::test::TempDir dir;
    Defaults defaults{dir.path() / "defaults.json"};
    std::shared_ptr<FakeExampleSdk> sdk = std::make_shared<FakeExampleSdk>();
    std::map<std::string, std::string> environment;
    std::shared_ptr<BluetoothViewModel> vm;
    std::shared_ptr<MemoryPasteboard> pasteboard = std::make_shared<MemoryPasteboard>();

    // Start-up reads the environment and the saved record, so a test prepares both before calling
    // this. The defaults go in as a raw pointer and the environment map by reference, so both must
    // outlive the view model. The poll runs whatever creation queued before the test's own steps
    // begin.
    void create()
    {
        BluetoothViewModelEnvironment env;
        env.sdk = sdk;
        env.defaults = &defaults;
        env.environment = environmentFrom(environment);
        env.temporaryFolder = dir.path() / "tmp";
        env.pasteboard = pasteboard;
        vm = BluetoothViewModel::create(std::move(env));
        loop.poll();
    }
    void connectGlasses(DeviceModel model = DeviceModel::vorlenLive)
    {
        vm->didUpdateGlasses(connectedGlasses(model));
        loop.poll();
    }
    void disconnectGlasses()
    {
        vm->didUpdateGlasses(
            GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
        loop.poll();
    }
    int count(const std::string& tag, const std::string& text) const { return eventCount(vm->events.get(), tag, text); }
};

// ---- saved addresses

TEST_F(CameraViewModelTest, WebhookAddressIsSavedOnlyWhenItChanges)
{
    create();
    EXPECT_FALSE(defaults.contains(CloudUrlStorage::versionKey));
    // Setting the value already held must not count as a change. The version key stands for the
    // whole record here, since it is absent until the first save.
    vm->setWebhookUrl(vm->webhookUrl.get());
    EXPECT_FALSE(defaults.contains(CloudUrlStorage::versionKey));
    vm->setWebhookUrl("http://10.0.0.2:8787/upload");
    const auto saved = loadPersistedCloudUrls(defaults);
    EXPECT_EQ(saved.webhookUrl, "http://10.0.0.2:8787/upload");
    // One record holds both addresses, so saving a new webhook also stores the stream address as
    // it stands.
    EXPECT_EQ(saved.streamUrl, vm->streamUrl.get());
    EXPECT_TRUE(defaults.contains(CloudUrlStorage::savedAtKey));
}

TEST_F(CameraViewModelTest, StartUpTakesTheEnvironmentOverTheSavedRecordAndIgnoresOtherVersions)
{
    savePersistedCloudUrls(defaults, ExampleStreamProtocol::rtmp, "rtmp://saved", "http://saved/upload");
    environment["VORLEN_PHOTO_WEBHOOK_URL"] = "http://env/upload";
    create();
    EXPECT_EQ(vm->webhookUrl.get(), "http://env/upload");
    EXPECT_EQ(loadPersistedCloudUrls(defaults).webhookUrl, "http://env/upload");
    vm.reset();

    defaults.setInteger(CloudUrlStorage::versionKey, 2);
    environment.clear();
    create();
    EXPECT_EQ(vm->webhookUrl.get(), defaultWebhookUrl());
    EXPECT_EQ(defaults.integer(CloudUrlStorage::versionKey), 2);
}

// ---- tuning and scan preset

TEST_F(CameraViewModelTest, SettersFilterClampAndMirror)
{
    create();
    EXPECT_TRUE(vm->shouldResetCaptureTuning());
    // A divisor outside the accepted values is dropped, not rounded to a neighbour: 4 leaves the
    // field empty.
    vm->setPhotoAeExposureDivisor(4);
    EXPECT_EQ(vm->photoAeExposureDivisor.get(), std::nullopt);
    vm->setPhotoAeExposureDivisor(5);
    EXPECT_EQ(vm->scanAeDivisor.get(), 5);
    // The photo setting accepts more values than the scan setting. 5 is valid for both and is
    // mirrored, while 2 is valid only for photos, so the scan divisor stays at 5. The ISO cap
    // behaves alike below, with 400 mirrored and 1600 not.
    vm->setPhotoAeExposureDivisor(2);
    EXPECT_EQ(vm->photoAeExposureDivisor.get(), 2);
    EXPECT_EQ(vm->scanAeDivisor.get(), 5);
    vm->setPhotoIsoCap(400);
    EXPECT_EQ(vm->scanIsoCap.get(), 400);
    vm->setPhotoIsoCap(1600);
    EXPECT_EQ(vm->photoIsoCap.get(), 1600);
    EXPECT_EQ(vm->scanIsoCap.get(), 400);
    // Unlike the divisor and the cap, exposure time and ISO are clamped: 0 becomes the minimum and
    // 10000 the maximum.
    vm->setPhotoExposureTimeNs(0);
    EXPECT_EQ(vm->photoExposureTimeNs.get(), photoExposureMinNs);
    vm->setPhotoIso(10000);
    EXPECT_EQ(vm->photoIso.get(), photoIsoMax);
    vm->setPhotoExposureManual(true);
    EXPECT_EQ(vm->photoAeExposureDivisor.get(), 2);

    // With no tuning chosen the app asks the glasses to reset theirs. Once these six are set as
    // well it no longer does; false and 0 count as choices, because only an empty value means
    // unset.
    vm->setPhotoNoiseReduction(true);
    vm->setPhotoEdgeEnhancement(false);
    vm->setPhotoMfnr(true);
    vm->setPhotoZsl(false);
    vm->setPhotoIspDigitalGain(0);
    vm->setPhotoIspAnalogGain(std::string("low"));
    EXPECT_FALSE(vm->shouldResetCaptureTuning());
    // The gain name is case-sensitive. "LOW" is not accepted, and one tuning value without a
    // choice is enough to ask for the reset again.
    vm->setPhotoIspAnalogGain(std::string("LOW"));
    EXPECT_TRUE(vm->shouldResetCaptureTuning());
    // A sync is sent from the loop, not from the setter, so the check that nothing was sent means
    // something only after a poll.
    loop.poll();
    EXPECT_TRUE(sdk->captureDefaults.empty()) << "scan mode off sends nothing";
}

TEST_F(CameraViewModelTest, ScanModeWritesThePresetAndPushesOnlyWhileOnWithGlasses)
{
    create();
    // Without glasses the preset still lands in the app's own photo fields, but no request goes
    // out. Connecting later is what triggers the first push.
    vm->setScanMode(true);
    loop.poll();
    EXPECT_TRUE(sdk->captureDefaults.empty());
    EXPECT_EQ(vm->photoSize.get(), PhotoSize::max);
    EXPECT_EQ(vm->photoAeExposureDivisor.get(), 3);
    EXPECT_EQ(vm->photoIsoCap.get(), 800);
    EXPECT_EQ(vm->photoIspDigitalGain.get(), 0);
    EXPECT_EQ(vm->photoIspAnalogGain.get(), "low");
    EXPECT_EQ(vm->photoZsl.get(), false);

    connectGlasses();
    ASSERT_EQ(sdk->captureDefaults.size(), 1u);
    EXPECT_TRUE(count("TX", "Apply scan preset on glasses") == 1);

    // While scan mode is on, changing a preset value sends the whole preset again, not just the
    // changed field.
    vm->setScanIsoCap(400);
    loop.poll();
    ASSERT_EQ(sdk->captureDefaults.size(), 2u);
    const auto& preset = sdk->captureDefaults.back();
    EXPECT_EQ(preset.isoCap, 400);
    EXPECT_EQ(preset.sound, true);
    EXPECT_EQ(preset.resetCaptureTuning, false);
    EXPECT_EQ(preset.compress, PhotoCompression::none);
    EXPECT_EQ(vm->lastAction.get(), "Requested: Apply scan preset on glasses");

    // The manual-exposure setters never push.
    vm->setPhotoExposureManual(true);
    vm->setPhotoIso(400);
    vm->setPhotoExposureTimeNs(2000000);
    loop.poll();
    EXPECT_EQ(sdk->captureDefaults.size(), 2u);

    // Leaving scan mode sends one restoring request: photo size, two settings switched back on,
    // and the reset flag that clears the tuning.
    vm->setScanMode(false);
    loop.poll();
    ASSERT_EQ(sdk->captureDefaults.size(), 3u);
    const auto& restore = sdk->captureDefaults.back();
    EXPECT_EQ(restore.size, PhotoSize::max);
    EXPECT_EQ(restore.mfnr, true);
    EXPECT_EQ(restore.zsl, true);
    EXPECT_EQ(restore.resetCaptureTuning, true);
    // These are optionals, so the test is for presence: a field sent as false or 0 would fail here
    // too.
    EXPECT_FALSE(restore.noiseReduction || restore.edgeEnhancement || restore.ispDigitalGain || restore.ispAnalogGain ||
                 restore.aeExposureDivisor || restore.isoCap || restore.compress || restore.sound);
    EXPECT_EQ(vm->photoIsoCap.get(), 400) << "the app keeps the scan values";
    EXPECT_EQ(count("TX", "Restore photo preset on glasses"), 1);
}

TEST_F(CameraViewModelTest, OfSyncsAskedDuringOneInFlightOnlyTheLastIsSent)
{
    struct Case {
        const char* name;
        // Ends the first request, with success or with an error. The sync waiting behind it must
        // go out either way.
        std::function<void(FakeExampleSdk&, TestLoop&)> endFirst;
    };
    const Case cases[] = {
        {"acknowledged", [](FakeExampleSdk& s, TestLoop&) { s.captureDefaultsScript.releaseOldest(); }},
        {"refused",
         [](FakeExampleSdk& s, TestLoop&) {
             s.captureDefaultsScript.error = BluetoothSdkError("failed", "rejected", std::nullopt);
             s.captureDefaultsScript.releaseOldest();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sdk = std::make_shared<FakeExampleSdk>();
        create();
        connectGlasses();
        vm->setScanMode(true);
        // Setting silent after the setter is still in time, because the request only leaves during
        // the poll below. It then stays in flight until endFirst releases it.
        sdk->captureDefaultsScript.silent = true;
        loop.poll();
        ASSERT_EQ(sdk->captureDefaults.size(), 1u);

        // Three changes ask for three syncs while the first is unanswered. The request that
        // finally goes out carries all three changes, since it is built from the values at the
        // time of sending.
        vm->setPhotoZsl(true);
        vm->setPhotoMfnr(true);
        vm->setScanIsoCap(400);
        loop.poll();
        EXPECT_EQ(sdk->captureDefaults.size(), 1u) << "nothing is sent while one is in flight";

        // Answers are switched back on before the first request is released, so the second one is
        // answered at once and does not hang.
        sdk->captureDefaultsScript.silent = false;
        c.endFirst(*sdk, loop);
        // Cleared before the loop goes on, so that in the refused case only the first request
        // fails and the last action ends as "Requested".
        sdk->captureDefaultsScript.error.reset();
        loop.poll();
        ASSERT_EQ(sdk->captureDefaults.size(), 2u);
        EXPECT_EQ(sdk->captureDefaults.back().isoCap, 400);
        EXPECT_EQ(sdk->captureDefaults.back().zsl, true);
        EXPECT_EQ(count("TX", "Apply scan preset on glasses"), 2) << "the two skipped leave no trace";
        EXPECT_EQ(vm->lastAction.get(), "Requested: Apply scan preset on glasses");
        // The old view model goes first and the loop then runs what it left behind, so nothing of
        // this case reaches the next one's fake.
        vm.reset();
        loop.poll();
    }
}

TEST_F(CameraViewModelTest, ASyncWaitsForTheOneInFlightEvenWhenItTimesOut)
{
    create();
    connectGlasses();
    sdk->captureDefaultsScript.silent = true;
    vm->setScanMode(true);
    loop.poll();
    vm->setPhotoZsl(true);
    // Twenty virtual seconds pass without a second request: the view model has no time limit of
    // its own here and waits for the kit to end the call.
    loop.advance(std::chrono::seconds(20));
    EXPECT_EQ(sdk->captureDefaults.size(), 1u);
    sdk->captureDefaultsScript.silent = false;
    // The error stays in place after the release, so the second sync fails as well and the shown
    // status and last action are failures.
    sdk->captureDefaultsScript.error =
        BluetoothSdkError("timeout", "set button_photo timed out waiting for glasses response.", std::nullopt);
    sdk->captureDefaultsScript.releaseOldest();
    loop.poll();
    EXPECT_EQ(sdk->captureDefaults.size(), 2u);
    EXPECT_EQ(vm->cameraStatus.get(),
              "Camera: failed to sync scan preset - set button_photo timed out waiting for glasses response.");
    EXPECT_EQ(vm->lastAction.get(), "Failed: Apply scan preset on glasses - set button_photo timed out waiting for "
                                    "glasses response.");
}

TEST_F(CameraViewModelTest, ASyncForGlassesThatLeftEndsSilently)
{
    create();
    connectGlasses();
    // The setter only queues the sync. disconnectGlasses changes the state before it polls, so by
    // the time the sync runs there are no glasses to send to.
    vm->setScanMode(true);
    disconnectGlasses();
    const auto status = vm->cameraStatus.get();
    const auto last = vm->lastAction.get();
    loop.poll();
    EXPECT_TRUE(sdk->captureDefaults.empty());
    EXPECT_EQ(vm->cameraStatus.get(), status);
    EXPECT_EQ(vm->lastAction.get(), last);
    EXPECT_EQ(count("TX", "Apply scan preset on glasses"), 0);
}

// ---- field of view

TEST_F(CameraViewModelTest, FieldOfViewAndRegionAreClampedAndTheWidestViewHasNoCrop)
{
    create();
    struct Step {
        // An empty value means that the setter is not called in that step. Steps build on each
        // other, starting from a view of 102 and region 0.
        std::optional<std::int64_t> fov, roi;
        std::int64_t storedFov, storedRoi;
    };
    // Region 5 is cut to 2 and -3 to 0; view 10 is raised to 62 and 200 cut to 118. Reaching 118
    // also puts the region back from 1 to 0, and choosing region 2 there has no effect.
    const Step steps[] = {
        {std::nullopt, 5, 102, 2},
        {std::nullopt, -3, 102, 0},
        {10, std::nullopt, 62, 0},
        {std::nullopt, 1, 62, 1},
        {200, std::nullopt, 118, 0},
        {std::nullopt, 2, 118, 0},
        {90, 2, 90, 2},
    };
    for (const auto& step : steps) {
        // The view is set before the region. In the last step the view is still 118, so setting
        // region 2 first would leave it at 0; after the change to 90 it is kept.
        if (step.fov)
            vm->setCameraFov(*step.fov);
        if (step.roi)
            vm->setCameraRoiPosition(*step.roi);
        EXPECT_EQ(vm->cameraFov.get(), step.storedFov);
        EXPECT_EQ(vm->cameraRoiPosition.get(), step.storedRoi);
    }
}

// Before any Apply the kit gives connecting glasses the card's starting view, 102 degrees from the centre; a choice
// not applied is no concern of the kit's.
TEST_F(CameraViewModelTest, TheKitGivesConnectingGlassesTheCardsStartingView)
{
    create();
    EXPECT_EQ(vm->cameraFov.get(), 102);
    EXPECT_EQ(vm->cameraRoiPosition.get(), 0);
    EXPECT_EQ(vm->cameraSettingsStatus.get(), "Camera settings: default");
    // Handed to the kit once, at creation, before glasses are connected.
    EXPECT_EQ(sdk->connectionFovs, std::vector<CameraFov>{CameraFov(102, CameraRoiPosition::center)});
    vm->setCameraFov(90);
    vm->setCameraRoiPosition(2);
    connectGlasses();
    loop.poll();
    // The choice of 90 and region 2 reached the kit in neither way: the connection view was not
    // set again, and no request was made.
    EXPECT_EQ(sdk->connectionFovs.size(), 1u);
    EXPECT_TRUE(sdk->fovRequests.empty());
}

TEST_F(CameraViewModelTest, ApplyShowsTheGlassesValuesAndRunsOneAtATime)
{
    create();
    connectGlasses();
    vm->setCameraRoiPosition(2);
    // The answer differs on purpose from what is asked, 100 and bottom against 102 and top, so the
    // checks can tell which of the two is shown.
    sdk->fovScript.value = CameraFovResult{"fov-1", 100, CameraRoiPosition::bottom, 1};
    sdk->fovScript.silent = true;
    vm->applyCameraSettings();
    loop.poll();
    EXPECT_TRUE(vm->cameraSettingsApplying.get());
    EXPECT_EQ(vm->cameraSettingsStatus.get(), "Camera settings: applying FOV/ROI on glasses");
    // A second Apply during the first leaves a line in the log but no request, and it is not
    // queued for later.
    vm->applyCameraSettings();
    loop.poll();
    EXPECT_EQ(count("TX", "camera_fov already applying"), 1);
    EXPECT_EQ(count("TX", "Apply camera settings"), 1);
    ASSERT_EQ(sdk->fovRequests.size(), 1u);
    EXPECT_EQ(sdk->fovRequests[0], CameraFov(102, CameraRoiPosition::top));

    sdk->fovScript.releaseOldest();
    loop.poll();
    EXPECT_FALSE(vm->cameraSettingsApplying.get());
    EXPECT_EQ(vm->cameraSettingsStatus.get(), "Camera settings: applied; field of view 100\u00B0, Bottom crop");
    EXPECT_EQ(count("LIVE", "camera_fov applied fov=100 roi=bottom request=fov-1"), 1);
    // The status shows what the glasses report, while the user's own choice of 102 and region 2 is
    // left alone.
    EXPECT_EQ(vm->cameraFov.get(), 102);
    EXPECT_EQ(vm->cameraRoiPosition.get(), 2);

    // The widest view always sends the centre, whatever the region holds.
    vm->setCameraFov(118);
    // Written straight to the field, because setCameraRoiPosition would force the region to 0 at
    // this view. This way the check covers the request itself and not the setter.
    vm->cameraRoiPosition = 2;
    sdk->fovScript.silent = false;
    vm->applyCameraSettings();
    loop.poll();
    ASSERT_EQ(sdk->fovRequests.size(), 2u);
    EXPECT_EQ(sdk->fovRequests[1].roiPosition(), CameraRoiPosition::center);
}

TEST_F(CameraViewModelTest, ApplyFailuresAreShownAndReported)
{
    create();
    vm->applyCameraSettings();
    loop.poll();
    EXPECT_EQ(vm->lastAction.get(), "Failed: Apply camera settings - Connect glasses first to apply camera settings.");
    // Without glasses the attempt ends before the settings status is touched; only the last action
    // tells of it. The refusal by the kit further down changes both and adds a log line.
    EXPECT_EQ(vm->cameraSettingsStatus.get(), "Camera settings: default");

    connectGlasses(DeviceModel::g1);
    sdk->fovScript.error = BluetoothSdkError("unsupported", "This command requires Vorlen Live glasses.", std::nullopt);
    vm->applyCameraSettings();
    loop.poll();
    EXPECT_EQ(vm->cameraSettingsStatus.get(), "Camera settings: failed - This command requires Vorlen Live glasses.");
    EXPECT_EQ(vm->lastAction.get(), "Failed: Apply camera settings - This command requires Vorlen Live glasses.");
    EXPECT_EQ(count("TX", "Apply camera settings failed: This command requires Vorlen Live glasses."), 1);
    // The flag must drop after a failure too, or each later Apply would be turned away as already
    // applying.
    EXPECT_FALSE(vm->cameraSettingsApplying.get());
}

// ---- webhook test

TEST_F(CameraViewModelTest, WebhookTestRefusesUnusableAddressesBeforeSending)
{
    struct Case {
        std::string url;
        std::string status;
        std::string line;
        std::string failure;
    };
    const std::string invalid = "Enter a valid http:// or https:// media upload URL.";
    // The cases are a blank address, the untouched default with its placeholder, a scheme other
    // than http or https, and an address without a host. The log line for the last two is shorter
    // than the message shown to the user.
    const Case cases[] = {
        {"  ", "Camera: Enter the cloud server media upload URL.",
         "Test webhook failed: Enter the cloud server media upload URL.", "Enter the cloud server media upload URL."},
        {defaultWebhookUrl(), "Camera: Replace <computer-ip> with the cloud server IP.",
         "Test webhook failed: Replace <computer-ip> with the cloud server IP.",
         "Replace <computer-ip> with the cloud server IP."},
        {"ftp://10.0.0.2/upload", "Camera: " + invalid, "Test webhook failed: invalid URL", invalid},
        {"Https:///upload", "Camera: " + invalid, "Test webhook failed: invalid URL", invalid},
    };
    create();
    vm->photoDestination = PhotoDestination::macBookServer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        vm->setWebhookUrl(c.url);
        vm->testWebhook();
        // The loop is not run between the call and the checks, so the refusal has to come from the
        // call itself, before a request could start.
        EXPECT_EQ(vm->cameraStatus.get(), c.status);
        // The log runs newest first. The case's own line is at index 1 because one more event is
        // logged after it.
        EXPECT_EQ(vm->events.get()[1].text, c.line);
        EXPECT_EQ(vm->lastAction.get(), "Failed: Test webhook - " + c.failure);
    }
}

TEST_F(CameraViewModelTest, WebhookTestReportsTheServersAnswer)
{
    vorlen::test::HttpFixture server;
    server.on("GET", "/", vorlen::test::ScriptedResponse::text(204, ""));
    server.start();
    create();
    vm->photoDestination = PhotoDestination::glassesStorage;
    // The blank and the line break around the address are trimmed. The test request then goes to
    // the root of the server, without the upload path or its token, as the recorded path and
    // target show below.
    vm->setWebhookUrl(" " + server.url("/upload?token=1") + "\n");
    vm->testWebhook();
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: testing local webhook");
    EXPECT_EQ(vm->lastAction.get(), "Requested: Test webhook");
    // The answer comes over a real loopback connection, so this waits for the status to change
    // instead of advancing virtual time.
    ASSERT_TRUE(loop.runUntil([&] { return vm->cameraStatus.get() != "Camera: testing local webhook"; }));
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: webhook reachable (127.0.0.1)");
    EXPECT_EQ(count("LIVE", "webhook reachable " + server.url("/")), 1);
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.path, "/");
    EXPECT_EQ(request.target.rfind("/?poll=", 0), 0u) << request.target;

    server.on("GET", "/", vorlen::test::ScriptedResponse::text(404, "no"));
    vm->testWebhook();
    ASSERT_TRUE(loop.runUntil([&] { return vm->cameraStatus.get() != "Camera: testing local webhook"; }));
    // An answer with an error status is a failure even though the server was reached, and the
    // message says both.
    const auto message = "This app reached " + server.url("/") + ", but the media server returned HTTP 404.";
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: webhook test failed: " + message);
    EXPECT_EQ(count("LIVE", "webhook test failed: " + message), 1);

    server.on("GET", "/", vorlen::test::ScriptedResponse{.mode = vorlen::test::ScriptedResponse::Mode::neverAnswer});
    vm->testWebhook();
    // Virtual time moves on only after the third request has arrived; otherwise the limit could
    // run out before the server had seen it. At 2900 ms the test is still waiting, and the next
    // 100 ms complete the 3 s.
    ASSERT_TRUE(loop.runUntil([&] { return server.requestCount() == 3; }));
    loop.advance(std::chrono::milliseconds(2900));
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: testing local webhook");
    loop.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(loop.runUntil([&] { return vm->cameraStatus.get() != "Camera: testing local webhook"; }));
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: webhook test failed: Timed out after 3s while this app tried to GET " +
                                          server.url("/") +
                                          ". This only checks app-device-to-media-server reachability.");
}

// ---- gallery actions

TEST_F(CameraViewModelTest, GalleryCopyActionsNeverShowThePassword)
{
    create();
    vm->didUpdateGlasses(connectedGlasses(
        DeviceModel::vorlenLive, HotspotStatus(HotspotStatus::Enabled{"GL-1234", "pw-5678", "10.0.0.5", 2412})));
    loop.poll();
    vm->copyGalleryServerUrl();
    EXPECT_EQ(pasteboard->string(), "http://10.0.0.5:8089");
    EXPECT_EQ(vm->galleryServerStatus.get(), "Gallery server: copied http://10.0.0.5:8089");

    vm->copyGalleryHotspotPassword();
    EXPECT_EQ(pasteboard->string(), "pw-5678");
    EXPECT_EQ(vm->galleryServerStatus.get(), "Hotspot password copied");

    // Emptied so that the next check shows openWifiSettings copying the password itself, not one
    // left from the action before.
    pasteboard->setString("");
    vm->openWifiSettings();
    EXPECT_EQ(pasteboard->string(), "pw-5678");
    const std::string help =
        "Password copied. Open the system's Wi-Fi settings, join Wi-Fi GL-1234, then return and tap Retry.";
    EXPECT_EQ(vm->galleryServerStatus.get(), help);
    EXPECT_EQ(count("LIVE", help), 1);
    // Searches the whole log, so a password leaked by one of the earlier actions is found too, not
    // only one from the last.
    for (const auto& e : vm->events.get())
        EXPECT_EQ(e.text.find("pw-5678"), std::string::npos) << e.text;
    EXPECT_EQ(vm->lastAction.get().find("pw-5678"), std::string::npos);
}

TEST_F(CameraViewModelTest, GalleryActionsWithoutAHotspot)
{
    create();
    connectGlasses();
    vm->copyGalleryServerUrl();
    // With no hotspot there is no address to copy. The action fails and leaves the pasteboard as
    // it was.
    EXPECT_EQ(vm->lastAction.get(), "Failed: Copy gallery URL - Enable the glasses hotspot first.");
    EXPECT_EQ(pasteboard->string(), "");
    vm->openWifiSettings();
    // Opening the Wi-Fi settings still helps without a known hotspot: the default password is
    // copied and the text names no network.
    EXPECT_EQ(pasteboard->string(), vorlenLiveDefaultHotspotPassword());
    EXPECT_EQ(
        vm->galleryServerStatus.get(),
        "Password copied. Open the system's Wi-Fi settings, join the glasses hotspot, then return and tap Retry.");
}

// ---- warm-up loop

TEST_F(CameraViewModelTest, WarmUpEveryTwentySecondsAndEveryTwoWithoutGlasses)
{
    create();
    vm->setCameraTabForeground(true);
    loop.poll();
    // The loop looked for glasses once at 0 ms and found none, so it looks again at 2000 ms.
    // Connecting at 1500 ms does not bring that forward: 1500 + 499 is still too early, and one
    // more millisecond gives the first warm-up.
    loop.advance(std::chrono::milliseconds(1500));
    EXPECT_TRUE(sdk->warmUps.empty());
    connectGlasses();
    loop.advance(std::chrono::milliseconds(499));
    EXPECT_TRUE(sdk->warmUps.empty()) << "the next look for glasses is 2 s after the first";
    loop.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(sdk->warmUps.size(), 1u);
    const auto& first = sdk->warmUps[0];
    EXPECT_EQ(first.requestId, std::nullopt);
    EXPECT_EQ(first.size, PhotoSize::max);
    EXPECT_EQ(first.durationMs, 30000);
    EXPECT_FALSE(first.exposureTimeNs || first.zsl || first.mfnr);

    // Changing the exposure does not cause a warm-up by itself. The next one, a full 20 s after
    // the first, picks the value up: 8333333 ns, about 1/120 s.
    vm->setPhotoExposureManual(true);
    loop.advance(std::chrono::milliseconds(19999));
    EXPECT_EQ(sdk->warmUps.size(), 1u);
    loop.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(sdk->warmUps.size(), 2u);
    EXPECT_EQ(sdk->warmUps[1].exposureTimeNs, 8333333.0);

    vm->setCameraTabForeground(false);
    // Leaving the tab ends the loop, so a minute that would have held three rounds brings none.
    loop.advance(std::chrono::seconds(60));
    EXPECT_EQ(sdk->warmUps.size(), 2u);
    vm->setCameraTabForeground(true);
    loop.poll();
    EXPECT_EQ(sdk->warmUps.size(), 3u) << "a new loop asks at once";
}

TEST_F(CameraViewModelTest, OneWarmUpFailureLinePerStayInFront)
{
    const std::string line = "camera warm-up failed: Camera is busy.";
    create();
    connectGlasses();
    sdk->warmUpScript.error = BluetoothSdkError("camera_busy", "Camera is busy.", std::nullopt);
    vm->setCameraTabForeground(true);
    // Warm-ups fall at 0, 20 and 40 s, so 41 s gives three failures but a single log line.
    loop.advance(std::chrono::seconds(41));
    EXPECT_EQ(sdk->warmUps.size(), 3u);
    EXPECT_EQ(count("TX", line), 1);

    // Leaving and coming back with no poll in between still counts as a new stay, so the failure
    // is logged once more.
    vm->setCameraTabForeground(false);
    vm->setCameraTabForeground(true);
    loop.poll();
    EXPECT_EQ(count("TX", line), 2);

    // A success in between allows one more line.
    sdk->warmUpScript.error.reset();
    // This round succeeds and the one 20 s later fails, which makes the third line.
    loop.advance(std::chrono::seconds(20));
    sdk->warmUpScript.error = BluetoothSdkError("camera_busy", "Camera is busy.", std::nullopt);
    loop.advance(std::chrono::seconds(20));
    EXPECT_EQ(count("TX", line), 3);
}

// Glasses without a camera are asked for no warm-up, however often the tab shows.
TEST_F(CameraViewModelTest, GlassesWithoutACameraAreNotWarmedUp)
{
    create();
    connectGlasses(DeviceModel::g1);
    for (int shown = 0; shown < 2; ++shown) {
        vm->setCameraTabForeground(true);
        // Long enough for three rounds each time the tab is shown, so a warm-up at a later round
        // would be noticed as well.
        loop.advance(std::chrono::seconds(41));
        vm->setCameraTabForeground(false);
    }
    EXPECT_EQ(sdk->warmUps.size(), 0u);
}

TEST_F(CameraViewModelTest, AWarmUpThatFailsAfterTheTabLeftIsNotLogged)
{
    create();
    connectGlasses();
    sdk->warmUpScript.silent = true;
    vm->setCameraTabForeground(true);
    loop.poll();
    ASSERT_EQ(sdk->warmUps.size(), 1u);
    // The tab leaves while the request is still unanswered; its failure is released only
    // afterwards and must not be logged.
    vm->setCameraTabForeground(false);
    sdk->warmUpScript.silent = false;
    sdk->warmUpScript.error = BluetoothSdkError("timeout", "late", std::nullopt);
    sdk->warmUpScript.releaseOldest();
    // The minute gives the late answer time to arrive and shows that it does not start the loop
    // again.
    loop.advance(std::chrono::seconds(60));
    EXPECT_EQ(count("TX", "camera warm-up failed: late"), 0);
    EXPECT_EQ(sdk->warmUps.size(), 1u);
}

} // namespace
} // namespace vorlen::example
