/*
 * Checks the label of a camera region number and the exact text of the result line, which leaves
 * out the struct's last value.
 */
#include "core/CameraSettingsLabels.hpp"

#include <gtest/gtest.h>

namespace vorlen::example {
namespace {

TEST(CameraSettingsLabels, RegionLabelsAndResultLine)
{
    EXPECT_EQ(roiPositionLabel(0), "Center");
    EXPECT_EQ(roiPositionLabel(1), "Bottom");
    EXPECT_EQ(roiPositionLabel(2), "Top");
    // Numbers outside 0 to 2 fall back to "Center".
    EXPECT_EQ(roiPositionLabel(7), "Center");
    EXPECT_EQ(roiPositionLabel(-1), "Center");
    EXPECT_EQ(describeCameraFovResult(CameraFovResult{"fov-9", 100, CameraRoiPosition::bottom, 5}),
              "applied fov=100 roi=bottom request=fov-9");
}

} // namespace
} // namespace vorlen::example
