#include "ui/device/DeviceState.hpp"

#include "app/AppTestSupport.hpp"
#include "app/ui/FakeKitViewModelFixture.hpp"
#include "ui/StateSnapshot.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen::example {
namespace {

OtaStatusEvent report(const std::string& status, const std::string& phase = "", std::int64_t percent = 0,
                      MessageDictionary extra = MessageDictionary::object())
{
    MessageDictionary values = std::move(extra);
    values["status"] = status;
    values["phase"] = phase;
    values["overall_percent"] = percent;
    return OtaStatusEvent(values);
}

OtaViewState online()
{
    OtaViewState ota;
    ota.glassesConnected = true;
    ota.glassesWifiConnected = true;
    return ota;
}

GlassesRuntimeState connected(std::optional<DeviceModel> model, std::optional<std::string> name)
{
    ConnectedGlassesInfo info;
    info.deviceModel = model;
    info.bluetoothName = std::move(name);
    return GlassesRuntimeState(GlassesRuntimeState::Connected{
        GlassesBatteryState{false, 50}, GlassesConnectionState::connected, std::move(info),
        FirmwareInfo{std::nullopt, std::nullopt, FirmwareSource::unknown, std::nullopt}, HotspotStatus::disabled(),
        true, SignalState{}, false, WifiStatus::disconnected()});
}

Device device(std::string name, std::optional<std::int64_t> rssi = std::nullopt, std::string id = "id-1",
              DeviceModel model = DeviceModel::vorlenLive)
{
    return Device(model, std::move(name), std::nullopt, std::nullopt, rssi, std::move(id), std::nullopt, std::nullopt,
                  std::nullopt);
}

TEST(DeviceState, ProgressAndInstallFollowExactStatusWords)
{
    struct Case {
        bool pending;
        std::optional<std::pair<std::string, std::string>> event; // status, phase
        bool inProgress;
        bool installing;
    } cases[] = {
        {true, std::nullopt, true, false},
        {true, std::pair{"failed", "install"}, true, false},
        {true, std::pair{"in_progress", "install"}, true, true},
        {false, std::pair{"in_progress", "install"}, true, true},
        {false, std::pair{"in_progress", "Install"}, true, false},
        {false, std::pair{"in_progress", " install"}, true, false},
        {false, std::pair{"in_progress", "download"}, true, false},
        {false, std::pair{"step_complete", "install"}, true, false},
        {false, std::pair{"In_progress", "install"}, false, false},
        {false, std::pair{"complete", ""}, false, false},
        {false, std::pair{"", ""}, false, false},
        {false, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        OtaViewState ota = online();
        ota.startPending = c.pending;
        if (c.event)
            ota.status = report(c.event->first, c.event->second);
        SCOPED_TRACE(c.event ? c.event->first + "/" + c.event->second : "no event");
        EXPECT_EQ(isOtaInProgress(ota), c.inProgress);
        EXPECT_EQ(isOtaInstalling(ota), c.installing);
    }
}

TEST(DeviceState, StartNeedsConnectedGlassesOnWifiWithAnUpdateAndNothingRunning)
{
    auto ota = online();
    ota.updateAvailable = true;
    EXPECT_TRUE(canStartOta(ota));
    auto offline = ota;
    offline.glassesConnected = false;
    auto noWifi = ota;
    noWifi.glassesWifiConnected = false;
    auto noUpdate = ota;
    noUpdate.updateAvailable = false;
    auto stepping = ota;
    stepping.status = report("step_complete");
    auto pending = ota;
    pending.startPending = true;
    for (const auto* refused : {&offline, &noWifi, &noUpdate, &stepping, &pending})
        EXPECT_FALSE(canStartOta(*refused));
}

TEST(DeviceState, PercentPrefersTheViewModelsValueAndNeverClamps)
{
    auto ota = online();
    ota.displayPercent = 0;
    EXPECT_EQ(otaDisplayPercent(ota, report("in_progress", "", 57)), 0);
    ota.displayPercent.reset();
    EXPECT_EQ(otaDisplayPercent(ota, report("in_progress", "", 120)), 120);
    EXPECT_EQ(otaDisplayPercent(ota, report("in_progress", "", -5)), -5);
}

TEST(DeviceState, CardTitleAndDetailTakeTheFirstRuleThatHolds)
{
    struct Case {
        const char* name;
        OtaViewState ota;
        std::string title;
        std::string detail;
    };
    auto with = [](auto change) {
        auto ota = online();
        change(ota);
        return ota;
    };
    MessageDictionary steps{{"step_type", "bes"}, {"current_step", 2}, {"total_steps", 3}};
    MessageDictionary failure{{"error_message", "disk full"}};
    MessageDictionary emptyError{{"error_message", ""}};
    const Case cases[] = {
        {"pending beats a failure", with([&](auto& o) {
             o.startPending = true;
             o.status = report("failed", "", 0, failure);
         }),
         "Starting update", "Sending the OTA start request to the glasses."},
        {"failure with message", with([&](auto& o) { o.status = report("failed", "download", 0, failure); }),
         "Update failed", "disk full"},
        {"failure without message", with([&](auto& o) { o.status = report("failed", "download", 0, steps); }),
         "Update failed", "download \u00B7 step 2/3"},
        {"installing", with([&](auto& o) { o.status = report("in_progress", "install"); }), "Installing update",
         "The glasses client may restart to finish installation."},
        {"running step", with([&](auto& o) { o.status = report("in_progress", "download", 0, steps); }), "Updating bes",
         "download \u00B7 step 2/3"},
        {"running with an error message", with([&](auto& o) { o.status = report("in_progress", "x", 0, failure); }),
         "Updating firmware", "disk full"},
        {"empty error message", with([&](auto& o) { o.status = report("step_complete", "x", 0, emptyError); }),
         "Updating firmware", ""},
        {"empty phase, no counts", with([&](auto& o) { o.status = report("in_progress"); }), "Updating firmware",
         "status \u00B7 step 0/0"},
        // The update's end is a verdict of its own, as a failure is.
        {"complete", with([&](auto& o) { o.status = report("complete", "install", 0, steps); }), "Update complete",
         "The glasses installed the update."},
        // Back on what the update installed, the verdict names the versions it changed, in the rows' order.
        {"complete, back on a new system", with([&](auto& o) {
             o.status = report("complete", "install", 0, steps);
             o.changedVersions.mtkFirmwareVersion = "MTK_20250301";
         }),
         "Update complete", "The glasses installed the update and now run MTK firmware MTK_20250301."},
        {"complete, back on a new client and systems", with([&](auto& o) {
             o.status = report("complete", "install", 0, steps);
             o.changedVersions = {"2.5.0", "17.3", "MTK_20250301"};
         }),
         "Update complete",
         "The glasses installed the update and now run ASG client 2.5.0, MTK firmware MTK_20250301 and BES firmware "
         "17.3."},
        {"complete, back on a new system, off Wi-Fi", with([&](auto& o) {
             o.status = report("complete", "install", 0, steps);
             o.changedVersions.besFirmwareVersion = "17.3";
             o.glassesWifiConnected = false;
         }),
         "Update complete",
         "The glasses installed the update and now run BES firmware 17.3. Connect them to Wi-Fi from the System tab "
         "before the next OTA check."},
        {"complete, the glasses restarting into it", with([&](auto& o) {
             o.status = report("complete", "install", 0, steps);
             o.restartAwaited = true;
         }),
         "Update complete", "The glasses installed the update and are restarting into it."},
        // An update cut by a disconnection is told, away or back, until a report or a start replaces it; it comes
        // before the offer that the glasses' check finds again.
        {"interrupted, glasses away",
         [] {
             OtaViewState o;
             o.interruption = "cut";
             return o;
         }(),
         "Update interrupted", "cut"},
        {"interrupted, update offered again", with([](auto& o) {
             o.interruption = "cut";
             o.updateAvailable = true;
         }),
         "Update interrupted", "cut"},
        {"interrupted, then a report", with([&](auto& o) {
             o.interruption = "cut";
             o.status = report("in_progress", "install");
         }),
         "Installing update", "The glasses client may restart to finish installation."},
        {"interrupted, then a start", with([](auto& o) {
             o.interruption = "cut";
             o.startPending = true;
         }),
         "Starting update", "Sending the OTA start request to the glasses."},
        {"offer", with([](auto& o) { o.updateAvailable = true; }), "Firmware update available",
         "A newer firmware version is available for these glasses."},
        {"up to date", with([](auto& o) { o.noUpdateVisible = true; }), "No OTA available",
         "Your glasses firmware is up to date."},
        // Off Wi-Fi, an earlier "up to date" gives way to what the glasses need before the next check.
        {"up to date, then the Wi-Fi dropped", with([](auto& o) {
             o.noUpdateVisible = true;
             o.glassesWifiConnected = false;
             o.glassesWifiReported = true;
         }),
         "OTA status", joinWifiForOtaText},
        {"known up to date, then the Wi-Fi dropped", with([](auto& o) {
             o.statusMessage = "Glasses firmware is up to date";
             o.glassesWifiConnected = false;
             o.glassesWifiReported = true;
         }),
         "OTA status", joinWifiForOtaText},
        // Off Wi-Fi, a failure goes on to what the next check needs; words that already say it are not said twice.
        {"failure off Wi-Fi", with([&](auto& o) {
             o.status = report("failed", "download", 0, failure);
             o.glassesWifiConnected = false;
         }),
         "Update failed", "disk full. Connect the glasses to Wi-Fi from the System tab before the next OTA check."},
        {"check failure off Wi-Fi", with([](auto& o) {
             o.checkFailure = "The manifest could not be read.";
             o.glassesWifiConnected = false;
         }),
         "OTA check failed",
         "The manifest could not be read. Connect the glasses to Wi-Fi from the System tab before the next OTA check."},
        {"check failure that says the need", with([](auto& o) {
             o.checkFailure = "Connect the glasses to Wi-Fi from the System tab first.";
             o.glassesWifiConnected = false;
         }),
         "OTA check failed", "Connect the glasses to Wi-Fi from the System tab first."},
        {"complete, restarting into it, off Wi-Fi", with([&](auto& o) {
             o.status = report("complete", "install", 0, steps);
             o.restartAwaited = true;
             o.glassesWifiConnected = false;
         }),
         "Update complete",
         "The glasses installed the update and are restarting into it. Connect the glasses to Wi-Fi from the System "
         "tab before the next OTA check."},
        {"nothing", online(), "OTA status",
         "Tap Check OTA to compare the current glasses version with the SDK OTA manifest."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(otaCardTitle(c.ota), c.title);
        EXPECT_EQ(otaCardDetail(c.ota), c.detail);
    }
}

// The Device tab holds the connected glasses' rows while they are away only for the restart of an update that
// started, was cut or completed on them, while the link comes back by itself.
TEST(DeviceState, TheRowsWaitOnlyForGlassesRestartingIntoAnUpdate)
{
    const auto away = [](auto change) {
        OtaViewState ota;
        ota.glassesReconnecting = true;
        change(ota);
        return ota;
    };
    const struct Case {
        const char* name;
        OtaViewState ota;
        bool held;
    } cases[] = {
        {"completed, reconnecting", away([](auto& o) { o.completeKept = true; }), true},
        {"cut, reconnecting", away([](auto& o) { o.interruption = "cut"; }), true},
        {"start pending, reconnecting", away([](auto& o) { o.startPending = true; }), true},
        {"no update, reconnecting", away([](auto&) {}), false},
        {"completed, not reconnecting", away([](auto& o) {
             o.completeKept = true;
             o.glassesReconnecting = false;
         }),
         false},
        {"completed, glasses without Wi-Fi", away([](auto& o) {
             o.completeKept = true;
             o.glassesLackWifi = true;
         }),
         false},
        {"completed, reconnecting past the bound of the restart", away([](auto& o) {
             o.completeKept = true;
             o.returnOverdue = true;
         }),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(otaRestartHeld(c.ota), c.held);
    }
}

class DeviceStateOfTheViewModel : public FakeKitViewModelTest {
protected:
    // Fresh camera glasses (saved as the default, or not), connected, told where an update stands.
    void connectUpdatingGlasses(bool saved, const char* status, std::int64_t percent)
    {
        vm = BluetoothViewModel::create(fakeKitEnvironment(sdk, defaults, dir.path()));
        if (saved) {
            auto phone = sdk->phoneState;
            phone.defaultDevice = device("Vorlen Live", std::nullopt, "live", DeviceModel::vorlenLive);
            sdk->phoneState = phone;
            vm->didUpdateSdkState(phone);
        }
        vm->didUpdateGlasses(connected(DeviceModel::vorlenLive, std::string("Vorlen Live")));
        loop.poll();
        vm->didReceive(BluetoothEvent(report(status, "install", percent, {{"session_id", "s1"}})));
    }

    // The same glasses completed the update and went for their restart into it.
    void restartIntoACompletedUpdate(bool saved)
    {
        connectUpdatingGlasses(saved, "complete", 100);
        loop.poll();
        vm->didUpdateGlasses(
            GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::connecting}));
        loop.poll();
        ASSERT_TRUE(otaRestartHeld(OtaViewState::of(*vm)));
    }
};

// Camera glasses restart into the update they completed while the kit brings their link back by itself: the tab
// waits for them for as long as such a restart takes (two minutes), then offers to connect them and says they did not
// come back, the verdict standing. A Disconnect meanwhile ends the wait: nothing is said at the bound.
TEST_F(DeviceStateOfTheViewModel, TheWaitForGlassesRestartingIntoAnUpdateEndsAtItsBound)
{
    using namespace std::chrono_literals;
    const std::string missed =
        "The glasses did not come back after the update. Check they are on and nearby, then tap Connect.";
    const struct {
        const char* name;
        GlassesConnectionState away; // the link while the glasses are gone
        bool missed;
    } cases[] = {
        {"the kit brings the link back", GlassesConnectionState::connecting, true},
        {"disconnected", GlassesConnectionState::disconnected, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(restartIntoACompletedUpdate(false));
        vm->didUpdateGlasses(GlassesRuntimeState(GlassesRuntimeState::Disconnected{c.away}));
        loop.poll();
        loop.advance(119s);
        auto ota = OtaViewState::of(*vm);
        EXPECT_FALSE(otaReturnMissed(ota)) << "before the bound";
        EXPECT_EQ(otaRestartHeld(ota), c.missed) << "before the bound";
        loop.advance(2s);
        ota = OtaViewState::of(*vm);
        EXPECT_FALSE(otaRestartHeld(ota));
        EXPECT_EQ(otaReturnMissed(ota), c.missed);
        if (c.missed) {
            EXPECT_EQ(otaCardTitle(ota), "Update complete");
            EXPECT_EQ(otaCardDetail(ota), missed);
        }
        // Back at last, the glasses are the connected glasses again.
        vm->didUpdateGlasses(connected(DeviceModel::vorlenLive, std::string("Vorlen Live")));
        loop.poll();
        EXPECT_FALSE(otaReturnMissed(OtaViewState::of(*vm)));
        vm->didUpdateGlasses(
            GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::connecting}));
        loop.poll();
        EXPECT_TRUE(otaRestartHeld(OtaViewState::of(*vm))) << "a new restart is waited for anew";
        loop.advance(121s);
        EXPECT_TRUE(otaReturnMissed(OtaViewState::of(*vm))) << "the bound applies anew";
        // Unpaired, they are not theirs to connect again.
        vm->unpair();
        loop.poll();
        EXPECT_FALSE(otaReturnMissed(OtaViewState::of(*vm)));
    }
}

// Glasses left during their restart into a completed update (a Disconnect), or not back by its bound: the card still
// says the update had reached that restart, and a Connect the user taps then is their own, not the restart's return:
// no rows held for it and no bound of the restart, only the saved glasses' connect. Back, they show the verdict.
TEST_F(DeviceStateOfTheViewModel, AConnectAfterTheWaitForTheRestartEndedIsTheUsersOwn)
{
    using namespace std::chrono_literals;
    const std::string left =
        "The glasses had reached their restart into the update. Once connected, they are asked where it stands.";
    const struct {
        const char* name;
        GlassesConnectionState away;
        std::chrono::seconds waited;
    } cases[] = {
        {"after a Disconnect", GlassesConnectionState::disconnected, 5s},
        {"past the bound of the restart", GlassesConnectionState::connecting, 121s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(restartIntoACompletedUpdate(true));
        vm->didUpdateGlasses(GlassesRuntimeState(GlassesRuntimeState::Disconnected{c.away}));
        loop.poll();
        loop.advance(c.waited);
        auto ota = OtaViewState::of(*vm);
        EXPECT_FALSE(otaRestartHeld(ota));
        if (c.away == GlassesConnectionState::disconnected) {
            EXPECT_TRUE(otaRestartLeft(ota));
            EXPECT_EQ(otaCardTitle(ota), "Update complete");
            EXPECT_EQ(otaCardDetail(ota), left);
        }

        vm->connect();
        loop.poll();
        vm->didUpdateGlasses(
            GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::connecting}));
        loop.poll();
        for (const auto when : {"as the Connect starts", "past the bound of the restart"}) {
            SCOPED_TRACE(when);
            ota = OtaViewState::of(*vm);
            EXPECT_FALSE(otaRestartHeld(ota));
            EXPECT_FALSE(otaReturnMissed(ota));
            EXPECT_TRUE(otaRestartLeft(ota));
            EXPECT_EQ(otaCardDetail(ota), left);
            loop.advance(121s);
        }
        vm->didUpdateGlasses(connected(DeviceModel::vorlenLive, std::string("Vorlen Live")));
        loop.poll();
        ota = OtaViewState::of(*vm);
        EXPECT_FALSE(otaRestartLeft(ota));
        EXPECT_EQ(otaCardTitle(ota), "Update complete");
        // A later drop for a restart is waited for again.
        vm->didUpdateGlasses(
            GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::connecting}));
        loop.poll();
        EXPECT_TRUE(otaRestartHeld(OtaViewState::of(*vm)));
    }
}

