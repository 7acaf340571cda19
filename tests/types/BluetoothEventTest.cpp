/*
 * Checks that an event describes itself by what it holds: a raw event as its name and a dictionary
 * text, a typed one by its payload's own description.
 */
#include "vorlen/types/BluetoothEvent.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

using nlohmann::json;

TEST(BluetoothEvent, DescriptionsFollowThePayload)
{
    EXPECT_EQ(BluetoothEvent::raw("sdk_update_notice", json::object()).description(), "sdk_update_notice: [:]");
    EXPECT_EQ(BluetoothEvent::raw("", json{{"mode", "on"}}).description(), ": [\"mode\": \"on\"]");
    // Keys come out sorted, "l" before "n", because nlohmann::json keeps object keys in order by
    // default.
    EXPECT_EQ(BluetoothEvent::raw("x", json{{"n", 3}, {"l", {1, 2}}}).description(), "x: [\"l\": [1, 2], \"n\": 3]");

    EXPECT_EQ(BluetoothEvent(TouchEvent(json{{"gestureName", "double_tap"}})).description(),
              "TouchEvent(gestureName: double_tap)");
    // The input has no status, yet the text shows "applied": that is the default.
    EXPECT_EQ(BluetoothEvent(SettingsAckEvent(json{{"setting", "gallery_mode"}})).description(),
              "SettingsAckEvent(setting: gallery_mode, status: applied)");

    VersionInfoResult version;
    version.buildNumber = "27";
    version.appVersion = "1.0";
    EXPECT_EQ(BluetoothEvent(version).description(), version.description());
    // The absent third field leaves no trace in the text.
    EXPECT_EQ(BluetoothEvent(KeepAliveAckEvent{"s", "a", std::nullopt}).description(),
              "KeepAliveAckEvent(streamId: s, ackId: a)");

    const BluetoothEvent photo = PhotoResponseEvent::fromValues(json{{"requestId", "p"}, {"state", "success"}});
    ASSERT_NE(photo.get<PhotoResponseEvent>(), nullptr);
    // Asking for a type the event does not hold gives null, not an exception.
    EXPECT_EQ(photo.get<RawEvent>(), nullptr);
    EXPECT_EQ(photo.description(), "PhotoResponseEvent(requestId: p, state: success)");
}

} // namespace
} // namespace vorlen
