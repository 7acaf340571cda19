#include "SdkRequestFixture.hpp"

#include "vorlen/types/CameraFov.hpp"
#include "vorlen/types/TouchGesture.hpp"

#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vorlen;
using namespace vorlen::testing;
using namespace std::chrono_literals;

namespace {

template <typename T> awaitable<std::string> finished(awaitable<T> call)
{
    co_await std::move(call);
    co_return std::string("ok");
}

struct SettingCase {
    const char* setting;
    const char* command;
    std::int64_t timeoutMs;
    std::function<awaitable<std::string>(VorlenBluetoothSDK&)> call;
};

const std::vector<SettingCase>& settingCases()
{
    using A = VorlenBluetoothSDKTestAccess;
    static const std::vector<SettingCase> cases{
        {"touch_gesture_default", "sendTouchGestureDefaultBehaviorEnabled", 15000,
         [](auto& s) { return finished(A::touchGesture(s, TouchGesture::upSwipe, false)); }},
        {"gallery_mode", "sendGalleryMode", 15000, [](auto& s) { return finished(A::galleryMode(s, true)); }},
        {"button_photo", "sendButtonPhotoSettings", 15000,
         [](auto& s) { return finished(A::photoDefaults(s, PhotoCaptureDefaults{})); }},
        {"button_video_recording", "sendButtonVideoRecordingSettings", 15000,
         [](auto& s) {
             return finished(A::videoDefaults(s, VideoRecordingDefaults{1280, 720, 30}));
         }},
        {"button_max_recording_time", "sendButtonMaxRecordingTime", 15000,
         [](auto& s) { return finished(A::maxDuration(s, 10)); }},
        {"camera_fov", "sendCameraFovSetting", 45000,
         [](auto& s) { return finished(A::cameraFov(s, CameraFov(90, CameraRoiPosition::top))); }},
        {"camera_fov_override", "sendCameraFovOverride", 45000,
         [](auto& s) {
             return finished(A::fovOverride(s, "lease-1", CameraFov(80, CameraRoiPosition::center), 5000));
         }},
        {"camera_fov_override", "releaseCameraFovOverride", 45000,
         [](auto& s) { return finished(A::releaseOverride(s, "lease-1")); }},
        {"camera_tuning", "sendCameraTuningConfig", 15000,
         [](auto& s) { return finished(A::cameraTuning(s, true, false)); }},
        {"gallery_server", "sendGalleryServerEnabled", 15000,
         [](auto& s) { return finished(s.setGalleryServerEnabled(true, asio::use_awaitable)); }},
    };
    return cases;
}

class Settings : public SdkRequestFixture {
protected:
    // Acknowledges `command` with these values (the request identifier is added).
    void acknowledge(const std::string& command, nlohmann::json values)
    {
        driver->answer(command, [values](const ScriptedCommand& c) {
            auto body = values;
            body["requestId"] = c.requestId;
            Bridge::sendSettingsAck(body);
        });
    }
    std::shared_ptr<CallOutcome<std::string>> call(const SettingCase& c)
    {
        return start<std::string>([this, &c] { return c.call(*sdk); });
    }
    std::optional<nlohmann::json> stored(const std::string& key) { return DeviceStore::shared().get("bluetooth", key); }
};

} // namespace

TEST_F(Settings, EverySettingSucceedsOnItsAcknowledgementWithANewIdentifier)
{
    for (const auto& c : settingCases()) {
        SCOPED_TRACE(c.command);
        // No status counts as applied.
        acknowledge(c.command, {{"setting", c.setting}, {"hardwareApplied", true}});
        auto outcome = call(c);
        loop.poll();
        ASSERT_TRUE(outcome->done);
        EXPECT_EQ(outcome->value, "ok") << outcome->message.value_or("");
        ASSERT_NE(driver->last(c.command), nullptr);
        EXPECT_EQ(driver->last(c.command)->requestId.rfind(std::string("settings-") + c.setting + "-", 0), 0u);
        EXPECT_EQ(Access::settingsEntries(*sdk), 0u);
    }
}

TEST_F(Settings, EverySettingIsRefusedByAFailureStatusInAnyLetterCase)
{
    for (const auto& c : settingCases()) {
        SCOPED_TRACE(c.command);
        acknowledge(c.command, {{"setting", c.setting}, {"status", "ReJeCtEd"}});
        auto outcome = call(c);
        loop.poll();
        ASSERT_TRUE(outcome->done);
        EXPECT_EQ(outcome->code, std::string(c.setting) + "_failed");
        EXPECT_EQ(outcome->message, std::string("Settings command ") + c.setting + " failed.");
        EXPECT_EQ(Access::settingsEntries(*sdk), 0u);
    }
}

