#include "ui/camera/CameraSnapshot.hpp"
#include "ui/camera/CameraPhotoProvider.hpp"

#include "app/AppTestSupport.hpp"
#include "app/core/CameraFlowFixture.hpp"
#include "app/core/FakeExampleSdk.hpp"
#include "core/BluetoothViewModel.hpp"
#include "core/ExampleStorage.hpp"
#include "core/StatusLabels.hpp"
#include "support/TempDir.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/types/BluetoothEvent.hpp"
#include "vorlen/types/Device.hpp"
#include "vorlen/types/VorlenBluetoothState.hpp"

#include <gtest/gtest.h>

#include <optional>

#include <QBuffer>
#include <QImage>
#include <QVariantList>
#include <nlohmann/json.hpp>

namespace vorlen::example {
namespace {

class CameraSnapshotTest : public ::testing::Test {
protected:
    TestLoop loop;
    vorlen::test::TempDir dir;
    Defaults defaults{dir.path() / "defaults.json"};
    std::shared_ptr<BluetoothViewModel> vm;

    void SetUp() override
    {
        auto env = fakeKitEnvironment(std::make_shared<testing::FakeExampleSdk>(), defaults, dir.path());
        vm = BluetoothViewModel::create(std::move(env));
        loop.poll();
    }

