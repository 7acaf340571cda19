/*
 * Checks how events from the glasses read their JSON bodies: touch gestures, flags, microphone
 * health, settings acknowledgements and LED responses. Bodies may lack keys or carry wrong types,
 * and the tests pin the default that takes their place. The timestamp tests drive the wall clock
 * through TestLoop, so they compare exact milliseconds.
 */
#include "vorlen/types/GlassesInputEvents.hpp"

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

using nlohmann::json;

TEST(TouchGesture, ExactRawValues)
{
    // Round trip over the listed gestures: a gesture whose text is not read back to itself fails
    // here.
    for (auto gesture : allTouchGestures) {
        EXPECT_EQ(touchGestureFromRawValue(rawValue(gesture)), gesture);
    }
    EXPECT_EQ(rawValue(TouchGesture::backwardSwipe), "backward_swipe");
    EXPECT_EQ(touchGestureFromRawValue("Long_Press"), std::nullopt);
}

TEST(GlassesInputEvents, TouchAndFlags)
{
    // The swipe check ignores case, although touchGestureFromRawValue above refuses "Long_Press".
    EXPECT_TRUE(TouchEvent(json{{"gestureName", "Forward_SWIPE"}}).isSwipe());
    EXPECT_FALSE(TouchEvent(json{{"gestureName", "double_tap"}}).isSwipe());
    EXPECT_EQ(TouchEvent(json{{"gestureName", "double_tap"}}).description(), "TouchEvent(gestureName: double_tap)");
    EXPECT_FALSE(TouchEvent(json::object()).isSwipe());
    EXPECT_EQ(TouchEvent(json::object()).description(), "TouchEvent(gestureName: unknown)");
    // A number under the name key is treated as a missing name, not turned into text.
    EXPECT_EQ(TouchEvent(json{{"gestureName", 3}}).gestureName(), std::nullopt);

    EXPECT_FALSE(VoiceActivityDetectionStatusEvent(json::object()).voiceActivityDetectionEnabled());
    EXPECT_TRUE(
        VoiceActivityDetectionStatusEvent(json{{"voiceActivityDetectionEnabled", 1}}).voiceActivityDetectionEnabled());
    // Flags accept numbers, with nonzero as true, but the text "true" falls back to false.
    EXPECT_EQ(VoiceActivityDetectionStatusEvent(json{{"voiceActivityDetectionEnabled", "true"}}).description(),
              "VoiceActivityDetectionStatusEvent(voiceActivityDetectionEnabled: false)");

    EXPECT_FALSE(SpeakingStatusEvent(json{{"speaking", 0}}).speaking());
    EXPECT_TRUE(SpeakingStatusEvent(json{{"speaking", 2}}).speaking());
    EXPECT_EQ(SpeakingStatusEvent(json::object()).description(), "SpeakingStatusEvent(speaking: false)");

    EXPECT_EQ((ButtonPressEvent{"unknown", "short", 5}.description()),
              "ButtonPressEvent(buttonId: unknown, pressType: short)");
}

TEST(GlassesInputEvents, MicHealthTimestampIsTakenOnce)
{
    TestLoop loop;
    Clock::setWallMillis(1'000'000);
    // The body has no timestamp, so the event takes the current wall time when it is built and
    // keeps it. Advancing the loop by two seconds must not change the answer.
    const MicHealthEvent event(json::object());
    loop.advance(std::chrono::seconds(2));
    EXPECT_EQ(event.timestamp(), 1'000'000);
    EXPECT_EQ(event.description(), "MicHealthEvent(reason: , sequenceGapEvents: 0, decodeFailures: 0)");
    // The fractional count is cut to 2, not rounded to 3.
    EXPECT_EQ(MicHealthEvent(json{{"sequenceGapEvents", 2.9}}).sequenceGapEvents(), 2);
    EXPECT_FALSE(event.lastLc3ReceivedAt());
}

TEST(GlassesInputEvents, SettingsAckReadsAliasesAndDefaults)
{
    TestLoop loop;
    Clock::setWallMillis(5'000);
    const SettingsAckEvent noTimestamp(json::object());
    const auto first = noTimestamp.timestamp();
    loop.advance(std::chrono::milliseconds(7));
    // Unlike MicHealthEvent, this event does not store a fallback time; without a timestamp in the
    // body, two reads can differ.
    EXPECT_EQ(noTimestamp.timestamp(), first + 7) << "read anew each time";
    EXPECT_EQ(SettingsAckEvent(json{{"timestamp", 5}}).timestamp(), 5);

    // The camel case key wins when both spellings are present.
    EXPECT_EQ(SettingsAckEvent(json{{"roiPosition", 1}, {"roi_position", 2}}).roiPosition(), 1);
    EXPECT_EQ(SettingsAckEvent(json{{"roi_position", 2}}).roiPosition(), 2);
    // The text "1" is no number, so the first spelling is passed over and the second supplies 3.
    EXPECT_EQ(SettingsAckEvent(json{{"roiPosition", "1"}, {"roi_position", 3}}).roiPosition(), 3);
    // A readable false ends the search; the alias is a fallback for a missing or unreadable value,
    // not combined with the first by "or".
    EXPECT_FALSE(SettingsAckEvent(json{{"hardwareApplied", false}, {"hardware_applied", true}}).hardwareApplied());
    EXPECT_TRUE(SettingsAckEvent(json{{"hardware_applied", true}}).hardwareApplied());
    EXPECT_EQ(SettingsAckEvent(json{{"gesture", "long_press"}}).gesture(), TouchGesture::longPress);
    // Gesture text is matched exactly, so another case gives no gesture.
    EXPECT_EQ(SettingsAckEvent(json{{"gesture", "Long_Press"}}).gesture(), std::nullopt);

    EXPECT_EQ(SettingsAckEvent(json::object()).description(), "SettingsAckEvent(setting: , status: applied)");
    EXPECT_EQ(SettingsAckEvent(json{{"setting", "camera_fov"}, {"status", "error"}}).description(),
              "SettingsAckEvent(setting: camera_fov, status: error)");

    const RgbLedControlResponseEvent led(json::object());
    // An LED response without a state reads as an error, whereas a settings acknowledgement
    // without a status reads as applied.
    EXPECT_EQ(led.state(), "error");
    EXPECT_FALSE(led.errorCode());
    EXPECT_EQ(led.description(), "RgbLedControlResponseEvent(requestId: , state: error)");
}

} // namespace
} // namespace vorlen
