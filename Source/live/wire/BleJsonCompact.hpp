#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen::live {

// The compact wire form of the binary link: short keys, small integers for a few enumerations, received time
// stamps relative to the session's start, and stream configurations named by hash. When a message cannot be
// compacted without loss it goes out unchanged. The session state is process-wide (one camera-glasses link at a
// time) and touched on the main loop only.
namespace BleJsonCompact {

inline constexpr std::string_view keyResolvedConfigHash = "rch";
// Hashes of resolved configurations kept for references; the oldest gives way beyond this.
inline constexpr std::size_t maxResolvedConfigs = 32;

nlohmann::json encode(const nlohmann::json& message);
std::optional<nlohmann::json> decodeIfSupported(const nlohmann::json& message);
nlohmann::json decode(const nlohmann::json& message);
std::optional<nlohmann::json> encode(std::string_view jsonString);
std::optional<nlohmann::json> decode(std::string_view jsonString);

bool isCompactWireForm(const nlohmann::json& message);
bool shouldCompactOutbound(std::string_view messageType);
bool supportsCompactInbound(std::string_view messageType);
std::string extractMessageType(const nlohmann::json& message);
bool isCameraCommandJson(std::string_view jsonText);
std::string hashConfig(const nlohmann::json& config);
std::string canonicalJsonString(const nlohmann::json& object);
std::string fnv1a32Hex(std::string_view text);

void markSessionConnected(std::int64_t epochMs);
void resetSession();
std::int64_t sessionConnectEpochMs();
std::size_t resolvedConfigCount();

} // namespace BleJsonCompact
} // namespace vorlen::live