    // "label*" for the highlighted chips of a row, in order.
    static std::string chips(const QVariantMap& snapshot, const char* key)
    {
        std::string out;
        for (const auto& chip : snapshot.value(key).toList()) {
            const auto map = chip.toMap();
            out += (out.empty() ? "" : " ") + map.value("label").toString().toStdString() +
                   (map.value("highlight").toBool() ? "*" : "");
        }
        return out;
    }
};

TEST_F(CameraSnapshotTest, ChipsFollowTheStoredValues)
{
    auto s = cameraSnapshot(*vm);
    EXPECT_EQ(chips(s, "photoSizeChips"), "low medium high max*");
    EXPECT_EQ(chips(s, "aeDivisorChips"), "Unset* \u00F72 \u00F73 \u00F75");
    EXPECT_EQ(chips(s, "zslChips"), "Unset* On Off");
    EXPECT_EQ(chips(s, "roiChips"), "Center* Bottom Top");
    EXPECT_EQ(s.value("tuningValueLine").toString(), "Optional request parameters");
    EXPECT_TRUE(s.value("aeDivisorChips").toList().front().toMap().value("value").isNull());

    vm->setScanMode(true);
    vm->setPhotoIspDigitalGain(std::nullopt);
    vm->setPhotoIspDigitalGain(0);
    vm->setCameraFov(200);
    vm->setPhotoExposureManual(true);
    vm->setPhotoExposureTimeNs(1);
    s = cameraSnapshot(*vm);
    EXPECT_EQ(chips(s, "aeDivisorChips"), "Unset \u00F72 \u00F73* \u00F75");
    EXPECT_EQ(chips(s, "isoCapChips"), "Unset 400 800* 1600");
    EXPECT_EQ(chips(s, "zslChips"), "Unset On Off*");
    EXPECT_EQ(chips(s, "ispDigitalGainChips"), "Unset 0* 1 2 4");
    EXPECT_EQ(chips(s, "ispAnalogGainChips"), "Unset low*");
    EXPECT_EQ(s.value("tuningValueLine").toString(), "AE divisor / ISO cap disabled in manual mode");
    EXPECT_EQ(s.value("fovValueLine").toString(), "118\u00B0 \u00B7 full sensor");
    EXPECT_TRUE(s.value("fovFullSensor").toBool());
    EXPECT_TRUE(s.value("fovPlusDisabled").toBool());
    EXPECT_TRUE(s.value("exposureMinusDisabled").toBool());
    EXPECT_FALSE(s.value("exposurePlusDisabled").toBool());
    EXPECT_TRUE(s.value("exposureValueText").toString().endsWith(" ns \u00B7 1/1000s"));
}

TEST_F(CameraSnapshotTest, ModeDependentValuesComeInBothForms)
{
    vm->webhookUrl = std::string("   ");
    vm->setCameraFov(90);
    vm->setCameraRoiPosition(2);
    const auto s = cameraSnapshot(*vm);
    EXPECT_TRUE(s.value("setupHintPhoto").toString().isEmpty());
    EXPECT_TRUE(s.value("setupHintVideo").toString().startsWith("Cloud server setup: "));
    EXPECT_TRUE(s.value("sdkSamplePhoto").toString().contains("requestPhoto("));
    EXPECT_TRUE(s.value("sdkSampleVideo").toString().contains("startVideoRecording("));
    EXPECT_TRUE(
        s.value("sdkSampleVideo").toString().contains("vorlen::CameraFov(90, vorlen::cameraRoiPositionFrom(2))"));
    // Nothing paired yet: no capture is awaited.
    EXPECT_EQ(s.value("sdkStatusDetailPhoto").toString(), "Pair glasses to capture");
    EXPECT_EQ(s.value("sdkStatusDetailVideo").toString(), "Pair glasses to record");
    EXPECT_EQ(s.value("fovValueLine").toString(), "90\u00B0 \u00B7 Top crop");
    EXPECT_EQ(s.value("galleryReachability").toString(), "unknown");
    // Nor is there anything to connect.
    EXPECT_EQ(s.value("captureButtonTitle").toString(), "Pair glasses first");
    EXPECT_EQ(s.value("videoButtonLabel").toString(), "Pair glasses first");
}

// The panel's status line is the view model's text; the password shows only on the panel's own password line.
TEST_F(CameraSnapshotTest, HotspotLinesKeepThePasswordOutOfTheStatus)
{
    vm->copyGalleryHotspotPassword();
    loop.poll();
    const auto s = cameraSnapshot(*vm);
    const auto password = QString::fromStdString(vorlenLiveDefaultHotspotPassword());
    EXPECT_EQ(s.value("hotspotNetworkLine").toString(), "Join the glasses hotspot");
    EXPECT_EQ(s.value("hotspotPasswordLine").toString(), "Password " + password);
    EXPECT_FALSE(s.value("galleryServerStatus").toString().contains(password));
}

// Glasses without a camera send no photo or video: the empty previews say so instead of waiting for one, as the
// capture button does; camera glasses are still waited for.
TEST_F(CameraSnapshotTest, GlassesWithoutACameraAreNotWaitedForAPhotoOrAVideo)
{
    const auto connected = [](DeviceModel model) {
        ConnectedGlassesInfo info;
        info.deviceModel = model;
        return GlassesRuntimeState(GlassesRuntimeState::Connected{
            GlassesBatteryState{false, 80}, GlassesConnectionState::connected, info,
            FirmwareInfo{std::nullopt, std::nullopt, FirmwareSource::unknown, std::nullopt}, HotspotStatus::disabled(),
            true, SignalState{}, false, WifiStatus::disconnected()});
    };
    // Without glasses the settings stay live: an apply then says that glasses must be connected first.
    EXPECT_TRUE(cameraSnapshot(*vm).value("cameraSettingsAvailable").toBool());
    vm->glassesValues = connected(DeviceModel::ar99);
    auto s = cameraSnapshot(*vm);
    ASSERT_EQ(s.value("captureButtonTitle").toString(), "No camera on these glasses");
    EXPECT_EQ(s.value("photoDetailsSummary").toString(), "No camera on these glasses: no photo preview");
    EXPECT_EQ(s.value("photoPreviewBadge").toString(), "JPEG \u00B7 no camera");
    const auto rows = s.value("photoDetailsRows").toList();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].toMap().value("value").toString(), "These glasses have no camera: no photo is expected");
    EXPECT_FALSE(s.value("cameraSettingsAvailable").toBool()) << "the settings of a camera they lack are offered";
    EXPECT_EQ(s.value("videoPreviewBadge").toString(), "MP4 \u00B7 no camera");
    EXPECT_EQ(s.value("videoDetailsSummary").toString(), "No camera on these glasses: no video preview");
    const auto videoRows = s.value("videoDetailsRows").toList();
    ASSERT_EQ(videoRows.size(), 1);
    EXPECT_EQ(videoRows[0].toMap().value("value").toString(), "These glasses have no camera: no video is expected");

