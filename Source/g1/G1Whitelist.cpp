/*
 * Writes the notification whitelist as JSON and cuts it into counted packets. getWhitelistChunks
 * runs the whole path for the built-in apps, while the other functions can be called alone with a
 * different list or text. There is no state; a failure shows in the log and as "{}" or an empty
 * packet list.
 */
#include "vorlen/g1/G1Whitelist.hpp"

#include "vorlen/g1/G1Commands.hpp"
#include "vorlen/g1/G1DisplayPackets.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <nlohmann/json.hpp>

namespace vorlen::g1 {

std::vector<std::map<std::string, std::string>> builtInWhitelistApps()
{
    return {{{"id", "com.vorlen.os"}, {"name", "VorlenOS"}}, {{"id", std::string(NTFY_BUNDLE_ID)}, {"name", "ntfy"}}};
}

std::string createWhitelistJson(const std::vector<std::map<std::string, std::string>>& apps)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto& app : apps) {
        const auto id = app.find("id");
        const auto name = app.find("name");
        // Both keys are written for each app, with an empty text in place of a missing value.
        list.push_back({{"id", id == app.end() ? std::string() : id->second},
                        {"name", name == app.end() ? std::string() : name->second}});
    }
    // The library sorts object keys, so the text begins with "app" whatever the order here.
    const nlohmann::json whitelist = {{"calendar_enable", true},
                                      {"call_enable", true},
                                      {"msg_enable", true},
                                      {"ios_mail_enable", true},
                                      {"app", {{"list", list}, {"enable", true}}}};
    try {
        return whitelist.dump();
    } catch (const nlohmann::json::exception& error) {
        // Names that are not UTF-8 cannot be written.
        Bridge::log(std::string("G1: Error creating whitelist JSON: ") + error.what());
        return "{}";
    }
}

std::vector<Bytes> createWhitelistChunks(std::string_view json)
{
    // Rounds up: 176 bytes need 1 packet and 177 need 2. The most that passes the check below is
    // 44,880 bytes.
    const std::size_t total = (json.size() + 175) / 176;
    Bridge::log("G1: jsonData.count = " + std::to_string(json.size()) + ", totalChunks = " + std::to_string(total));
    if (total > 255) {
        Bridge::log("G1: Whitelist JSON of " + std::to_string(json.size()) + " bytes needs more than 255 packets");
        return {};
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(json.data());
    return countedChunks({bytes, json.size()}, rawValue(Commands::WHITELIST), false);
}

std::vector<Bytes> getWhitelistChunks()
{
    const std::string json = createWhitelistJson(builtInWhitelistApps());
    Bridge::log("G1: Creating chunks for hardcoded whitelist: " + json);
    return createWhitelistChunks(json);
}

} // namespace vorlen::g1
