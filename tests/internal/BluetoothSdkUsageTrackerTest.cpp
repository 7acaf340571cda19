/*
 * Pins how observations about photos, videos, streams, microphones, network setup, firmware
 * updates and time-outs turn into usage events, a name with JSON properties. Calls that may have
 * nothing to report return an optional, and an empty one is as much part of the contract as an
 * event. The tracker remembers open sessions between calls, so the order of calls inside a test
 * matters and no tracker is shared between tests. Session calls take the current time as their
 * last argument, so durations can be checked by plain subtraction.
 */
#include "vorlen/internal/BluetoothSdkUsageTracker.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

using nlohmann::json;
using Usage = BluetoothSdkUsageTracker;
using Opt = std::optional<std::string>;

// Text is trimmed first, and blank text becomes no value rather than an empty string. An address
// runs from its scheme to the next white space, so words after it survive.
TEST(UsageSanitizer, AddressesBecomePlaceholders)
{
    // The last rows mark the edges of the match: a scheme must begin with a letter, so the 1 in
    // 1http stays in front of the placeholder, and something must follow the two slashes. A
    // no-break space ends an address just as an ordinary one does.
    struct Case {
        Opt in, out;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"   \n", std::nullopt},
        {"Upload failed: https://media.test/upload?id=1", "Upload failed: <url>"},
        {"Upload failed: https://media.test/upload then gave up", "Upload failed: <url> then gave up"},
        {"rtmp://live.test/app/key", "<url>"},
        {"  a+b.c-d://x and x-y://z  ", "<url> and <url>"},
        {"no scheme ://host", "no scheme ://host"},
        {"1http://x", "1<url>"},
        {"http://", "http://"},
        {"see http://a\u00a0b", "see <url>\u00a0b"},
    };
    // The input is printed on failure, since the two optionals alone would not show which row
    // broke.
    for (const auto& c : cases)
        EXPECT_EQ(Usage::sanitizedDetail(c.in), c.out) << c.in.value_or("<none>");
}

TEST(UsageSanitizer, CutsToTwoHundredCharacters)
{
    // The cut adds no ellipsis or other mark: 250 letters in, exactly the first 200 out.
    EXPECT_EQ(Usage::sanitizedDetail(std::string(250, 'a')), std::string(200, 'a'));
    // Characters, not bytes: 250 flags of two scalars each keep 200 flags.
    std::string flag = "\U0001F1EB\U0001F1F7";
    // One flag is two scalars of four bytes each, so the input holds 250 characters, 500 scalars
    // and 2000 bytes. Cutting by bytes would keep 25 flags and cutting by scalars 100, so only a
    // count of whole visible characters gives the expected 200.
    std::string flags;
    for (int i = 0; i < 250; ++i)
        flags += flag;
    std::string expected;
    for (int i = 0; i < 200; ++i)
        expected += flag;
    EXPECT_EQ(Usage::sanitizedDetail(flags), expected);
}

// The protocol is read from the scheme alone, after trimming and without regard to case. The
// secure form rtmps is reported as rtmp, an https address counts as whip, and a missing or
// unlisted scheme gives unknown instead of an error.
TEST(UsageTracker, StreamProtocol)
{
    EXPECT_EQ(Usage::streamProtocol("  RTMPS://live.test/app"), "rtmp");
    EXPECT_EQ(Usage::streamProtocol("rtmp://live.test/app"), "rtmp");
    EXPECT_EQ(Usage::streamProtocol("https://whip.test/endpoint"), "whip");
    EXPECT_EQ(Usage::streamProtocol("srt://live.test:9000"), "srt");
    EXPECT_EQ(Usage::streamProtocol("webrtc://x"), "unknown");
    EXPECT_EQ(Usage::streamProtocol("live.test/app"), "unknown");
}