TEST_F(Settings, EverySettingTimesOutAfterItsOwnWait)
{
    for (const auto& c : settingCases()) {
        SCOPED_TRACE(c.command);
        driver->silence(c.command);
        auto outcome = call(c);
        loop.advance(std::chrono::milliseconds(c.timeoutMs - 1));
        EXPECT_FALSE(outcome->done);
        loop.advance(1ms);
        ASSERT_TRUE(outcome->done);
        EXPECT_EQ(outcome->code, "request_timeout");
        EXPECT_EQ(outcome->message, std::string("set ") + c.setting + " timed out waiting for glasses response.");
        EXPECT_EQ(Access::settingsEntries(*sdk), 0u);
    }
}

TEST_F(Settings, GlassesErrorTextsAndEmptySettingBuildTheRejection)
{
    struct Case {
        nlohmann::json ack;
        std::string code;
        std::string message; // "{id}" stands for the request identifier
    };
    const Case cases[] = {
        {{{"setting", "gallery_mode"}, {"status", "error"}, {"errorCode", "busy"}, {"errorMessage", "Camera busy."}},
         "busy",
         "Camera busy."},
        {{{"status", "failure"}}, "settings_failed", "Settings command {id} failed."},
    };
    // The store holds a gallery mode by default; a refusal must leave it as it was.
    DeviceStore::shared().set("bluetooth", "gallery_mode", false);
    for (const auto& c : cases) {
        acknowledge("sendGalleryMode", c.ack);
        auto outcome = start<SettingsAckEvent>([this] { return Access::galleryMode(*sdk, true); });
        loop.poll();
        ASSERT_TRUE(outcome->done);
        auto message = c.message;
        if (auto at = message.find("{id}"); at != std::string::npos)
            message.replace(at, 4, driver->last("sendGalleryMode")->requestId);
        EXPECT_EQ(outcome->code, c.code);
        EXPECT_EQ(outcome->message, message);
    }
    EXPECT_EQ(stored("gallery_mode"), nlohmann::json(false));
}

TEST_F(Settings, ConfirmedValuesAreStoredOnlyAfterTheAcknowledgement)
{
    acknowledge("sendGalleryMode", {{"setting", "gallery_mode"}});
    auto ok = start<SettingsAckEvent>([this] { return Access::galleryMode(*sdk, true); });
    loop.poll();
    EXPECT_TRUE(ok->value);
    EXPECT_EQ(stored("gallery_mode"), nlohmann::json(true));

    // A time-out leaves the four video keys as they were.
    DeviceStore::shared().set("bluetooth", "button_video_width", 640);
    auto late = start<SettingsAckEvent>([this] { return Access::videoDefaults(*sdk, {1920, 1080, 60}); });
    loop.advance(15s);
    EXPECT_EQ(late->code, "request_timeout");
    EXPECT_EQ(stored("button_video_width"), nlohmann::json(640));
    EXPECT_FALSE(stored("button_video_settings"));

    acknowledge("sendButtonVideoRecordingSettings", {{"setting", "button_video_recording"}});
    auto video = start<SettingsAckEvent>([this] { return Access::videoDefaults(*sdk, {1920, 1080, 60}); });
    loop.poll();
    EXPECT_TRUE(video->value);
    EXPECT_EQ(stored("button_video_settings"), (nlohmann::json{{"width", 1920}, {"height", 1080}, {"fps", 60}}));
    EXPECT_EQ(stored("button_video_fps"), nlohmann::json(60));
}

