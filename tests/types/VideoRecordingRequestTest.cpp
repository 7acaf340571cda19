/*
 * Covers the raw text values of the LED enums, the defaults of a recording request, and how the
 * status and upload events read loosely typed JSON. The events accept numbers where a flag or a
 * media type is expected but do not convert text, and they fall back to fixed defaults for missing
 * fields. The timestamp check drives a fake clock through TestLoop, because an event without a
 * numeric timestamp takes its time from the clock.
 */
#include "vorlen/types/VideoRecordingRequest.hpp"
#include "vorlen/types/RgbLedRequest.hpp"

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

using nlohmann::json;

TEST(RgbLed, RawValues)
{
    // Matching is case-sensitive, so "ON" is not the raw value of on.
    EXPECT_EQ(rgbLedActionFromRawValue("ON"), std::nullopt);
    EXPECT_EQ(rgbLedColorFromRawValue("yellow"), std::nullopt);
    for (auto action : {RgbLedAction::on, RgbLedAction::off}) {
        EXPECT_EQ(rgbLedActionFromRawValue(rawValue(action)), action);
    }
    for (auto color :
         {RgbLedColor::red, RgbLedColor::green, RgbLedColor::blue, RgbLedColor::orange, RgbLedColor::white}) {
        EXPECT_EQ(rgbLedColorFromRawValue(rawValue(color)), color);
    }
}

TEST(VideoRecording, RequestDefaultsAndStatusEvent)
{
    const VideoRecordingRequest request("v1", true, false, 5);
    EXPECT_EQ(request.width + request.height + request.fps, 0);
    // By name, each value lands in its own field although the positional order puts the duration fourth.
    const VideoRecordingRequest named({.requestId = "v2", .sound = true, .fps = 30, .maxRecordingTimeMinutes = 3});
    EXPECT_EQ(named.requestId, "v2");
    EXPECT_FALSE(named.save);
    EXPECT_TRUE(named.sound);
    EXPECT_EQ(named.width + named.height, 0);
    EXPECT_EQ(named.fps, 30);
    EXPECT_EQ(named.maxRecordingTimeMinutes, 3);

    const VideoRecordingStatusEvent status(json{{"type", "other"}, {"extra", 1}});
    // The event writes its own type over the one passed in, and keeps keys it does not know.
    EXPECT_EQ(status.values(), (json{{"type", "video_recording_status"}, {"extra", 1}}));
    EXPECT_EQ(status.description(), "VideoRecordingStatusEvent(requestId: , status: , success: false)");
    struct Case {
        json success;
        bool expected;
    };
    // Numbers count as flags, 1 as true and 0 as false, but the text "true" does not.
    for (const auto& c : {Case{true, true}, Case{1, true}, Case{0, false}, Case{"true", false}}) {
        EXPECT_EQ(VideoRecordingStatusEvent(json{{"success", c.success}}).success(), c.expected) << c.success.dump();
    }
}

TEST(VideoRecording, MediaUploadEvent)
{
    EXPECT_FALSE(MediaUploadEvent(json{{"type", "media_error"}}).isSuccess());
    EXPECT_TRUE(MediaUploadEvent(json{{"type", "media_success"}}).isSuccess());
    EXPECT_EQ(MediaUploadEvent(json::object()).type(), "");
    // A fractional 2.7 still counts as video, while the text "2" does not, and NaN leaves the
    // media type unset.
    EXPECT_TRUE(MediaUploadEvent(json{{"mediaType", 2.7}}).isVideo());
    EXPECT_FALSE(MediaUploadEvent(json{{"mediaType", "2"}}).isVideo());
    EXPECT_FALSE(MediaUploadEvent(json{{"mediaType", std::numeric_limits<double>::quiet_NaN()}}).mediaType());
    // A missing media type is printed as -1.
    EXPECT_EQ(MediaUploadEvent(json{{"requestId", "r"}, {"type", "media_success"}}).description(),
              "MediaUploadEvent(requestId: r, type: media_success, mediaType: -1)");

    TestLoop loop;
    Clock::setWallMillis(10);
    const MediaUploadEvent textTime(json{{"timestamp", "55"}});
    const auto first = textTime.timestamp();
    loop.advance(std::chrono::milliseconds(4));
    // The text "55" is not used as a time. The clock is read at the moment of the call, so 4 ms on
    // the loop moves the answer of the same event by 4.
    EXPECT_EQ(textTime.timestamp(), first + 4);
    EXPECT_EQ(MediaUploadEvent(json{{"timestamp", 1234.9}}).timestamp(), 1234);
}

} // namespace
} // namespace vorlen