TEST(UsageTracker, PhotoEvents)
{
    Usage usage;
    // The last argument is the error code; when it is set, success turns false and the code is
    // added to the properties. The unset value before it is the file size, which then leaves no
    // key at all.
    auto failed = usage.photoSettled("large", "normal", "none", true, "ble", 1234, std::nullopt, "request_timeout");
    EXPECT_EQ(failed.name, "bluetooth_sdk_photo_taken");
    EXPECT_EQ(failed.properties, (json{{"trigger", "api"},
                                       {"success", false},
                                       {"error_code", "request_timeout"},
                                       {"latency_ms", 1234},
                                       {"photo_size", "large"},
                                       {"photo_mode", "normal"},
                                       {"compress", "none"},
                                       {"save_to_gallery", true},
                                       {"transfer_method", "ble"}}));
    // A size of 0 is treated like an unknown size: the key is left out, so a reader of the events
    // never meets a zero-byte photo.
    EXPECT_FALSE(
        usage.photoSettled("s", "m", "c", false, "t", 1, 0, std::nullopt).properties.contains("file_size_bytes"));
    EXPECT_EQ(usage.photoSettled("s", "m", "c", false, "t", 1, 5000, std::nullopt).properties["file_size_bytes"], 5000);

    // No code and a blank code differ here. Without a value the default photo_request_failed is
    // filled in, while a blank string drops the error_code key altogether; success is false in
    // both cases.
    EXPECT_EQ(usage.buttonPhotoFailed(std::nullopt).properties,
              (json{{"trigger", "button"}, {"success", false}, {"error_code", "photo_request_failed"}}));
    EXPECT_EQ(usage.buttonPhotoFailed("   ").properties, (json{{"trigger", "button"}, {"success", false}}));
}

TEST(UsageTracker, VideoFromTheButton)
{
    // No videoRequested call comes before the start, so the recording is put down to the button
    // and carries no width, height or other settings. The start only opens the record; the event
    // comes with the stop, and its duration is 2500 - 1000 = 1500.
    Usage usage;
    EXPECT_FALSE(usage.videoStatus("local_video_1", "recording_started", true, 1000));
    auto event = usage.videoStatus("local_video_1", "recording_stopped", true, 2500);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->name, "bluetooth_sdk_video_recorded");
    EXPECT_EQ(event->properties,
              (json{{"trigger", "button"}, {"success", true}, {"duration_ms", 1500}, {"stopped_by_app", false}}));
}

TEST(UsageTracker, VideoRequestedAndStoppedByTheApp)
{
    Usage usage;
    // The request stores the settings under the id and marks the trigger as api. Nothing is
    // reported yet; the values reappear in the event that the stop produces.
    usage.videoRequested("video-1", 1920, 1080, 30, true, 10);
    // The stop request only sets a flag on the open record, here even before the recording has
    // started. It shows up later as stopped_by_app.
    usage.videoStopRequested("video-1");
    usage.videoStatus("video-1", "recording_started", true, 1000);
    usage.videoStatus("video-1", "recording_started", true, 2000); // keeps the first start
    // The duration counts from the first start, so 4000 - 1000 = 3000. Had the second start
    // replaced the first, it would be 2000.
    auto event = usage.videoStatus("video-1", "recording_stopped", true, 4000);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->properties, (json{{"trigger", "api"},
                                       {"success", true},
                                       {"duration_ms", 3000},
                                       {"width", 1920},
                                       {"height", 1080},
                                       {"fps", 30},
                                       {"save_to_gallery", true},
                                       {"max_duration_minutes", 10},
                                       {"stopped_by_app", true}}));
    // The first stop removed the record, so a repeated status from the glasses cannot count the
    // same video twice.
    EXPECT_FALSE(usage.videoStatus("video-1", "recording_stopped", true, 5000));
}

TEST(UsageTracker, VideoFailures)
{
    Usage usage;
    // A failure is reported even for an id that was never requested. The trigger is then api and
    // the settings are left out, because there is no record to take them from.
    auto busy = usage.videoStatus("video-9", "camera_busy", false, 10);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->properties,
              (json{{"trigger", "api"}, {"success", false}, {"error_code", "camera_busy"}, {"stopped_by_app", false}}));
    usage.videoRequested("video-2", 1, 2, 3, false, 4);
    // The status not_recording is the one failure here that yields no event, yet it still drops
    // the record of video-2, as the next check shows.
    EXPECT_FALSE(usage.videoStatus("video-2", "not_recording", false, 10));
    EXPECT_FALSE(usage.videoStatus("video-2", "recording_stopped", true, 20)); // the record is gone
    // A blank status on a failure is replaced by a default code. The arrow needs an engaged
    // optional, so this line also relies on the event being there.
    EXPECT_EQ(usage.videoStatus("video-3", " ", false, 10)->properties["error_code"], "video_recording_failed");
    // Without a usable id the status cannot belong to a recording and is ignored, even though the
    // same failure with an id gives an event.
    EXPECT_FALSE(usage.videoStatus("  ", "camera_busy", false, 10));
    // A successful status that is neither a start nor a stop changes nothing and reports nothing.
    EXPECT_FALSE(usage.videoStatus("video-4", "paused", true, 10));
}

