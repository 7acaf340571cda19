// What a --simulate live run offers beside the glasses: a firmware host that the kit's update check and the glasses'
// update reach, and the glasses' gallery, which a capture saved on the glasses is previewed from. The servers are real
// loopback sockets; the kit and the glasses run on virtual time.
#include "app/kit/SimulatedGlassesAppFixture.hpp"
#include "vorlen/internal/CloudSettings.hpp"
#include "vorlen/sim/peers/live/LiveCameraGlasses.hpp"
#include "vorlen/sim/peers/live/LiveFirmwareHost.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

namespace vorlen::example {
namespace {

using namespace std::chrono_literals;

class SimulatedServicesTest : public SimulatedGlassesAppTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(createAndConnectTo("live", quietOptions()));
        vm().sendWifiCredentials("Home", "secret-1", true);
        ASSERT_TRUE(drive([&] { return vm().glassesWifiConnected() && !vm().activeAction.get(); }));
    }
    bool drive(const std::function<bool()>& done, Clock::duration limit = 60s) { return driveUntil(loop, done, limit); }
    // The check finds the update, which the glasses run to "complete".
    void updateToComplete()
    {
        vm().checkForOtaUpdate();
        ASSERT_TRUE(drive([&] { return !vm().activeAction.get() && vm().otaUpdateAvailable.get(); }));
        vm().startOtaUpdate();
        ASSERT_TRUE(drive([&] { return logged("LIVE", "OTA complete 100%"); }, 120s)) << vm().lastAction.get();
    }
    std::string glassesText(const char* key) const
    {
        const auto value = DeviceStore::shared().get("glasses", key);
        return value && value->is_string() ? value->get<std::string>() : std::string();
    }
};

// The check finds the newer system image, the update runs on the glasses to "complete", they report their new MTK
// version, and the check after it finds them up to date while the card keeps the update's verdict until the user
// checks again.
TEST_F(SimulatedServicesTest, ACheckFindsTheUpdateAndTheUpdateRunsToItsVerdict)
{
    // The glasses' system before: the date of the simulated glasses' own build.
    EXPECT_EQ(glassesText("mtkFirmwareVersion"), "MTK_20240901");
    vm().checkForOtaUpdate();
    ASSERT_TRUE(drive([&] { return !vm().activeAction.get() && vm().otaUpdateAvailable.get(); }))
        << vm().otaStatusMessage.get().value_or("") << " / " << vm().lastAction.get();

    vm().startOtaUpdate();
    // What the card showed on the way.
    std::set<std::string> shown;
    ASSERT_TRUE(drive(
        [&] {
            if (const auto& status = vm().otaStatus.get())
                shown.insert(status->phase() + " " + status->status());
            return logged("LIVE", "OTA complete 100%");
        },
        120s))
        << vm().lastAction.get();
    EXPECT_TRUE(shown.contains("install in_progress"));
    EXPECT_FALSE(shown.contains("download failed"));
    EXPECT_FALSE(shown.contains("install failed"));
    ASSERT_TRUE(drive([&] { return glassesText("mtkFirmwareVersion") == "MTK_20250301"; }));
    // The check the app runs after a completed update finds nothing newer, and the card still ends on its verdict.
    ASSERT_TRUE(drive([&] { return count("LIVE", "OTA up to date") > 0 && !vm().activeAction.get(); }))
        << vm().lastAction.get();
    EXPECT_FALSE(vm().otaUpdateAvailable.get());
    ASSERT_TRUE(vm().otaStatus.get());
    EXPECT_EQ(vm().otaStatus.get()->status(), "complete");
    loop.advance(30s);
    ASSERT_TRUE(vm().otaStatus.get()) << "the verdict vanished";
    EXPECT_EQ(vm().otaStatus.get()->status(), "complete");

    // Checking again answers for itself.
    vm().checkForOtaUpdate();
    ASSERT_TRUE(drive([&] {
        return vm().otaStatusMessage.get() == std::optional<std::string>("Glasses firmware is up to date");
    })) << vm().otaStatusMessage.get().value_or("");
    EXPECT_FALSE(vm().otaStatus.get());
    EXPECT_TRUE(vm().otaNoUpdateVisible.get());
}

