/*
 * Rewrites JSON messages between a long-key form and a short-key form. encode shortens a message
 * only if its type is listed and canCompactLosslessly finds nothing that decoding would misread;
 * otherwise the message comes back unchanged. decode and decodeIfSupported go through
 * expandObject, which restores keys and enumeration names and then, at the top level, completes
 * the time stamp and the configuration reference. Those last steps read and update one shared
 * SessionState, so markSessionConnected has to run before relative time stamps are expanded.
 */
#include "vorlen/live/wire/BleJsonCompact.hpp"

#include "vorlen/live/wire/SaturatingMath.hpp"
#include "vorlen/live/wire/VorlenLiveMessageFields.hpp"
#include "vorlen/live/wire/VorlenLiveMessageText.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <utility>

namespace vorlen::live::BleJsonCompact {

namespace {

using json = nlohmann::json;

// Each short key may appear once only: shortToLong inverts this table with emplace, which would
// drop the second long key without notice. The transparent comparator allows lookups by
// string_view.
const std::map<std::string, std::string, std::less<>>& longToShort()
{
    static const std::map<std::string, std::string, std::less<>> table = {
        {"type", "t"},
        {"requestId", "r"},
        {"timestamp", "ts"},
        {"status", "s"},
        {"kind", "k"},
        {"source", "src"},
        {"requestedCaptureConfig", "rcc"},
        {"meteredPreview", "mp"},
        {"exposureTimeNs", "etn"},
        {"captureMetadata", "cm"},
        {"aeStateName", "aes"},
        {"transferMethod", "tm"},
        {"manual", "m"},
        {"reconnecting", "rc"},
        {"stats", "st"},
        {"width", "w"},
        {"height", "h"},
        {"bitrate", "br"},
        {"fps", "f"},
        {"captureAudio", "ca"},
        {"droppedFrames", "df"},
        {"duration", "du"},
        {"temperatureC", "tc"},
    };
    return table;
}

// Derived from longToShort on first use, so the two directions cannot drift apart.
const std::map<std::string, std::string, std::less<>>& shortToLong()
{
    static const auto table = [] {
        std::map<std::string, std::string, std::less<>> inverse;
        for (const auto& [l, s] : longToShort())
            inverse.emplace(s, l);
        return inverse;
    }();
    return table;
}

using EnumTable = std::vector<std::pair<std::string_view, std::int64_t>>;

// The numbers travel on the wire, so a changed code changes the meaning for the peer.
const EnumTable photoStatus = {{"accepted", 0}, {"queued", 1},    {"configuring", 2}, {"capturing", 3},
                               {"captured", 4}, {"uploading", 5}, {"uploaded", 6},    {"failed", 7}};
const EnumTable kinds = {{"lifecycle", 0}, {"snapshot", 1}};
const EnumTable sources = {{"sdk", 0}, {"button", 1}};
const EnumTable aeStates = {{"CONVERGED", 0}, {"SEARCHING", 1},      {"INACTIVE", 2},
                            {"LOCKED", 3},    {"FLASH_REQUIRED", 4}, {"PRECAPTURE", 5}};

// The enumeration table that applies to a key in a message of the given type, if any.
const EnumTable* tableFor(std::string_view longKey, std::string_view messageType)
{
    // Other message types use the same key for other values, so a status in a stream_status
    // message stays text.
    if (longKey == "status")
        return messageType == "photo_status" ? &photoStatus : nullptr;
    if (longKey == "kind")
        return &kinds;
    if (longKey == "source")
        return &sources;
    if (longKey == "aeStateName")
        return &aeStates;
    return nullptr;
}

// Used in both directions: these types are compacted when sent and accepted in compact form when
// received.
const std::set<std::string, std::less<>> highRoiMessageTypes = {"photo_status", "stream_status", "wifi_scan_result",
                                                                "start_stream", "photo_response"};
// Accepted in compact form when received, but not compacted by encode.
const std::set<std::string, std::less<>> chunkMessageTypes = {"ck", "chunked_msg"};

// order holds the keys of configs, each once and oldest first, so the two must change together. An
// epochMs below 1 means there is no base for relative time stamps.
struct SessionState {
    std::int64_t epochMs = 0;
    std::map<std::string, json> configs;
    std::deque<std::string> order;
};

SessionState& state()
{
    static SessionState s;
    return s;
}

// A string as itself, a number (true and false as 1 and 0) as its decimal text.
std::optional<std::string> stringValue(const json* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return value->get<std::string>();
    if (value->is_boolean())
        return value->get<bool>() ? "1" : "0";
    if (value->is_number())
        return value->dump();
    return std::nullopt;
}

// Reads booleans, numbers and decimal text. An unsigned number beyond the signed range is clamped,
// while text beyond it gives nothing.
std::optional<std::int64_t> int64Value(const json& value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float())
        return MessageFields::saturatingTruncate(value.get<double>());
    if (value.is_string()) {
        const auto& s = value.get_ref<const std::string&>();
        std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
        // True for an empty string and for a lone sign. Past this point s[0] exists.
        if (i == s.size())
            return std::nullopt;
        std::int64_t out = 0;
        const bool negative = s[0] == '-';
        for (; i < s.size(); ++i) {
            if (s[i] < '0' || s[i] > '9')
                return std::nullopt;
            const int digit = s[i] - '0';
            // Negative text is built downwards, so the smallest 64-bit value parses too: "-12"
            // goes 0, -1, -12.
            if (__builtin_mul_overflow(out, 10, &out) ||
                (negative ? __builtin_sub_overflow(out, digit, &out) : __builtin_add_overflow(out, digit, &out)))
                return std::nullopt;
        }
        return out;
    }
    return std::nullopt;
}

bool isNumberNotBool(const json& v)
{
    return v.is_number();
}

// Decoding turns a code back into its name, so a number already under such a key would not
// survive: kind 1 would return as "snapshot".
bool isAmbiguousEnumValue(std::string_view key, const json& value, std::string_view messageType)
{
    return isNumberNotBool(value) && tableFor(key, messageType) != nullptr;
}

bool canCompactLosslessly(const json& object, bool topLevel);

// Looks for objects at any depth of nested arrays; plain elements cannot be misread, since both
// directions leave them alone.
bool canCompactArrayLosslessly(const json& array)
{
    for (const auto& element : array) {
        if (element.is_object() && !canCompactLosslessly(element, false))
            return false;
        if (element.is_array() && !canCompactArrayLosslessly(element))
            return false;
    }
    return true;
}

bool canCompactLosslessly(const json& object, bool topLevel)
{
    const auto messageType = extractMessageType(object);
    for (const auto& [key, value] : object.items()) {
        // A key that already looks short would be expanded on arrival: "w" would come back as
        // "width".
        if (shortToLong().contains(key))
            return false;
        // On decoding, this key at the top level is taken as a reference to a cached
        // configuration.
        if (topLevel && key == keyResolvedConfigHash)
            return false;
        if (isAmbiguousEnumValue(key, value, messageType))
            return false;
        if (value.is_object() && !canCompactLosslessly(value, false))
            return false;
        if (value.is_array() && !canCompactArrayLosslessly(value))
            return false;
    }
    return true;
}

json compactObject(const json& object, bool topLevel);

json compactValue(std::string_view longKey, const json& value, std::string_view messageType)
{
    if (value.is_object())
        return compactObject(value, false);
    if (value.is_array()) {
        json out = json::array();
        // Only objects directly in the array are rewritten. Strings stay text even under an
        // enumeration key, and expandValue treats arrays the same way.
        for (const auto& element : value)
            out.push_back(element.is_object() ? compactObject(element, false) : element);
        return out;
    }
    if (value.is_string()) {
        if (const auto* table = tableFor(longKey, messageType)) {
            const auto& text = value.get_ref<const std::string&>();
            // In a photo_status message "failed" becomes 7. Text that is not in the table stays as
            // it is, and expandValue leaves text alone.
            for (const auto& [name, code] : *table)
                if (name == text)
                    return code;
        }
    }
    return value;
}

json compactObject(const json& object, bool topLevel)
{
    // A nested object supplies its own type here, not its parent's. A nested status therefore
    // becomes a code only if that inner object is itself of type photo_status.
    const auto messageType = extractMessageType(object);
    json out = json::object();
    for (const auto& [key, value] : object.items()) {
        std::string newKey = key;
        // The top-level time stamp keeps its long key because a top-level "ts" is read as relative
        // to the session's start. Shortened, an absolute time would have the epoch added on
        // decoding.
        if (!(topLevel && key == "timestamp")) {
            if (const auto it = longToShort().find(key); it != longToShort().end())
                newKey = it->second;
        }
        out[newKey] = compactValue(key, value, messageType);
    }
    return out;
}

json expandObject(const json& object, bool topLevel);

json expandValue(std::string_view longKey, const json& value, std::string_view messageType)
{
    if (value.is_object())
        return expandObject(value, false);
    if (value.is_array()) {
        json out = json::array();
        for (const auto& element : value)
            out.push_back(element.is_object() ? expandObject(element, false) : element);
        return out;
    }
    if (value.is_number_integer()) {
        // The reverse of the lookup in compactValue; a code outside the table stays a number.
        if (const auto* table = tableFor(longKey, messageType)) {
            const auto code = MessageFields::asInt64(&value);
            for (const auto& [name, c] : *table)
                if (code && c == *code)
                    return std::string(name);
        }
    }
    return value;
}

void expandTimestamp(json& object)
{
    // A full time stamp wins, and a "ts" beside it is left in place.
    if (object.contains("timestamp") || !object.contains("ts"))
        return;
    // Moved out before the erase, which destroys the stored value.
    auto ts = std::move(object["ts"]);
    object.erase("ts");
    const auto n = int64Value(ts);
    if (!n) {
        // A value that is not a number still gets the long key, with its content unchanged.
        object["timestamp"] = std::move(ts);
        return;
    }
    const auto epoch = state().epochMs;
    // With an epoch of 1000000, a "ts" of 250 becomes 1000250. Without an epoch the 250 is kept.
    object["timestamp"] = epoch >= 1 ? saturatingAdd(*n, epoch) : *n;
}

void expandResolvedConfigHash(json& object)
{
    // A configuration sent in full takes precedence over a reference.
    if (object.contains("resolvedConfig"))
        return;
    const auto hash = MessageFields::text(object, keyResolvedConfigHash);
    if (!hash)
        return;
    const auto it = state().configs.find(*hash);
    // For an unknown hash the reference stays in the message, so the caller can still see it.
    if (it == state().configs.end())
        return;
    object["resolvedConfig"] = it->second;
    object.erase(std::string(keyResolvedConfigHash));
}

void cacheResolvedConfigIfPresent(const json& object)
{
    const auto* config = MessageFields::object(object, "resolvedConfig");
    if (!config)
        return;
    auto& s = state();
    // The key is computed from the content, not taken from the message. A reference is found only
    // if the sender hashes the same canonical text.
    auto hash = hashConfig(*config);
    if (s.configs.contains(hash)) {
        // A known configuration gives up its old place and moves to the back. Left in twice, its
        // older entry would later evict a configuration that was just used.
        std::erase(s.order, hash);
    } else if (s.configs.size() >= maxResolvedConfigs) {
        // Makes room before the insertion, so the cache does not grow past maxResolvedConfigs.
        s.configs.erase(s.order.front());
        s.order.pop_front();
    }
    s.configs[hash] = *config;
    s.order.push_back(std::move(hash));
}

json expandObject(const json& object, bool topLevel)
{
    const auto messageType = extractMessageType(object);
    json out = json::object();
    for (const auto& [key, value] : object.items()) {
        // Kept short so that expandTimestamp can tell a relative stamp from a full one. A nested
        // "ts" simply becomes "timestamp", with no epoch added.
        if (topLevel && key == "ts") {
            out["ts"] = value;
            continue;
        }
        const auto it = shortToLong().find(key);
        const std::string longKey = it == shortToLong().end() ? key : it->second;
        out[longKey] = expandValue(longKey, value, messageType);
    }
    if (topLevel) {
        // Resolving comes before caching, so a configuration fetched by its hash is stored again
        // and becomes the newest, which delays its eviction.
        expandTimestamp(out);
        expandResolvedConfigHash(out);
        cacheResolvedConfigIfPresent(out);
    }
    return out;
}

// Searches the serialised text, so a marker counts at any depth. A message that cannot be
// serialised is not treated as a camera command.
bool isCameraCommand(const json& message)
{
    return isCameraCommandJson(MessageText::dump(message).value_or(""));
}

// Whole floating-point values are written as integers, so 30.0 and 30 give the same hash.
std::string numberText(const json& value)
{
    if (value.is_number_integer())
        return value.dump();
    const double d = value.get<double>();
    // The bound keeps the cast below the 64-bit maximum of about 9.22e18, beyond which it would be
    // undefined.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
        return std::to_string(static_cast<std::int64_t>(d));
    return value.dump();
}

} // namespace