    vm->glassesValues = connected(DeviceModel::vorlenLive);
    s = cameraSnapshot(*vm);
    EXPECT_EQ(s.value("photoDetailsSummary").toString(), "Waiting for first photo preview");
    EXPECT_EQ(s.value("photoPreviewBadge").toString(), "JPEG \u00B7 waiting");
    EXPECT_EQ(s.value("videoPreviewBadge").toString(), "MP4 \u00B7 waiting");
    EXPECT_EQ(s.value("videoDetailsSummary").toString(), "Waiting for first video preview");
    EXPECT_TRUE(s.value("cameraSettingsAvailable").toBool());
}

// Before any glasses connect, the camera settings are those of the glasses in hand: the saved ones, else the model
// picked to scan for. Only the camera glasses take them; a setting changed for others would wait for glasses that
// cannot take it. The empty previews of glasses not connected say what they need: with none paired, whichever model is
// picked, that none are, as the Device tab's camera line says. Apply sends the field of view at once: it needs paired
// camera glasses.
TEST_F(CameraSnapshotTest, CameraSettingsAndEmptyPreviewsFollowTheGlassesInHand)
{
    struct Case {
        const char* name;
        std::optional<DeviceModel> saved;
        DeviceModel picked;
        bool available;
        // What the empty previews say: what the glasses need, not a wait.
        const char* badge;
        const char* photoSummary;
        const char* videoSummary;
        const char* photoRow;
        const char* settingsNote;
        // Beside the upload address: why the test is off; none for camera glasses.
        const char* why;
        // Beside the field of view: why Apply is off; none for paired camera glasses.
        const char* fovWhy;
        // Why Apply alone is off while the values can be chosen: camera glasses saved but not connected.
        const char* fovApplyWhy;
    };
    const char* const noCameraNote = "These glasses have no camera: the camera settings need Vorlen Live glasses.";
    const char* const unpairedNote = "No glasses paired: the camera settings need Vorlen Live glasses.";
    const Case cases[] = {
        {"nothing saved, camera glasses picked", std::nullopt, DeviceModel::vorlenLive, true, "no glasses",
         "No glasses paired: no photo preview", "No glasses paired: no video preview", "No photo metadata received yet",
         unpairedNote, nullptr, "none are paired", nullptr},
        {"nothing saved, G2 picked", std::nullopt, DeviceModel::g2, false, "no glasses",
         "No glasses paired: no photo preview", "No glasses paired: no video preview", "No photo metadata received yet",
         unpairedNote, "none are paired", "none are paired", nullptr},
        {"AR99 saved, camera glasses picked", DeviceModel::ar99, DeviceModel::vorlenLive, false, "no camera",
         "No camera on these glasses: no photo preview", "No camera on these glasses: no video preview",
         "These glasses have no camera: no photo is expected", noCameraNote, "these glasses have no camera",
         "these glasses have no camera", nullptr},
        {"camera glasses saved, G2 picked", DeviceModel::vorlenLive, DeviceModel::g2, true, "offline",
         "Connect glasses to take a photo", "Connect glasses to record a video", "No photo metadata received yet",
         noCameraNote, nullptr, nullptr, "Connect glasses first to apply camera settings."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneSdkRuntimeState phone{};
        if (c.saved)
            phone.defaultDevice = Device(*c.saved, "saved", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt);
        vm->bluetoothValues = phone;
        vm->selectedScanModel = c.picked;
        const auto s = cameraSnapshot(*vm);
        EXPECT_EQ(s.value("cameraSettingsAvailable").toBool(), c.available);
        EXPECT_EQ(s.value("photoPreviewBadge").toString(), QString("JPEG \u00B7 ") + c.badge);
        EXPECT_EQ(s.value("photoDetailsSummary").toString(), c.photoSummary);
        const auto rows = s.value("photoDetailsRows").toList();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].toMap().value("value").toString(), c.photoRow);
        EXPECT_EQ(s.value("videoPreviewBadge").toString(), QString("MP4 \u00B7 ") + c.badge);
        EXPECT_EQ(s.value("videoDetailsSummary").toString(), c.videoSummary);
        EXPECT_EQ(s.value("cameraSettingsExplanation").toString(), c.settingsNote);
        const auto why = [&](const char* head, const char* tail, const char* reason) {
            return reason ? QString(head) + reason + tail : QString();
        };
        EXPECT_EQ(s.value("uploadExplanationVideo").toString(),
                  why("Cloud server receives MP4 uploads from camera glasses: test webhook needs Vorlen Live glasses, "
                      "and ",
                      ".", c.why));
        EXPECT_EQ(s.value("uploadExplanationPhoto").toString(),
                  why("Cloud server receives photo uploads from camera glasses: test webhook needs Vorlen Live "
                      "glasses, and ",
                      ".", c.why));
        EXPECT_EQ(s.value("fovUnavailable").toString(),
                  why("Apply needs Vorlen Live glasses: ", ", so no field of view is set.", c.fovWhy));
        EXPECT_EQ(s.value("fovAvailable").toBool(), c.fovWhy == nullptr);
        EXPECT_EQ(s.value("fovApplyBlocked").toString(), c.fovApplyWhy ? QString(c.fovApplyWhy) : QString());
    }
}