TEST_F(Settings, ResettingCaptureTuningRemovesTheTuningKeysButNotTheSize)
{
    auto& store = DeviceStore::shared();
    store.set("bluetooth", "button_photo_size", "high");
    store.set("bluetooth", "button_photo_zsl_mfnr", true);
    store.set("bluetooth", "button_photo_sound", false);
    acknowledge("sendButtonPhotoSettings", {{"setting", "button_photo"}});
    PhotoCaptureDefaults defaults;
    defaults.resetCaptureTuning = true;
    auto outcome = start<SettingsAckEvent>([&] { return Access::photoDefaults(*sdk, defaults); });
    loop.poll();
    ASSERT_TRUE(outcome->value);
    EXPECT_EQ(stored("button_photo_size"), nlohmann::json("high"));
    EXPECT_FALSE(stored("button_photo_zsl_mfnr"));
    EXPECT_FALSE(stored("button_photo_sound"));

    // Present fields are stored in their own forms; absent ones stay as they are.
    store.set("bluetooth", "button_photo_iso_cap", 800);
    PhotoCaptureDefaults some;
    some.size = PhotoSize::max;
    some.zsl = true;
    some.ispDigitalGain = 4;
    some.ispAnalogGain = "2x";
    some.compress = PhotoCompression::medium;
    auto written = start<SettingsAckEvent>([&] { return Access::photoDefaults(*sdk, some); });
    loop.poll();
    ASSERT_TRUE(written->value);
    EXPECT_EQ(stored("button_photo_size"), nlohmann::json("max"));
    EXPECT_EQ(stored("button_photo_zsl"), nlohmann::json(true));
    EXPECT_EQ(stored("button_photo_isp_digital_gain"), nlohmann::json(4));
    EXPECT_EQ(stored("button_photo_isp_analog_gain"), nlohmann::json("2x"));
    EXPECT_EQ(stored("button_photo_compress"), nlohmann::json("medium"));
    EXPECT_EQ(stored("button_photo_iso_cap"), nlohmann::json(800));
    EXPECT_FALSE(stored("button_photo_zsl_mfnr"));
}

TEST_F(Settings, CameraFovStoresTheConfirmedValueOrRefusesAnUnappliedOne)
{
    acknowledge("sendCameraFovSetting", {{"setting", "camera_fov"}, {"hardwareApplied", true}});
    auto applied =
        start<CameraFovResult>([this] { return Access::cameraFov(*sdk, CameraFov(90, CameraRoiPosition::top)); });
    loop.poll();
    ASSERT_TRUE(applied->value);
    EXPECT_EQ(applied->value->fov, 90);
    EXPECT_EQ(stored("camera_fov"), (nlohmann::json{{"fov", 90}, {"roi_position", 2}}));

    acknowledge("sendCameraFovSetting", {{"setting", "camera_fov"}, {"fov", 70}});
    auto unapplied =
        start<CameraFovResult>([this] { return Access::cameraFov(*sdk, CameraFov(70, CameraRoiPosition::center)); });
    loop.poll();
    EXPECT_EQ(unapplied->code, "camera_fov_not_applied");
    EXPECT_EQ(stored("camera_fov"), (nlohmann::json{{"fov", 90}, {"roi_position", 2}}));
}

TEST_F(Settings, TwoCallsInFlightEachGetOnlyTheirOwnAcknowledgement)
{
    auto first = start<SettingsAckEvent>([this] { return Access::galleryMode(*sdk, true); });
    const auto firstId = driver->last("sendGalleryMode")->requestId;
    auto second = start<SettingsAckEvent>([this] { return Access::galleryMode(*sdk, false); });
    const auto secondId = driver->last("sendGalleryMode")->requestId;
    EXPECT_NE(firstId, secondId);
    Bridge::sendSettingsAck({{"requestId", "settings-gallery_mode-unknown"}, {"setting", "gallery_mode"}});
    Bridge::sendSettingsAck({{"requestId", secondId}, {"setting", "gallery_mode"}});
    loop.poll();
    EXPECT_FALSE(first->done);
    ASSERT_TRUE(second->value);
    EXPECT_EQ(second->value->requestId(), secondId);
    Bridge::sendSettingsAck({{"requestId", firstId}, {"setting", "gallery_mode"}});
    loop.poll();
    EXPECT_TRUE(first->value);
}

TEST_F(Settings, ASendThatThrowsFailsAtOnceAndLeavesNothingWaiting)
{
    DeviceManager::shared()->setSgc(nullptr); // no camera glasses
    auto outcome = start<SettingsAckEvent>([this] { return Access::galleryMode(*sdk, true); });
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(outcome->code, "unsupported_device");
    EXPECT_EQ(outcome->message, "This command requires Vorlen Live glasses.");
    EXPECT_EQ(Access::settingsEntries(*sdk), 0u);
}

TEST_F(Settings, UnacknowledgedSwitchesAreAppliedThroughTheStore)
{
    auto task = [this]() -> awaitable<void> { co_await Access::voiceActivity(*sdk, true); };
    asio::co_spawn(loop.io(), task(), asio::detached);
    loop.poll();
    EXPECT_EQ(stored("voice_activity_detection_enabled"), nlohmann::json(true));
}