// Glasses back from their restart into a completed update, whether the card kept its verdict across the restart or
// they told it when asked on a connection after a Disconnect cut the install: a Disconnect then is no restart, and
// the card does not say they had reached one.
TEST_F(DeviceStateOfTheViewModel, ADisconnectAfterTheReturnFromTheRestartIsNoRestart)
{
    const std::string left =
        "The glasses had reached their restart into the update. Once connected, they are asked where it stands.";
    const auto disconnected = [] {
        return GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected});
    };
    for (const bool cutDuringInstall : {false, true}) {
        SCOPED_TRACE(cutDuringInstall ? "the install cut by a Disconnect" : "the verdict kept across the restart");
        if (cutDuringInstall) {
            connectUpdatingGlasses(true, "in_progress", 75);
            loop.poll();
            vm->didUpdateGlasses(disconnected());
            loop.poll();
            ASSERT_TRUE(otaInterrupted(OtaViewState::of(*vm)));
            vm->connect();
            loop.poll();
            vm->didUpdateGlasses(connected(DeviceModel::vorlenLive, std::string("Vorlen Live")));
            loop.poll();
            // Asked where the update stands, the glasses say it is done.
            vm->didReceive(BluetoothEvent(report("complete", "install", 100, {{"session_id", "s1"}})));
            loop.poll();
        } else {
            ASSERT_NO_FATAL_FAILURE(restartIntoACompletedUpdate(true));
            vm->didUpdateGlasses(connected(DeviceModel::vorlenLive, std::string("Vorlen Live")));
            loop.poll();
        }
        const auto installedSaid = [&] {
            return otaCardDetail(OtaViewState::of(*vm)).starts_with("The glasses installed the update.");
        };
        ASSERT_TRUE(installedSaid()) << otaCardDetail(OtaViewState::of(*vm));
        for (const auto round : {"the first Disconnect", "a Disconnect after a Connect"}) {
            SCOPED_TRACE(round);
            vm->disconnect();
            loop.poll();
            vm->didUpdateGlasses(disconnected());
            loop.poll();
            const auto ota = OtaViewState::of(*vm);
            EXPECT_FALSE(otaRestartLeft(ota));
            EXPECT_NE(otaCardDetail(ota), left);
            vm->connect();
            loop.poll();
            vm->didUpdateGlasses(connected(DeviceModel::vorlenLive, std::string("Vorlen Live")));
            loop.poll();
            EXPECT_TRUE(installedSaid()) << otaCardDetail(OtaViewState::of(*vm));
        }
    }
}

