// An IMU report as the glasses put it in a system event: read for its three axes, and a report built from what
// was read reads back the same.
#include "support/FuzzSupport.hpp"
#include "vorlen/g2/inbound/G2Events.hpp"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

using namespace vorlen::g2;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto sample = parseImuReportData(std::span<const std::uint8_t>(data, size));
    if (!sample)
        return 0;
    std::vector<std::uint8_t> report;
    int field = 1;
    for (const float axis : {sample->x, sample->y, sample->z}) {
        const auto raw = std::bit_cast<std::uint32_t>(axis);
        report.push_back(static_cast<std::uint8_t>(field++ << 3 | 5));
        for (int i = 0; i < 4; ++i)
            report.push_back(static_cast<std::uint8_t>(raw >> (8 * i)));
    }
    const auto again = parseImuReportData(report);
    vorlen::fuzz::check(again.has_value(), "a rebuilt report did not read back");
    for (const auto& [a, b] : {std::pair{again->x, sample->x}, {again->y, sample->y}, {again->z, sample->z}})
        vorlen::fuzz::check(std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b), "an axis changed");
    (void)shortestFloat(sample->x);
    return 0;
}
