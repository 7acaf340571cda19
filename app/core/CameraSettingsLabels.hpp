#pragma once

#include "vorlen/types/CameraFov.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace vorlen::example {

inline constexpr std::int64_t cameraFovMin = 62;
inline constexpr std::int64_t cameraFovMax = 118;
inline constexpr std::int64_t cameraFovDefault = 102;

struct CameraRoiOption {
    const char* label;
    std::int64_t value;
};
inline constexpr std::array<CameraRoiOption, 3> cameraRoiPositions{{{"Center", 0}, {"Bottom", 1}, {"Top", 2}}};

// "Center" for a number that names no region.
std::string roiPositionLabel(std::int64_t value);
// "applied fov=<fov> roi=<kit label> request=<id>".
std::string describeCameraFovResult(const CameraFovResult& result);

} // namespace vorlen::example
