#include "app/kit/SimulatedGlassesAppFixture.hpp"
#include "core/GlassesPredicates.hpp"
#include "core/StatusLabels.hpp"
#include "vorlen/sim/peers/live/LiveCameraGlasses.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vorlen::example {
namespace {

using namespace std::chrono_literals;

// The reason in the action line "Failed: <name> - <reason>" of the Device tab; none when it tells of no failure of
// that action.
std::optional<std::string> failureReason(const std::string& lastAction, const std::string& name)
{
    const auto prefix = "Failed: " + name + " - ";
    if (lastAction.rfind(prefix, 0) != 0)
        return std::nullopt;
    return lastAction.substr(prefix.size());
}

class OutcomesOnTheCards : public SimulatedGlassesAppTest, public ::testing::WithParamInterface<std::string> {
protected:
    void connectModel()
    {
        if (GetParam() == "simulated")
            ASSERT_NO_FATAL_FAILURE(createAndConnect(quietOptions()));
        else
            ASSERT_NO_FATAL_FAILURE(createAndConnectTo(GetParam(), quietOptions()));
    }
};

// Glasses without gallery mode or an RGB LED refuse both, at once or by leaving the kit's 15 s unanswered: the inputs
// card and the LED card say what the action line says, and neither shows the choice as taken.
TEST_P(OutcomesOnTheCards, GalleryModeAndLedRefusalsShowOnTheirCards)
{
    ASSERT_NO_FATAL_FAILURE(connectModel());
    const bool galleryMode = vm().galleryModeEnabled.get();
    vm().setGalleryModeEnabled(!galleryMode);
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().activeAction.get(); }, 30s)) << *vm().activeAction.get();
    const std::string galleryAction = galleryMode ? "Report button events" : "Save in gallery mode";
    const auto galleryReason = failureReason(vm().lastAction.get(), galleryAction);
    ASSERT_TRUE(galleryReason) << vm().lastAction.get();
    EXPECT_EQ(vm().galleryModeFailure.get(), galleryAction + " failed: " + *galleryReason);
    EXPECT_EQ(vm().galleryModeEnabled.get(), galleryMode);

    vm().selectLedMode("Blink");
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().activeAction.get(); }, 30s)) << *vm().activeAction.get();
    const auto ledReason = failureReason(vm().lastAction.get(), "RGB LED Blink");
    ASSERT_TRUE(ledReason) << vm().lastAction.get();
    EXPECT_EQ(vm().ledFailure.get(), "RGB LED Blink failed: " + *ledReason);
    EXPECT_EQ(vm().ledLitMode.get(), "Off");
    // The gallery card's refusal is its own: the LED's request leaves it.
    EXPECT_EQ(vm().galleryModeFailure.get(), galleryAction + " failed: " + *galleryReason);

    // A new choice starts without the last refusal; the glasses going take it with them.
    vm().selectLedMode("Solid");
    EXPECT_EQ(vm().ledFailure.get(), std::nullopt);
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().activeAction.get(); }, 30s));
    EXPECT_TRUE(vm().ledFailure.get().has_value());
    vm().disconnect();
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().glassesConnected() && !vm().activeAction.get(); }, 30s));
    EXPECT_EQ(vm().ledFailure.get(), std::nullopt);
    EXPECT_EQ(vm().galleryModeFailure.get(), std::nullopt);
}

// Glasses without a camera are not asked to warm one up each time the Camera tab shows, so the Console has no
// refusal of it.
TEST_P(OutcomesOnTheCards, TheCameraTabAsksNoCameraOfGlassesWithoutOne)
{
    ASSERT_NO_FATAL_FAILURE(connectModel());
    for (int shown = 0; shown < 2; ++shown) {
        vm().setCameraTabForeground(true);
        loop.advance(20s);
        vm().setCameraTabForeground(false);
        loop.poll();
    }
    for (const auto& event : vm().events.get())
        EXPECT_EQ(event.text.rfind("camera warm-up failed", 0), std::string::npos) << event.text;
}

