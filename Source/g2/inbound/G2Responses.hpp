#pragma once

#include "vorlen/g2/channel/G2Envelope.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vorlen::g2 {

// What the glasses' answers on the settings, dashboard and device-settings services carry. Absent fields, and
// fields of another wire type, read as absent; nothing here fails.

// A device-settings message (service 0x80).
struct G2DevSettingsResponse {
    static constexpr std::int32_t authentication = 4;
    static constexpr std::int32_t ringConnectInfo = 6;
    static constexpr std::int32_t baseConnHeartBeat = 14;

    std::int32_t command = -1;
    // Field 1 of field 3; nothing when either is absent.
    std::optional<bool> secAuth;
    std::optional<Bytes> ringStatus;
};
G2DevSettingsResponse parseDevSettingsResponse(std::span<const std::uint8_t> payload);

// The device information of a G2-settings answer: only a battery level of 0 to 100 and firmware texts that are
// valid UTF-8 are kept.
struct G2DeviceInfo {
    std::optional<std::int32_t> batteryLevel;
    std::optional<bool> charging;
    std::optional<std::string> leftFirmwareVersion;
    std::optional<std::string> rightFirmwareVersion;
    bool operator==(const G2DeviceInfo&) const = default;
};

// A G2-settings message (service 0x09); only commands 2 and 3 carry anything the driver reads.
struct G2SettingResponse {
    std::optional<G2DeviceInfo> deviceInfo;
    std::optional<bool> silentMode;
};
std::optional<G2SettingResponse> parseG2SettingResponse(std::span<const std::uint8_t> payload);
G2DeviceInfo parseDeviceInfo(std::span<const std::uint8_t> bytes);

// The answer to a dashboard message of command 3: {1: 4, 2: magic, 5: {1: echoed, 2: 0}}; nothing otherwise.
std::optional<Bytes> dashboardAnswer(std::span<const std::uint8_t> payload);

// Upper-case hex without separators, of at most `limit` bytes.
std::string hexCompact(std::span<const std::uint8_t> bytes, std::size_t limit = SIZE_MAX);

} // namespace vorlen::g2