TEST(UsageTracker, OpenRecordingsAreBounded)
{
    Usage usage;
    // Seventeen requests against room for sixteen: storing video-17 pushes out video-1 and nothing
    // else.
    for (int i = 1; i <= 17; ++i)
        usage.videoRequested("video-" + std::to_string(i), 1, 1, 1, false, 1);
    // The oldest was evicted: its stop gives nothing, its failure an event without settings.
    EXPECT_FALSE(usage.videoStatus("video-1", "recording_stopped", true, 10));
    auto failed = usage.videoStatus("video-1", "camera_busy", false, 10);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->properties.contains("width"));
    // The second oldest is still stored, which fixes the limit at sixteen and not lower. The stop
    // gives an event although no start was seen for this recording.
    EXPECT_TRUE(usage.videoStatus("video-2", "recording_stopped", true, 10));
}

// Follows one stream from request to end. Statuses in between only update the open record, and a
// single event at the end sums them up.
TEST(UsageTracker, StreamLifecycle)
{
    Usage usage;
    EXPECT_FALSE(usage.streamRequested("s1", "rtmp://live.test/app", 0));
    // Fills the bitrate, frame rate, dropped frames, temperature and details with unset values, so
    // the calls below show just what they vary.
    auto status = [&](Opt id, const std::string& state, std::optional<bool> terminal, std::optional<int> attempt,
                      std::int64_t now) {
        return usage.streamStatus(id, state, terminal, attempt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, now);
    };
    // The first streaming status marks the stream as live and fixes its start at 1000.
    EXPECT_FALSE(status("s1", "streaming", std::nullopt, std::nullopt, 1000));
    // A second streaming status delivers measurements without moving the start. Later statuses
    // carry none, and unset values do not wipe the ones remembered here.
    EXPECT_FALSE(
        usage.streamStatus("s1", "streaming", std::nullopt, std::nullopt, 2500000, 29.5, 3, 41.5, std::nullopt, 1500));
    // The attempt number 2 is kept; the later reconnected status with attempt 1 does not lower it
    // in the final event.
    EXPECT_FALSE(status("s1", "reconnecting", std::nullopt, 2, 2000));
    EXPECT_FALSE(status("other", "stopped", true, std::nullopt, 2500)); // another stream: ignored
    EXPECT_FALSE(status(" ", "reconnected", std::nullopt, 1, 3000));    // blank id: this stream
    // Takes no id, as it applies to the stream that is open at the moment.
    usage.streamStopRequested();
    // A missing id also means the open stream, and stopped is final by itself when the terminal
    // flag is unset. The duration is 9000 - 1000 = 8000.
    auto ended = status(std::nullopt, "stopped", std::nullopt, std::nullopt, 9000);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->name, "bluetooth_sdk_stream_ended");
    EXPECT_EQ(ended->properties, (json{{"protocol", "rtmp"},
                                       {"end_state", "stopped"},
                                       {"stopped_by_app", true},
                                       {"reconnect_attempts", 2},
                                       {"duration_ms", 8000},
                                       {"bitrate", 2500000},
                                       {"fps", 29.5},
                                       {"dropped_frames", 3},
                                       {"temperature_c", 41.5}}));
    EXPECT_FALSE(status("s1", "stopped", true, std::nullopt, 9500)); // closed
}

// The terminal flag, when set, outranks the state name: false keeps a stopped stream open, and
// true makes an error final.
TEST(UsageTracker, StreamFinality)
{
    Usage usage;
    usage.streamRequested("s1", "srt://x", 0);
    auto status = [&](const std::string& state, std::optional<bool> terminal, Opt details, std::int64_t now) {
        return usage.streamStatus("s1", state, terminal, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, details, now);
    };
    status("streaming", std::nullopt, std::nullopt, 100);
    EXPECT_FALSE(status("stopped", false, std::nullopt, 200)); // explicitly not final
    // The details become the error code only after sanitizing, so the address with its port does
    // not reach the event.
    auto ended = status("error", true, "Lost: srt://x:9000", 300);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->properties["end_state"], "error");
    EXPECT_EQ(ended->properties["error_code"], "Lost: <url>");
    // A stream that never went live ends silently.
    usage.streamRequested("s2", "srt://x", 400);
    // The state reconnect_failed comes without any streaming status for s2, so there is no live
    // time to report.
    EXPECT_FALSE(usage.streamStatus("s2", "reconnect_failed", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt, 500));
}

