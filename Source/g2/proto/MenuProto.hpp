#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vorlen::g2::MenuProto {

using Bytes = std::vector<std::uint8_t>;

// One app offered in the glasses' dashboard menu.
struct MenuItem {
    std::string packageName;
    std::string name;
    bool running = false;
};

inline constexpr std::size_t MIN_MENU_SIZE = 5;
inline constexpr std::size_t MAX_MENU_SIZE = 10;
inline constexpr std::size_t MAX_NAME_LENGTH = 15;
inline constexpr std::array<std::int32_t, 5> PLACEHOLDER_APP_IDS = {10535, 10536, 10537, 10538, 10539};

// The wire id of an app: a hash of its package name folded into 10029 to 10534.
std::int32_t packageNameToAppId(const std::string& packageName);

// The menu message, and the map the caller keeps to turn a selected app id back into its package name.
std::pair<Bytes, std::map<std::int32_t, std::string>> sendMenuInfo(std::int32_t magicRandom,
                                                                   const std::vector<MenuItem>& items);

} // namespace vorlen::g2::MenuProto
