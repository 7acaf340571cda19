#pragma once

#include "vorlen/platform/ble/BleTypes.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen::g1 {

struct AppInfo {
    std::string id;
    std::string name;
};

// The push-notification app of the built-in list, beside the kit maker's own.
inline constexpr std::string_view NTFY_BUNDLE_ID = "io.heckel.ntfy";

// The built-in apps whose notifications the glasses show.
std::vector<std::map<std::string, std::string>> builtInWhitelistApps();
// The whitelist as compact JSON: the four category switches on and the apps' "id" and "name".
std::string createWhitelistJson(const std::vector<std::map<std::string, std::string>>& apps);
// Packets 0x04, count, index, piece; nothing (with a log line) when the text needs more than 255 packets.
std::vector<Bytes> createWhitelistChunks(std::string_view json);
std::vector<Bytes> getWhitelistChunks();

} // namespace vorlen::g1
