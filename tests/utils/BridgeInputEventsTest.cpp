/*
 * Checks the JSON bodies that the bridge sends for input, media, transcription, update and version
 * events. Tests call a Bridge sender and take the recorded event with only(), which expects
 * exactly one and then empties the record, so a send has to be read before the next one. Comparing
 * whole objects catches extra keys as well as absent ones. A table covers how version replies are
 * normalised: aliases, chunk fields and dropped keys.
 */
#include "BridgeEventsFixture.hpp"

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace vorlen;
using json = nlohmann::json;
using InputEvents = vorlen::testing::BridgeEvents;

TEST_F(InputEvents, FixedBodiesCarryTheirKeysOnly)
{
    // sendButtonPress takes no time argument and stamps the event from this clock. The touch,
    // accelerometer, swipe and switch senders below are handed their timestamps instead.
    Clock::setWallMillis(1'000'000);
    Bridge::sendButtonPress("main", "long");
    EXPECT_EQ(only(),
              (json{{"type", "button_press"}, {"buttonId", "main"}, {"pressType", "long"}, {"timestamp", 1'000'000}}));

    Bridge::sendTouchEvent("g2", "double_tap", 42);
    EXPECT_EQ(only(),
              (json{{"type", "touch_event"}, {"deviceModel", "g2"}, {"gestureName", "double_tap"}, {"timestamp", 42}}));
    // The optional fourth argument becomes source; the whole-object check above shows that the key
    // is left out without it.
    Bridge::sendTouchEvent("g2", "tap", 43, 3);
    EXPECT_EQ(only()["source"], 3);

    // These values are exact in binary floating point, so the floats still equal the double
    // literals after widening. A value such as 0.1F would not.
    Bridge::sendAccelEvent(0.5F, -1.0F, 9.75F, 7);
    EXPECT_EQ(only(), (json{{"type", "accel_event"}, {"x", 0.5}, {"y", -1.0}, {"z", 9.75}, {"timestamp", 7}}));

    Bridge::sendSwipeVolumeStatus(true, 8);
    EXPECT_EQ(only(), (json{{"type", "swipe_volume_status"}, {"enabled", true}, {"timestamp", 8}}));

    Bridge::sendSwitchStatus(11, 1, 9);
    EXPECT_EQ(only(), (json{{"type", "switch_status"}, {"switchType", 11}, {"switchValue", 1}, {"timestamp", 9}}));

    Bridge::sendMicRms(120, true, false, 4);
    EXPECT_EQ(
        only(),
        (json{{"type", "mic_rms"}, {"rms", 120}, {"gateOpen", true}, {"speakerElevated", false}, {"generation", 4}}));

    Bridge::sendMiniappSelected("com.app");
    EXPECT_EQ(only(), (json{{"type", "miniapp_selected"}, {"packageName", "com.app"}}));

    // The fields sit in a nested object whose key repeats the event type.
    Bridge::sendserialNumber("SN1", "A", "black");
    EXPECT_EQ(only(),
              (json{{"type", "glasses_serial_number"},
                    {"glasses_serial_number", {{"serial_number", "SN1"}, {"style", "A"}, {"color", "black"}}}}));

    Bridge::sendWSText("hello");
    EXPECT_EQ(only(), (json{{"type", "ws_text"}, {"text", "hello"}}));
}

TEST_F(InputEvents, WearStateWritesOnlyTheGivenKeys)
{
    Bridge::sendWearState({.worn = true});
    EXPECT_EQ(only(), (json{{"type", "wear_state"}, {"worn", true}}));
    // Being given decides whether a key is written, not its value: enabled is false and still
    // appears, while the call above left it unset and has no such key.
    Bridge::sendWearState({.worn = false, .elapsedMs = 10, .enabled = false});
    EXPECT_EQ(only(), (json{{"type", "wear_state"}, {"worn", false}, {"elapsedMs", 10}, {"enabled", false}}));
}

