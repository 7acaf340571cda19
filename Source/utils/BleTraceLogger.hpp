#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

// Turns one Bluetooth message, or one event dispatched to the app, into one
// redacted line beginning "BLE_TRACE direction=". Lines go to the system log
// and, unless the caller says otherwise, to the app as a "log" event.
class BleTraceLogger {
public:
    static constexpr std::string_view logSubsystem = "com.vorlen.bluetoothsdk";
    static constexpr std::string_view logCategory = "VorlenBleTrace";
    static constexpr std::int64_t maxPayloadChars = 3000;
    static constexpr std::string_view q417Type = "q417";
    // Case-insensitive key parts whose values never reach a trace line.
    static const std::vector<std::string>& sensitiveKeyParts();

    // One JSON message; a message of a quiet type leaves no trace at all.
    static void logJson(std::string_view direction, std::string_view layer, const nlohmann::json* payload,
                        std::optional<std::int64_t> bytes, std::string_view sourceFile, std::string_view sourceFunction,
                        std::int64_t sourceLine, bool forwardToBridge = true);
    // One dictionary, with an optional type given by the caller; never skips quiet types.
    static void logMap(std::string_view direction, std::string_view layer, std::optional<std::string> type,
                       const nlohmann::json& payload, std::optional<std::int64_t> bytes, std::string_view sourceFile,
                       std::string_view sourceFunction, std::int64_t sourceLine, bool forwardToBridge = true);
    static void logLifecycle(std::string_view component, std::string_view event,
                             const nlohmann::json& extra = nlohmann::json::object());

    static bool isQuietType(const std::optional<std::string>& type);
    static bool isQuietJson(std::string_view jsonText);

    // The steps of a line, exposed so the format can be checked piece by piece.
    static std::string extractType(const nlohmann::json& dictionary);
    static nlohmann::json sanitizeDictionary(const nlohmann::json& dictionary);
    static std::string truncate(const std::string& payloadText);
    static std::string jsonString(const nlohmann::json& value);

private:
    static nlohmann::json sanitizeValue(const std::string* key, const nlohmann::json& value);
    static nlohmann::json sanitizeArray(const nlohmann::json& list);
    static nlohmann::json sanitizeJsonValue(const nlohmann::json& value);
    static std::string sanitizeQ417Command(const std::string& command);
    static std::string withoutCredential(std::string_view text);
    static std::string extractQ417Type(const std::string& command);
    static std::string source(std::string_view file, std::string_view function, std::int64_t line);
    static std::string format(std::string_view direction, std::string_view layer, const std::string& source,
                              const std::string& type, std::optional<std::int64_t> bytes, const std::string& payload);
    static void emit(const std::string& line, bool forwardToBridge);
};

} // namespace vorlen