// The system image takes effect when the glasses restart: after "complete" they report the old system for a few
// seconds, then the new one. At no step is the update that was just installed offered again; the versions shown
// become the new ones, and the glasses run them after the app's restart too, where a check finds them up to date.
TEST_F(SimulatedServicesTest, TheInstalledUpdateIsNeverOfferedAgainAndItsVersionStays)
{
    ASSERT_NO_FATAL_FAILURE(updateToComplete());
    bool offeredAgain = false;
    bool restartSaid = false;
    ASSERT_TRUE(drive([&] {
        offeredAgain = offeredAgain || vm().otaUpdateAvailable.get();
        restartSaid = restartSaid || vm().otaRestartAwaited.get();
        return vm().vorlenLiveVersions.get().mtkFirmwareVersion == std::optional<std::string>("MTK_20250301") &&
               vm().otaStatusMessage.get() == std::optional<std::string>("Glasses firmware is up to date") &&
               !vm().activeAction.get();
    })) << vm().otaStatusMessage.get().value_or("")
        << " / " << vm().lastAction.get();
    EXPECT_FALSE(offeredAgain);
    EXPECT_TRUE(restartSaid) << "the glasses report the old system until their restart";
    EXPECT_FALSE(vm().otaRestartAwaited.get());
    loop.advance(30s);
    EXPECT_FALSE(vm().otaUpdateAvailable.get());

    auto options = quietOptions();
    options.simulatedModel = "live";
    restartApp(std::move(options));
    ASSERT_TRUE(drive([&] { return vm().glassesConnected() && vm().glassesWifiConnected(); }));
    ASSERT_TRUE(drive([&] { return !glassesText("mtkFirmwareVersion").empty(); }));
    EXPECT_EQ(glassesText("mtkFirmwareVersion"), "MTK_20250301");
    vm().checkForOtaUpdate();
    ASSERT_TRUE(drive([&] {
        return vm().otaStatusMessage.get() == std::optional<std::string>("Glasses firmware is up to date") &&
               !vm().activeAction.get();
    })) << vm().otaStatusMessage.get().value_or("")
        << " / " << vm().lastAction.get();
    EXPECT_FALSE(vm().otaUpdateAvailable.get());
    EXPECT_EQ(vm().vorlenLiveVersions.get().mtkFirmwareVersion, std::optional<std::string>("MTK_20250301"));
}

// Back from the restart into the update, the glasses report their build a moment after the link is up: the check
// that follows the update waits for it, and at no step says it failed for want of it.
TEST_F(SimulatedServicesTest, TheCheckAfterTheRestartWaitsForTheBuildNumber)
{
    ASSERT_NO_FATAL_FAILURE(updateToComplete());
    bool dropped = false;
    std::set<std::string> failures;
    const auto watch = [&] {
        dropped = dropped || !vm().glassesConnected();
        if (vm().lastAction.get().starts_with("Failed:"))
            failures.insert(vm().lastAction.get());
        for (const auto& event : vm().events.get())
            if (event.text.find("build number is unavailable") != std::string::npos)
                failures.insert(event.text);
    };
    ASSERT_TRUE(drive([&] {
        watch();
        return dropped && vm().glassesConnected() && !vm().activeAction.get() &&
               vm().otaStatusMessage.get() == std::optional<std::string>("Glasses firmware is up to date");
    })) << vm().otaStatusMessage.get().value_or("")
        << " / " << vm().lastAction.get();
    loop.advance(10s);
    watch();
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    ASSERT_TRUE(vm().otaStatus.get());
    EXPECT_EQ(vm().otaStatus.get()->status(), "complete");
}