TEST(UsageTracker, StreamReplacedByANewRequest)
{
    Usage usage;
    usage.streamRequested("s1", "https://whip.test/e", 0);
    usage.streamStatus("s1", "streaming", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt, 1000);
    // Only one stream is open at a time. A request with a new id closes the old one, and the event
    // describes the old stream: its whip protocol, and 4000 - 1000 = 3000 as the duration.
    auto replaced = usage.streamRequested("s2", "rtmp://x/y", 4000);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->properties, (json{{"protocol", "whip"},
                                          {"end_state", "replaced"},
                                          {"stopped_by_app", false},
                                          {"reconnect_attempts", 0},
                                          {"duration_ms", 3000}}));
    usage.streamStatus("s2", "streaming", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt, 5000);
    EXPECT_FALSE(usage.streamRequested("s2", "rtmp://x/y", 6000)); // same id: no event, start cleared
    // The repeated request wiped the start taken at 5000, so this stop finds a stream that never
    // went live and stays silent.
    auto ended = usage.streamStatus("s2", "stopped", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt, 7000);
    EXPECT_FALSE(ended);
    Usage idle;
    idle.streamStopRequested(); // nothing open: nothing changes
    EXPECT_FALSE(idle.streamStatus(std::nullopt, "stopped", true, std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, std::nullopt, 1));
}

TEST(UsageTracker, StreamStartSettled)
{
    Usage usage;
    // Both unset arguments leave no key behind, so the event has neither a frame rate nor an error
    // code.
    auto e = usage.streamStartSettled("rtmp://x/y", 1280, 720, std::nullopt, 3000000, true, "wifi", 850, std::nullopt);
    EXPECT_EQ(e.name, "bluetooth_sdk_stream_started");
    EXPECT_EQ(e.properties, (json{{"success", true},
                                  {"protocol", "rtmp"},
                                  {"width", 1280},
                                  {"height", 720},
                                  {"bitrate", 3000000},
                                  {"capture_audio", true},
                                  {"glasses_network", "wifi"},
                                  {"latency_ms", 850}}));
}

// A microphone session lasts as long as the source stays the same. Changing the source ends it and
// opens the next one, and a blank source ends it without opening another.
TEST(UsageTracker, MicrophoneSessions)
{
    Usage usage;
    EXPECT_FALSE(usage.observeMic("glasses", false, 0));
    // Transcription seen once marks the whole session: the flag stays true in the event although
    // the next call passes false.
    EXPECT_FALSE(usage.observeMic("glasses", true, 500));
    EXPECT_FALSE(usage.observeMic("glasses", false, 1000));
    auto first = usage.observeMic("phone", false, 2000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->properties,
              (json{{"duration_ms", 2000}, {"mic_source", "glasses"}, {"local_transcription", true}}));
    // The phone session began when it took over at 2000, hence 3000 - 2000 = 1000. Its
    // transcription flag starts afresh and does not inherit that of the glasses.
    auto second = usage.observeMic("", false, 3000);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->properties,
              (json{{"duration_ms", 1000}, {"mic_source", "phone"}, {"local_transcription", false}}));
    // No session is open any more, so a blank source has nothing to close.
    EXPECT_FALSE(usage.observeMic(" ", true, 4000));
}

TEST(UsageTracker, WifiAndHotspot)
{
    Usage usage;
    // The presence of an error code decides success, as it does for photos.
    EXPECT_EQ(usage.wifiSetupSettled(40, "wifi_join_failed").properties,
              (json{{"success", false}, {"error_code", "wifi_join_failed"}, {"latency_ms", 40}}));
    EXPECT_EQ(usage.hotspotStartSettled(7, std::nullopt).name, "bluetooth_sdk_hotspot_started");
}

