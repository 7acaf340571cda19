#pragma once

#include "vorlen/r1/R1BLE.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorlen::r1 {

// What "DEVICE_SEARCH_ID" holds while the driver only discovers rings.
inline constexpr std::string_view NOT_SET = "NOT_SET";

// True when the name holds one of R1BLE::NAME_FILTERS; false without a name.
bool matchesNameFilter(const std::optional<std::string>& name);
// The text after the first "R1_" of the name; none when there is no "R1_" or nothing follows it.
std::optional<std::string> extractRingId(std::string_view name);

// Whether a name is exactly the ring searched for: its ring identifier or the whole name equals the search.
// A search that is only part of another ring's identifier ("7F3" for "7F3A") names a different ring.
bool namesSearchedRing(std::string_view name, std::string_view searchId);
// Whether an advertised ring may be connected for the search. A recognised ring whose name holds no ring
// identifier cannot be told apart and is taken.
bool advertisementMatchesSearch(std::string_view name, std::string_view searchId);

// The six bytes of a MAC address text, with ":" or "-" between pairs or none, any letter case.
std::optional<MacBytes> parseMac(std::string_view text);
// "04:05:06:07:08:09": two upper-case hexadecimal digits per byte, joined by ":".
std::string macText(const MacBytes& mac);
// The ring's MAC: the last six bytes of its manufacturer data (company identifier included); none below six.
std::optional<MacBytes> macFromManufacturerData(std::span<const std::uint8_t> data);

} // namespace vorlen::r1
