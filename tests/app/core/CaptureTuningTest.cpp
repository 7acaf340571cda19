/*
 * Checks four ways of treating a capture value that may be unsupported: filtering drops it,
 * clamping pulls it to the nearer bound, mirroring passes it on only when it is a scan value too,
 * and snapping replaces it with a scan value.
 */
#include "core/CaptureTuning.hpp"

#include <gtest/gtest.h>

namespace vorlen::example {
namespace {

using OptInt = std::optional<std::int64_t>;

TEST(CaptureTuning, OptionListsKeepOnlyTheirEntries)
{
    struct Case {
        OptInt divisor, divisorStored, cap, capStored, gain, gainStored;
    };
    // Each input sits beside what filtering must leave of it; 0 is a real gain and is kept, unlike
    // an absent one.
    const Case cases[] = {
        {4, std::nullopt, 500, std::nullopt, 3, std::nullopt},
        {3, 3, 800, 800, 0, 0},
        {2, 2, 1600, 1600, 4, 4},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {-3, std::nullopt, 401, std::nullopt, -1, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filteredOption(c.divisor, photoAeExposureDivisorOptions), c.divisorStored);
        EXPECT_EQ(filteredOption(c.cap, photoIsoCapOptions), c.capStored);
        EXPECT_EQ(filteredOption(c.gain, photoIspDigitalGainOptions), c.gainStored);
    }
    using OptText = std::optional<std::string>;
    EXPECT_EQ(filteredOption(OptText("low"), photoIspAnalogGainOptions), OptText("low"));
    // Text has to match exactly: another case is dropped, not converted.
    EXPECT_EQ(filteredOption(OptText("LOW"), photoIspAnalogGainOptions), std::nullopt);
    EXPECT_EQ(filteredOption(OptText("high"), photoIspAnalogGainOptions), std::nullopt);
}

TEST(CaptureTuning, ClampingMirroringAndSnapping)
{
    EXPECT_EQ(clampedExposureTimeNs(0), 1000000);
    EXPECT_EQ(clampedExposureTimeNs(50000000), 33333333);
    EXPECT_EQ(clampedExposureTimeNs(8333333), 8333333);
    EXPECT_EQ(clampedIso(50), 100);
    EXPECT_EQ(clampedIso(10000), 6400);
    EXPECT_EQ(clampedIso(200), 200);

    EXPECT_EQ(mirroredScanAeDivisor(3), OptInt(3));
    EXPECT_EQ(mirroredScanAeDivisor(5), OptInt(5));
    // 2 is no scan divisor, so nothing is mirrored, rather than the nearest entry 3.
    EXPECT_EQ(mirroredScanAeDivisor(2), std::nullopt);
    EXPECT_EQ(mirroredScanAeDivisor(std::nullopt), std::nullopt);
    EXPECT_EQ(mirroredScanIsoCap(400), OptInt(400));
    EXPECT_EQ(mirroredScanIsoCap(800), OptInt(800));
    EXPECT_EQ(mirroredScanIsoCap(1600), std::nullopt);

    EXPECT_EQ(snappedScanAeDivisor(4), 5);
    EXPECT_EQ(snappedScanAeDivisor(0), 3);
    EXPECT_EQ(snappedScanAeDivisor(3), 3);
    // Snapping goes up to the next entry, not to the nearest: 401 becomes 800 although 400 is
    // closer.
    EXPECT_EQ(snappedScanIsoCap(401), 800);
    EXPECT_EQ(snappedScanIsoCap(100), 400);
    EXPECT_EQ(snappedScanIsoCap(400), 400);
}

} // namespace
} // namespace vorlen::example
