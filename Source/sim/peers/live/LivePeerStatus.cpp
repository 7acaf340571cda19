/*
 * Fills the peer's responders with answers about versions, Wi-Fi, the hotspot and the motion
 * sensor. The configured replies are copied into the handlers, while what changes at run time, the
 * joined network and the hotspot flag, sits behind shared pointers that several handlers read and
 * write. A handler returns its messages as a list in sending order, built by frames(). The joined
 * network is also handed to the caller, who can watch or change it from outside.
 */
#include "vorlen/sim/peers/live/LivePeerStatus.hpp"

#include "vorlen/platform/Clock.hpp"

#include <memory>
#include <optional>

namespace vorlen::peers {

using nlohmann::json;
using Reply = LiveChannelPeer::Reply;

namespace {

// Treats a value of another type like a missing key, so handlers can choose a default with
// value_or or leave the field out.
std::optional<std::string> textOf(const json& message, const char* key)
{
    const auto it = message.find(key);
    return it != message.end() && it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
}

// Takes the list by value so that the messages can be moved into the replies; their order is kept.
std::vector<Reply> frames(std::vector<json> messages)
{
    std::vector<Reply> out;
    for (auto& m : messages)
        out.push_back({std::move(m)});
    return out;
}

// The glasses' Wi-Fi as they report it: the network they joined, which a Bluetooth reconnection leaves them on.
json wifiStatus(const std::optional<std::string>& joined, const std::string& localIp)
{
    if (!joined)
        return {{"type", "wifi_status"}, {"connected", false}, {"ssid", ""}, {"local_ip", ""}};
    return {{"type", "wifi_status"}, {"connected", true}, {"ssid", *joined}, {"local_ip", localIp}};
}

} // namespace

// Builds the version answer in two parts. The build number, MAC address and MTK version come from
// the peer's build when there is one, so a firmware update that changes the build shows up in the
// next answer; otherwise fixed values stand in.
std::vector<json> liveVersionInfoParts(const LiveChannelPeer& peer, const std::optional<std::string>& requestId)
{
    const std::string build = peer.build ? peer.build->buildNumber : "7";
    const std::string mac = peer.build ? peer.build->btMacAddress : "AA:BB:CC:DD:EE:FF";
    const std::string mtk = peer.build ? peer.build->mtkFirmwareVersion : "MTK_20240901";
    json first = {{"type", "version_info_1"},        {"build_number", build},
                  {"app_version", "2.4.0"},          {"package_name", "com.vorlen.asg_client"},
                  {"device_model", "Vorlen Live"},   {"bt_mac_address", mac},
                  {"wifi_forget_result_version", 1}, {"saved_wifi_networks_version", 1}};
    json second = {{"type", "version_info_2"},
                   {"bes_fw_version", "17.2"},
                   {"mtk_fw_version", mtk},
                   {"firmware_version", "5.1"},
                   {"ota_version_url", "https://ota.example/live.json"},
                   {"bt_mac_address", mac}};
    std::vector<json> parts = {first, second};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        parts[i]["sid"] = peer.sid;
        // Chunk fields are added only for a request that carried an id. They count from 1: the
        // first part gets chunkIndex 1 of 2 with final false, the second 2 of 2 with final true.
        if (requestId) {
            parts[i]["request_id"] = *requestId;
            parts[i]["chunkIndex"] = i + 1;
            parts[i]["chunkCount"] = parts.size();
            parts[i]["final"] = i + 1 == parts.size();
        }
    }
    return parts;
}

// A fixed reading in which only base varies, so that samples can be told apart: base 0.5 gives
// accel 0.5, 0.75, 9.81 and a first euler angle of 5.0.
json liveImuReading(double base)
{
    return {{"accel", {base, base + 0.25, 9.81}},
            {"gyro", {0.1, 0.2, 0.3}},
            {"mag", {30.0, -12.5, 4.0}},
            {"quat", {1.0, 0.0, 0.0, 0.0}},
            {"euler", {base * 10, -5.5, 180.0}}};
}

