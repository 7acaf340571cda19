// The camera glasses' settings end to end: what the simulated glasses receive for each setting, video command and
// chip command, and the facade's acknowledged requests against answering and silent glasses.
#include "LiveMediaFixture.hpp"

#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sim/peers/live/LivePeerSettings.hpp"
#include "vorlen/sim/peers/live/LivePeerVolume.hpp"
#include "vorlen/types/CameraFov.hpp"
#include "vorlen/types/VideoRecordingRequest.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gmock/gmock.h>

#include <cstdint>
#include <functional>
#include <limits>

namespace vorlen::live {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Checks settings at the receiving end: a test marks how many messages the simulated glasses hold,
// makes a driver or store call, advances the loop and compares what arrived past the mark. The
// bodies are compared whole in most tests, so a key too many fails as surely as a missing one.
class LiveSettings : public LiveMediaFixture {
protected:
    // The replies are installed before a test connects, so the glasses can answer from their first
    // message on. Tests that need silent glasses take single responders out again.
    LiveSettings() { peers::installSettingsReplies(*peer); }

    // What the glasses received since the mark, as the phone wrote it (the channel's "mId" left out).
    std::vector<peers::LiveGlassesPeer::Message> since(std::size_t mark) const
    {
        std::vector<peers::LiveGlassesPeer::Message> out;
        // The mark is an index into the peer's list of received messages, so a mark equal to the
        // list's size gives an empty result until something new arrives.
        const auto& all = peer->received();
        for (std::size_t i = mark; i < all.size(); ++i) {
            // Works on a copy, because erasing "mId" must not alter the peer's own record, which
            // later calls read again with other marks.
            auto m = all[i];
            m.body.erase("mId");
            // Acknowledgements on the message channel are traffic of the link and not of a
            // setting. Left in, they would upset the tests that expect exactly one message or
            // none.
            if (m.name != "msg_ack")
                out.push_back(std::move(m));
        }
        return out;
    }
    // Keeps the bodies in order of arrival, so back() is the newest message of that name.
    std::vector<json> sentSince(std::size_t mark, std::string_view name) const
    {
        std::vector<json> out;
        for (const auto& m : since(mark))
            if (m.name == name)
                out.push_back(m.body);
        return out;
    }
    // Runs the call and returns the one message of that name it made the glasses receive (null when none).
    json sentBy(std::string_view name, const std::function<void()>& call)
    {
        const auto mark = peer->received().size();
        call();
        // The result of the wait is ignored on purpose: a message that never comes is a valid
        // outcome, and callers test for it as a null return after the two seconds have passed.
        loop.advanceUntil([&] { return !sentSince(mark, name).empty(); }, 2s);
        // The extra time lets a wrongly repeated message arrive too. Stopping at the first one
        // would hide a duplicate from the count below.
        loop.advance(100ms);
        const auto out = sentSince(mark, name);
        // This check does not end the test. With a duplicate the newest message is still returned,
        // so the caller's comparison also runs and is reported.
        EXPECT_LE(out.size(), 1u) << name;
        return out.empty() ? json() : out.back();
    }
    // The body of a chip command, read back from its JSON text.
    static json chipBody(const json& command)
    {
        EXPECT_TRUE(command.contains("B") && command["B"].is_string()) << command.dump();
        // "B" holds JSON as text inside the JSON command, so it needs a second parse. A command
        // without "B" parses the text "null" and gives a null value, which then fails the caller's
        // comparison instead of throwing here.
        return json::parse(command.value("B", std::string("null")));
    }
    // No value removes the key, so a test can tell a setting that was never stored from one stored
    // with an unusable value. This only prepares the store; the test in which the change itself
    // must send a message calls apply.
    static void store(const char* key, const std::optional<json>& value)
    {
        if (value)
            DeviceStore::shared().set("bluetooth", key, *value);
        else
            DeviceStore::shared().remove("bluetooth", key);
    }
};

// Zero or blank arguments mean "not asked for" and must leave no key behind. With all of width,
// height and fps at 0, the whole "settings" object is absent and not sent empty.
TEST_F(LiveSettings, VideoCommandsCarryOnlyTheKeysTheirArgumentsAsk)
{
    connect();
    const std::optional<std::string> none;
    struct Case {
        const char* name;
        const char* type;
        std::function<void(VorlenLive&)> call;
        json expected;
        const char* logLine;
    };
    const Case cases[] = {
        {"fps only",
         "start_video_recording",
         [](auto& d) { d.startVideoRecording("v1", true, false, 0, 0, 30, 0); },
         {{"type", "start_video_recording"},
          {"requestId", "v1"},
          {"save", true},
          {"sound", false},
          {"settings", {{"fps", 30}}}},
         "Starting video recording on glasses: requestId=v1, save=true, sound=false, resolution=0x0@30fps, "
         "maxRecordingTimeMinutes=0"},
        {"all zero",
         "start_video_recording",
         [](auto& d) { d.startVideoRecording("v2", false, true, 0, 0, 0, 0); },
         {{"type", "start_video_recording"}, {"requestId", "v2"}, {"save", false}, {"sound", true}},
         nullptr},
        {"short form",
         "start_video_recording",
         [](auto& d) { d.startVideoRecording("v3", true, true); },
         {{"type", "start_video_recording"}, {"requestId", "v3"}, {"save", true}, {"sound", true}},
         nullptr},
        {"full",
         "start_video_recording",
         [](auto& d) { d.startVideoRecording("v4", true, true, 1920, 1080, 60, 5); },
         {{"type", "start_video_recording"},
          {"requestId", "v4"},
          {"save", true},
          {"sound", true},
          {"maxRecordingTimeMinutes", 5},
          {"settings", {{"width", 1920}, {"height", 1080}, {"fps", 60}}}},
         nullptr},
        {"blank webhook",
         "stop_video_recording",
         [](auto& d) { d.stopVideoRecording("s1", std::string(" \n "), std::string()); },
         {{"type", "stop_video_recording"}, {"requestId", "s1"}},
         "Stopping video recording on glasses: requestId=s1, webhook=set"},
        {"webhook kept untrimmed",
         "stop_video_recording",
         [](auto& d) { d.stopVideoRecording("s2", std::string("https://h/up "), std::string("tok-9")); },
         {{"type", "stop_video_recording"},
          {"requestId", "s2"},
          {"webhookUrl", "https://h/up "},
          {"authToken", "tok-9"}},
         nullptr},
        {"short stop",
         "stop_video_recording",
         [](auto& d) { d.stopVideoRecording("s3"); },
         {{"type", "stop_video_recording"}, {"requestId", "s3"}},
         "Stopping video recording on glasses: requestId=s3, webhook=none"},
        {"status",
         "get_video_recording_status",
         [](auto& d) { d.queryVideoRecordingStatus("q1"); },
         {{"type", "get_video_recording_status"}, {"requestId", "q1"}},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // JSON objects compare by content and not by key order, so the table may list keys in a
        // readable order, while an unexpected key still fails.
        EXPECT_EQ(sentBy(c.type, [&] { c.call(*driver); }), c.expected);
        if (c.logLine) {
            EXPECT_TRUE(log.contains(c.logLine));
        }
    }
    // Case s2 sent this token to the glasses. The log is not cleared between the cases, so this
    // one check covers the lines of the whole table.
    EXPECT_FALSE(log.contains("tok-9"));
}

// Builds the button photo message from a dozen separate store keys. An unusable value drops its
// own key from the message, with two exceptions: an unknown size name becomes "medium", and an
// unknown compression name stops the whole message.
TEST_F(LiveSettings, StoredPhotoSettingsBuildTheButtonMessage)
{
    connect();
    // These keys are removed before every case. A key missing from this list would leak from one
    // case into the next.
    const char* photoKeys[] = {"button_photo_size",
                               "button_photo_zsl_mfnr",
                               "button_photo_mfnr",
                               "button_photo_zsl",
                               "button_photo_noise_reduction",
                               "button_photo_edge_enhancement",
                               "button_photo_isp_digital_gain",
                               "button_photo_isp_analog_gain",
                               "button_photo_ae_exposure_divisor",
                               "button_photo_iso_cap",
                               "button_photo_compress",
                               "button_photo_sound"};
    struct Case {
        const char* name;
        json stored;   // beside the seeded size
        json expected; // without "type"; null: nothing sent
        const char* summary;
    };
    // The shared key fills both mfnr and zsl, and a key of its own then overrides it: shared true
    // with zsl false gives mfnr=true, zsl=false. Numbers are cut, so 2.9 is sent as 2, whereas the
    // text "5", the number 1e300 and a 1 in place of a boolean are left out. The log summary and
    // the message differ on purpose: a divisor of 1, an ISO cap of 0 and an empty analog gain are
    // logged but not sent.
    const Case cases[] = {
        {"seeds", json::object(), {{"size", "max"}}, "size=max"},
        {"empty size", {{"button_photo_size", ""}}, json::object(), "size=unchanged"},
        {"older size name", {{"button_photo_size", "small"}}, {{"size", "low"}}, "size=low"},
        {"unknown size name", {{"button_photo_size", "giant"}}, {{"size", "medium"}}, "size=medium"},
        {"size of another type", {{"button_photo_size", 3}}, json::object(), "size=unchanged"},
        {"shared zsl and mfnr",
         {{"button_photo_zsl_mfnr", true}},
         {{"size", "max"}, {"mfnr", true}, {"zsl", true}},
         "size=max, mfnr=true, zsl=true"},
        {"own zsl wins",
         {{"button_photo_zsl_mfnr", true}, {"button_photo_zsl", false}},
         {{"size", "max"}, {"mfnr", true}, {"zsl", false}},
         "size=max, mfnr=true, zsl=false"},
        {"shown but not sent",
         {{"button_photo_ae_exposure_divisor", 1}, {"button_photo_iso_cap", 0}, {"button_photo_isp_analog_gain", ""}},
         {{"size", "max"}},
         "size=max, ispAnalogGain=, aeExposureDivisor=1, isoCap=0"},
        {"every tuning key",
         {{"button_photo_noise_reduction", true},
          {"button_photo_edge_enhancement", false},
          {"button_photo_isp_digital_gain", 2.9},
          {"button_photo_isp_analog_gain", "2x"},
          {"button_photo_ae_exposure_divisor", 4},
          {"button_photo_iso_cap", 800},
          {"button_photo_compress", "high"},
          {"button_photo_sound", false}},
         {{"size", "max"},
          {"noiseReduction", true},
          {"edgeEnhancement", false},
          {"ispDigitalGain", 2},
          {"ispAnalogGain", "2x"},
          {"aeExposureDivisor", 4},
          {"isoCap", 800},
          {"compress", "high"},
          {"sound", false}},
         "size=max, noiseReduction=true, edgeEnhancement=false, ispDigitalGain=2, ispAnalogGain=2x, "
         "aeExposureDivisor=4, isoCap=800, compress=high, sound=false"},
        {"mistyped and oversized numbers",
         {{"button_photo_isp_digital_gain", "5"}, {"button_photo_iso_cap", 1e300}, {"button_photo_mfnr", 1}},
         {{"size", "max"}},
         "size=max"},
        {"unknown compression", {{"button_photo_compress", "ultra"}}, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* key : photoKeys)
            store(key, std::nullopt);
        // The size is seeded first, so a case that stores its own size overwrites it, and the
        // others expect "max" in the message.
        store("button_photo_size", json("max"));
        for (const auto& [key, value] : c.stored.items())
            store(key.c_str(), value);
        // Cleared so that a summary line left by an earlier case cannot satisfy the check for this
        // one.
        log.clear();
        auto sent = sentBy("button_photo_setting", [&] { driver->sendButtonPhotoSettings(); });
        // Null stands for "no message at all". It differs from the empty object of the "empty
        // size" case, where a message is sent that holds nothing but its type.
        if (c.expected.is_null()) {
            EXPECT_TRUE(sent.is_null()) << sent.dump();
            EXPECT_TRUE(log.contains("LIVE: Invalid stored photo compression: ultra"));
            continue;
        }
        // Must end the test when nothing arrived, because reading or erasing a key on a null JSON
        // value throws.
        ASSERT_FALSE(sent.is_null());
        ASSERT_EQ(sent.value("type", ""), "button_photo_setting");
        // The type was checked just above and is the same for every case, so the table lists only
        // the keys that vary.
        sent.erase("type");
        EXPECT_EQ(sent, c.expected);
        EXPECT_TRUE(log.contains(std::string("Sending button photo setting: ") + c.summary));
    }
}

// Each stored value may be missing, of the wrong type or out of range, and the message must go out
// all the same. The defaults are 1280x720 at 30 fps, 10 minutes, and a field of view of 118 with
// ROI position 0.
TEST_F(LiveSettings, StoredVideoTimeAndFieldOfViewFallBackToTheirDefaults)
{
    connect();
    struct Case {
        const char* key;
        std::optional<json> stored;
        std::function<void(VorlenLive&)> send;
        const char* type;
        json expected;
    };
    // These overloads take no values: they read the store at the time of the call, which is why
    // the loop below stores first and sends second.
    const auto video = [](VorlenLive& d) { d.sendButtonVideoRecordingSettings(); };
    const auto minutes = [](VorlenLive& d) { d.sendButtonMaxRecordingTime(); };
    const auto fov = [](VorlenLive& d) { d.sendCameraFovSetting(); };
    const auto params = [](std::int64_t w, std::int64_t h, std::int64_t f) {
        return json{{"type", "button_video_recording_setting"}, {"params", {{"width", w}, {"height", h}, {"fps", f}}}};
    };
    const auto fovParams = [](std::int64_t f, std::int64_t roi) {
        return json{{"type", "camera_fov_setting"}, {"params", {{"fov", f}, {"roi_position", roi}}}};
    };
    const auto time = [](std::int64_t m) { return json{{"type", "button_max_recording_time"}, {"minutes", m}}; };
    // The frame rate falls back on its own: 640x480 with fps -1 goes out as 640x480 at 30. Width
    // 1920.0 beside an impossible height of 1e30 ends as 1280x720, while the stored 60 fps is
    // kept. Minutes are cut and not range checked: 2.7 becomes 2 and -3 is sent as -3, but "5" and
    // 1e30 give the default of 10. A field of view stored as text gives 118 and position 0 even
    // though a position was stored beside it.
    const Case cases[] = {
        {"button_video_settings", std::nullopt, video, "button_video_recording_setting", params(1280, 720, 30)},
        {"button_video_settings", json{{"width", 0}, {"height", "720"}}, video, "button_video_recording_setting",
         params(1280, 720, 30)},
        {"button_video_settings", json{{"width", 640}, {"height", 480}, {"fps", -1}}, video,
         "button_video_recording_setting", params(640, 480, 30)},
        {"button_video_settings", json{{"width", 1920.0}, {"height", 1e30}, {"fps", 60}}, video,
         "button_video_recording_setting", params(1280, 720, 60)},
        {"button_video_settings", json("1920x1080"), video, "button_video_recording_setting", params(1280, 720, 30)},
        {"button_max_recording_time", std::nullopt, minutes, "button_max_recording_time", time(10)},
        {"button_max_recording_time", json(2.7), minutes, "button_max_recording_time", time(2)},
        {"button_max_recording_time", json(-3), minutes, "button_max_recording_time", time(-3)},
        {"button_max_recording_time", json("5"), minutes, "button_max_recording_time", time(10)},
        {"button_max_recording_time", json(1e30), minutes, "button_max_recording_time", time(10)},
        {"camera_fov", std::nullopt, fov, "camera_fov_setting", fovParams(118, 0)},
        {"camera_fov", json{{"fov", 90}, {"roi_position", 2}}, fov, "camera_fov_setting", fovParams(90, 2)},
        {"camera_fov", json{{"fov", "90"}, {"roi_position", 1.0}}, fov, "camera_fov_setting", fovParams(118, 0)},
        {"camera_fov", json::array({90, 1}), fov, "camera_fov_setting", fovParams(118, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + (c.stored ? " = " + c.stored->dump() : std::string(" missing")));
        // A case without a stored value removes the key, which also clears what the previous case
        // had put there.
        store(c.key, c.stored);
        EXPECT_EQ(sentBy(c.type, [&] { c.send(*driver); }), c.expected);
    }
}

// These overloads take their values as arguments instead of from the store and pass them on as
// given, such as a field of view of 500 with position -1, or 0 minutes.
TEST_F(LiveSettings, BuildersAddARequestIdOnlyWhenOneIsGiven)
{
    connect();
    // Only the three fields set here may appear in the message; the ones left unset must not turn
    // up with a default.
    PhotoCaptureDefaults reset;
    reset.size = PhotoSize::high;
    reset.mfnr = false;
    reset.resetCaptureTuning = true;
    struct Case {
        const char* type;
        std::function<void(VorlenLive&)> call;
        json expected;
    };
    // An empty id normally leaves "request_id" out. The field of view override is the exception in
    // this table: it sends "request_id" as an empty string. Where present, the id sits beside
    // "params" and not inside it.
    const Case cases[] = {
        {"button_photo_setting",
         [&](auto& d) { d.sendButtonPhotoSettings("p-1", reset); },
         {{"type", "button_photo_setting"},
          {"request_id", "p-1"},
          {"size", "high"},
          {"mfnr", false},
          {"resetCaptureTuning", true}}},
        {"button_video_recording_setting",
         [](auto& d) { d.sendButtonVideoRecordingSettings("", 640, 480, 15); },
         {{"type", "button_video_recording_setting"}, {"params", {{"width", 640}, {"height", 480}, {"fps", 15}}}}},
        {"button_max_recording_time",
         [](auto& d) { d.sendButtonMaxRecordingTime("m-1", 0); },
         {{"type", "button_max_recording_time"}, {"minutes", 0}, {"request_id", "m-1"}}},
        {"button_max_recording_time",
         [](auto& d) { d.sendButtonMaxRecordingTime(25); },
         {{"type", "button_max_recording_time"}, {"minutes", 25}}},
        {"camera_fov_setting",
         [](auto& d) { d.sendCameraFovSetting(std::string(), 62, 2); },
         {{"type", "camera_fov_setting"}, {"params", {{"fov", 62}, {"roi_position", 2}}}}},
        {"camera_fov_setting",
         [](auto& d) { d.sendCameraFovSetting(std::string("f-1"), 500, -1); },
         {{"type", "camera_fov_setting"}, {"params", {{"fov", 500}, {"roi_position", -1}}}, {"request_id", "f-1"}}},
        {"camera_fov_override",
         [](auto& d) { d.sendCameraFovOverride("", "lease-1", 80, 1, 5000); },
         {{"type", "camera_fov_override"},
          {"request_id", ""},
          {"params", {{"lease_id", "lease-1"}, {"fov", 80}, {"roi_position", 1}, {"ttl_ms", 5000}}}}},
        {"camera_fov_override_release",
         [](auto& d) { d.releaseCameraFovOverride("r-1", "lease-1"); },
         {{"type", "camera_fov_override_release"}, {"request_id", "r-1"}, {"params", {{"lease_id", "lease-1"}}}}},
        {"camera_tuning_config",
         [](auto& d) { d.sendCameraTuningConfig("t-1", true, false); },
         {{"type", "camera_tuning_config"}, {"anr", true}, {"gain", false}, {"request_id", "t-1"}}},
        {"camera_tuning_config",
         [](auto& d) { d.sendCameraTuningConfig("", false, true); },
         {{"type", "camera_tuning_config"}, {"anr", false}, {"gain", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.dump());
        EXPECT_EQ(sentBy(c.type, [&] { c.call(*driver); }), c.expected);
    }
}

// Before the glasses are ready the link can be written, yet only the override and its release are handed over.
TEST_F(LiveSettings, BeforeTheGlassesAreReadyOnlyTheOverrideAndReleaseLeave)
{
    // Without this answer the driver does not reach CONNECTED, which holds it in the state this
    // test is about. The connection is therefore started by hand here and not through the
    // fixture's connect().
    peer->answerPhoneReady = false;
    DeviceManager::shared()->initSGC(std::string(DeviceTypes::LIVE));
    driver = std::dynamic_pointer_cast<VorlenLive>(DeviceManager::shared()->sgc());
    ASSERT_TRUE(driver);
    driver->connectById(peer->name());
    // A first message at the glasses proves that the link can carry writes. Without that, the
    // commands that must not arrive would be missing for the wrong reason.
    ASSERT_TRUE(loop.advanceUntil([&] { return peer->receivedNames().size() > 0; }, 20s));
    // Guards the premise of the test: a driver that was already ready would send everything in the
    // table.
    ASSERT_NE(driver->connectionState(), "CONNECTED");
    struct Case {
        std::function<void(VorlenLive&)> call;
        const char* notConnected; // null: handed to the channel
        const char* type;
    };
    const Case cases[] = {
        {[](auto& d) { d.startVideoRecording("v", true, true); }, "Cannot start video recording - not connected",
         "start_video_recording"},
        {[](auto& d) { d.queryVideoRecordingStatus("q"); }, "Cannot query video recording status - not connected",
         "get_video_recording_status"},
        {[](auto& d) { d.stopVideoRecording("s"); }, "Cannot stop video recording - not connected",
         "stop_video_recording"},
        {[](auto& d) { d.sendButtonPhotoSettings(); }, "Cannot send button photo settings - not connected",
         "button_photo_setting"},
        {[](auto& d) { d.sendButtonVideoRecordingSettings(); },
         "Cannot send button video recording settings - not connected", "button_video_recording_setting"},
        {[](auto& d) { d.sendButtonMaxRecordingTime(); }, "Cannot send button max recording time - not connected",
         "button_max_recording_time"},
        {[](auto& d) { d.sendCameraFovSetting(); }, "Cannot send camera FOV setting - not connected",
         "camera_fov_setting"},
        {[](auto& d) { d.sendCameraTuningConfig("t", true, true); }, "Cannot send camera tuning config - not connected",
         "camera_tuning_config"},
        {[](auto& d) { d.sendCameraFovOverride("o", "l", 90, 0, 100); }, nullptr, "camera_fov_override"},
        {[](auto& d) { d.releaseCameraFovOverride("r", "l"); }, nullptr, "camera_fov_override_release"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The type alone does not show which case logged a line, so each case starts with an empty
        // log.
        log.clear();
        const auto sent = sentBy(c.type, [&] { c.call(*driver); });
        // For a refused command two things count: nothing arrived within the wait of sentBy, and
        // the log names the command that was refused. A command that is handed over needs only to
        // arrive with its type.
        if (c.notConnected) {
            EXPECT_TRUE(sent.is_null());
            EXPECT_TRUE(log.contains(c.notConnected));
        } else {
            EXPECT_EQ(sent.value("type", ""), c.type);
        }
    }
}

// Three settings share the command "cs_swit" and are told apart by the type number in its body: 8
// for voice activity, 10 for the loudness gate, 11 for auto power-off. A missing value sends the
// default, which is off for type 8 and on for the other two.
TEST_F(LiveSettings, SwitchesSendTheStoredFlagOrTheKitDefault)
{
    connect();
    struct Case {
        const char* key;
        std::optional<json> stored;
        std::function<void(VorlenLive&)> send;
        std::int64_t type;
        int expectedSwitch;
    };
    const auto vad = [](VorlenLive& d) { d.sendVoiceActivityDetectionSetting(); };
    const auto gate = [](VorlenLive& d) { d.sendLoudnessGateSetting(); };
    const auto power = [](VorlenLive& d) { d.sendAutoPowerOffSetting(); };
    // The mistyped values are picked to point away from the default. Converting the text "true"
    // for type 8 would send 1, and converting the number 0 for type 10 would send 0, yet the
    // expected switches are 0 and 1. Only a real JSON boolean counts.
    const Case cases[] = {
        {"voice_activity_detection_enabled", std::nullopt, vad, 8, 0},
        {"voice_activity_detection_enabled", json(true), vad, 8, 1},
        {"voice_activity_detection_enabled", json("true"), vad, 8, 0},
        {"loudness_gate_enabled", std::nullopt, gate, 10, 1},
        {"loudness_gate_enabled", json(false), gate, 10, 0},
        {"loudness_gate_enabled", json(0), gate, 10, 1},
        {"auto_power_off_enabled", std::nullopt, power, 11, 1},
        {"auto_power_off_enabled", json(false), power, 11, 0},
        {"auto_power_off_enabled", json("false"), power, 11, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + (c.stored ? " = " + c.stored->dump() : std::string(" missing")));
        store(c.key, c.stored);
        // Events of an earlier case would otherwise be mistaken for the chip's answer to this one.
        events.clear();
        const auto sent = sentBy("cs_swit", [&] { c.send(*driver); });
        ASSERT_FALSE(sent.is_null());
        EXPECT_EQ(sent.value("V", 0), 1);
        EXPECT_EQ(sent.value("W", 0), 1);
        // The switch travels as the number 0 or 1 although the store holds a boolean.
        EXPECT_EQ(chipBody(sent), (json{{"type", c.type}, {"switch", c.expectedSwitch}}));
        // The chip's answer reaches the host as a switch status.
        const auto status = eventsNamed("switch_status");
        ASSERT_FALSE(status.empty());
        EXPECT_EQ(status.back().value("switchType", -1), c.type);
        EXPECT_EQ(status.back().value("switchValue", -1), c.expectedSwitch);
    }
    // The log runs on through the whole table, so these lines may stem from either auto power-off
    // case that ends up enabled: the missing value or the text "false".
    EXPECT_TRUE(log.contains("LIVE: 🔋 Sending auto power-off setting to glasses: enabled=true (cs_swit type=11)"));
    EXPECT_TRUE(log.contains("LIVE: 🔋 Queued auto power-off cs_swit type=11 switch=1"));
}

// The voice-activity flag is recorded as soon as the command is queued, and never without a write path.
TEST_F(LiveSettings, WithoutAWritePathChipCommandsLogAndLeaveTheStoreAlone)
{
    // The driver is created but not told to connect, so it has nowhere to write to.
    DeviceManager::shared()->initSGC(std::string(DeviceTypes::LIVE));
    driver = std::dynamic_pointer_cast<VorlenLive>(DeviceManager::shared()->sgc());
    ASSERT_TRUE(driver);
    // The host's wish in "bluetooth" and the recorded state in "glasses" are set to opposite
    // values. If a refused command were recorded after all, the second would turn true and show
    // it.
    store("voice_activity_detection_enabled", json(true));
    DeviceStore::shared().set("glasses", "voiceActivityDetectionEnabled", false);
    struct Case {
        std::function<void(VorlenLive&)> call;
        const char* line; // null: silent
    };
    const Case cases[] = {
        {[](auto& d) { d.sendVoiceActivityDetectionSetting(); },
         "Cannot send Voice Activity Detection setting - BLE write path not ready"},
        {[](auto& d) { d.sendLoudnessGateSetting(); }, "Cannot send loudness gate setting - BLE write path not ready"},
        {[](auto& d) { d.sendAutoPowerOffSetting(); },
         "LIVE: Cannot send auto power-off setting - BLE write path not ready"},
        {[](auto& d) { d.sendMicTuningSetting(); }, "LIVE: Cannot send mic tuning - BLE write path not ready"},
        {[](auto& d) { d.requestMicTuningState(); }, "LIVE: Cannot send cs_micst - BLE write path not ready"},
        {[](auto& d) { d.queryWearState(); }, "LIVE: Cannot send cs_wrst - BLE write path not ready"},
        {[](auto& d) { d.setWearReporting(true); }, "LIVE: Cannot send cs_weartun - BLE write path not ready"},
        {[](auto& d) { d.requestWearTuning(); }, "LIVE: Cannot send cs_wearst - BLE write path not ready"},
        {[](auto& d) { d.setMicRmsTelemetry(true); }, nullptr},
    };
    // The commands share one rule: without a write path they log one refusal. The level telemetry
    // is the exception and must leave the log empty.
    for (const auto& c : cases) {
        log.clear();
        c.call(*driver);
        // Gives work that a command might have put off the chance to run, so that a late log line
        // or store change is caught too.
        loop.advance(100ms);
        if (c.line)
            EXPECT_TRUE(log.contains(c.line)) << c.line;
        else
            EXPECT_TRUE(log.messages().empty()) << ::testing::PrintToString(log.messages());
    }
    // Still the opposite of the stored setting, so the refused command neither recorded its value
    // nor reported it to the host.
    EXPECT_EQ(DeviceStore::shared().get("glasses", "voiceActivityDetectionEnabled"), json(false));
    EXPECT_TRUE(eventsNamed("voice_activity_detection_status").empty());

    connect();
    // Put back to false after connecting, so that the true read below can only come from the call
    // that follows.
    DeviceStore::shared().set("glasses", "voiceActivityDetectionEnabled", false);
    events.clear();
    // Recorded on the spot, before the chip's answer could arrive.
    driver->sendVoiceActivityDetectionSetting();
    // The loop is not advanced between the call and this check, so no answer from the glasses can
    // have been handled yet.
    EXPECT_EQ(DeviceStore::shared().get("glasses", "voiceActivityDetectionEnabled"), json(true));
    // Exactly one event: the recording itself tells the host, and it does so without repeating.
    EXPECT_EQ(eventsNamed("voice_activity_detection_status").size(), 1u);
}

// Filters the stored dictionary down to the known tuning fields that hold numbers. When none is
// left, the chip is told to reset, since an empty body would not say that.
TEST_F(LiveSettings, MicTuningSendsTheKnownNumericFieldsOrAReset)
{
    connect();
    const auto max = std::numeric_limits<std::int64_t>::max();
    // Each expected body holds what survives the filter. Fractions are cut towards zero, so 5.9
    // becomes 5 and -2.5 becomes -2, not -3. In the last case a gain of 1e30 is held at the
    // largest signed 64-bit value, while the unsigned integer above that limit is dropped.
    struct Case {
        const char* name;
        std::optional<json> stored;
        json expected;
    };
    // Neighbouring cases differ, as an unchanged tuning is not sent twice on one link.
    const Case cases[] = {
        {"missing", std::nullopt, {{"reset", 1}}},
        {"unknown key dropped", json{{"gain", 5}, {"volume", 3}}, {{"gain", 5}}},
        {"texts only", json{{"gain", "5"}, {"open", true}}, {{"reset", 1}}},
        {"fraction cut off", json{{"gain", 5.9}, {"hang", -2.5}}, {{"gain", 5}, {"hang", -2}}},
        {"not a dictionary", json::array({1, 2}), {{"reset", 1}}},
        {"every field",
         json{{"gain", 1},
              {"open", 2},
              {"close", 3},
              {"attack", 4},
              {"hang", 5},
              {"sp_open", 6},
              {"sp_close", 7},
              {"sp_hold", 8}},
         {{"gain", 1},
          {"open", 2},
          {"close", 3},
          {"attack", 4},
          {"hang", 5},
          {"sp_open", 6},
          {"sp_close", 7},
          {"sp_hold", 8}}},
        {"beyond 64 bits", json{{"gain", 1e30}, {"open", 18446744073709551615u}}, {{"gain", max}}},
    };
    // The ready sequence sent the stored (missing) tuning; a different one goes first so the first case is a change.
    store("mic_tuning", json{{"gain", 99}});
    driver->sendMicTuningSetting();
    // Lets this first tuning go out before the loop takes its marks; otherwise it could be counted
    // as the message of the first case.
    loop.advance(200ms);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store("mic_tuning", c.stored);
        const auto sent = sentBy("cs_mictun", [&] { driver->sendMicTuningSetting(); });
        // A null here would mean that the tuning was taken as unchanged and held back, which the
        // order of the cases is meant to rule out.
        ASSERT_FALSE(sent.is_null());
        EXPECT_EQ(sent.value("V", 0), 1);
        EXPECT_EQ(sent.value("W", 0), 1);
        EXPECT_EQ(chipBody(sent), c.expected);
    }
    // These glasses announced no capability for the tuning. That leads to a warning but does not
    // stop the command.
    EXPECT_TRUE(log.contains("LIVE: mic_tuning cap not advertised; sending cs_mictun anyway"));
    // The chip's report of what it now holds reaches the host.
    const auto state = eventsNamed("mic_tuning_state");
    ASSERT_FALSE(state.empty());
    // The last report belongs to the last case, so the largest 64-bit value has survived the way
    // to the chip and back to the host unchanged.
    EXPECT_EQ(state.back().value("gain", std::int64_t{0}), max);
    // The simulated chip counts the tunings it took.
    EXPECT_EQ(state.back().value("generation", 0), static_cast<int>(sent("cs_mictun").size()));
}

// The driver remembers the tuning it last sent, but only for the life of one link. Glasses that
// come back on a new link must get it again even though the store has not changed.
TEST_F(LiveSettings, AnUnchangedMicTuningIsSentOncePerLink)
{
    connect();
    store("mic_tuning", json{{"gain", 12}, {"attack", 3}});
    const auto mark = peer->received().size();
    // Two calls with no loop time between them: the second is held back by what the first has
    // queued and does not depend on an answer from the chip.
    driver->sendMicTuningSetting();
    driver->sendMicTuningSetting();
    loop.advance(200ms);
    EXPECT_EQ(sentSince(mark, "cs_mictun").size(), 1u);
    // The logged tuning lists its fields by name and not in the order they were stored, so attack
    // comes before gain.
    EXPECT_TRUE(log.contains("LIVE: 🎚️ Mic tuning unchanged this link, not resending: attack=3,gain=12"));

    // The glasses open a pairing window: the driver leaves the link and comes back once the window closes.
    peer->sendMessage(
        {{"type", "entering_pairing_mode"}, {"window_ms", 60000}, {"window_id", 7}, {"owner_retained", true}});
    // The old link has to be gone before the mark is taken, or traffic from its end could be
    // counted towards the new link.
    ASSERT_TRUE(loop.advanceUntil([&] { return !peer->isConnected(); }, 5s));
    // The new link's ready sequence sends the tuning once; asking again on that link sends nothing more.
    const auto again = peer->received().size();
    // Sent after the mark, so the new link's ready sequence is counted from its first message.
    peer->advertisePairing(peers::LiveGlassesPeer::PairingBlock{});
    ASSERT_TRUE(loop.advanceUntil([&] { return driver->connectionState() == "CONNECTED"; }, 30s));
    // CONNECTED may come while commands are still queued. Waiting for the queue to drain makes
    // sure that the extra call below is compared with a tuning that has already gone out.
    loop.advanceUntil([&] { return driver->pendingBleCommandCount() == 0; }, 10s);
    driver->sendMicTuningSetting();
    loop.advance(200ms);
    // A count of 0 would mean that the memory outlived the old link, and a count of 2 that the
    // repeated request was not recognised.
    EXPECT_EQ(sentSince(again, "cs_mictun").size(), 1u);
}

// A missing capability is handled in three ways: wear and mic tuning commands warn and are sent
// anyway, the wear state query has no capability to warn about, and level telemetry is neither
// sent nor logged.
TEST_F(LiveSettings, WearAndTuningCommandsWarnWithoutTheirCapability)
{
    connect();
    loop.advance(5s); // past the device manager's clock sync after readiness
    struct Case {
        const char* name;
        std::function<void(VorlenLive&)> call;
        const char* command; // null: nothing sent
        json body;
        const char* warning; // null: none
    };
    // A negative argument means "leave this field alone", whereas 0 is a real value: (0, -1, 3)
    // sends an interval of 0 and a majority of 3 and omits the field between them. With three
    // negatives there is nothing to say, so no command is sent.
    const Case cases[] = {
        {"wear state", [](auto& d) { d.queryWearState(); }, "cs_wrst", json::object(), nullptr},
        {"reporting",
         [](auto& d) { d.setWearReporting(true); },
         "cs_weartun",
         {{"enabled", 1}},
         "LIVE: wear_tuning cap not advertised; sending cs_weartun anyway"},
        {"tuning",
         [](auto& d) { d.setWearTuning(0, -1, 3); },
         "cs_weartun",
         {{"interval", 0}, {"majority", 3}},
         "LIVE: wear_tuning cap not advertised; sending cs_weartun anyway"},
        {"tuning all negative", [](auto& d) { d.setWearTuning(-1, -1, -1); }, nullptr, nullptr, nullptr},
        {"tuning request", [](auto& d) { d.requestWearTuning(); }, "cs_wearst", json::object(),
         "LIVE: wear_tuning cap not advertised; sending cs_wearst anyway"},
        {"tuning reset",
         [](auto& d) { d.resetWearTuning(); },
         "cs_weartun",
         {{"reset", 1}},
         "LIVE: wear_tuning cap not advertised; sending cs_weartun anyway"},
        {"mic state", [](auto& d) { d.requestMicTuningState(); }, "cs_micst", json::object(),
         "LIVE: mic_tuning cap not advertised; sending cs_micst anyway"},
        {"level telemetry", [](auto& d) { d.setMicRmsTelemetry(true); }, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        const auto mark = peer->received().size();
        c.call(*driver);
        loop.advance(200ms);
        // Takes every message and not just those of the expected name, so any other command sent
        // by the same call fails the count below.
        const auto received = since(mark);
        // A case without a command must be silent in both places, at the glasses and in the log.
        if (!c.command) {
            EXPECT_TRUE(received.empty());
            EXPECT_TRUE(log.messages().empty()) << ::testing::PrintToString(log.messages());
            continue;
        }
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].name, c.command);
        // Compares the text itself, not the parsed value, so "B" must be written as compact JSON
        // with its keys in sorted order. Commands without fields carry {} as their body.
        EXPECT_EQ(received[0].body.value("B", ""), c.body.dump());
        if (c.warning)
            EXPECT_TRUE(log.contains(c.warning));
        else
            EXPECT_FALSE(log.contains("cap not advertised"));
    }
    // The chip's answers reach the host.
    ASSERT_FALSE(eventsNamed("wear_state").empty());
    // Answers have been collected over the whole table, so the newest of each kind is the one
    // looked at.
    EXPECT_EQ(eventsNamed("wear_state").back().value("worn", false), true);
    const auto tuning = eventsNamed("wear_tuning");
    ASSERT_FALSE(tuning.empty());
    // The reset was the last change of the wear tuning, so the chip reports 200 again and not the
    // interval of 0 set by the "tuning" case.
    EXPECT_EQ(tuning.back().value("interval", -1), 200);
    EXPECT_EQ(eventsNamed("mic_tuning_state").empty(), false);
}

// Glasses that announce the tuning capabilities get the stored tuning and the wear query on their own. Both are
// first queued at "version_info"; "glasses_ready" starts a new wire epoch that drops those writes, so they go out
// again and arrive exactly once.
TEST_F(LiveSettings, AnnouncedCapabilitiesPushTheTuningAndAllowLevelTelemetry)
{
    peer->build = peers::LiveChannelPeer::Build{};
    // One capability is announced as true and the other as 1; both forms have to count as
    // supported.
    peer->build->wireCaps = {{"mic_tuning", true}, {"wear_tuning", 1}};
    // Stored before connecting, because the driver is to send the tuning by itself while it gets
    // ready and not on a call from this test.
    store("mic_tuning", json{{"gain", 7}});
    connect();
    // Mark 0 covers the whole connection, so a copy that arrived before the glasses were ready
    // would make the count 2.
    const auto tuning = sentSince(0, "cs_mictun");
    ASSERT_EQ(tuning.size(), 1u);
    EXPECT_EQ(chipBody(tuning[0]), (json{{"gain", 7}}));
    EXPECT_EQ(sentSince(0, "cs_wearst").size(), 1u);
    EXPECT_TRUE(log.contains("LIVE: wire_caps mic_tuning supported"));
    // The connection's own log lines are removed, so the check for missing warnings covers just
    // the three commands that follow.
    log.clear();
    // The same call sends nothing to glasses without the mic tuning capability, as the previous
    // test shows; here it reaches the chip.
    const auto telemetry = sentBy("cs_micrms", [&] { driver->setMicRmsTelemetry(true); });
    EXPECT_EQ(telemetry.value("B", ""), R"({"on":1})");
    sentBy("cs_wearst", [&] { driver->requestWearTuning(); });
    sentBy("cs_micst", [&] { driver->requestMicTuningState(); });
    EXPECT_FALSE(log.contains("cap not advertised"));
}

// The store's side effects reach the glasses: a changed key sends its setting.
TEST_F(LiveSettings, ChangedStoreKeysSendTheirSettings)
{
    connect();
    // The check is a function of the received message, because chip commands keep their values in
    // "B" and the camera settings keep theirs in "params" or at the top level.
    struct Case {
        const char* key;
        json value;
        const char* command;
        std::function<void(const json&)> check;
    };
    // The frame rate key acts only as a trigger here: 60 is applied, but the message carries 30,
    // because the sender builds it from "button_video_settings" and falls back to its defaults.
    const Case cases[] = {
        {"auto_power_off_enabled", json(false), "cs_swit",
         [](const json& m) {
             EXPECT_EQ(chipBody(m), (json{{"type", 11}, {"switch", 0}}));
         }},
        {"loudness_gate_enabled", json(false), "cs_swit",
         [](const json& m) {
             EXPECT_EQ(chipBody(m), (json{{"type", 10}, {"switch", 0}}));
         }},
        {"voice_activity_detection_enabled", json(true), "cs_swit",
         [](const json& m) {
             EXPECT_EQ(chipBody(m), (json{{"type", 8}, {"switch", 1}}));
         }},
        {"mic_tuning", json{{"close", 9}}, "cs_mictun",
         [](const json& m) {
             EXPECT_EQ(chipBody(m), (json{{"close", 9}}));
         }},
        {"camera_fov", json{{"fov", 70}, {"roi_position", 1}}, "camera_fov_setting",
         [](const json& m) {
             EXPECT_EQ(m["params"], (json{{"fov", 70}, {"roi_position", 1}}));
         }},
        {"button_video_fps", json(60), "button_video_recording_setting",
         [](const json& m) {
             EXPECT_EQ(m["params"], (json{{"width", 1280}, {"height", 720}, {"fps", 30}}));
         }},
        {"button_max_recording_time", json(3), "button_max_recording_time",
         [](const json& m) { EXPECT_EQ(m["minutes"], 3); }},
        {"button_photo_size", json("low"), "button_photo_setting", [](const json& m) { EXPECT_EQ(m["size"], "low"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The change goes through apply, and no driver method is called, so the message can come
        // only from the store's side effect. sentBy also fails if one change sends its setting
        // twice.
        const auto sent = sentBy(c.command, [&] { DeviceStore::shared().apply("bluetooth", c.key, c.value); });
        ASSERT_FALSE(sent.is_null());
        c.check(sent);
    }
}

// Replies with missing or mistyped fields still reach the host, with the defaults in place of what was unusable.
TEST_F(LiveSettings, MalformedRepliesReachTheHostWithDefaults)
{
    connect();
    using Form = peers::LiveChannelPeer::Form;
    // Each reply is sent in a given wire form, so the table covers the chip's reply form as well
    // as frames of both byte orders.
    struct Case {
        json reply;
        Form form;
        const char* event;
        json expected; // the event's fields that are checked
    };
    // In the mic tuning reply an "open" of 3.7 arrives as 3, the text in "gen" as 0, and a JSON
    // true in "ovr" as overridden false. Unusable wear fields become 0 or false, but an unusable
    // switch type or value becomes -1, since 0 is a valid switch value. The last two replies
    // merely lack optional fields, and the fields they do have must come through.
    const Case cases[] = {
        {{{"C", "sr_mictun"}, {"B", R"({"gain":"loud","open":3.7,"gen":"x","ovr":true})"}},
         Form::besReply,
         "mic_tuning_state",
         {{"open", 3}, {"generation", 0}, {"overridden", false}}},
        {{{"C", "sr_weartun"}, {"S", 1}, {"B", {{"interval", "fast"}, {"count", nullptr}}}},
         Form::besReply,
         "wear_tuning",
         {{"enabled", false}, {"interval", 0}, {"count", 0}, {"majority", 0}, {"generation", 0}, {"accepted", false}}},
        {{{"C", "sr_wrst"}, {"B", "{}"}}, Form::besReply, "wear_state", {{"worn", false}}},
        {{{"C", "sr_swit"}, {"B", {{"type", "8"}}}},
         Form::besReply,
         "switch_status",
         {{"switchType", -1}, {"switchValue", -1}}},
        {{{"type", "video_recording_status"},
          {"request_id", "v-9"},
          {"success", true},
          {"status", "recording_started"}},
         Form::frameBigEndian,
         "video_recording_status",
         {{"requestId", "v-9"}, {"status", "recording_started"}}},
        {{{"type", "settings_ack"}, {"request_id", "s-9"}, {"hardware_applied", true}, {"roi_position", 2}},
         Form::frameLittleEndian,
         "settings_ack",
         {{"requestId", "s-9"}, {"hardwareApplied", true}, {"roiPosition", 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.dump());
        events.clear();
        peer->sendMessage(c.reply, c.form);
        loop.advance(100ms);
        const auto got = eventsNamed(c.event);
        // A reply with unusable fields must still produce its event, and only once.
        ASSERT_EQ(got.size(), 1u);
        for (const auto& [key, value] : c.expected.items())
            EXPECT_EQ(got[0].value(key, json()), value) << key << " in " << got[0].dump();
    }
}

// ---- the facade's requests against the simulated glasses

struct Outcome {
    // Set as the very last step of the run, so a test must look at it before the code. An empty
    // code means success only when this is true; until then it just means that the request is
    // still waiting.
    bool done = false;
    std::optional<std::string> code;
    std::string message;
};

// Runs the facade's awaitable requests as coroutines on the fixture's loop. A test starts a
// request, advances the loop to the answer or the time-out, and reads the result from a shared
// Outcome.
class LiveSettingsFacade : public LiveSettings {
protected:
    LiveSettingsFacade()
    {
        sdk = VorlenBluetoothSDK::create(VorlenBluetoothSDKConfiguration(BluetoothSdkAnalyticsConfiguration(false)));
        // Lets work that the facade starts on creation run before a test connects.
        loop.advance(100ms);
    }
    // The order matters: the facade is shut down first, then two minutes pass, which is longer
    // than the longest request time-out used here (45 seconds). Requests still waiting can end in
    // that time and release the facade, which each run holds by shared pointer. The last second
    // lets anything posted by its destruction run while the loop still exists.
    ~LiveSettingsFacade() override
    {
        sdk->invalidate();
        loop.advance(std::chrono::minutes(2));
        sdk.reset();
        loop.advance(1s);
    }

    using Call = std::function<awaitable<void>(VorlenBluetoothSDK&)>;
    std::shared_ptr<Outcome> start(const Call& call)
    {
        // Shared between the test and the coroutine, since either may be finished with it first: a
        // test that ends early leaves a request that still writes to it.
        auto outcome = std::make_shared<Outcome>();
        asio::co_spawn(loop.io(), run(outcome, call, sdk), asio::detached);
        // Runs the request up to its first wait at once, without moving the time forward. The
        // tests that measure a time-out to the millisecond count from here.
        loop.poll();
        return outcome;
    }
    // The arguments are taken by value, so they are copied into the coroutine's frame. References
    // would dangle, as start returns while the request is still waiting.
    static awaitable<void> run(std::shared_ptr<Outcome> outcome, Call call, std::shared_ptr<VorlenBluetoothSDK> sdk)
    {
        try {
            co_await call(*sdk);
        } catch (const BluetoothSdkError& e) {
            outcome->code = e.code();
            outcome->message = e.message();
        } catch (...) {
            // Any other exception is still recorded as an outcome. Uncaught, it would end the
            // coroutine before done is set, and the test would see nothing but a request that
            // never finishes.
            outcome->code = "other";
        }
        outcome->done = true;
    }

    std::shared_ptr<VorlenBluetoothSDK> sdk;
};

// The requests return different types. Dropping the result gives them one common signature, so a
// table can hold them all, while a thrown error still passes through to run.
template <typename T> awaitable<void> discard(awaitable<T> call)
{
    co_await std::move(call);
}

// Runs each request twice, first against glasses that answer and then with that one answer taken
// away, and checks the exact moment, code and text of the time-out.
TEST_F(LiveSettingsFacade, EachRequestSucceedsAgainstTheGlassesAndTimesOutAgainstSilentOnes)
{
    connect();
    ASSERT_TRUE(sdk->glassesStatus().connected());
    const auto use = asio::use_awaitable;
    // A case sets either the settings name or the video label, and which one it is selects the
    // checks below. The video id matters only to the video commands; the settings requests make up
    // their own ids.
    struct Case {
        const char* answered; // the message the glasses answer
        std::int64_t timeoutMs;
        // What the request waits for: the settings name in its id and time-out, or the video command's label.
        const char* setting;
        const char* videoLabel;
        std::function<awaitable<void>(VorlenBluetoothSDK&, const std::string& videoId)> call;
    };
    // The three field of view requests wait 45 seconds and the others 15. Releasing the override
    // uses the same settings name as setting it, so both have ids and time-outs that say
    // camera_fov_override.
    const Case cases[] = {
        {"button_photo_setting", 15000, "button_photo", nullptr,
         [use](auto& s, auto&) { return discard(s.setPhotoCaptureDefaults(PhotoCaptureDefaults{}, use)); }},
        {"button_video_recording_setting", 15000, "button_video_recording", nullptr,
         [use](auto& s, auto&) {
             return discard(s.setVideoRecordingDefaults(VideoRecordingDefaults{1920, 1080, 30}, use));
         }},
        {"button_max_recording_time", 15000, "button_max_recording_time", nullptr,
         [use](auto& s, auto&) { return discard(s.setMaxVideoRecordingDuration(7, use)); }},
        {"camera_fov_setting", 45000, "camera_fov", nullptr,
         [use](auto& s, auto&) { return discard(s.setCameraFov(CameraFov(90, CameraRoiPosition::top), use)); }},
        {"camera_fov_override", 45000, "camera_fov_override", nullptr,
         [use](auto& s, auto&) {
             return discard(s.setCameraFovOverride("lease-1", CameraFov(80, CameraRoiPosition::center), 5000, use));
         }},
        {"camera_fov_override_release", 45000, "camera_fov_override", nullptr,
         [use](auto& s, auto&) { return discard(s.releaseCameraFovOverride("lease-1", use)); }},
        {"camera_tuning_config", 15000, "camera_tuning", nullptr,
         [use](auto& s, auto&) { return discard(s.setCameraTuningConfig(true, false, use)); }},
        {"start_video_recording", 15000, nullptr, "start video recording",
         [use](auto& s, auto& id) {
             return discard(s.startVideoRecording(VideoRecordingRequest(id, true, true, 2), use));
         }},
        {"stop_video_recording", 15000, nullptr, "stop video recording",
         [use](auto& s, auto& id) { return discard(s.stopVideoRecording(id, std::nullopt, std::nullopt, use)); }},
        {"get_video_recording_status", 15000, nullptr, "query video recording status",
         [use](auto& s, auto& id) { return discard(s.queryVideoRecordingStatus(id, use)); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answered);
        const auto mark = peer->received().size();
        // The counter gives every run a fresh id: the first case uses v-1 and v-2, the second v-3
        // and v-4. An answer to an earlier run therefore cannot complete a later one.
        const auto okId = "v-" + std::to_string(++n);
        auto answered = start([&](auto& s) { return c.call(s, okId); });
        // Two seconds is far below every time-out in the table, so a request that is done by now
        // was completed by the glasses.
        ASSERT_TRUE(loop.advanceUntil([&] { return answered->done; }, 2s));
        EXPECT_EQ(answered->code, std::nullopt) << answered->message;
        const auto sent = sentSince(mark, c.answered);
        ASSERT_EQ(sent.size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this checks a
        // prefix: the photo request's id begins with "settings-button_photo-", followed by a part
        // that is not checked. The video commands use the key "requestId" and carry the caller's
        // id unchanged.
        if (c.setting)
            EXPECT_EQ(sent[0].value("request_id", "").rfind(std::string("settings-") + c.setting + "-", 0), 0u)
                << sent[0].dump();
        else
            EXPECT_EQ(sent[0].value("requestId", ""), okId);

        // Taken out as a map node and kept, so the glasses stay connected but do not answer this
        // message, and the same responder can be put back for the next case.
        auto responder = peer->responders.extract(c.answered);
        const auto silentId = "v-" + std::to_string(++n);
        auto silent = start([&](auto& s) { return c.call(s, silentId); });
        // One millisecond before the limit the request must still be waiting, and one millisecond
        // later it must have failed. That pins the time-out down from both sides.
        loop.advance(std::chrono::milliseconds(c.timeoutMs - 1));
        EXPECT_FALSE(silent->done);
        loop.advance(1ms);
        ASSERT_TRUE(silent->done);
        EXPECT_EQ(silent->code, "request_timeout");
        // For the field of view the text starts "set camera_fov timed out"; the start command's
        // silent run gives "start video recording v-16 timed out". Only the video text contains
        // the request id.
        EXPECT_EQ(silent->message, (c.setting ? std::string("set ") + c.setting : c.videoLabel + (" " + silentId)) +
                                       " timed out waiting for glasses response.");
        peer->responders.insert(std::move(responder));
    }
}

// The legacy field of view goes out unacknowledged and without request id; the restore sends the stored one.
TEST_F(LiveSettingsFacade, TheLegacyFieldOfViewAndItsRestoreReachTheGlasses)
{
    connect();
    // Stored values that differ from the ones sent next, so the restore can be seen to read the
    // store: the legacy call sends 70 and position 1 without replacing the stored 100 and 2.
    DeviceStore::shared().set("bluetooth", "camera_fov", json{{"fov", 100}, {"roi_position", 2}});
    EXPECT_EQ(sentBy("camera_fov_setting", [&] { sdk->setLegacyCameraFov(CameraFov(70, CameraRoiPosition::bottom)); }),
              (json{{"type", "camera_fov_setting"}, {"params", {{"fov", 70}, {"roi_position", 1}}}}));
    EXPECT_EQ(sentBy("camera_fov_setting", [&] { sdk->restoreLegacyCameraFov(); }),
              (json{{"type", "camera_fov_setting"}, {"params", {{"fov", 100}, {"roi_position", 2}}}}));
}

// Glasses that apply a setting but acknowledge it only after its request timed out: their acknowledgement still
// decides what the kit holds, so what the kit sends again to restarted glasses is what they had applied.
TEST_F(LiveSettingsFacade, ALateAcknowledgementDecidesTheKitsValue)
{
    peers::installVolumeReplies(*peer); // the gallery switches
    connect();
    const auto use = asio::use_awaitable;
    // One value is looked at in three places: in the store after the late acknowledgement, in the
    // request, and in what is sent again after the restart.
    struct Case {
        const char* message;
        std::int64_t timeoutMs;
        std::function<awaitable<void>(VorlenBluetoothSDK&)> call;
        const char* key;
        json applied;      // the store's value once the glasses applied it
        const char* field; // where the message the glasses receive carries the value
        json sent;         // the value there
    };
    const Case cases[] = {
        {"save_in_gallery_mode", 15000, [use](auto& s) { return discard(s.setGalleryModeEnabled(false, use)); },
         "gallery_mode", false, "active", false},
        {"button_max_recording_time", 15000, [use](auto& s) { return discard(s.setMaxVideoRecordingDuration(7, use)); },
         "button_max_recording_time", 7, "minutes", 7},
        {"camera_fov_setting", 45000,
         [use](auto& s) { return discard(s.setCameraFov(CameraFov(70, CameraRoiPosition::bottom), use)); },
         "camera_fov", json{{"fov", 70}, {"roi_position", 1}}, "params", json{{"fov", 70}, {"roi_position", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto responder = peer->responders.extract(c.message);
        const auto mark = peer->received().size();
        auto call = start(c.call);
        // Exactly the time-out passes, so the host has already been told of a failure when the
        // acknowledgement arrives.
        loop.advance(std::chrono::milliseconds(c.timeoutMs));
        ASSERT_TRUE(call->done);
        EXPECT_EQ(call->code, "request_timeout");
        const auto sent = sentSince(mark, c.message);
        ASSERT_EQ(sent.size(), 1u);
        // An unanswered request must not change the stored value. This also shows that the store
        // did not hold the new value to begin with, which would make the later comparison
        // worthless.
        EXPECT_NE(DeviceStore::shared().get("bluetooth", c.key), c.applied);

        // Written by hand with the id of the request that timed out, as that id is what links the
        // acknowledgement to the value the request carried.
        peer->sendMessage({{"type", "settings_ack"},
                           {"request_id", sent[0].value("request_id", "")},
                           {"status", "success"},
                           {"hardware_applied", true}});
        loop.advance(200ms);
        EXPECT_EQ(DeviceStore::shared().get("bluetooth", c.key), c.applied);
        peer->responders.insert(std::move(responder));
    }

    const auto mark = peer->received().size();
    peer->restart();
    // Waiting for the connected state alone could succeed at once, before the facade has noticed
    // the restart. Requiring a message past the mark as well makes sure the glasses have been
    // written to again.
    ASSERT_TRUE(
        loop.advanceUntil([&] { return mark < peer->received().size() && sdk->glassesStatus().connected(); }, 30s));
    // The settings go out one after another, so the queue must settle before the table looks for
    // the last of them.
    settleWrites();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto resent = sentSince(mark, c.message);
        ASSERT_FALSE(resent.empty());
        // The newest message counts, since it is the one the restarted glasses end up with.
        EXPECT_EQ(resent.back()[c.field], c.sent);
    }
}

// A late acknowledgement of a value the host has since changed again is of a value the glasses no longer hold: the
// newest value the host asked for is what the kit keeps and sends again, whatever order the acknowledgements take.
TEST_F(LiveSettingsFacade, ALateAcknowledgementOfAnOverriddenValueLeavesTheNewerOne)
{
    connect();
    const auto use = asio::use_awaitable;
    struct Case {
        const char* name;
        bool newerTimesOut; // else the glasses answer it in time
        bool newerAckFirst; // the late acknowledgements come newest first
    };
    // Three orders are covered. In the first only the older acknowledgement is late; in the other
    // two both are, arriving once in the order of the requests and once reversed.
    const Case cases[] = {
        {"newer answered in time", false, false},
        {"both late, in order", true, false},
        {"both late, newest first", true, true},
    };
    // Counts up so that no value repeats: the cases use 11 and 12, then 13 and 14, then 15 and 16.
    // A value left over from an earlier case can therefore not pass for the expected one.
    std::int64_t minutes = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto older = ++minutes;
        const auto newer = ++minutes;
        // Reads the id from the one request sent since the mark. An empty id after a failed count
        // keeps the test going without reading from an empty list.
        const auto requestIdOf = [&](std::size_t mark) {
            const auto sent = sentSince(mark, "button_max_recording_time");
            EXPECT_EQ(sent.size(), 1u);
            return sent.empty() ? std::string() : sent[0].value("request_id", "");
        };
        auto responder = peer->responders.extract("button_max_recording_time");
        auto mark = peer->received().size();
        auto first = start([=](auto& s) { return discard(s.setMaxVideoRecordingDuration(older, use)); });
        loop.advance(15s);
        ASSERT_TRUE(first->done);
        EXPECT_EQ(first->code, "request_timeout");
        const auto olderId = requestIdOf(mark);

        // Put back before the second request when that one is to be answered in time; otherwise
        // the glasses stay silent for both.
        if (!c.newerTimesOut)
            peer->responders.insert(std::move(responder));
        mark = peer->received().size();
        auto second = start([=](auto& s) { return discard(s.setMaxVideoRecordingDuration(newer, use)); });
        // Fifteen seconds runs the newer request into its time-out, while one second is enough for
        // an answer and too short for a time-out.
        loop.advance(c.newerTimesOut ? 15s : 1s);
        ASSERT_TRUE(second->done);
        EXPECT_EQ(second->code, c.newerTimesOut ? std::optional<std::string>("request_timeout") : std::nullopt);
        const auto newerId = requestIdOf(mark);

        const auto ack = [&](const std::string& id) {
            peer->sendMessage({{"type", "settings_ack"}, {"request_id", id}, {"status", "success"}});
            loop.advance(200ms);
        };
        // The older acknowledgement is always sent. The newer one is sent by hand only if its
        // request timed out, either before or after the older, as the case asks.
        if (c.newerAckFirst)
            ack(newerId);
        ack(olderId);
        if (c.newerTimesOut && !c.newerAckFirst)
            ack(newerId);
        // The order of the requests decides, not that of the acknowledgements. Were the last
        // acknowledgement to win, the first and the third case would fall back to the older value.
        EXPECT_EQ(DeviceStore::shared().get("bluetooth", "button_max_recording_time"), json(newer));
        // In the case answered in time the responder went back earlier, and the handle is empty by
        // now.
        if (c.newerTimesOut)
            peer->responders.insert(std::move(responder));
    }

    const auto mark = peer->received().size();
    peer->restart();
    ASSERT_TRUE(
        loop.advanceUntil([&] { return mark < peer->received().size() && sdk->glassesStatus().connected(); }, 30s));
    settleWrites();
    const auto resent = sentSince(mark, "button_max_recording_time");
    ASSERT_FALSE(resent.empty());
    // The counter still holds the newest value of the last case, 16, which is what the restarted
    // glasses must be given.
    EXPECT_EQ(resent.back()["minutes"], json(minutes));
}

} // namespace
} // namespace vorlen::live