// Unpaired while they restart into the update, the glasses are let go for good: the kit connects to them no more,
// the card says the unpair cut the restart, and once back up they advertise and a scan lists them again.
TEST_F(SimulatedServicesTest, GlassesUnpairedWhileRestartingIntoTheUpdateAreFoundAgain)
{
    ASSERT_NO_FATAL_FAILURE(updateToComplete());
    ASSERT_TRUE(drive([&] { return !vm().glassesConnected(); })) << "the glasses never went down to restart";
    vm().unpair();
    ASSERT_TRUE(drive([&] { return !vm().activeAction.get() && !vm().bluetoothValues.get()->defaultDevice; }))
        << vm().lastAction.get();
    EXPECT_EQ(vm().otaInterruption.get(),
              std::optional<std::string>("The glasses were unpaired while they restarted into the update. They may go "
                                         "on and finish it; pair them again to see what they report."));

    // Their restart is over well within this; nothing connects to them on its own.
    loop.advance(20s);
    EXPECT_FALSE(vm().glassesConnected());
    vm().selectScanModel(DeviceModel::vorlenLive);
    vm().startScan();
    ASSERT_TRUE(drive([&] { return !vm().discoveredDevices.get().empty(); }, 20s))
        << "a scan after the unpair found nothing: " << vm().lastAction.get();
    EXPECT_FALSE(vm().glassesConnected());
}

// The kit is pointed at the simulated firmware host only while the simulated Bluetooth lives.
TEST_F(SimulatedServicesTest, TheFirmwareAddressesGoBackWhenTheSimulatedRunEnds)
{
    const auto* host = app->phoneBluetooth().firmwareHost();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(CloudSettings::current().otaManifestUrl, host->manifestUrl());
    EXPECT_EQ(CloudSettings::current().otaManifestUrl.rfind("http://127.0.0.1:", 0), 0u);
    closeApp();
    loop.advance(1s);
    EXPECT_EQ(CloudSettings::current().otaManifestUrl, CloudSettings::builtIn().otaManifestUrl);
    EXPECT_EQ(CloudSettings::current().legacyOtaVersionUrl, CloudSettings::builtIn().legacyOtaVersionUrl);
}

// With "Save and preview from glasses" on, the hotspot comes up, its gallery answers, and a capture is saved on the
// glasses, found in their gallery by its request id, saved on the phone and previewed, stamped with the time it was
// taken.
TEST_F(SimulatedServicesTest, ASavedCaptureIsPreviewedFromTheGlassesGallery)
{
    vm().setPhotoDestination(PhotoDestination::glassesStorage);
    ASSERT_TRUE(drive([&] { return vm().galleryServerReachable.get().has_value() && !vm().activeAction.get(); }))
        << vm().galleryServerStatus.get();
    ASSERT_EQ(vm().galleryServerReachable.get(), std::optional<bool>(true)) << vm().galleryServerStatus.get();
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: ready to save and preview from glasses");
    // The hotspot status the glasses sent carries what the app shows and joins with.
    EXPECT_TRUE(vm().hotspotEnabled.get());
    EXPECT_EQ(glassesText("hotspotSsid"), "VorlenLive-Hotspot");
    EXPECT_EQ(glassesText("hotspotPassword"), "hotspot-secret");
    EXPECT_EQ(glassesText("hotspotGatewayIp"), "127.0.0.1");

    // 2026-12-30 16:12:15 UTC: 20454 days to 2026, 363 more, 58335 s into the day.
    constexpr std::int64_t takenAt = 1798647135000;
    Clock::setWallMillis(takenAt);
    vm().captureAndUpload();
    ASSERT_TRUE(drive([&] { return vm().photoPreviewUrl.get().has_value(); }, 90s)) << vm().cameraStatus.get();
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: loaded photo preview from glasses");
    const auto details = vm().photoPreviewDetails.get();
    ASSERT_TRUE(details);
    EXPECT_EQ(details->source, "Glasses gallery");
    // The glasses answer within the photo request's 30 s.
    ASSERT_TRUE(details->timestamp);
    EXPECT_GE(*details->timestamp, takenAt);
    EXPECT_LT(*details->timestamp, takenAt + 30000);
    EXPECT_EQ(details->width, 320);
    EXPECT_EQ(details->height, 240);
    // The file the preview shows is the JPEG the gallery served.
    const auto path = vm().photoPreviewUrl.get()->substr(std::string("file://").size());
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 3), std::string("\xFF\xD8\xFF"));
}

} // namespace
} // namespace vorlen::example
