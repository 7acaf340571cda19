/*
 * Turns camera field-of-view settings into numbers and text, and reads the glasses'
 * acknowledgement back into a result. A CameraFov is clamped once, when built, and value() then
 * gives its settings map. fromAck either throws or fills the result from the acknowledgement,
 * taking what is absent there from the fallback.
 */
#include "vorlen/types/CameraFov.hpp"

#include "vorlen/types/BluetoothSdkError.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vorlen {

std::int64_t rawValue(CameraRoiPosition position)
{
    return static_cast<std::int64_t>(position);
}

std::string_view label(CameraRoiPosition position)
{
    switch (position) {
    case CameraRoiPosition::center:
        return "center";
    case CameraRoiPosition::bottom:
        return "bottom";
    case CameraRoiPosition::top:
        return "top";
    }
    // Reached only for a value outside the named positions, since the cases above return for all
    // three.
    return "center";
}

std::optional<CameraRoiPosition> cameraRoiPositionFromRawValue(std::int64_t raw)
{
    // The bounds mirror the enumerators, so a new position needs a wider range here as well as a
    // case in label().
    if (raw >= 0 && raw <= 2) {
        return static_cast<CameraRoiPosition>(raw);
    }
    return std::nullopt;
}

CameraRoiPosition cameraRoiPositionFrom(std::optional<std::int64_t> raw)
{
    return raw ? cameraRoiPositionFromRawValue(*raw).value_or(CameraRoiPosition::center) : CameraRoiPosition::center;
}

const CameraFov& CameraFov::narrow()
{
    static const CameraFov preset{narrowFov, CameraRoiPosition::center};
    return preset;
}

const CameraFov& CameraFov::standard()
{
    static const CameraFov preset{standardFov, CameraRoiPosition::center};
    return preset;
}

const CameraFov& CameraFov::wide()
{
    static const CameraFov preset{defaultFov, CameraRoiPosition::center};
    return preset;
}

// A fov of 50 becomes 62 and 150 becomes 118; the position is stored unchecked.
CameraFov::CameraFov(std::int64_t fov, CameraRoiPosition roiPosition)
    : fov_(std::clamp(fov, minFov, maxFov)), roiPosition_(roiPosition)
{
}

std::map<std::string, std::int64_t> CameraFov::value() const
{
    return {{"fov", fov_}, {"roi_position", rawValue(roiPosition_)}};
}

MessageDictionary CameraFovResult::values() const
{
    return {{"requestId", requestId},
            {"fov", fov},
            {"roiPosition", std::string(label(roiPosition))},
            {"timestamp", timestamp}};
}

std::string CameraFovResult::description() const
{
    return "CameraFovResult(fov: " + std::to_string(fov) + ", roiPosition: " + std::string(label(roiPosition)) + ")";
}

CameraFovResult CameraFovResult::fromAck(const SettingsAckEvent& ack, const CameraFov& fallback)
{
    // Tested before the hardware flag, so an error acknowledgement keeps its own code and message
    // even when nothing was applied.
    if (ack.status() == "error") {
        throw BluetoothSdkError(ack.errorCode().value_or("camera_fov_failed"),
                                ack.errorMessage().value_or("Camera FOV request failed."), std::nullopt);
    }
    if (!ack.hardwareApplied()) {
        throw BluetoothSdkError("camera_fov_not_applied", "Camera FOV was saved but not applied to hardware.",
                                std::nullopt);
    }
    // With no position reported, the fallback's makes a round trip through its number (top, 2,
    // top). A reported but unknown number such as 7 gives center, not the fallback.
    return CameraFovResult{ack.requestId(), ack.fov().value_or(fallback.fov()),
                           cameraRoiPositionFrom(ack.roiPosition().value_or(rawValue(fallback.roiPosition()))),
                           ack.timestamp()};
}

} // namespace vorlen