TEST_F(InputEvents, LedResponse)
{
    Bridge::sendRgbLedControlResponse("rgb-1", false);
    EXPECT_EQ(only(), (json{{"type", "rgb_led_control_response"},
                            {"requestId", "rgb-1"},
                            {"state", "error"},
                            {"errorCode", "unknown_error"}}));
    // An empty code that is given stays empty; only an absent one, as in rgb-1, becomes
    // unknown_error.
    Bridge::sendRgbLedControlResponse("rgb-2", false, std::string(""));
    EXPECT_EQ(only()["errorCode"], "");
    // On success the error code is left out even though one is passed.
    Bridge::sendRgbLedControlResponse("rgb-3", true, std::string("ignored"));
    EXPECT_EQ(only(), (json{{"type", "rgb_led_control_response"}, {"requestId", "rgb-3"}, {"state", "success"}}));
    // Without a request id the whole response is dropped, success or not.
    Bridge::sendRgbLedControlResponse("", true);
    EXPECT_TRUE(bodies().empty());
    EXPECT_EQ(logs.count("BLE_TRACE"), 3u); // the dropped response leaves no trace either
}

TEST_F(InputEvents, PassThroughBodiesGetTheirEventNameAsType)
{
    // The type inside the given body is replaced by the event name, so "other" becomes
    // media_error; the remaining keys pass through unchanged.
    Bridge::sendMediaUploadEvent("media_error", json{{"type", "other"}, {"path", "/a"}});
    EXPECT_EQ(names().back(), "media_error");
    EXPECT_EQ(only(), (json{{"type", "media_error"}, {"path", "/a"}}));
    Bridge::sendSettingsAck(json{{"type", "x"}, {"ok", true}});
    EXPECT_EQ(only(), (json{{"type", "settings_ack"}, {"ok", true}}));
    Bridge::sendVideoRecordingStatus(json{{"state", "recording"}});
    EXPECT_EQ(only()["type"], "video_recording_status");
    Bridge::sendMicTuningState(json{{"gain", 3}});
    EXPECT_EQ(only(), (json{{"type", "mic_tuning_state"}, {"gain", 3}}));
    // The event is called wear_tuning, without the _state ending that its microphone counterpart
    // has.
    Bridge::sendWearTuningState(json{{"t", 1}});
    EXPECT_EQ(only()["type"], "wear_tuning");
    Bridge::sendPhotoStatus(json{{"state", "taking"}});
    EXPECT_EQ(only()["type"], "photo_status");
    Bridge::sendCameraStatus(json{{"ready", true}});
    EXPECT_EQ(only()["type"], "camera_status");
    Bridge::sendPhotoResponse(json{{"state", "ok"}});
    EXPECT_EQ(only()["type"], "photo_response");
}

TEST_F(InputEvents, LocalTranscriptionNeedsText)
{
    // An empty text and an absent one are treated alike. Each call sends no event and logs one
    // line, which makes the count of 2 below.
    Bridge::sendLocalTranscription(json{{"text", ""}});
    Bridge::sendLocalTranscription(json{{"isFinal", true}});
    EXPECT_TRUE(bodies().empty());
    EXPECT_EQ(std::count(logMessages.begin(), logMessages.end(), "Skipping empty transcription result"), 2);
    Bridge::sendLocalTranscription(json{{"text", "hi"}, {"isFinal", true}});
    EXPECT_EQ(only(), (json{{"type", "local_transcription"}, {"text", "hi"}, {"isFinal", true}}));
}

TEST_F(InputEvents, BinaryIsBase64InOneLine)
{
    Bridge::sendWSBinary({});
    EXPECT_EQ(only()["base64"], "");
    // Seven bytes make two full groups of three and one left over, hence 12 characters ending in
    // two padding signs. The 0xFF closes the second group and gives the slash of the standard
    // alphabet, and the final zero byte shows that the data is not cut at a null.
    const std::vector<std::uint8_t> bytes{'M', 'a', 'n', 'y', ' ', 0xFF, 0x00};
    Bridge::sendWSBinary(bytes);
    EXPECT_EQ(only()["base64"], "TWFueSD/AA==");
    Bridge::sendWSBinary(std::vector<std::uint8_t>{'a', 'b'});
    EXPECT_EQ(only()["base64"], "YWI=");
    // 100 bytes encode to 34 groups, or 136 characters, which is longer than the 64 or 76 at which
    // PEM and MIME encoders break their lines.
    Bridge::sendWSBinary(std::vector<std::uint8_t>(100, 0x41));
    EXPECT_EQ(only()["base64"].get<std::string>().find('\n'), std::string::npos);
}