// The long key is tried first. The short one serves when "type" is absent or is not a string,
// number or boolean; with neither, the result is empty.
std::string extractMessageType(const json& message)
{
    if (auto t = stringValue(MessageFields::find(message, "type")))
        return *t;
    return stringValue(MessageFields::find(message, "t")).value_or("");
}

bool isCompactWireForm(const json& message)
{
    return message.is_object() && message.contains("t") && !message.contains("type");
}

bool shouldCompactOutbound(std::string_view messageType)
{
    return highRoiMessageTypes.contains(messageType);
}

bool supportsCompactInbound(std::string_view messageType)
{
    return !messageType.empty() &&
           (highRoiMessageTypes.contains(messageType) || chunkMessageTypes.contains(messageType));
}

bool isCameraCommandJson(std::string_view text)
{
    // These are plain substring searches; the last one matches only when there is no space around
    // the colon.
    for (const std::string_view needle : {"cs_pho", "cs_cpho", "cs_vid", R"("type":"take_photo")"})
        if (text.find(needle) != std::string_view::npos)
            return true;
    return false;
}

json encode(const json& message)
{
    if (!message.is_object() || isCameraCommand(message))
        return message;
    const auto type = extractMessageType(message);
    if (shouldCompactOutbound(type) && canCompactLosslessly(message, true))
        return compactObject(message, true);
    return message;
}