TEST(UsageTracker, FirmwareUpdateSessions)
{
    Usage usage;
    // The step type and both firmware versions are fixed; only the build number can vary, to show
    // which call it is taken from.
    auto ota = [&](const std::string& id, const std::string& status, int steps, Opt error, std::int64_t now,
                   const std::string& build = "41") {
        return usage.otaStatus(id, status, "download", steps, error, build, "B1", "M1", now);
    };
    // The first in_progress status opens the session and records the time and the versions the
    // update starts from.
    EXPECT_FALSE(ota("o1", "in_progress", 3, std::nullopt, 1000));
    EXPECT_FALSE(ota("o1", "in_progress", 3, std::nullopt, 2000, "42"));
    // The start values win over later ones: build 41 is reported, not 42 or 99, and the duration
    // is 6000 - 1000 = 5000.
    auto failed = ota("o1", "failed", 3, "Download from https://fw.test/x failed", 6000, "99");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->properties, (json{{"success", false},
                                        {"failed_step_type", "download"},
                                        {"error_message", "Download from <url> failed"},
                                        {"total_steps", 3},
                                        {"duration_ms", 5000},
                                        {"from_build_number", "41"},
                                        {"from_bes_firmware_version", "B1"},
                                        {"from_mtk_firmware_version", "M1"}}));
    // The finished id is remembered, so neither a repeated failure nor a late success is reported
    // again.
    EXPECT_FALSE(ota("o1", "failed", 3, std::nullopt, 7000));
    EXPECT_FALSE(ota("o1", "complete", 3, std::nullopt, 7000));

    // Without an opened session there is no duration and there are no starting versions. Zero
    // steps are left out, and error text that comes with a success is dropped.
    auto direct = ota("o2", "complete", 0, "ignored", 100);
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->properties, (json{{"success", true}}));
    EXPECT_FALSE(ota("o3", "idle", 1, std::nullopt, 100));
    EXPECT_FALSE(ota("o3", "in_progress", 1, std::nullopt, 150));
    // The session began at 150, so the result is 250 - 150 = 100; counted from the idle status it
    // would be 150.
    EXPECT_EQ(ota("o3", "complete", 1, std::nullopt, 250)->properties["duration_ms"], 100); // idle opened nothing
}

TEST(UsageTracker, FinishedFirmwareSessionsAreForgottenAfterSixteen)
{
    Usage usage;
    // The ids o0 to o16 make seventeen, one more than are remembered, so o0 is the one forgotten.
    for (int i = 0; i < 17; ++i)
        ASSERT_TRUE(usage.otaStatus("o" + std::to_string(i), "complete", "", 0, std::nullopt, "", "", "", 0));
    // A forgotten id counts as new and is reported again. This call stores o0 once more, which
    // pushes out the oldest id but leaves o16 in place for the next check.
    EXPECT_TRUE(usage.otaStatus("o0", "complete", "", 0, std::nullopt, "", "", "", 0));
    EXPECT_FALSE(usage.otaStatus("o16", "complete", "", 0, std::nullopt, "", "", "", 0));
}

TEST(UsageTracker, RequestTimeoutsAreCapped)
{
    Usage usage;
    // A default tracker reports exactly one hundred time-outs; the next one is dropped.
    for (int i = 0; i < 100; ++i) {
        auto e = usage.requestTimedOut("photo request");
        ASSERT_TRUE(e);
        EXPECT_EQ(e->properties, (json{{"operation", "photo request"}, {"error_code", "request_timeout"}}));
    }
    EXPECT_FALSE(usage.requestTimedOut("photo request"));
    // The constructor argument is the cap, and 0 turns these events off from the first call.
    Usage off(0);
    EXPECT_FALSE(off.requestTimedOut("x"));
}

TEST(BoundedMap, EvictsByFirstInsertion)
{
    BoundedMap<int, int> map(16);
    for (int k = 1; k <= 17; ++k)
        map.set(k, k * 10);
    EXPECT_FALSE(map.contains(1));
    for (int k = 2; k <= 17; ++k)
        EXPECT_TRUE(map.contains(k));
    // Overwriting a key changes its value but not its age, so key 2 is still the oldest and is the
    // one that 18 pushes out.
    map.set(2, 99); // keeps its place
    EXPECT_EQ(map.get(2), 99);
    map.set(18, 180);
    EXPECT_FALSE(map.contains(2));
    // Removing a key gives up its place. Written again, 5 counts as the newest, and adding 19
    // evicts 3 instead.
    map.removeValue(5);
    map.set(5, 50); // written again: now last
    map.set(19, 190);
    EXPECT_FALSE(map.contains(3));
    EXPECT_TRUE(map.contains(5));
    // Setting an unset value removes the key, so no entry without a value is stored.
    map.set(6, std::nullopt);
    EXPECT_FALSE(map.contains(6));
    // After 19 the map held 4, 6 to 18, 5 and 19, which is sixteen; removing 6 leaves fifteen.
    EXPECT_EQ(map.size(), 15u);
    EXPECT_EQ(map.removeValue(42), std::nullopt);
}

} // namespace
} // namespace vorlen