// Glasses that said they were off Wi-Fi and went for their restart into the update keep that need said while away:
// on the card and in the Quick actions' button.
TEST_F(DeviceStateOfTheViewModel, TheWifiNeedStaysSaidWhileTheGlassesRestartIntoTheUpdate)
{
    vm->didUpdateGlasses(connected(DeviceModel::vorlenLive, std::string("Vorlen Live")));
    loop.poll();
    vm->didReceive(BluetoothEvent(report("complete", "install", 100, {{"session_id", "s1"}})));
    vm->didReceive(BluetoothEvent(WifiStatusEvent(WifiStatus::disconnected())));
    loop.poll();
    EXPECT_TRUE(otaNeedsWifi(OtaViewState::of(*vm)));
    vm->didUpdateGlasses(GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::connecting}));
    loop.poll();
    const auto ota = OtaViewState::of(*vm);
    ASSERT_TRUE(otaRestartHeld(ota));
    EXPECT_TRUE(otaNeedsWifi(ota));
    EXPECT_EQ(otaCardDetail(ota), "The glasses installed the update and are restarting into it. Connect the glasses to "
                                  "Wi-Fi from the System tab before the next OTA check.");
    EXPECT_TRUE(areaSnapshot(*vm, StateArea::device).value("needsWifi").toBool());
}