// Messages that are not compact come back unchanged and do not touch the session cache. A compact
// message of an unlisted type gives nothing.
std::optional<json> decodeIfSupported(const json& message)
{
    if (!message.is_object() || isCameraCommand(message) || !isCompactWireForm(message))
        return message;
    const auto t = stringValue(MessageFields::find(message, "t")).value_or("");
    if (!supportsCompactInbound(t))
        return std::nullopt;
    return expandObject(message, true);
}

// Unlike decodeIfSupported, this checks neither form nor type, so long-form messages are expanded
// too and their resolvedConfig is cached.
json decode(const json& message)
{
    if (!message.is_object() || isCameraCommand(message))
        return message;
    return expandObject(message, true);
}

std::optional<json> encode(std::string_view jsonString)
{
    auto object = MessageText::parseObject(jsonString);
    if (!object)
        return std::nullopt;
    return encode(*object);
}

std::optional<json> decode(std::string_view jsonString)
{
    auto object = MessageText::parseObject(jsonString);
    if (!object)
        return std::nullopt;
    return decode(*object);
}

// The text that hashConfig hashes. {"width":1280,"fps":30.0} becomes {"fps":30,"width":1280}; any
// change to this output changes every hash and breaks matching with the peer's references.
std::string canonicalJsonString(const json& object)
{
    // nlohmann keeps object keys sorted by byte value, which is the scalar order for UTF-8 text.
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : object.items()) {
        if (!first)
            out += ',';
        first = false;
        out += '"';
        out += key;
        out += "\":";
        if (value.is_object())
            out += canonicalJsonString(value);
        else if (value.is_string())
            out += '"' + value.get<std::string>() + '"';
        else if (value.is_boolean())
            out += value.get<bool>() ? "true" : "false";
        else if (value.is_number())
            out += numberText(value);
        else
            out += "null";
    }
    return out + "}";
}

// The 32-bit FNV-1a hash, which relies on unsigned arithmetic wrapping. Empty text gives 811c9dc5.
std::string fnv1a32Hex(std::string_view text)
{
    std::uint32_t hash = 2166136261u;
    // Bytes from 0x80 up must be unsigned here; sign extension would flip the upper bits of the
    // hash.
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    char buf[9];
    // Padding with zeros keeps the text at eight digits, which with the terminator fills the
    // buffer.
    std::snprintf(buf, sizeof buf, "%08x", hash);
    return buf;
}

std::string hashConfig(const json& config)
{
    return fnv1a32Hex(canonicalJsonString(config));
}

void markSessionConnected(std::int64_t epochMs)
{
    // The reset has to come first, since it sets the epoch to 0. It also drops configurations
    // cached in the previous session.
    resetSession();
    state().epochMs = epochMs;
}

void resetSession()
{
    auto& s = state();
    s.epochMs = 0;
    s.configs.clear();
    s.order.clear();
}

std::int64_t sessionConnectEpochMs()
{
    return state().epochMs;
}
std::size_t resolvedConfigCount()
{
    return state().configs.size();
}

} // namespace vorlen::live::BleJsonCompact