TEST_F(InputEvents, PhotoErrorAndFirmwareUpdate)
{
    Clock::setWallMillis(5000);
    Bridge::sendPhotoError("photo-1", "", "");
    EXPECT_EQ(only(),
              (json{{"type", "photo_response"}, {"state", "error"}, {"requestId", "photo-1"}, {"timestamp", 5000}}));
    // The empty code and message of the call above are left out of its body, whereas an empty
    // request id is written as it is.
    Bridge::sendPhotoError("", "upload_failed", "No server");
    auto photo = only();
    EXPECT_EQ(photo["errorCode"], "upload_failed");
    EXPECT_EQ(photo["errorMessage"], "No server");
    EXPECT_EQ(photo["requestId"], "");

    Bridge::sendMtkUpdateComplete("done", 12);
    EXPECT_EQ(only(), (json{{"type", "mtk_update_complete"}, {"message", "done"}, {"timestamp", 12}}));
    Bridge::sendOtaStartAck();
    EXPECT_EQ(only(), (json{{"type", "ota_start_ack"}, {"timestamp", 5000}}));

    Bridge::OtaStatus status{.sessionId = "s",
                             .totalSteps = 2,
                             .currentStep = 1,
                             .stepType = "apk",
                             .phase = "download",
                             .stepPercent = 50,
                             .overallPercent = 25,
                             .status = "running"};
    // A glasses time of 0 leaves its key out. The byte count of 0 and the empty error message are
    // written all the same, because those two are optionals and count as given once set.
    status.glassesTimeMs = 0;
    status.bytesDownloaded = 0;
    status.errorMessage = "";
    Bridge::sendOtaStatus(status);
    EXPECT_EQ(only(), (json{{"type", "ota_status"},
                            {"session_id", "s"},
                            {"total_steps", 2},
                            {"current_step", 1},
                            {"step_type", "apk"},
                            {"phase", "download"},
                            {"step_percent", 50},
                            {"overall_percent", 25},
                            {"status", "running"},
                            {"error_message", ""},
                            {"bytes_downloaded", 0}}));
    // The reverse of the case above: a time other than zero brings its key back, and resetting the
    // two optionals removes theirs.
    status.glassesTimeMs = 99;
    status.errorMessage.reset();
    status.bytesDownloaded.reset();
    Bridge::sendOtaStatus(status);
    auto ota = only();
    EXPECT_EQ(ota["glasses_time_ms"], 99);
    EXPECT_FALSE(ota.contains("error_message"));
    EXPECT_FALSE(ota.contains("bytes_downloaded"));
}

struct VersionReplyCase {
    const char* name;
    // The raw reply handed to sendVersionInfo, before aliases are resolved and unknown keys
    // dropped.
    json reply;
    json expected; // keys that must hold these values
    // Keys that must not appear in the body sent, such as the alias a value came from.
    std::vector<std::string> absent;
};

class VersionInfoBody : public InputEvents, public ::testing::WithParamInterface<VersionReplyCase> {};

TEST_P(VersionInfoBody, NormalisesTheReply)
{
    const auto& c = GetParam();
    Bridge::sendVersionInfo(c.reply);
    auto body = only();
    // These keys must be present whatever the reply holds; a text field that the reply does not
    // supply is sent as an empty string.
    for (const char* key : {"type", "_responseChunk", "versionInfoType", "sid", "androidVersion", "firmwareVersion",
                            "besFirmwareVersion", "mtkFirmwareVersion", "buildNumber", "otaVersionUrl", "appVersion"})
        EXPECT_TRUE(body.contains(key)) << key;
    // Compares the dumped text because json equality treats 5 and 5.0 as the same, and
    // systemTimeTruncated needs an integer. A key absent from the body reads as null here, so it
    // shows up as a mismatch.
    for (const auto& [key, value] : c.expected.items())
        EXPECT_EQ(body[key].dump(), value.dump()) << key;
    for (const auto& key : c.absent)
        EXPECT_FALSE(body.contains(key)) << key;
}