// The camera row speaks of the glasses' camera. With camera glasses saved but away, a webhook test asks nothing of
// them: its answer stands on the row as on the Camera tab, until another line is set. With none paired the row says
// so, as the battery and OTA rows do, whatever line the Camera tab last wrote, its own test's answer included.
TEST_F(DeviceStateOfTheViewModel, TheCameraRowSaysWhatTheCameraTabSaysOfGlassesAwayAndThatNoneArePaired)
{
    const std::string away = "Camera: glasses not connected";
    const std::string refused = "Camera: Replace <computer-ip> with the cloud server IP.";
    const std::string none = "Camera: no glasses paired";
    const auto row = [&] {
        return areaSnapshot(*vm, StateArea::device).value("cameraStatus").toString().toStdString();
    };
    const auto cameraTab = [&] {
        return areaSnapshot(*vm, StateArea::camera).value("cameraStatusText").toString().toStdString();
    };
    const auto testWebhook = [&] {
        vm->testWebhook(false);
        ASSERT_TRUE(loop.runUntil([&] { return !vm->activeAction.get(); }));
        ASSERT_EQ(vm->lastAction.get(), "Failed: Test webhook - Replace <computer-ip> with the cloud server IP.");
    };
    auto phone = sdk->phoneState;
    phone.defaultDevice = device("Vorlen Live", std::nullopt, "live", DeviceModel::vorlenLive);
    sdk->phoneState = phone;
    vm->didUpdateSdkState(phone);
    loop.poll();
    vm->setPhotoDestination(PhotoDestination::macBookServer);
    EXPECT_EQ(row(), away);
    EXPECT_EQ(cameraTab(), away);
    testWebhook();
    EXPECT_EQ(cameraTab(), refused);
    EXPECT_EQ(row(), refused);
    vm->setPhotoDestination(PhotoDestination::thisPhone);
    vm->setPhotoDestination(PhotoDestination::macBookServer);
    EXPECT_EQ(row(), away);

    vm->didUpdateGlasses(connected(DeviceModel::vorlenLive, std::string("Vorlen Live")));
    loop.poll();
    testWebhook();
    EXPECT_EQ(row(), refused);
    vm->unpair();
    phone.defaultDevice = std::nullopt;
    sdk->phoneState = phone;
    vm->didUpdateSdkState(phone);
    vm->didUpdateGlasses(GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
    ASSERT_TRUE(loop.runUntil([&] { return !vm->activeAction.get(); }));
    ASSERT_EQ(areaSnapshot(*vm, StateArea::device).value("batteryLabel").toString(), "No glasses paired");
    EXPECT_EQ(row(), none);
    // Whichever model is picked to scan for, and whatever the Camera tab's own test answers there.
    for (const auto picked : {DeviceModel::vorlenLive, DeviceModel::g1}) {
        SCOPED_TRACE(std::string(deviceType(picked)));
        vm->selectedScanModel = picked;
        testWebhook();
        EXPECT_EQ(cameraTab(), refused);
        EXPECT_EQ(row(), none);
        vm->cameraStatus = std::string("Camera: webhook reachable (127.0.0.1)");
        EXPECT_EQ(row(), none);
    }
}

// Camera glasses on Wi-Fi take an update and come back from their restart into it reporting new versions. The
// firmware tile shows the client app's version, which a system update leaves as it was; the MTK row shows the new
// system and the verdict names the versions the update changed.
TEST_F(DeviceStateOfTheViewModel, AfterAnUpdateTheVersionsItChangedAreShown)
{
    const auto versions = [](const char* build, const char* app, const char* mtk) {
        return VersionInfoResult::fromValues(MessageDictionary{{"buildNumber", build},
                                                               {"appVersion", app},
                                                               {"packageName", "com.vorlen.asg_client"},
                                                               {"mtkFirmwareVersion", mtk},
                                                               {"besFirmwareVersion", "17.2"}});
    };
    const struct {
        const char* name;
        VersionInfoResult after;
        const char* tile; // value / sub line
        const char* mtkRow;
        const char* detail;
    } cases[] = {
        {"a system image", versions("100", "2.4.0", "MTK_20250301"), "2.4.0 / ASG client", "MTK_20250301",
         "The glasses installed the update and now run MTK firmware MTK_20250301."},
        {"the client app", versions("101", "2.5.0", "MTK_20240901"), "2.5.0 / ASG client", "MTK_20240901",
         "The glasses installed the update and now run ASG client 2.5.0."},
    };
    auto state = connected(DeviceModel::vorlenLive, std::string("Vorlen Live"));
    auto onWifi = std::get<GlassesRuntimeState::Connected>(state.value());
    onWifi.wifi = WifiStatus(WifiStatus::Connected{"Home", "192.168.1.20"});
    const GlassesRuntimeState back(onWifi);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vm = BluetoothViewModel::create(fakeKitEnvironment(sdk, defaults, dir.path()));
        sdk->versionScript.value = versions("100", "2.4.0", "MTK_20240901");
        sdk->otaCheckScript.value = true;
        vm->didUpdateGlasses(back);
        loop.poll();
        const auto shown = [&] {
            const auto device = areaSnapshot(*vm, StateArea::device);
            return std::pair(device.value("firmwareLabel").toString().toStdString() + " / " +
                                 device.value("firmwareSubLabel").toString().toStdString(),
                             device.value("mtkVersion").toString().toStdString());
        };
        ASSERT_TRUE(vm->otaUpdateAvailable.get());
        ASSERT_EQ(shown(), std::pair(std::string("2.4.0 / ASG client"), std::string("MTK_20240901")));

        vm->startOtaUpdate();
        loop.poll();
        vm->didReceive(BluetoothEvent(report("complete", "install", 100, {{"session_id", "s1"}})));
        loop.poll();
        EXPECT_EQ(otaCardDetail(OtaViewState::of(*vm)), "The glasses installed the update and are restarting into it.");
        vm->didUpdateGlasses(
            GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::connecting}));
        loop.poll();
        sdk->versionScript.value = c.after;
        sdk->otaCheckScript.value = false;
        vm->didUpdateGlasses(back);
        loop.poll();

        EXPECT_EQ(shown(), std::pair(std::string(c.tile), std::string(c.mtkRow)));
        const auto device = areaSnapshot(*vm, StateArea::device);
        EXPECT_EQ(device.value("otaCardTitle").toString().toStdString(), "Update complete");
        EXPECT_EQ(device.value("otaCardDetail").toString().toStdString(), c.detail);
        // Other glasses are not the ones the update changed.
        vm->didUpdateGlasses(
            GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
        loop.poll();
        auto other = onWifi;
        other.device.bluetoothName = "Vorlen Live 2";
        vm->didUpdateGlasses(GlassesRuntimeState(other));
        loop.poll();
        EXPECT_EQ(OtaViewState::of(*vm).changedVersions, VorlenLiveVersions{});
    }
}