// The returned object is the one the handlers use, not a copy: a network set on it shows in the
// next status answer. Some handlers hold a reference to the peer, so the peer must stay at its
// address while they are installed.
std::shared_ptr<LiveJoinedNetwork> installStatusReplies(LiveChannelPeer& peer, LiveStatusReplies replies)
{
    auto& r = peer.responders;
    r["request_version"] = [&peer](const json& m) {
        return frames(liveVersionInfoParts(peer, textOf(m, "request_id")));
    };
    r["request_wifi_scan"] = [replies](const json& m) {
        std::vector<json> chunks;
        const auto scanId = textOf(m, "scanId");
        const auto& names = replies.scannedNetworks;
        // At least one chunk goes out even when zero is configured, since the last chunk is what
        // carries scan_complete.
        const std::size_t n = std::max<std::size_t>(1, replies.scanChunks);
        for (std::size_t c = 0; c < n; ++c) {
            json networks = json::array();
            // Deals the names out in turn: five names in two chunks give indexes 0, 2, 4 and then
            // 1, 3. With more chunks than names, the surplus ones have an empty list. The signal
            // falls by 5 per index, so index 2 reports -50.
            for (std::size_t i = c; i < names.size(); i += n)
                networks.push_back(
                    {{"ssid", names[i]}, {"requiresPassword", true}, {"signalStrength", -40 - 5 * int(i)}});
            json chunk = {{"type", "wifi_scan_result"}, {"networks_neo", networks}, {"scan_complete", c + 1 == n}};
            if (scanId)
                chunk["scanId"] = *scanId;
            chunks.push_back(std::move(chunk));
        }
        return frames(std::move(chunks));
    };
    // The network the glasses are on, which forgetting it leaves; the peer keeps it across link drops.
    auto joined = std::make_shared<LiveJoinedNetwork>();
    // The handlers change the network through this function. The new value is stored before
    // onChange runs, so a listener reads the state after the change.
    const auto join = [joined](std::optional<std::string> ssid) {
        joined->ssid = std::move(ssid);
        if (joined->onChange)
            joined->onChange();
    };
    // Asked, the glasses tell where they are joined, as real ones do.
    r["request_wifi_status"] = [replies, joined](const json&) {
        return frames({wifiStatus(joined->ssid, replies.localIp)});
    };
    r["set_wifi_credentials"] = [replies, joined, join](const json& m) {
        const auto ssid = textOf(m, "ssid").value_or("");
        if (textOf(m, "password") == replies.rejectedPassword) {
            // Refused by another network, the glasses stay on the one they were on, and their report says both; the
            // network they are on, joined again with the wrong password, is left.
            if (joined->ssid == ssid)
                join(std::nullopt);
            // Built after the possible join(std::nullopt): a wrong password for the current
            // network reports connected false, one for another network still names the current
            // one, and both carry the error.
            auto status = wifiStatus(joined->ssid, replies.localIp);
            status["error"] = "auth_failed";
            return frames({std::move(status)});
        }
        // Any other password is accepted, whether or not the network appears in the scan results.
        join(ssid);
        return frames({{{"type", "wifi_status"}, {"connected", true}, {"ssid", ssid}, {"local_ip", replies.localIp}}});
    };
    r["forget_wifi"] = [&peer, replies, joined, join](const json& m) {
        const auto ssid = textOf(m, "ssid").value_or("");
        std::vector<json> out;
        // Forgetting the network they are on, the glasses leave it and report their Wi-Fi as on any change.
        if (joined->ssid == ssid) {
            join(std::nullopt);
            out.push_back({{"type", "wifi_status"}, {"connected", false}, {"ssid", ""}, {"local_ip", ""}});
        }
        const auto requestId = textOf(m, "requestId");
        if (!requestId)
            return frames(std::move(out)); // older glasses forget without a correlated answer
        // Made after the leave above, so "connected" and the current network describe the state
        // once the network is forgotten. The outcome is "confirmed" also for a network the glasses
        // were not on; then no wifi_status precedes this result.
        json result = {{"type", "wifi_forget_result"},
                       {"requestId", *requestId},
                       {"sid", textOf(m, "sid").value_or(peer.sid)},
                       {"protocol_version", 1},
                       {"ssid", ssid},
                       {"outcome", "confirmed"},
                       {"connected", joined->ssid.has_value()}};
        if (joined->ssid) {
            result["current_ssid"] = *joined->ssid;
            result["local_ip"] = replies.localIp;
        }
        out.push_back(std::move(result));
        return frames(std::move(out));
    };
    // The list is the configured one; joining or forgetting a network does not alter it.
    r["request_saved_wifi_networks"] = [&peer, replies](const json& m) {
        return frames({{{"type", "saved_wifi_networks"},
                        {"requestId", textOf(m, "requestId").value_or("")},
                        {"sid", textOf(m, "sid").value_or(peer.sid)},
                        {"protocol_version", 1},
                        {"outcome", "confirmed"},
                        {"networks", replies.savedNetworks}}});
    };
    // Whether the hotspot broadcasts: it outlives a dropped link, not a restart.
    auto hotspotOn = std::make_shared<bool>(false);
    peer.forgetOnRestart["hotspot"] = [hotspotOn] { *hotspotOn = false; };
    // Reads the flag when called, so set_hotspot_state must store the new value first. Name,
    // password, gateway and frequency are included only while the hotspot is on.
    const auto hotspotUpdate = [replies, hotspotOn] {
        json update = {{"type", "hotspot_status_update"}, {"hotspot_enabled", *hotspotOn}};
        if (*hotspotOn) {
            update["hotspot_ssid"] = replies.hotspotSsid;
            update["hotspot_password"] = replies.hotspotPassword;
            update["hotspot_gateway_ip"] = replies.hotspotGatewayIp;
            update["hotspot_frequency"] = 2437;
        }
        return update;
    };
    r["set_hotspot_state"] = [replies, hotspotOn, hotspotUpdate](const json& m) {
        const bool enabled = m.value("enabled", false);
        // A configured failure affects switching on only. It returns before the flag is written,
        // so the hotspot keeps its previous state, and switching off still works.
        if (enabled && replies.hotspotFailure)
            return frames({{{"type", "hotspot_error"},
                            {"error_message", *replies.hotspotFailure},
                            {"timestamp", Clock::wallMillis()}}});
        *hotspotOn = enabled;
        return frames({hotspotUpdate()});
    };
    r["request_hotspot_status"] = [hotspotUpdate](const json&) { return frames({hotspotUpdate()}); };
    r["imu_single"] = [](const json&) {
        auto reading = liveImuReading(0.5);
        reading["type"] = "imu_response";
        return frames({reading});
    };
    // The acknowledgement is followed by a single batch of two readings; no timer runs, so there
    // is nothing for "imu_stream_stop" to cancel.
    r["imu_stream_start"] = [](const json&) {
        return frames({{{"type", "imu_ack"}, {"message", "stream started"}},
                       {{"type", "imu_stream_response"}, {"readings", {liveImuReading(1.0), liveImuReading(2.0)}}}});
    };
    r["imu_stream_stop"] = [](const json&) { return frames({{{"type", "imu_ack"}, {"message", "stream stopped"}}}); };
    // Echoes the requested gestures and at once reports one "head_up", whichever gestures were
    // asked for.
    r["imu_subscribe_gesture"] = [](const json& m) {
        return frames({{{"type", "imu_gesture_subscribed"}, {"gestures", m.value("gestures", json::array())}},
                       {{"type", "imu_gesture_response"}, {"gesture", "head_up"}, {"timestamp", Clock::wallMillis()}}});
    };
    r["imu_unsubscribe_gesture"] = [](const json&) {
        return frames({{{"type", "imu_ack"}, {"message", "gestures unsubscribed"}}});
    };
    return joined;
}

} // namespace vorlen::peers
