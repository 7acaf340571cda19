/*
 * Turns readable hex text into bytes for tests.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen::ar99::test {

// "0D 4D 3C" as bytes; blanks are ignored.
inline std::vector<std::uint8_t> hex(std::string_view text)
{
    std::vector<std::uint8_t> out;
    std::string digits;
    for (const char c : text)
        if (c != ' ')
            digits += c;
    // Stopping at i + 1 drops an unpaired last digit, so "0D 4" gives just 0D; a pair such as "GG"
    // makes stoi throw.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

} // namespace vorlen::ar99::test