TEST(DeviceState, StatusLine)
{
    auto ota = online();
    EXPECT_EQ(otaStatusLine(ota), "Check not run");
    ota.glassesConnected = false;
    EXPECT_EQ(otaStatusLine(ota), "Connect glasses");
    // What a check or an update said is read on glasses that could run one (off Wi-Fi: see below).
    ota.glassesConnected = true;
    ota.statusMessage = "Glasses firmware is up to date";
    EXPECT_EQ(otaStatusLine(ota), "Glasses firmware is up to date");
    ota.updateAvailable = true;
    EXPECT_EQ(otaStatusLine(ota), "Firmware update available");
    ota.status = report("Step_Done_now", "", 7);
    EXPECT_EQ(otaStatusLine(ota), "Step Done now \u00B7 7%");
    ota.displayPercent = 42;
    ota.status = report("in_progress", "download", 7);
    EXPECT_EQ(otaStatusLine(ota), "in progress \u00B7 42%");
    ota.status = report("", "", 0);
    EXPECT_EQ(otaStatusLine(ota), " \u00B7 42%");
    ota.status = report("in_progress", "install");
    EXPECT_EQ(otaStatusLine(ota), "installing update");
    ota.startPending = true;
    EXPECT_EQ(otaStatusLine(ota), "starting update");
}