// The kit reads the glasses off Wi-Fi until they tell it otherwise: at each connection the tab says their Wi-Fi is
// being checked until their report, and only a report of no network says it is off.
TEST_F(CameraSnapshotTest, TheGlassesWifiIsCheckedAtEachConnectionUntilTheyReportIt)
{
    for (const char* connection : {"first connection", "reconnection"}) {
        SCOPED_TRACE(connection);
        vm->didUpdateGlasses(testing::connectedGlasses());
        loop.poll();
        auto s = cameraSnapshot(*vm);
        EXPECT_FALSE(s.value("glassesWifiOff").toBool());
        EXPECT_TRUE(s.value("glassesWifiChecking").toBool());
        EXPECT_EQ(s.value("videoStateLabel").toString().toStdString(), "checking Wi-Fi");
        EXPECT_EQ(s.value("videoButtonLabel").toString().toStdString(), "Checking glasses Wi-Fi...");

        vm->didReceive(BluetoothEvent(WifiStatusEvent(WifiStatus::disconnected())));
        loop.poll();
        s = cameraSnapshot(*vm);
        EXPECT_TRUE(s.value("glassesWifiOff").toBool());
        EXPECT_FALSE(s.value("glassesWifiChecking").toBool());
        EXPECT_EQ(s.value("videoStateLabel").toString().toStdString(), "needs Wi-Fi");
        EXPECT_EQ(s.value("videoButtonLabel").toString().toStdString(), "Connect glasses to Wi-Fi");

        vm->didUpdateGlasses(
            GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
        loop.poll();
        EXPECT_FALSE(cameraSnapshot(*vm).value("glassesWifiChecking").toBool());
    }
}

// The phone's own photo reaches the screen as the provider's address of that very picture.
TEST_F(CameraSnapshotTest, PhonePhotoIsShownThroughTheProvider)
{
    EXPECT_EQ(cameraSnapshot(*vm).value("photoPreviewImage").toString(), QString());
    QImage source(6, 3, QImage::Format_RGB888);
    source.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    source.save(&buffer, "PNG");
    auto image = SdkImage::fromData(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
    ASSERT_TRUE(image);
    vm->photoPreviewImage = image;
    const auto address = cameraSnapshot(*vm).value("photoPreviewImage").toString();
    EXPECT_TRUE(address.startsWith("image://camera-photo/")) << address.toStdString();
    EXPECT_EQ(cameraPhotos()->latest(), image->bitmap());
    vm->photoPreviewImage = std::nullopt;
    EXPECT_EQ(cameraSnapshot(*vm).value("photoPreviewImage").toString(), QString());
    EXPECT_EQ(cameraPhotos()->latest(), nullptr);
}

// A photo to the media server whose upload record never comes: while the poll waits the card shows the photo
// acknowledged beside a line that says what is awaited; once it gives up, the card reads as failed, with the reason,
// beside the time-out's line and "No photo received", and names no server it does not know to be local.
class CameraCardFlowTest : public testing::CameraFlowTest {};

TEST_F(CameraCardFlowTest, APhotoWhoseUploadRecordNeverCameReadsAsFailedOnTheCard)
{
    vorlen::test::HttpFixture server; // answers 404 for every record
    server.start();
    create();
    connect();
    vm->setPhotoDestination(PhotoDestination::macBookServer);
    vm->setWebhookUrl(server.url("/upload"));
    vm->captureAndUpload();
    const std::string waiting = "Camera: photo delivered; waiting for the media server's upload record (0:45 left)";
    ASSERT_TRUE(drive([&] { return vm->cameraStatus.get() == waiting; }));
    auto s = cameraSnapshot(*vm);
    EXPECT_EQ(s.value("photoStateLabel").toString(), "acknowledged");
    EXPECT_EQ(s.value("cameraStatusText").toString().toStdString(), waiting);
    EXPECT_FALSE(s.value("cameraStatusFailed").toBool());

    ASSERT_TRUE(drive([&] { return vm->cameraStatus.get() == "Camera: timed out waiting for local server upload"; }));
    s = cameraSnapshot(*vm);
    EXPECT_EQ(s.value("photoStateLabel").toString(), "error");
    EXPECT_TRUE(s.value("cameraStatusFailed").toBool());
    EXPECT_EQ(s.value("sdkStatusDetailPhoto").toString(), "No photo received");
    const auto summary = s.value("photoDetailsSummary").toString().toStdString();
    EXPECT_EQ(summary.rfind("Error \u00B7 Timed out waiting for the media server's upload record. ", 0), 0u) << summary;
    EXPECT_NE(summary.find(server.url("/upload")), std::string::npos) << summary;
    EXPECT_EQ(summary.find("local"), std::string::npos) << summary;
}

// The glasses answer that the photo is delivered before the photo itself is here (the phone receiver's upload, the
// media server's record): the line under the status says it is on its way, not that a capture is awaited.
TEST_F(CameraCardFlowTest, APhotoDeliveredButNotYetHereIsSaidToBeOnItsWay)
{
    vorlen::test::HttpFixture server; // holds no record yet
    server.start();
    create();
    connect(HotspotStatus::disabled(), WifiStatus(WifiStatus::Connected{"Office", std::nullopt}));
    const auto shown = [&](const char* key) { return cameraSnapshot(*vm).value(key).toString().toStdString(); };
    vm->captureAndUpload();
    ASSERT_TRUE(loop.runUntil([&] { return idle(); }));
    EXPECT_EQ(shown("cameraStatusText"), "Camera: photo delivered to phone receiver");
    EXPECT_EQ(shown("sdkStatusDetailPhoto"), "Photo taken; waiting for its upload");

    vm->setPhotoDestination(PhotoDestination::macBookServer);
    vm->setWebhookUrl(server.url("/upload"));
    sdk->photoScript.value.reset(); // the next answer names the next request
    vm->captureAndUpload();
    ASSERT_TRUE(drive([&] { return vm->photoRecordWait.get().has_value(); })) << vm->cameraStatus.get();
    EXPECT_EQ(shown("photoStateLabel"), "acknowledged");
    EXPECT_EQ(shown("sdkStatusDetailPhoto"), "Photo taken; waiting for its upload");
    // Once the wait has ended without it, no photo is awaited.
    ASSERT_TRUE(drive([&] { return vm->cameraStatus.get() == "Camera: timed out waiting for local server upload"; }));
    EXPECT_EQ(shown("sdkStatusDetailPhoto"), "No photo received");
}

// Each mode shows the line its own path set, whatever words the line holds: a photo refused by glasses busy recording
// a video is the photo's failure, and the video mode goes on telling where videos go.
TEST_F(CameraCardFlowTest, EachModeShowsTheLineOfItsOwnPath)
{
    create();
    connect(HotspotStatus::disabled(), WifiStatus(WifiStatus::Connected{"Office", std::nullopt}));
    vm->setWebhookUrl("http://192.168.1.20:8787/upload");
    const std::string busy = "The camera is busy recording a video";
    sdk->photoScript.error = BluetoothSdkError("camera_busy", busy, std::nullopt);
    vm->captureAndUpload();
    ASSERT_TRUE(loop.runUntil([&] { return idle(); }));
    const auto s = cameraSnapshot(*vm);
    EXPECT_EQ(s.value("cameraStatusText").toString().toStdString(), "Camera: photo failed (" + busy + ")");
    EXPECT_EQ(s.value("cameraStatusTextVideo").toString().toStdString(), "Camera: ready to upload to the media server");
    EXPECT_FALSE(s.value("cameraStatusFailedVideo").toBool());
}

// Camera glasses saved but not connected. The field of view's Apply sends at once: it is off, the card says why, and
// the values chosen wait for the glasses. The webhook test asks only the phone's path to the server: its answer, a
// refusal of the address or what the server said, is the card's line, where the line of where photos go gives way to
// one that the glasses are not connected.
TEST_F(CameraCardFlowTest, WithTheGlassesAwayApplyIsOffAndTheWebhookTestStillAnswersOnTheCard)
{
    vorlen::test::HttpFixture server;
    server.on("GET", "/", vorlen::test::ScriptedResponse::text(200, "ok"));
    server.start();
    create();
    PhoneSdkRuntimeState phone{};
    phone.defaultDevice = Device(DeviceModel::vorlenLive, "saved", std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    vm->bluetoothValues = phone;
    const auto shown = [&](const char* key) { return cameraSnapshot(*vm).value(key).toString().toStdString(); };
    const std::string away = "Camera: glasses not connected";
    EXPECT_EQ(shown("fovApplyBlocked"), "Connect glasses first to apply camera settings.");
    EXPECT_TRUE(cameraSnapshot(*vm).value("fovAvailable").toBool());
    vm->setPhotoDestination(PhotoDestination::macBookServer);
    ASSERT_EQ(vm->cameraStatus.get(), "Camera: Replace <computer-ip> with the cloud server IP.");
    EXPECT_EQ(shown("cameraStatusText"), away);
    EXPECT_EQ(shown("cameraStatusTextVideo"), away);

    const std::string refused = "Camera: Replace <computer-ip> with the cloud server IP.";
    for (const bool video : {false, true}) {
        SCOPED_TRACE(video ? "video" : "photo");
        vm->setPhotoDestination(PhotoDestination::thisPhone);
        vm->setPhotoDestination(PhotoDestination::macBookServer);
        vm->testWebhook(video);
        ASSERT_TRUE(loop.runUntil([&] { return idle(); }));
        EXPECT_EQ(vm->lastAction.get(), "Failed: Test webhook - Replace <computer-ip> with the cloud server IP.");
        for (const char* key : {"cameraStatusText", "cameraStatusTextVideo"})
            EXPECT_EQ(shown(key), refused) << key;
        EXPECT_EQ(shown(video ? "cameraStatusToneVideo" : "cameraStatusTone"), "failed");
    }
    vm->setWebhookUrl("HTTP" + server.url("/upload").substr(4));
    vm->testWebhook(true);
    EXPECT_EQ(shown("cameraStatusTextVideo"), "Camera: testing local webhook");
    ASSERT_TRUE(drive([&] { return vm->cameraStatus.get() != "Camera: testing local webhook"; }));
    EXPECT_EQ(shown("cameraStatusTextVideo"), "Camera: webhook reachable (127.0.0.1)");
    EXPECT_EQ(count("LIVE", "webhook reachable " + server.url("/")), 1);

    // Once another line is set the test's answer is gone, and so is what it let through.
    vm->setPhotoDestination(PhotoDestination::thisPhone);
    vm->setWebhookUrl(defaultWebhookUrl());
    vm->setPhotoDestination(PhotoDestination::macBookServer);
    EXPECT_EQ(shown("cameraStatusText"), away);
    EXPECT_EQ(shown("cameraStatusTextVideo"), away);

    connect();
    EXPECT_EQ(shown("fovApplyBlocked"), "");
    EXPECT_EQ(shown("cameraStatusText"), refused);
}

} // namespace
} // namespace vorlen::example
