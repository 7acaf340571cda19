#pragma once

#include "vorlen/ar99/Ar99Proto.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vorlen::ar99 {

struct Ar99CommonResult {
    bool success = false;
    std::int64_t errorCode = 0;
    std::string errorMessage;
};

struct Ar99BatteryInfo {
    std::int64_t battery = -1;
    std::optional<bool> charging;
};

struct Ar99DeviceInfo {
    std::optional<std::string> firmwareVersion;
    std::optional<std::string> deviceName;
    std::optional<std::string> productName;
    std::optional<std::string> btMac;
    std::optional<std::string> serialNumber;
};

struct Ar99LanguageResponse {
    bool success = false;
    std::optional<std::int64_t> language;
};

struct Ar99SetTimeResponse {
    bool success = false;
    std::optional<std::int64_t> timeValue;
};

// Decoders of the glasses' reply payloads. Each answers nothing for a payload it cannot use.
std::optional<bool> readSuccessField(Ar99ProtoReader& reader, std::uint32_t wire);
std::optional<Ar99CommonResult> parseCommonResult(std::span<const std::uint8_t> payload);
std::optional<bool> parseSuccessResponse(std::span<const std::uint8_t> payload);
std::optional<Ar99BatteryInfo> parseBatteryResponseNested(std::span<const std::uint8_t> payload);
std::optional<Ar99BatteryInfo> parseBatteryResponseFlat(std::span<const std::uint8_t> payload);
// The nested form, and the flat one when the nested form finds no level (a bare level in field 1).
std::optional<Ar99BatteryInfo> parseBatteryResponse(std::span<const std::uint8_t> payload);
std::optional<Ar99DeviceInfo> parseDeviceInfoResponse(std::span<const std::uint8_t> payload);
std::optional<std::int64_t> parseBrightnessPayload(std::span<const std::uint8_t> payload);
std::optional<Ar99LanguageResponse> parseLanguageResponse(std::span<const std::uint8_t> payload);
std::optional<std::int64_t> parseFactoryResetConfirmCode(std::span<const std::uint8_t> payload);
std::optional<Ar99SetTimeResponse> parseSetTimeResponse(std::span<const std::uint8_t> payload);
// The glasses' audio-record message: true when recording is on, false when off.
std::optional<bool> parseLegacyAudioRecordResponse(std::span<const std::uint8_t> payload);

} // namespace vorlen::ar99