// Text fields take the first alias that holds a string: the number 12 is passed over for "12", and
// on its own gives "". Chunk fields are copied with their type kept, so sid 7 stays a number in
// _responseSid while the text field sid becomes empty. For the request id the first key present
// decides: an empty requestId hides "r-1". systemTimeMs accepts numbers only, cutting 5.9 to 5 and
// leaving out the text "5".
INSTANTIATE_TEST_SUITE_P(
    Replies, VersionInfoBody,
    ::testing::Values(
        VersionReplyCase{
            "snakeCaseOnly",
            {{"firmware_version", "1.2"}},
            {{"firmwareVersion", "1.2"}, {"_responseChunk", "version_info"}, {"appVersion", ""}, {"sid", ""}},
            {"_responseChunkIndex", "_responseChunkCount", "_responseFinal", "_responseSid", "_responseRequestId",
             "systemTimeMs", "hotspotOtaVersion", "packageName", "wifiForgetResultVersion", "savedWifiNetworksVersion",
             "firmware_version"}},
        VersionReplyCase{"numberSkippedForAlias",
                         {{"firmwareVersion", 12}, {"firmware_version", "12"}},
                         {{"firmwareVersion", "12"}},
                         {}},
        VersionReplyCase{"numberOnly", {{"firmwareVersion", 12}}, {{"firmwareVersion", ""}}, {}},
        VersionReplyCase{"chunkFields",
                         {{"sid", "abc"}, {"chunkIndex", 1}, {"chunkCount", 3}, {"final", false}},
                         {{"sid", "abc"},
                          {"_responseSid", "abc"},
                          {"_responseChunkIndex", 1},
                          {"_responseChunkCount", 3},
                          {"_responseFinal", false}},
                         {}},
        VersionReplyCase{"chunkIndexAsTextStaysText",
                         {{"chunkIndex", "2"}, {"sid", 7}},
                         {{"_responseChunkIndex", "2"}, {"_responseSid", 7}, {"sid", ""}},
                         {}},
        VersionReplyCase{"emptyRequestId", {{"request_id", ""}}, json::object(), {"_responseRequestId"}},
        VersionReplyCase{"emptyFirstRequestIdDecides",
                         {{"requestId", ""}, {"request_id", "r-1"}},
                         json::object(),
                         {"_responseRequestId"}},
        VersionReplyCase{"requestIdAlias", {{"request_id", "r-2"}}, {{"_responseRequestId", "r-2"}}, {}},
        VersionReplyCase{"systemTimeAlias", {{"system_time_ms", 42}}, {{"systemTimeMs", 42}}, {}},
        VersionReplyCase{"systemTimeTruncated", {{"systemTimeMs", 5.9}}, {{"systemTimeMs", 5}}, {}},
        VersionReplyCase{"systemTimeText", {{"systemTimeMs", "5"}}, json::object(), {"systemTimeMs"}},
        VersionReplyCase{"hotspotOta", {{"hotspot_ota_version", 3}}, {{"hotspotOtaVersion", 3}}, {}},
        VersionReplyCase{"packageName", {{"package_name", "com.x"}}, {{"packageName", "com.x"}}, {}},
        VersionReplyCase{"emptyPackageName", {{"packageName", ""}}, json::object(), {"packageName"}},
        VersionReplyCase{"savedNetworksAlias",
                         {{"saved_wifi_networks_version", 2}},
                         {{"savedWifiNetworksVersion", 2}},
                         {"saved_wifi_networks_version"}},
        VersionReplyCase{
            "forgetVersionCopiedUnchanged", {{"wifiForgetResultVersion", "1"}}, {{"wifiForgetResultVersion", "1"}}, {}},
        VersionReplyCase{"typeAndUnknownKeysDropped",
                         {{"type", "version_info_2"}, {"bogus", 1}},
                         {{"type", "version_info"}},
                         {"bogus"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputEvents, VersionInfoCarriesTheChunkKindGiven)
{
    // The second argument goes into _responseChunk; the table's calls omit it and get version_info
    // there.
    Bridge::sendVersionInfo(json{{"buildNumber", "27"}}, "version_info_1");
    auto body = only();
    EXPECT_EQ(body["_responseChunk"], "version_info_1");
    EXPECT_EQ(body["buildNumber"], "27");
}
