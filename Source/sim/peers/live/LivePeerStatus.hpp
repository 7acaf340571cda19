#pragma once

#include "vorlen/sim/peers/live/LiveChannelPeer.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::peers {

// What the camera glasses answer to status, Wi-Fi, hotspot and IMU commands.
struct LiveStatusReplies {
    // Networks of a scan, split into this many "wifi_scan_result" messages of the scan's id.
    std::vector<std::string> scannedNetworks = {"Home", "Office", "Cafe"};
    std::size_t scanChunks = 2;
    std::vector<std::string> savedNetworks = {"Home", "Office"};
    // Credentials with this password end in a provisioning error instead of a connection.
    std::string rejectedPassword = "wrong-password";
    std::string localIp = "192.168.1.40";
    std::string hotspotSsid = "VorlenLive-Hotspot";
    std::string hotspotPassword = "hotspot-secret";
    std::string hotspotGatewayIp = "192.168.43.1";
    // When set, switching the hotspot on answers "hotspot_error" with this text.
    std::optional<std::string> hotspotFailure;
};

// The version information parts the glasses send for "request_version": two numbered parts of one answer.
std::vector<nlohmann::json> liveVersionInfoParts(const LiveChannelPeer& peer,
                                                 const std::optional<std::string>& requestId);

// One IMU reading as the glasses write it.
nlohmann::json liveImuReading(double base);

// The network the glasses are joined to. It outlives a dropped Bluetooth link; a host that keeps it across its own
// restart sets `ssid` before the phone connects and saves it from `onChange`.
struct LiveJoinedNetwork {
    std::optional<std::string> ssid;
    // Runs after the phone's credentials or a forget changed `ssid`.
    std::function<void()> onChange;
};

// Registers the answers; erase a responder afterwards to play glasses that stay silent on it. Gives the network the
// answers report.
std::shared_ptr<LiveJoinedNetwork> installStatusReplies(LiveChannelPeer& peer, LiveStatusReplies replies = {});

} // namespace vorlen::peers