// After a completed update the OTA line tells what the check that follows found: the glasses still restarting into
// the update, or up to date.
TEST(DeviceState, TheOtaLineAfterACompletedUpdateSaysWhatTheCheckFound)
{
    const struct {
        const char* name;
        bool restartAwaited;
        std::optional<std::string> message;
        bool update;
        const char* line;
    } cases[] = {
        {"no check yet", false, std::nullopt, false, "complete \u00B7 100%"},
        {"restarting", true, std::nullopt, false, "complete \u00B7 100% \u00B7 glasses restarting into the update"},
        {"up to date", false, "Glasses firmware is up to date", false, "complete \u00B7 100% \u00B7 up to date"},
        {"a further update", false, std::nullopt, true, "complete \u00B7 100%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ota = online();
        ota.status = report("complete", "install", 100);
        ota.displayPercent = 100;
        ota.restartAwaited = c.restartAwaited;
        ota.statusMessage = c.message;
        ota.updateAvailable = c.update;
        EXPECT_EQ(otaStatusLine(ota), c.line);
    }
}

// Check OTA runs only on connected glasses on Wi-Fi with no update running, and Start OTA only with an update found
// besides. Where the glasses or their Wi-Fi are missing, the OTA line says so instead of that no check ran or what an
// earlier check or update said; an update found before the Wi-Fi dropped stays said, beside why it cannot start.
TEST(DeviceState, TheOtaLineSaysWhyCheckOtaIsOff)
{
    const auto failed = report("failed", "download", 40);
    const struct {
        const char* name;
        bool connected;
        bool wifi;
        bool lacksWifi;
        bool update;         // a check found an update
        const char* message; // what the last check said
        std::optional<OtaStatusEvent> ended;
        bool canCheck;
        bool canStart;
        std::string line;
    } cases[] = {
        {"no glasses", false, false, false, false, nullptr, std::nullopt, false, false, "Connect glasses"},
        {"glasses without Wi-Fi", true, false, true, false, nullptr, std::nullopt, false, false,
         "No OTA check: these glasses have no Wi-Fi"},
        // Saved or picked glasses without Wi-Fi would take no check once connected either.
        {"glasses without Wi-Fi, away", false, false, true, false, nullptr, std::nullopt, false, false,
         "No OTA check: these glasses have no Wi-Fi"},
        {"camera glasses off Wi-Fi", true, false, false, false, nullptr, std::nullopt, false, false,
         "Check OTA needs Wi-Fi: connect the glasses to Wi-Fi first"},
        {"camera glasses on Wi-Fi", true, true, false, false, nullptr, std::nullopt, true, false, "Check not run"},
        // Glasses of another model that report a network are checked as the camera glasses are.
        {"other glasses on Wi-Fi", true, true, false, false, nullptr, std::nullopt, true, false, "Check not run"},
        {"an update found, on Wi-Fi", true, true, false, true, nullptr, std::nullopt, true, true,
         "Firmware update available"},
        {"an update found, then the Wi-Fi dropped", true, false, false, true, nullptr, std::nullopt, false, false,
         "Firmware update available \u00B7 Start OTA needs Wi-Fi"},
        {"an update found, then other glasses left their network", true, false, true, true, nullptr, std::nullopt,
         false, false, "Firmware update available \u00B7 Start OTA needs Wi-Fi"},
        {"up to date, on Wi-Fi", true, true, false, false, "Glasses firmware is up to date", std::nullopt, true, false,
         "Glasses firmware is up to date"},
        {"up to date, then the Wi-Fi dropped", true, false, false, false, "Glasses firmware is up to date",
         std::nullopt, false, false, "Check OTA needs Wi-Fi: connect the glasses to Wi-Fi first"},
        {"a failed update, on Wi-Fi", true, true, false, false, nullptr, failed, true, false, "failed \u00B7 40%"},
        // The firmware card keeps the failure; the line tells why no new check can run.
        {"a failed update, then the Wi-Fi dropped", true, false, false, false, nullptr, failed, false, false,
         "Check OTA needs Wi-Fi: connect the glasses to Wi-Fi first"},
        {"an old message without glasses", false, false, false, false, "No active OTA", std::nullopt, false, false,
         "Connect glasses"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OtaViewState ota;
        ota.glassesConnected = c.connected;
        ota.glassesWifiConnected = c.wifi;
        ota.glassesLackWifi = c.lacksWifi;
        ota.updateAvailable = c.update;
        if (c.message)
            ota.statusMessage = c.message;
        ota.status = c.ended;
        EXPECT_EQ(canCheckOta(ota), c.canCheck);
        EXPECT_EQ(canStartOta(ota), c.canStart);
        EXPECT_EQ(otaStatusLine(ota), c.line);
        // An update under way keeps both buttons off and shows its own progress, with or without Wi-Fi.
        ota.status = report("in_progress", "download", 30);
        EXPECT_FALSE(canCheckOta(ota));
        EXPECT_FALSE(canStartOta(ota));
        EXPECT_EQ(otaStatusLine(ota), "in progress \u00B7 30%");
        ota.status = std::nullopt;
        ota.startPending = true;
        EXPECT_EQ(otaStatusLine(ota), "starting update");
    }
}

TEST(DeviceState, PictureByModelAndName)
{
    struct Case {
        std::optional<DeviceModel> model;
        std::optional<std::string> name;
        std::string asset;
    } cases[] = {
        {DeviceModel::g1, std::nullopt, "even_realities_g1"},
        {DeviceModel::g2, std::nullopt, "even_realities_g2"},
        {DeviceModel::r1, std::nullopt, "even_realities_g1"},
        {DeviceModel::vorlenTyxo, std::nullopt, "vorlen_display"},
        {DeviceModel::z100, std::nullopt, "vuzix_z100"},
        {DeviceModel::vorlenLive, std::nullopt, "vorlen_live"},
        {DeviceModel::pellix, std::nullopt, "vorlen_live"},
        {DeviceModel::simulated, std::nullopt, "vorlen_live"},
        {DeviceModel::frame, std::nullopt, "vorlen_live"},
        {DeviceModel::g1, std::string("Arm g2"), "even_realities_g2"},
        {std::nullopt, std::string("Display vuzix"), "vorlen_display"},
        {std::nullopt, std::string("UnKnown thing"), "unknown_wearable"},
        {std::nullopt, std::string("tag G1-44"), "even_realities_g1"},
        {std::nullopt, std::string("EVEN G2_L"), "even_realities_g2"},
        {std::nullopt, std::string("plain"), "vorlen_live"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asset + " " + c.name.value_or("-"));
        EXPECT_EQ(glassesAssetName(connected(c.model, c.name)), c.asset);
    }
    EXPECT_EQ(glassesAssetName(std::nullopt), "vorlen_live");
    EXPECT_EQ(
        glassesAssetName(GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::scanning})),
        "vorlen_live");
}

TEST(DeviceState, GaugeLightsABarPerSeventhAboveItsThreshold)
{
    const std::pair<std::optional<std::int64_t>, int> cases[] = {{std::nullopt, 0}, {0, 0},  {1, 1},  {14, 1},
                                                                 {15, 2},           {28, 2}, {29, 3}, {57, 4},
                                                                 {58, 5},           {85, 6}, {86, 7}, {100, 7}};
    for (const auto& [level, lit] : cases)
        EXPECT_EQ(batteryBarsLit(level), lit) << level.value_or(-1);
}

