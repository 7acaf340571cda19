/*
 * Checks the limits and presets of the camera's field of view, and how the acknowledgement of a
 * setting turns into a result or a BluetoothSdkError.
 */
#include "vorlen/types/CameraFov.hpp"

#include "vorlen/types/BluetoothSdkError.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

using nlohmann::json;

TEST(CameraFov, ClampsAndPresets)
{
    // Values are pulled into the range 62 to 118: 30 becomes 62, and 200 becomes 118 below.
    EXPECT_EQ(CameraFov(30, CameraRoiPosition::top), CameraFov(62, CameraRoiPosition::top));
    EXPECT_EQ(CameraFov(200, CameraRoiPosition::center).fov(), 118);
    EXPECT_EQ(CameraFov(90, CameraRoiPosition::center).fov(), 90);
    EXPECT_EQ(CameraFov(90, CameraRoiPosition::bottom).value(),
              (std::map<std::string, std::int64_t>{{"fov", 90}, {"roi_position", 1}}));
    EXPECT_EQ(CameraFov::narrow().fov(), 82);
    EXPECT_EQ(CameraFov::standard().fov(), 102);
    EXPECT_EQ(CameraFov::wide().fov(), 118);
    // Position 5 is unknown and gives center, as a missing one does; 2 is top.
    EXPECT_EQ(cameraRoiPositionFrom(5), CameraRoiPosition::center);
    EXPECT_EQ(cameraRoiPositionFrom(std::nullopt), CameraRoiPosition::center);
    EXPECT_EQ(cameraRoiPositionFrom(2), CameraRoiPosition::top);
}

TEST(CameraFovResult, FromAck)
{
    const CameraFov fallback(90, CameraRoiPosition::bottom);
    // Returns the error's code and message, or two empty strings if nothing was thrown, so a
    // missing exception fails the comparison.
    auto failure = [&](const json& values) -> std::pair<std::string, std::string> {
        try {
            CameraFovResult::fromAck(SettingsAckEvent(values), fallback);
        } catch (const BluetoothSdkError& e) {
            return {e.code(), e.message()};
        }
        return {};
    };
    EXPECT_EQ(failure({{"status", "error"}}),
              (std::pair<std::string, std::string>{"camera_fov_failed", "Camera FOV request failed."}));
    EXPECT_EQ(failure({{"status", "error"}, {"errorCode", "busy"}, {"errorMessage", "Busy"}}),
              (std::pair<std::string, std::string>{"busy", "Busy"}));
    // Not taken as an error, the ack is judged by hardwareApplied, which is missing here, so it
    // fails with the other code.
    EXPECT_EQ(failure({{"status", "ERROR"}}).first, "camera_fov_not_applied") << "only the exact text is an error";
    EXPECT_EQ(failure(json::object()).second, "Camera FOV was saved but not applied to hardware.");

    // The ack names neither angle nor position, so both come from the fallback: 90 and bottom.
    const auto applied = CameraFovResult::fromAck(
        SettingsAckEvent(json{{"hardwareApplied", true}, {"requestId", "r"}, {"timestamp", 9}}), fallback);
    EXPECT_EQ(applied.fov, 90);
    EXPECT_EQ(applied.roiPosition, CameraRoiPosition::bottom);
    EXPECT_EQ(applied.values(), (json{{"requestId", "r"}, {"fov", 90}, {"roiPosition", "bottom"}, {"timestamp", 9}}));
    EXPECT_EQ(applied.description(), "CameraFovResult(fov: 90, roiPosition: bottom)");

    // Reported values are not clamped: 30 stays 30, though CameraFov would make it 62. The unknown
    // position 7 becomes center, not the fallback's bottom.
    const auto reported = CameraFovResult::fromAck(
        SettingsAckEvent(json{{"hardwareApplied", true}, {"fov", 30}, {"roiPosition", 7}}), fallback);
    EXPECT_EQ(reported.fov, 30);
    EXPECT_EQ(reported.roiPosition, CameraRoiPosition::center);
}

} // namespace
} // namespace vorlen
