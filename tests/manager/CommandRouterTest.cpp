#include "ManagerTestFixture.hpp"

#include "support/DeepJson.hpp"
#include "vorlen/manager/DomainError.hpp"
#include "vorlen/manager/Simulated.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"

#include <nlohmann/json.hpp>

using namespace vorlen;
using namespace vorlen::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

PhotoRequest photo(std::optional<double> exposure, std::optional<std::int64_t> iso,
                   std::optional<std::string> webhook = std::nullopt)
{
    return PhotoRequest(std::string("photo-7"), PhotoSize::high, webhook, std::string("tok-secret"),
                        PhotoCompression::medium, true, false, exposure, iso, std::nullopt, 4, std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// ---- command routing

class Routing : public ManagerTest {};

TEST_F(Routing, CameraAndAr99CommandsThrowOnTheSimulatedGlasses)
{
    auto& m = manager();
    m.initSGC("Simulated Glasses");
    std::vector<std::function<void()>> liveOnly = {
        [&] { m.sendGalleryServerEnabled("r", true); },
        [&] { m.sendTouchGestureDefaultBehaviorEnabled("r", TouchGesture::singleTap, true); },
        [&] { m.sendGalleryMode("r", true); },
        [&] { m.sendButtonPhotoSettings("r", std::string("full")); },
        [&] { m.sendButtonPhotoSettings("r", PhotoCaptureDefaults{}); },
        [&] { m.sendButtonVideoRecordingSettings("r", 1, 2, 3); },
        [&] { m.sendButtonMaxRecordingTime("r", 3); },
        [&] { m.sendCameraFovSetting("r", 90, 0); },
        [&] { m.sendCameraFovOverride("r", "l", 90, 0, 100); },
        [&] { m.releaseCameraFovOverride("r", "l"); },
        [&] { m.sendCameraTuningConfig("r", true, false); },
        [&] {
            m.warmUpCamera("r", PhotoSize::medium, PhotoMode::photo, std::nullopt, 1000, std::nullopt, std::nullopt);
        },
        [&] { m.stopCameraWarmUp("r"); },
    };
    for (std::size_t i = 0; i < liveOnly.size(); ++i) {
        try {
            liveOnly[i]();
            ADD_FAILURE() << "command " << i << " did not throw";
        } catch (const BluetoothSdkError& e) {
            EXPECT_EQ(e.code(), "unsupported_device");
            EXPECT_EQ(e.message(), "This command requires Vorlen Live glasses.");
        }
    }
    for (auto& ar99Only : std::vector<std::function<void()>>{[&] { m.startAr99OtaFromFile("/fw.bin"); },
                                                             [&] { m.sendAr99FactoryReset(); }}) {
        try {
            ar99Only();
            ADD_FAILURE() << "no error";
        } catch (const BluetoothSdkError& e) {
            EXPECT_EQ(e.code(), "unsupported_device");
            EXPECT_EQ(e.message(), "This command requires AR99 glasses.");
        }
    }
    m.cancelAr99Ota();
    for (auto volume : {0, 1}) {
        try {
            awaitOn<nlohmann::json>(loop,
                                    [&] { return volume ? m.setGlassesMediaVolume(5) : m.getGlassesMediaVolume(); });
            ADD_FAILURE() << "no error";
        } catch (const DomainError& e) {
            EXPECT_EQ(e.domain(), "DeviceManager");
            EXPECT_EQ(e.code(), 100);
            EXPECT_EQ(e.localizedDescription(), "unsupported_device");
        }
    }
    EXPECT_THROW(m.setWifiAdbState(true, std::string("AA:BB:CC:DD:EE:FF")), BluetoothSdkError);
    EXPECT_NO_THROW(m.setWifiAdbState(true, std::nullopt));
    EXPECT_THROW(m.sendBesCrashReported("k", "r"), BluetoothSdkError);
}

TEST_F(Routing, LegacyFieldOfViewChecksTheConnectionFirst)
{
    installFakeLive();
    auto& m = manager();
    m.initSGC("Vorlen Live");
    try {
        m.sendLegacyCameraFovSetting(90, 1);
        FAIL();
    } catch (const BluetoothSdkError& e) {
        EXPECT_EQ(e.code(), "not_connected");
    }
    store().set("glasses", "connected", true);
    m.sendLegacyCameraFovSetting(90, 1);
    m.restoreLegacyCameraFovSetting();
    EXPECT_THAT(lastLive->calls,
                ElementsAre("didBecomeActive()", "sendCameraFovSetting(nil,90,1)", "sendCameraFovSetting()"));
    m.sendButtonPhotoSettings("b1", std::string("small"));
    EXPECT_EQ(lastLive->calls.back(), "sendButtonPhotoSettings(b1,low)");

    m.disconnect();
    store().set("glasses", "connected", true);
    m.initSGC("Simulated Glasses");
    try {
        m.sendLegacyCameraFovSetting(90, 1);
        FAIL();
    } catch (const BluetoothSdkError& e) {
        EXPECT_EQ(e.code(), "unsupported_device");
    }
}

TEST_F(Routing, MediaVolumeResumesWithTheDriversAnswerOrError)
{
    installFakeLive();
    auto& m = manager();
    m.initSGC("Vorlen Live");
    lastLive->onVolume = [](MediaVolumeCapability::VolumeCompletion done) {
        done(nlohmann::json{{"level", 7}, {"statusCode", 0}}, nullptr);
    };
    auto got = awaitOn<nlohmann::json>(loop, [&] { return m.getGlassesMediaVolume(); });
    EXPECT_EQ(got["level"], 7);

    lastLive->onVolume = [](MediaVolumeCapability::VolumeCompletion done) {
        done(nullptr, std::make_exception_ptr(DomainError("VorlenLive", -1003, "glasses_volume_busy")));
    };
    try {
        awaitOn<nlohmann::json>(loop, [&] { return m.setGlassesMediaVolume(20); });
        FAIL();
    } catch (const DomainError& e) {
        EXPECT_EQ(e.code(), -1003);
    }
    EXPECT_EQ(lastLive->calls.back(), "setGlassesMediaVolume(20)");
}

TEST_F(Routing, WithoutDriverCommandsLogAndAnswerQuietly)
{
    auto& m = manager();
    store().set("bluetooth", "wifiScanResults", nlohmann::json::array({nlohmann::json{{"ssid", "x"}}}));
    m.requestWifiScan(std::string("scan-1"));
    EXPECT_EQ(get("bluetooth", "wifiScanResults"), nlohmann::json::array());
    EXPECT_TRUE(logs.contains("MAN: Requesting wifi scan"));
    EXPECT_FALSE(m.requestSavedWifiNetworks("r", "s"));
    EXPECT_FALSE(m.forgetWifiNetwork("home", std::nullopt, std::nullopt));
    try {
        m.sendIncidentId("inc", std::nullopt);
        FAIL();
    } catch (const BluetoothSdkError& e) {
        EXPECT_EQ(e.code(), "glasses_not_connected");
        EXPECT_EQ(e.message(), "Cannot request incident logs because glasses are not connected.");
    }
    try {
        m.sendBesCrashReported("k", "r");
        FAIL();
    } catch (const BluetoothSdkError& e) {
        EXPECT_EQ(e.message(), "Cannot report the BES crash because glasses are not connected.");
    }
    m.requestPhoto(photo(5.0, 100));
    EXPECT_TRUE(logs.contains("MAN: PHOTO PIPELINE - sgc is null (glasses not connected); dropping requestId=photo-7"));
}

TEST_F(Routing, ForwardersReachTheDriverWithTheirLogLines)
{
    installFake(DeviceTypes::G2, "Even Realities G2");
    auto& m = manager();
    m.initSGC("Even Realities G2");
    m.startVideoRecording("v1", true, false, 1920, 1080, 30, 10);
    m.stopVideoRecording("v1", std::string(""), std::nullopt);
    m.stopVideoRecording("v1", std::string("https://x/y?token=abc"), std::string("tok"));
    m.setWifiAdbState(true, std::nullopt);
    m.requestVersionInfo(std::string("ver-1"));
    m.sendOtaQueryStatus();
    m.sendWifiCredentials("home", "hunter2");
    m.setSystemTime(42);
    EXPECT_THAT(lastFake->calls, ElementsAre("didBecomeActive()", "startVideoRecording(v1,true,false)",
                                             "stopVideoRecording(v1)", "stopVideoRecording(v1)", "requestVersionInfo()",
                                             "sendWifiCredentials(home,hunter2)", "sendSetSystemTime(42)"));
    EXPECT_TRUE(logs.contains("MAN: onStartVideoRecording: requestId=v1, save=true, sound=false, "
                              "resolution=1920x1080@30fps, maxRecordingTimeMinutes=10"));
    EXPECT_TRUE(logs.contains("MAN: onStopVideoRecording: requestId=v1, webhook=none"));
    EXPECT_TRUE(logs.contains("MAN: onStopVideoRecording: requestId=v1, webhook=set"));
    EXPECT_TRUE(logs.contains("MAN: 🔧 Setting glasses Wi-Fi ADB state: true"));
    EXPECT_TRUE(logs.contains("MAN: Sending wifi credentials: home"));
    for (const auto& line : logLines()) {
        EXPECT_THAT(line, Not(HasSubstr("hunter2")));
        EXPECT_THAT(line, Not(HasSubstr("token=abc")));
    }
}

TEST_F(Routing, StreamLogHidesTokenAndAddress)
{
    auto& m = manager();
    m.initSGC("Simulated Glasses");
    nlohmann::json message{{"type", "start_stream"},
                           {"streamUrl", "rtmp://live.example/app/STREAMKEY"},
                           {"authToken", "bearer-xyz"},
                           {"video", {{"width", 1280}}},
                           {"ice", {{"whipUrl", "https://whip/KEY2"}}}};
    m.startStream(message);
    m.keepStreamAlive(message);
    ASSERT_TRUE(logs.contains("MAN: startStream: "));
    for (const auto& line : logLines()) {
        EXPECT_THAT(line, Not(HasSubstr("STREAMKEY")));
        EXPECT_THAT(line, Not(HasSubstr("bearer-xyz")));
        EXPECT_THAT(line, Not(HasSubstr("KEY2")));
    }
    EXPECT_TRUE(logs.contains("\"width\":1280"));
    EXPECT_TRUE(logs.contains("startStream")) << "the driver still gets the message";
}

TEST_F(Routing, StreamMessageNestedTooDeeplyIsRefusedBeforeItIsLoggedOrSent)
{
    auto& m = manager();
    m.initSGC("Simulated Glasses");
    const auto deep = test::deeplyNested(100000, nlohmann::json{{"type", "start_stream"}});
    m.startStream(deep);
    m.keepStreamAlive(deep);
    EXPECT_TRUE(logs.contains("MAN: startStream: message nests deeper than 64 levels; not sent"));
    EXPECT_TRUE(logs.contains("MAN: sendStreamKeepAlive: message nests deeper than 64 levels; not sent"));
    EXPECT_FALSE(logs.contains("MAN: startStream: {"));
}

TEST_F(Routing, PhotoRequestLogsTheRoutedCopy)
{
    auto& m = manager();
    m.initSGC("Simulated Glasses");
    m.requestPhoto(photo(0.0, 200, std::string("https://hook.example/p?key=abc")));
    m.requestPhoto(photo(1500000.0, 200));
    auto lines = logLines();
    std::vector<std::string> photoLines;
    for (const auto& l : lines)
        if (l.rfind("MAN: PHOTO PIPELINE [4/6]", 0) == 0)
            photoLines.push_back(l);
    ASSERT_EQ(photoLines.size(), 2u);
    EXPECT_EQ(photoLines[0], "MAN: PHOTO PIPELINE [4/6] DeviceManager.requestPhoto requestId=photo-7 "
                             "webhookUrl=<redacted> size=high compress=medium save=true sound=false "
                             "exposureTimeNs=nil iso=auto aeDivisor=nil isoCap=4 sgc=Simulated");
    EXPECT_THAT(photoLines[1], HasSubstr("webhookUrl=nil"));
    EXPECT_THAT(photoLines[1], HasSubstr("exposureTimeNs=1500000.0 iso=200"));
    for (const auto& l : lines) {
        EXPECT_THAT(l, Not(HasSubstr("tok-secret")));
        EXPECT_THAT(l, Not(HasSubstr("key=abc")));
    }
    EXPECT_EQ(logs.count("requestPhoto save=true sound=false"), 2u);
}

} // namespace