// Only the camera glasses' link has its signal strength read: glasses of the other models, a minute after they
// connected, show on the RSSI tile what the scan measured of their advertisement, said to be the scan's and when
// (NIMO and AR99 are listed at the -55 dBm the simulated world gives every advertisement), and the others say in
// words that their signal is not read; they go by the name the scan listed them under.
TEST_P(OutcomesOnTheCards, TheDeviceCardGivesTheScansSignalOfGlassesWhoseLinkReportsNoneAndNamesThemAsListed)
{
    const auto beforeScan = Clock::wallMillis();
    ASSERT_NO_FATAL_FAILURE(connectModel());
    const auto connectedAt = Clock::wallMillis();
    loop.advance(60s);
    const auto& glasses = vm().glassesValues.get();
    const auto scanned = scanSignalInPlaceOfLink(glasses, vm().bluetoothValues.get(), vm().scanSignals.get());
    if (GetParam() == "nimo" || GetParam() == "ar99") {
        EXPECT_EQ(rssiLabel(glasses, scanned), "-55 dBm");
        // Every second the scan ran in, to its last reading before the glasses connected.
        std::set<std::string> scanTimes{"from scan " + exampleEventTime(connectedAt)};
        for (auto at = beforeScan; at < connectedAt; at += 1000)
            scanTimes.insert("from scan " + exampleEventTime(at));
        EXPECT_TRUE(scanTimes.contains(rssiUpdatedLabel(glasses, scanned))) << rssiUpdatedLabel(glasses, scanned);
    } else {
        EXPECT_EQ(rssiLabel(glasses, scanned), "Unknown");
        EXPECT_EQ(rssiUpdatedLabel(glasses, scanned), "not read while connected");
    }
    // The simulated G1 arms advertise "Even G1_45_L_3A7F21" and "Even G1_45_R_3A7F21".
    if (GetParam() == "g1") {
        EXPECT_EQ(deviceLabel(glasses, vm().bluetoothValues.get()), "Even G1_45");
    }
}

// Only the camera glasses record video: glasses of the other models are asked nothing of a recording when they
// connect, nor when they come back, so the Console has no refusal of it either.
TEST_P(OutcomesOnTheCards, GlassesWithoutACameraAreNotAskedWhetherTheyRecord)
{
    ASSERT_NO_FATAL_FAILURE(connectModel());
    vm().disconnect();
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().glassesConnected() && !vm().activeAction.get(); }, 30s));
    vm().connect();
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, 60s)) << vm().lastAction.get();
    loop.advance(20s);
    for (const auto& event : vm().events.get()) {
        EXPECT_EQ(event.text.find("ueryVideoRecordingStatus"), std::string::npos) << event.text;
        EXPECT_EQ(event.text.find("Querying video recording status"), std::string::npos) << event.text;
        EXPECT_EQ(event.text.find("video recording status"), std::string::npos) << event.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, OutcomesOnTheCards, ::testing::Values("g1", "g2", "nimo", "ar99", "simulated"));

class CameraGlassesOutcomes : public SimulatedGlassesAppTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(createAndConnectTo("live", quietOptions())); }
    bool settle(const std::function<bool()>& done, Clock::duration limit = 30s)
    {
        return loop.advanceUntil(done, limit);
    }
};

// Saving on the glasses turns their hotspot on and looks for their gallery, which this machine cannot join: the wait
// ends with the reason on the camera card, the glasses' next reports leave it, and Retry tries again.
TEST_F(CameraGlassesOutcomes, TheHotspotWaitOfSavingOnTheGlassesEndsWithAReason)
{
    // Glasses whose gallery the simulated world does not serve: nothing answers at their hotspot's gateway. It is put
    // on loopback, where the gallery's port is closed now, so that the outcome does not hang on the network around.
    auto* camera = dynamic_cast<peers::LiveCameraGlasses*>(app->phoneBluetooth().glasses());
    ASSERT_NE(camera, nullptr);
    camera->serveGallery(false);
    for (const char* type : {"set_hotspot_state", "request_hotspot_status"}) {
        auto& answer = camera->peer().responders.at(type);
        answer = [inner = answer](const nlohmann::json& message) {
            auto replies = inner(message);
            for (auto& reply : replies)
                if (reply.message.contains("hotspot_gateway_ip"))
                    reply.message["hotspot_gateway_ip"] = "127.0.0.1";
            return replies;
        };
    }
    const auto verdict = [&] { return vm().galleryServerReachable.get().has_value() && !vm().activeAction.get(); };
    vm().setPhotoDestination(PhotoDestination::glassesStorage);
    ASSERT_TRUE(settle(verdict, 60s)) << vm().cameraStatus.get() << " / " << vm().galleryServerStatus.get();
    EXPECT_TRUE(vm().hotspotEnabled.get());
    EXPECT_EQ(vm().galleryServerReachable.get(), std::optional<bool>(false));
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: connect to the glasses hotspot to enable capture");
    const auto reason = vm().galleryServerStatus.get();
    EXPECT_NE(reason.find("Join VorlenLive-Hotspot"), std::string::npos) << reason;
    loop.advance(30s);
    EXPECT_EQ(vm().galleryServerReachable.get(), std::optional<bool>(false));
    EXPECT_EQ(vm().galleryServerStatus.get(), reason);

    vm().prepareGlassesPhotoPreview();
    loop.poll();
    EXPECT_EQ(vm().galleryServerReachable.get(), std::nullopt);
    ASSERT_TRUE(settle(verdict, 60s)) << vm().cameraStatus.get() << " / " << vm().galleryServerStatus.get();
    EXPECT_EQ(vm().galleryServerStatus.get(), reason);
}

