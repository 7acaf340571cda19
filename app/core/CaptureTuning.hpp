/*
 * Holds the limits, defaults and choice lists for photo capture, with small stateless functions
 * that fit a value to them. A value outside the limits is clamped, while one missing from a choice
 * list is dropped. The scan preset has two treatments: the mirrored functions leave an unsupported
 * value unset, and the snapped ones always pick a supported one.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vorlen::example {

// std::clamp needs each minimum to be no greater than its maximum, so keep the pairs ordered when
// changing them.
inline constexpr std::int64_t photoExposureMinNs = 1000000;
inline constexpr std::int64_t photoExposureMaxNs = 33333333;
inline constexpr std::int64_t photoExposureDefaultNs = 8333333;
inline constexpr std::int64_t photoIsoMin = 100;
inline constexpr std::int64_t photoIsoMax = 6400;
inline constexpr std::int64_t photoIsoDefault = 200;

inline constexpr std::int64_t cameraWarmUpDurationMs = 30000;
inline constexpr std::int64_t cameraWarmUpRefreshMs = 20000;
inline constexpr std::int64_t cameraWarmUpDisconnectedRetryMs = 2000;

inline constexpr std::array<std::int64_t, 3> photoAeExposureDivisorOptions{2, 3, 5};
inline constexpr std::array<std::int64_t, 3> photoIsoCapOptions{400, 800, 1600};
inline constexpr std::array<std::int64_t, 4> photoIspDigitalGainOptions{0, 1, 2, 4};
inline const std::array<std::string, 1> photoIspAnalogGainOptions{"low"};

// The value when it is an entry of the list; anything else, absent included, becomes unset (no rounding).
template <typename T, std::size_t N>
std::optional<T> filteredOption(const std::optional<T>& value, const std::array<T, N>& options)
{
    if (value && std::find(options.begin(), options.end(), *value) != options.end())
        return value;
    return std::nullopt;
}

// For example, 50000000 becomes 33333333 and 0 becomes 1000000.
inline std::int64_t clampedExposureTimeNs(std::int64_t value)
{
    return std::clamp(value, photoExposureMinNs, photoExposureMaxNs);
}

inline std::int64_t clampedIso(std::int64_t value)
{
    return std::clamp(value, photoIsoMin, photoIsoMax);
}

// The scan preset knows only 3 and 5, and 400 and 800: the general value is mirrored only when it is one of those.
inline std::optional<std::int64_t> mirroredScanAeDivisor(const std::optional<std::int64_t>& divisor)
{
    // An empty optional equals neither number, so unset stays unset; 2, valid for the general
    // setting, becomes unset too.
    if (divisor == 3 || divisor == 5)
        return divisor;
    return std::nullopt;
}

inline std::optional<std::int64_t> mirroredScanIsoCap(const std::optional<std::int64_t>& cap)
{
    if (cap == 400 || cap == 800)
        return cap;
    return std::nullopt;
}

// Values up to 3 give 3 and all larger ones give 5, so 2 becomes 3 and 4 becomes 5.
inline std::int64_t snappedScanAeDivisor(std::int64_t value)
{
    return value <= 3 ? 3 : 5;
}

// 400 is the last value that gives 400; 401 and 1600 both give 800.
inline std::int64_t snappedScanIsoCap(std::int64_t value)
{
    return value <= 400 ? 400 : 800;
}

} // namespace vorlen::example
