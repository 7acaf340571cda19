/*
 * Turns camera region numbers and field-of-view results into text.
 */
#include "core/CameraSettingsLabels.hpp"

namespace vorlen::example {

std::string roiPositionLabel(std::int64_t value)
{
    for (const auto& option : cameraRoiPositions)
        if (option.value == value)
            return option.label;
    return "Center";
}

std::string describeCameraFovResult(const CameraFovResult& result)
{
    // This region text comes from label, not from the table that roiPositionLabel searches.
    return "applied fov=" + std::to_string(result.fov) + " roi=" + std::string(label(result.roiPosition)) +
           " request=" + result.requestId;
}

} // namespace vorlen::example