// The glasses confirm the forget and leave the network: the Wi-Fi card and the Device tab no longer show it joined,
// and the action line says the glasses confirmed it.
TEST_F(CameraGlassesOutcomes, AConfirmedForgetLeavesTheNetworkAndSaysSo)
{
    vm().sendWifiCredentials("Home", "secret-1", true);
    ASSERT_TRUE(settle([&] { return vm().glassesWifiConnected() && !vm().activeAction.get(); }))
        << vm().lastAction.get();

    vm().forgetCurrentWifiNetwork();
    ASSERT_TRUE(settle([&] { return !vm().activeAction.get(); }));
    EXPECT_EQ(vm().lastAction.get(), "Confirmed: Forget current Wi-Fi");
    EXPECT_FALSE(vm().glassesWifiConnected());
    EXPECT_EQ(wifiLabel(vm().glassesValues.get()), "Not connected");
    EXPECT_EQ(vm().wifiStatus.get(), std::optional<std::string>("Forgot Home"));
    EXPECT_FALSE(vm().wifiStatusFailed.get());
    // Later reports of the glasses keep it so.
    loop.advance(20s);
    EXPECT_FALSE(vm().glassesWifiConnected());

    // Nothing joined: nothing to forget, said on the card's line's action.
    vm().forgetCurrentWifiNetwork();
    ASSERT_TRUE(settle([&] { return !vm().activeAction.get(); }));
    EXPECT_EQ(vm().lastAction.get(), "Failed: Forget current Wi-Fi - No connected Wi-Fi network to forget.");
}

// Fresh settings: the glasses are given, as they become ready, the 102 degrees from the centre that the field of view
// card starts with, before any Apply; a choice not applied stays on the phone, and an applied one is what the next
// connection gives them.
TEST_F(CameraGlassesOutcomes, TheGlassesHaveTheFieldOfViewTheCardShows)
{
    auto* camera = dynamic_cast<peers::LiveCameraGlasses*>(app->phoneBluetooth().glasses());
    ASSERT_NE(camera, nullptr);
    // The field of view the kit gives them of itself: the applies name their request.
    const auto given = [&] {
        std::vector<nlohmann::json> views;
        for (const auto& message : camera->peer().received())
            if (message.body.value("type", "") == "camera_fov_setting" && !message.body.contains("request_id"))
                views.push_back(message.body.value("params", nlohmann::json()));
        return views;
    };
    ASSERT_TRUE(settle([&] { return !given().empty(); }));
    EXPECT_EQ(given(), std::vector<nlohmann::json>{nlohmann::json({{"fov", 102}, {"roi_position", 0}})});
    EXPECT_EQ(vm().cameraFov.get(), 102);
    EXPECT_EQ(vm().cameraRoiPosition.get(), 0);
    EXPECT_EQ(vm().cameraSettingsStatus.get(), "Camera settings: default");

    vm().setCameraFov(90);
    vm().setCameraRoiPosition(2);
    loop.advance(5s);
    EXPECT_EQ(given().size(), 1u);
    vm().applyCameraSettings();
    ASSERT_TRUE(settle([&] {
        return !vm().cameraSettingsApplying.get() && vm().cameraSettingsStatus.get() != "Camera settings: default";
    }));
    EXPECT_EQ(vm().cameraSettingsStatus.get(), "Camera settings: applied; field of view 90\u00B0, Top crop");

    vm().disconnect();
    ASSERT_TRUE(settle([&] { return glassesGone(); }));
    vm().connect();
    ASSERT_TRUE(settle([&] { return given().size() == 2; }, 60s)) << vm().lastAction.get();
    EXPECT_EQ(given().back(), nlohmann::json({{"fov", 90}, {"roi_position", 2}}));
}

// Paired by hand, the camera glasses are ready about as soon as a Connect to the same glasses makes them: they answer
// the phone's hello with their pairing information and commit the owner the phone selects.
TEST_F(SimulatedGlassesAppTest, PairingTheCameraGlassesByHandTakesNoLongerThanAConnect)
{
    auto options = quietOptions();
    options.simulatedModel = "live";
    app = ExampleApp::createOnSimulatedGlasses(std::move(options));
    loop.poll();
    vm().selectScanModel(DeviceModel::vorlenLive);
    vm().startScan();
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().discoveredDevices.get().empty(); }, 20s));
    vm().selectDiscoveredDevice(vm().discoveredDevices.get()[0]);
    const auto pairedAt = Clock::now();
    vm().pair();
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, 60s));
    const auto pairing = Clock::now() - pairedAt;

    vm().disconnect();
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().glassesConnected() && !vm().activeAction.get(); }, 30s));
    const auto connectedAt = Clock::now();
    vm().connect();
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, 60s));
    const auto connecting = Clock::now() - connectedAt;

    EXPECT_LT(pairing, connecting + 1s) << "pairing took "
                                        << std::chrono::duration_cast<std::chrono::milliseconds>(pairing).count()
                                        << " ms, a connect "
                                        << std::chrono::duration_cast<std::chrono::milliseconds>(connecting).count()
                                        << " ms";
    EXPECT_FALSE(logged("LIVE", "PAIRFLOW: readiness capability=unknown pairing_info=none action=ready_legacy"));
}

} // namespace
} // namespace vorlen::example