// The connected ring leaves the list to pick, as connected glasses do: only that ring, and only while connected.
TEST(DeviceState, TheConnectedRingIsNotOfferedToPick)
{
    const auto ring = device("7F3A", -55, "r1", DeviceModel::r1);
    const auto other = device("9C01", -60, "r2", DeviceModel::r1);
    const auto glasses = device("7F3A", -62, "g", DeviceModel::g2);
    const std::vector<Device> found{ring, other, glasses};
    const struct {
        const char* name;
        RingStatus status;
        std::optional<std::string> paired;
        std::vector<Device> expected;
    } cases[] = {
        {"connected", {true, 87, "7F3A"}, "7F3A", {other, glasses}},
        {"connected, named only by the app", {true, 87, ""}, "7F3A", {other, glasses}},
        {"connected, paired by another name", {true, std::nullopt, "9C01"}, "7F3A", {ring, glasses}},
        {"paired, not connected", {false, std::nullopt, "7F3A"}, "7F3A", found},
        {"none paired", {}, std::nullopt, found},
    };
    for (const auto& c : cases)
        EXPECT_EQ(devicesToPick(found, c.status, c.paired), c.expected) << c.name;
}

// The ring block's one line: the scan's time left while it runs, then a short word on how it ended, one line long so
// that the buttons below keep their place; nothing while no ring scan ran.
TEST(DeviceState, TheRingScanLineSaysTheScanRunsThenHowItEnded)
{
    const RingStatus connectedRing{true, 87, "7F3A"};
    const std::string onlyConnected = "The scan found no R1 but the one connected (7F3A). Check that another is "
                                      "switched on and nearby, then scan again.";
    const std::string noneFound = "The scan found no R1. Check that they are switched on and nearby, then scan again.";
    const struct {
        const char* name;
        std::size_t listed;
        std::optional<std::string> timeLeft;
        DeviceModel model;
        std::optional<std::string> hint;
        RingStatus ring;
        std::string expected;
    } cases[] = {
        {"scanning, none listed", 0, "0:09 left", DeviceModel::r1, std::nullopt, {}, "Scanning for R1... (0:09 left)"},
        {"scanning, two listed",
         2,
         "0:03 left",
         DeviceModel::r1,
         std::nullopt,
         {},
         "2 found \u00B7 scanning (0:03 left)"},
        {"ended: only the connected ring answered", 0, std::nullopt, DeviceModel::r1, onlyConnected, connectedRing,
         "No other R1 found: only the connected 7F3A answered"},
        {"ended: the connected ring named by the app", 0, std::nullopt, DeviceModel::r1, onlyConnected,
         RingStatus{true, 87, ""}, "No other R1 found: only the connected 7F3A answered"},
        {"ended: none answered", 0, std::nullopt, DeviceModel::r1, noneFound, {}, "No R1 found nearby"},
        {"ended with the kit's own word",
         0,
         std::nullopt,
         DeviceModel::r1,
         "Bluetooth is off.",
         {},
         "Bluetooth is off."},
        {"ended with rings listed", 1, std::nullopt, DeviceModel::r1, std::nullopt, {}, "1 found"},
        {"ended with glasses listed", 1, std::nullopt, DeviceModel::g2, std::nullopt, {}, ""},
        {"a glasses scan's end is the picker's",
         0,
         std::nullopt,
         DeviceModel::g2,
         "The scan found no Even G2. Check that they are switched on and nearby, then scan again.",
         {},
         ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ringScanLine(c.listed, c.timeLeft, c.model, c.hint, c.ring, std::string("7F3A")), c.expected)
            << c.name;
    // Before any ring is listed or paired the line says what to do, rather than keeping an empty room.
    const std::string noRingYet = "No ring paired yet: tap Scan ring to look for one nearby";
    EXPECT_EQ(ringScanLine(0, std::nullopt, DeviceModel::simulated, std::nullopt, {}, std::nullopt), noRingYet);
    EXPECT_EQ(ringScanLine(0, std::nullopt, DeviceModel::r1, std::nullopt, {}, std::nullopt), noRingYet);
    EXPECT_EQ(ringScanLine(0, std::nullopt, DeviceModel::r1, std::nullopt, connectedRing, std::nullopt), "");
}

TEST(DeviceState, TheRingRowAndThePairingRowSayWhatIsOnItsWay)
{
    EXPECT_EQ(ringRowDetail(RingStatus{}), "Ring paired, not connected");
    EXPECT_EQ(ringRowDetail(RingStatus{}, true), "Ring paired, connecting...");
    EXPECT_EQ(ringRowDetail(RingStatus{}, false, true), "Ring not found: check it is on and nearby");
    EXPECT_EQ(ringRowDetail(RingStatus{true, std::nullopt, "7F3A"}, false, true), "Ring connected");
    EXPECT_EQ(ringRowDetail(RingStatus{true, 87, "7F3A"}, true), "Ring connected \u00B7 battery 87%");
    EXPECT_EQ(pairingRowDetail(device("7F3A", -55, "r1", DeviceModel::r1)), "R1 \u00B7 pairing...");
    EXPECT_EQ(pairingRowDetail(device("Simulated Glasses", std::nullopt, "s", DeviceModel::simulated)),
              "Simulated \u00B7 pairing...");
}

TEST(DeviceState, TargetLabelsAndDiscoveredNames)
{
    EXPECT_EQ(targetDeviceDetail(device("a")), "Vorlen Live");
    EXPECT_EQ(targetDeviceDetail(device("a", -62)), "Vorlen Live \u00B7 -62 dBm");
    // Only the ring already paired is marked so: by its name, and only a ring.
    const std::optional<std::string> paired("7F3A");
    EXPECT_EQ(discoveredRowDetail(device("7F3A", -55, "r", DeviceModel::r1), paired),
              "R1 \u00B7 -55 dBm \u00B7 paired");
    EXPECT_EQ(discoveredRowDetail(device("7F3A", std::nullopt, "r", DeviceModel::r1), paired), "R1 \u00B7 paired");
    EXPECT_EQ(discoveredRowDetail(device("9C01", -55, "r", DeviceModel::r1), paired), "R1 \u00B7 -55 dBm");
    EXPECT_EQ(discoveredRowDetail(device("7F3A", -55, "r", DeviceModel::r1), std::nullopt), "R1 \u00B7 -55 dBm");
    EXPECT_EQ(discoveredRowDetail(device("7F3A", -62, "g", DeviceModel::g2), paired), "Even G2 \u00B7 -62 dBm");

    PhoneSdkRuntimeState phone{};
    phone.defaultDevice = device("Saved G2", std::nullopt, "s", DeviceModel::g2);
    OptionalGlasses none;
    // Connected glasses are the target under the name they connected under, as the DEVICE row names them.
    EXPECT_EQ(connectionTargetLabel(connected(DeviceModel::g2, std::string("Left")), device("Picked"), phone),
              "Saved G2");
    EXPECT_EQ(connectionTargetLabel(connected(DeviceModel::g2, std::string("Left")), device("Picked"), std::nullopt),
              "Left");
    EXPECT_EQ(connectionTargetLabel(none, device(""), phone), "");
    EXPECT_EQ(connectionTargetLabel(none, std::nullopt, phone), "Saved G2");
    EXPECT_EQ(connectionTargetLabel(none, std::nullopt, std::nullopt), "Scan required");

    EXPECT_EQ(discoveredNamesLabel({}), "None yet");
    EXPECT_EQ(discoveredNamesLabel({device("")}), "None yet");
    EXPECT_EQ(discoveredNamesLabel({device(""), device("")}), ", ");
    EXPECT_EQ(discoveredNamesLabel({device("B"), device("A"), device("B")}), "B, A, B");
    // Connected without a scan: the glasses themselves were found, not "None yet".
    const std::optional<GlassesRuntimeState> connectedGlasses =
        connectedGlassesState(DeviceModel::vorlenLive, HotspotStatus::disabled(), WifiStatus::disconnected());
    EXPECT_EQ(discoveredNamesLabel({}, connectedGlasses), "Glasses-1");
    EXPECT_EQ(discoveredNamesLabel({device("B")}, connectedGlasses), "B");
}

// Connected glasses go by the name they were listed and connected under, the saved default of their model, not by the
// serial, arm name or model they give once connected; glasses of another model keep their own label. A G1 pair is
// listed under its pair id and goes by the name its arms advertise before their side ("Even G1_45_L_3A7F21").
TEST(DeviceState, ConnectedGlassesGoByTheNameTheyConnectedUnder)
{
    PhoneSdkRuntimeState phone{};
    phone.defaultDevice = device("45", std::nullopt, "g1-pair", DeviceModel::g1);
    auto info = connected(DeviceModel::g1, std::nullopt).device().value();
    info.serialNumber = "S110LABL000123";
    const auto bySerial = GlassesRuntimeState(GlassesRuntimeState::Connected{
        GlassesBatteryState{false, 50}, GlassesConnectionState::connected, info,
        FirmwareInfo{std::nullopt, std::nullopt, FirmwareSource::unknown, std::nullopt}, HotspotStatus::disabled(),
        true, SignalState{}, false, WifiStatus::disconnected()});
    const struct {
        const char* name;
        OptionalGlasses glasses;
        std::string label;
    } cases[] = {
        {"serial", bySerial, "Even G1_45"},
        {"an arm's Bluetooth name", connected(DeviceModel::g1, std::string("G1 Left")), "Even G1_45"},
        {"another model", connected(DeviceModel::g2, std::string("Even G2_R_3456")), "Even G2_R_3456"},
        {"neither name nor serial", connected(DeviceModel::g1, std::nullopt), "Even G1_45"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(deviceLabel(c.glasses, phone), c.label);
        EXPECT_EQ(discoveredNamesLabel({}, c.glasses, phone), c.label);
        EXPECT_EQ(connectionTargetLabel(c.glasses, std::nullopt, phone), c.label);
    }
    // Saved or listed, not connected: the same name on the picker's rows.
    const OptionalGlasses none;
    EXPECT_EQ(deviceLabel(none, phone), "Even G1_45");
    EXPECT_EQ(savedConnectionTargetName(phone), "Even G1_45");
    EXPECT_EQ(connectionTargetLabel(none, device("45", std::nullopt, "g1-pair", DeviceModel::g1), phone), "Even G1_45");
    EXPECT_EQ(discoveredNamesLabel({device("45", std::nullopt, "g1-pair", DeviceModel::g1)}), "Even G1_45");
    // Only a G1 pair id is such a name: other models' digits, and G1 names with more than digits, stay as listed.
    EXPECT_EQ(deviceName(device("45", std::nullopt, "a", DeviceModel::g2)), "45");
    EXPECT_EQ(deviceName(device("Even G1_45", std::nullopt, "b", DeviceModel::g1)), "Even G1_45");
    EXPECT_EQ(deviceName(device("", std::nullopt, "c", DeviceModel::g1)), "");
    // The kit's simulated glasses, listed and saved as "Simulated Glasses", keep that name once connected.
    phone.defaultDevice = device("Simulated Glasses", std::nullopt, "sim", DeviceModel::simulated);
    EXPECT_EQ(deviceLabel(connected(DeviceModel::simulated, std::nullopt), phone), "Simulated Glasses");
}

// The picker's chips in each simulated run: the model put around the phone, and beside the ring the kit's own
// simulated glasses, so that glasses unpaired there can be paired again.
TEST(ScanModelChoicesTest, EachRunOffersTheGlassesAroundIt)
{
    using M = DeviceModel;
    const struct {
        std::optional<M> extra;
        std::vector<M> chips;
    } cases[] = {
        {std::nullopt, {M::vorlenLive, M::g2}},
        {M::vorlenLive, {M::vorlenLive, M::g2}},
        {M::g1, {M::vorlenLive, M::g2, M::g1}},
        {M::simulated, {M::vorlenLive, M::g2, M::simulated}},
        {M::r1, {M::vorlenLive, M::g2, M::simulated, M::r1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scanModelChoices(c.extra), c.chips) << (c.extra ? deviceType(*c.extra) : "none");
}

} // namespace
} // namespace vorlen::example
