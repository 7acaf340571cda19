#include "ui/StateSnapshot.hpp"

#include "app/ui/FakeKitViewModelFixture.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::example {
namespace {

GlassesRuntimeState connectedGlasses(DeviceModel model, HotspotStatus hotspot)
{
    ConnectedGlassesInfo info;
    info.deviceModel = model;
    return GlassesRuntimeState(GlassesRuntimeState::Connected{
        GlassesBatteryState{false, 80}, GlassesConnectionState::connected, info,
        FirmwareInfo{std::nullopt, std::nullopt, FirmwareSource::unknown, std::nullopt}, std::move(hotspot), true,
        SignalState{}, false, WifiStatus(WifiStatus::Disconnected{})});
}

class SystemSnapshotTest : public FakeKitViewModelTest {
protected:
    QVariantMap system() { return stateSnapshot(*vm).at(StateArea::system); }
    std::string text(const char* key) { return system().value(key).toString().toStdString(); }
};

// The card's join line shows the password the user must type; the status line, which the copy and join-help
// actions rewrite, and the event log never carry it.
TEST_F(SystemSnapshotTest, OnlyTheJoinLineShowsTheHotspotPassword)
{
    vm->didUpdateGlasses(
        connectedGlasses(DeviceModel::vorlenLive, HotspotStatus::Enabled{"GL-7", "pw-secret", "192.168.43.1"}));
    loop.poll();
    ASSERT_TRUE(system().value("galleryUrlPresent").toBool());
    EXPECT_EQ(text("galleryUrlLine"), "http://192.168.43.1:8089");
    EXPECT_EQ(text("galleryJoinLine"), "Join Wi-Fi GL-7 \u00B7 password pw-secret");

    const struct {
        const char* action;
        void (BluetoothViewModel::*call)();
        std::string status;
    } cases[] = {
        {"Copy pwd", &BluetoothViewModel::copyGalleryHotspotPassword, "Hotspot password copied"},
        {"Join help", &BluetoothViewModel::openWifiSettings,
         "Password copied. Open the system's Wi-Fi settings, join Wi-Fi GL-7, then return and tap Retry."},
        {"Copy URL", &BluetoothViewModel::copyGalleryServerUrl, "Gallery server: copied http://192.168.43.1:8089"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        ((*vm).*c.call)();
        loop.poll();
        EXPECT_EQ(text("galleryStatusLine"), c.status);
        EXPECT_EQ(text("galleryJoinLine"), "Join Wi-Fi GL-7 \u00B7 password pw-secret");
    }
    for (const auto& event : vm->events.get())
        EXPECT_EQ(event.text.find("pw-secret"), std::string::npos) << event.text;
}

// The subtitle counts every network the card lists, the joined one included.
TEST_F(SystemSnapshotTest, WifiSubtitleCountsTheListedNetworks)
{
    const struct {
        const char* name;
        std::optional<std::string> joined;
        std::vector<std::string> scanned;
        int rows; // the joined row and the scan rows
        std::string subtitle;
    } cases[] = {
        {"nothing joined", std::nullopt, {"Home", "Cafe", "Office"}, 3, "3 networks nearby"},
        {"joined among the scanned", "Home", {"Home", "Cafe", "Office"}, 3, "3 networks nearby"},
        {"joined beside the scanned", "Home", {"Cafe", "Office"}, 3, "3 networks nearby"},
        {"joined alone", "Home", {}, 1, "1 network nearby"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto glasses = connectedGlasses(DeviceModel::vorlenLive, HotspotStatus::Disabled{});
        if (c.joined)
            glasses = GlassesRuntimeState(GlassesRuntimeState::Connected{
                GlassesBatteryState{false, 80}, GlassesConnectionState::connected,
                ConnectedGlassesInfo{.deviceModel = DeviceModel::vorlenLive},
                FirmwareInfo{std::nullopt, std::nullopt, FirmwareSource::unknown, std::nullopt},
                HotspotStatus::Disabled{}, true, SignalState{}, false,
                WifiStatus(WifiStatus::Connected{*c.joined, "192.168.1.7"})});
        vm->didUpdateGlasses(glasses);
        PhoneSdkRuntimeState phone{};
        for (const auto& ssid : c.scanned)
            phone.wifiScanResults.push_back({ssid, true, -50, std::nullopt});
        vm->didUpdateSdkState(phone);
        loop.poll();
        const int listed = (system().value("currentWifiPresent").toBool() ? 1 : 0) +
                           static_cast<int>(system().value("wifiRows").toList().size());
        EXPECT_EQ(listed, c.rows);
        EXPECT_EQ(text("wifiSubtitle"), c.subtitle);
    }
}

// What the glasses keep across a reconnection shows as not yet known on the new connection: the gallery choice until
// the glasses acknowledge it again, Wi-Fi debugging until a switch succeeds.
TEST_F(SystemSnapshotTest, AfterAReconnectionTheCardsSayWhatIsNotKnownYet)
{
    const std::string unknownAdb = "Wireless debugging: unknown (the glasses do not report it)";
    sdk->wifiAdbSucceeds = true;
    sdk->galleryScript.silent = true;
    vm->didUpdateGlasses(connectedGlasses(DeviceModel::vorlenLive, HotspotStatus::disabled()));
    loop.poll();
    EXPECT_TRUE(system().value("galleryModeUnconfirmed").toBool());
    EXPECT_EQ(text("wifiAdbStatus"), unknownAdb);
    sdk->galleryScript.releaseOldest();
    vm->setWifiAdbState(true);
    loop.poll();
    EXPECT_FALSE(system().value("galleryModeUnconfirmed").toBool());
    EXPECT_EQ(text("wifiAdbStatus"), "Wireless debugging enabled (Vorlen Live)");

    vm->didUpdateGlasses(GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
    loop.poll();
    EXPECT_FALSE(system().value("galleryModeUnconfirmed").toBool()) << "nothing is on its way to glasses gone";
    vm->didUpdateGlasses(connectedGlasses(DeviceModel::vorlenLive, HotspotStatus::disabled()));
    loop.poll();
    EXPECT_TRUE(system().value("galleryModeUnconfirmed").toBool());
    EXPECT_EQ(text("wifiAdbStatus"), unknownAdb);
    sdk->galleryScript.releaseOldest();
    loop.poll();
    EXPECT_FALSE(system().value("galleryModeUnconfirmed").toBool());
    // Glasses without the mode have nothing to confirm.
    vm->didUpdateGlasses(GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
    vm->didUpdateGlasses(connectedGlasses(DeviceModel::g2, HotspotStatus::disabled()));
    loop.poll();
    EXPECT_FALSE(system().value("galleryModeUnconfirmed").toBool());
}

// What enables the gesture switches and the debugging chips comes from several values at once.
TEST_F(SystemSnapshotTest, SwitchesAndDebuggingChipsRestByTheirRules)
{
    const struct {
        const char* name;
        std::optional<DeviceModel> model; // none: no glasses
        std::optional<TouchGesture> pending;
        std::optional<std::string> activeAction;
        bool switches;
        bool adbBusy;
    } cases[] = {
        {"no glasses", std::nullopt, std::nullopt, std::nullopt, false, false},
        {"other glasses", DeviceModel::g2, std::nullopt, std::nullopt, false, false},
        {"camera glasses", DeviceModel::vorlenLive, std::nullopt, "Scan Wi-Fi", true, false},
        {"change pending", DeviceModel::vorlenLive, TouchGesture::doubleTap, std::nullopt, false, false},
        {"enabling debugging", DeviceModel::vorlenLive, std::nullopt, "Enable Wi-Fi ADB", true, true},
        {"disabling debugging", DeviceModel::vorlenLive, std::nullopt, "Disable Wi-Fi ADB", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.model)
            vm->didUpdateGlasses(connectedGlasses(*c.model, HotspotStatus::disabled()));
        loop.poll();
        vm->touchGesturePending = c.pending;
        vm->activeAction = c.activeAction;
        const auto s = system();
        EXPECT_EQ(s.value("touchSwitchesEnabled").toBool(), c.switches);
        EXPECT_EQ(s.value("wifiAdbBusy").toBool(), c.adbBusy);
        EXPECT_EQ(s.value("touchSwitches").toList().size(), 8);
    }
}

// What the app knows before any tap turns a control off and says why on its card: the glasses' lack of Wi-Fi
// debugging or this kit build's (one reason on every model), and a phone without an audio output.
TEST_F(SystemSnapshotTest, ControlsThatCanOnlyFailAreOffWithTheirReason)
{
    const std::string kitLacks =
        "Wi-Fi ADB cannot be switched from this build of the app: its kit has no wireless debugging.";
    const std::string glassesLack = "These glasses have no Wi-Fi ADB: wireless debugging needs Vorlen Live glasses.";
    const struct {
        const char* name;
        DeviceModel model;
        bool kitHasWifiAdb;
        bool adbAvailable;
        std::string adbReason;
    } cases[] = {
        {"camera glasses, kit without Wi-Fi ADB", DeviceModel::vorlenLive, false, false, kitLacks},
        {"camera glasses, kit with Wi-Fi ADB", DeviceModel::vorlenLive, true, true, ""},
        {"other glasses, kit without Wi-Fi ADB", DeviceModel::g1, false, false, kitLacks},
        {"other glasses, kit with Wi-Fi ADB", DeviceModel::g2, true, false, glassesLack},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sdk->wifiAdbSucceeds = c.kitHasWifiAdb;
        vm->didUpdateGlasses(connectedGlasses(c.model, HotspotStatus::disabled()));
        loop.poll();
        EXPECT_EQ(system().value("wifiAdbAvailable").toBool(), c.adbAvailable);
        EXPECT_EQ(text("wifiAdbUnavailableReason"), c.adbReason);
    }

    struct OutputRoute : PlaybackAudioRoute {
        void setPlaybackCategory() override {}
        void activate() override {}
        void deactivate() noexcept override {}
        std::vector<AudioOutput> currentOutputs() const override { return {}; }
    };
    const struct {
        const char* name;
        std::shared_ptr<PlaybackAudioRoute> route;
        std::string playReason;
    } routes[] = {
        {"no route", nullptr, "No audio output is available."},
        {"no audio server", makeBackendPlaybackRoute(nullptr), "No audio output is available."},
        {"an audio output", std::make_shared<OutputRoute>(), ""},
    };
    for (const auto& r : routes) {
        SCOPED_TRACE(r.name);
        auto env = fakeKitEnvironment(sdk, defaults, dir.path());
        env.audioRoute = r.route;
        auto model = BluetoothViewModel::create(std::move(env));
        loop.poll();
        const auto s = stateSnapshot(*model).at(StateArea::system);
        EXPECT_EQ(s.value("micPlayUnavailableReason").toString().toStdString(), r.playReason);
        EXPECT_FALSE(s.value("micPlayEnabled").toBool());
    }
}

// Without an audio output (none in this fixture) the card says so only where there is something to play: glasses
// without a microphone make no recording, and an earlier recording of other glasses is still one.
TEST_F(SystemSnapshotTest, NoAudioOutputIsToldOnlyWhereARecordingCouldPlay)
{
    const std::string noOutput = "No audio output is available.";
    const auto reasonWith = [&](DeviceModel model) {
        vm->didUpdateGlasses(connectedGlasses(model, HotspotStatus::disabled()));
        loop.poll();
        return text("micPlayUnavailableReason");
    };
    EXPECT_EQ(reasonWith(DeviceModel::simulated), "");
    EXPECT_EQ(text("micStatusText"), "no microphone on these glasses");
    EXPECT_EQ(reasonWith(DeviceModel::g2), noOutput);

    vm->toggleMic();
    vm->didReceiveMicPcm(
        MicPcmEvent(MessageDictionary{{"pcm", MessageDictionary::binary(std::vector<std::uint8_t>(3200, 1))}}));
    vm->toggleMic();
    loop.poll();
    ASSERT_TRUE(vm->hasMicRecording());
    EXPECT_EQ(reasonWith(DeviceModel::simulated), noOutput);
}

// Speech detection is the camera glasses' alone: the card says what the glasses in hand detect, connected or, while
// they are away, the saved ones.
TEST_F(SystemSnapshotTest, SpeechDetectionIsThatOfTheGlassesInHand)
{
    const struct {
        DeviceModel model;
        bool connected;
        bool detects;
    } cases[] = {
        {DeviceModel::vorlenLive, true, true}, {DeviceModel::vorlenLive, false, true},
        {DeviceModel::ar99, true, false},      {DeviceModel::ar99, false, false},
        {DeviceModel::g1, false, false},       {DeviceModel::nimo, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(deviceType(c.model)) + (c.connected ? " connected" : " away"));
        PhoneSdkRuntimeState phone{};
        phone.defaultDevice = Device(c.model, "Saved", std::nullopt, std::nullopt, std::nullopt, "saved-id",
                                     std::nullopt, std::nullopt, std::nullopt);
        vm->bluetoothValues = std::optional<PhoneSdkRuntimeState>(phone);
        vm->didUpdateGlasses(
            c.connected ? connectedGlasses(c.model, HotspotStatus::Disabled{})
                        : GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
        loop.poll();
        EXPECT_EQ(system().value("speechDetectionAvailable").toBool(), c.detects);
    }
}

// Every card with a camera-glasses feature speaks of the glasses in hand: the connected ones, else the saved ones,
// else the model picked to scan for. Away, glasses that have the feature keep the "connect glasses" wording; glasses
// without it say so whether connected or not. With none paired the model picked is no glasses in hand: the controls
// are off whatever the model, the camera glasses' too, and the cards keep the "connect glasses" wording and say no
// glasses are paired. Wi-Fi debugging, which this build's kit cannot switch, is off everywhere with that one reason.
// The Console's phone line agrees with the gallery-mode card.
TEST_F(SystemSnapshotTest, CameraGlassesCardsFollowTheGlassesInHand)
{
    enum class Hand { connected, saved, picked };
    const struct {
        DeviceModel model;
        Hand hand;
        std::optional<DeviceModel> other; // the saved model beside connected glasses, the picked one otherwise
    } cases[] = {
        {DeviceModel::vorlenLive, Hand::connected, std::nullopt},
        {DeviceModel::vorlenLive, Hand::saved, std::nullopt},
        {DeviceModel::vorlenLive, Hand::picked, std::nullopt},
        {DeviceModel::g1, Hand::connected, std::nullopt},
        {DeviceModel::g1, Hand::saved, std::nullopt},
        {DeviceModel::g1, Hand::picked, std::nullopt},
        {DeviceModel::g2, Hand::saved, std::nullopt},
        {DeviceModel::g2, Hand::picked, std::nullopt},
        {DeviceModel::nimo, Hand::saved, std::nullopt},
        {DeviceModel::nimo, Hand::picked, std::nullopt},
        {DeviceModel::ar99, Hand::connected, std::nullopt},
        {DeviceModel::ar99, Hand::picked, std::nullopt},
        {DeviceModel::r1, Hand::picked, std::nullopt},
        {DeviceModel::simulated, Hand::connected, std::nullopt},
        {DeviceModel::simulated, Hand::saved, std::nullopt},
        // Connected glasses outrank the saved ones, and the saved ones the picker.
        {DeviceModel::vorlenLive, Hand::connected, DeviceModel::g1},
        {DeviceModel::g2, Hand::connected, DeviceModel::vorlenLive},
        {DeviceModel::vorlenLive, Hand::saved, DeviceModel::g1},
        {DeviceModel::nimo, Hand::saved, DeviceModel::vorlenLive},
    };
    const auto saved = [](DeviceModel model) {
        return Device(model, "Saved", std::nullopt, std::nullopt, std::nullopt, "saved-id", std::nullopt, std::nullopt,
                      std::nullopt);
    };
    for (const auto& c : cases) {
        const bool connected = c.hand == Hand::connected;
        SCOPED_TRACE(std::string(deviceType(c.model)) +
                     (connected               ? " connected"
                      : c.hand == Hand::saved ? " saved, away"
                                              : " picked") +
                     (c.other ? std::string(" beside ") + std::string(deviceType(*c.other)) : std::string()));
        PhoneSdkRuntimeState phone{};
        if (c.hand == Hand::saved)
            phone.defaultDevice = saved(c.model);
        else if (connected && c.other)
            phone.defaultDevice = saved(*c.other);
        vm->selectedScanModel = c.hand == Hand::picked ? c.model : c.other.value_or(DeviceModel::vorlenLive);
        vm->didUpdateGlasses(
            connected ? connectedGlasses(c.model, HotspotStatus::Disabled{})
                      : GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
        vm->didUpdateSdkState(phone);
        loop.poll();

        const bool has = c.model == DeviceModel::vorlenLive;
        const bool picked = c.hand == Hand::picked;
        // Glasses in hand that lack the feature; a model picked with none paired is not in hand.
        const bool lacking = !has && !picked;
        // Glasses in hand that have it.
        const bool usable = has && !picked;
        const auto s = system();
        for (const char* key : {"wifiScanAvailable", "hotspotAvailable", "speechDetectionAvailable",
                                "galleryModeAvailable", "touchSwitchesAvailable", "ledAvailable"})
            EXPECT_EQ(s.value(key).toBool(), usable) << key;
        EXPECT_FALSE(s.value("wifiAdbAvailable").toBool());
        EXPECT_EQ(text("wifiSubtitle"), lacking ? "no Wi-Fi on these glasses" : "0 networks nearby");
        EXPECT_EQ(text("hotspotSubtitle"), lacking     ? "no hotspot on these glasses"
                                           : connected ? "disabled"
                                                       : "connect glasses to toggle");
        EXPECT_EQ(text("galleryUrlLine"), usable ? "Enable hotspot to expose local gallery access"
                                                 : "No gallery server: it runs on the hotspot of Vorlen Live glasses");
        // Beside no hotspot nothing asks to enable one to check the gallery server.
        if (!usable)
            EXPECT_EQ(text("galleryStatusLine"), "");
        EXPECT_EQ(text("wifiAdbStatus"), lacking     ? "no Wi-Fi ADB on these glasses"
                                         : connected ? "Wireless debugging: unknown (the glasses do not report it)"
                                                     : "connect glasses first");
        EXPECT_EQ(text("wifiAdbUnavailableReason"),
                  "Wi-Fi ADB cannot be switched from this build of the app: its kit has no wireless debugging.");
        // Why each control is off, shown only where it is off.
        const struct {
            const char* key;
            const char* picked;
            const char* lacking;
        } notes[] = {
            {"wifiExplanation", "No glasses paired: scanning and joining need Vorlen Live glasses.",
             "These glasses have no Wi-Fi: scanning and joining need Vorlen Live glasses."},
            {"hotspotExplanation", "No glasses paired: the hotspot switch needs Vorlen Live glasses.",
             "These glasses have no hotspot: the hotspot switch needs Vorlen Live glasses."},
            {"galleryModeUnavailableReason",
             "No glasses paired: saving media in gallery mode needs Vorlen Live glasses.",
             "These glasses have no gallery mode: saving media in gallery mode needs Vorlen Live glasses."},
            {"touchSwitchesUnavailableReason", "No glasses paired: the switches need Vorlen Live glasses.",
             "These glasses have no touchpad default actions: the switches need Vorlen Live glasses."},
            {"ledUnavailableReason", "No glasses paired: the LED controls need Vorlen Live glasses.",
             "These glasses have no RGB LED: the LED controls need Vorlen Live glasses."},
        };
        if (!usable) {
            for (const auto& note : notes)
                EXPECT_EQ(text(note.key), picked ? note.picked : note.lacking) << note.key;
            EXPECT_EQ(text("speechDetectionNote"), picked ? "no glasses paired" : "not detected by these glasses");
        }
        const bool hasMicrophone = c.model != DeviceModel::r1 && c.model != DeviceModel::simulated;
        EXPECT_EQ(s.value("microphoneAvailable").toBool(), hasMicrophone);
        EXPECT_EQ(text("micStatusText"), connected && hasMicrophone  ? "record PCM from glasses"
                                         : !hasMicrophone && !picked ? "no microphone on these glasses"
                                                                     : "connect glasses to record");
        // Away, or with none paired, no glasses reported their touchpad actions: the switches claim neither on nor
        // off, but those of glasses in hand without the actions are off.
        for (const auto& row : s.value("touchSwitches").toList()) {
            const auto gesture = row.toMap().value("gesture").toString().toStdString();
            EXPECT_EQ(row.toMap().value("on").toBool(), has && connected) << gesture;
            EXPECT_EQ(row.toMap().value("known").toBool(), lacking || connected) << gesture;
        }
        EXPECT_EQ(s.value("glassesSettingsKnown").toBool(), connected);
        // No input has come: connected glasses are waited on; away, the card says none are there.
        const auto chips = s.value("inputChips").toList();
        ASSERT_EQ(chips.size(), 1);
        EXPECT_EQ(chips[0].toMap().value("label").toString().toStdString(),
                  connected ? "waiting" : "no glasses connected");

        // The log is newest first.
        const auto& events = vm->events.get();
        const auto phoneLine =
            std::find_if(events.begin(), events.end(), [](const ExampleEvent& event) { return event.tag == "BLE"; });
        ASSERT_NE(phoneLine, events.end());
        EXPECT_EQ(phoneLine->text.find("galleryMode: none on these glasses") == std::string::npos, has)
            << phoneLine->text;
    }
}

// A switch shows the acknowledged value, and on for a gesture the glasses have not acknowledged yet.
TEST_F(SystemSnapshotTest, GestureSwitchesShowOnWithoutAnEntry)
{
    vm->didUpdateGlasses(connectedGlasses(DeviceModel::vorlenLive, HotspotStatus::Disabled{}));
    loop.poll();
    vm->touchGestureDefaults =
        std::map<TouchGesture, bool>{{TouchGesture::doubleTap, false}, {TouchGesture::upSwipe, true}};
    std::vector<std::string> shown;
    for (const auto& row : system().value("touchSwitches").toList()) {
        const auto values = row.toMap();
        shown.push_back(values.value("gesture").toString().toStdString() +
                        (values.value("on").toBool() ? " on" : " off"));
    }
    EXPECT_EQ(shown,
              (std::vector<std::string>{"single_tap on", "double_tap off", "triple_tap on", "long_press on",
                                        "forward_swipe on", "backward_swipe on", "up_swipe on", "down_swipe on"}));
}

} // namespace
} // namespace vorlen::example
