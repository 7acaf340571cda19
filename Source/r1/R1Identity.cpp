/*
 * Judges by advertised name whether a device is a ring and whether it is the one searched for, and
 * reads and writes MAC addresses. Both search checks rest on extractRingId, so they agree on what
 * a ring's identifier is. No state is kept, and input that yields no MAC gives an empty optional.
 */
#include "vorlen/r1/R1Identity.hpp"

#include "vorlen/platform/Hex.hpp"

#include <algorithm>

namespace vorlen::r1 {

bool matchesNameFilter(const std::optional<std::string>& name)
{
    if (!name)
        return false;
    return std::any_of(R1BLE::NAME_FILTERS.begin(), R1BLE::NAME_FILTERS.end(),
                       [&](std::string_view filter) { return name->find(filter) != std::string::npos; });
}

std::optional<std::string> extractRingId(std::string_view name)
{
    constexpr std::string_view prefix = "R1_";
    const auto at = name.find(prefix);
    // "Even R1_7F3A" has the prefix at 5 and gives "7F3A"; a name ending in "R1_" would give an
    // empty identifier, so it counts as having none.
    if (at == std::string_view::npos || at + prefix.size() == name.size())
        return std::nullopt;
    return std::string(name.substr(at + prefix.size()));
}

bool namesSearchedRing(std::string_view name, std::string_view searchId)
{
    if (name == searchId)
        return true;
    const auto ringId = extractRingId(name);
    return ringId && *ringId == searchId;
}

bool advertisementMatchesSearch(std::string_view name, std::string_view searchId)
{
    return !extractRingId(name) || namesSearchedRing(name, searchId);
}

std::optional<MacBytes> parseMac(std::string_view text)
{
    std::string digits;
    // Separators are dropped wherever they stand, so only the count of twelve remaining characters
    // and their being hexadecimal digits decide.
    for (const char c : text)
        if (c != ':' && c != '-')
            digits += c;
    if (digits.size() != 12)
        return std::nullopt;
    MacBytes mac{};
    for (std::size_t i = 0; i < mac.size(); ++i) {
        const auto high = hexDigitValue(digits[2 * i]);
        const auto low = hexDigitValue(digits[2 * i + 1]);
        if (!high || !low)
            return std::nullopt;
        mac[i] = static_cast<std::uint8_t>(*high << 4 | *low);
    }
    return mac;
}

std::string macText(const MacBytes& mac)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t byte : mac) {
        if (!text.empty())
            text += ':';
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

std::optional<MacBytes> macFromManufacturerData(std::span<const std::uint8_t> data)
{
    if (data.size() < 6)
        return std::nullopt;
    MacBytes mac{};
    // With eight bytes the first two are skipped and bytes 2 to 7 are the address, in the order
    // received.
    std::copy(data.end() - 6, data.end(), mac.begin());
    return mac;
}

} // namespace vorlen::r1
