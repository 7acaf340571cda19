/*
 * Builds one-line traces of Bluetooth messages and lifecycle events, with values under sensitive
 * keys masked and long payloads cut. A payload's nesting is checked before the recursive sanitiser
 * walks it; the result is turned into JSON text, truncated and placed in the line. The finished
 * line goes to the system log and, on request, to Bridge as a "log" event. Bridge in turn calls
 * logMap() for events it dispatches, so the pair relies on "log" events not being traced
 * themselves. No mutable state is kept between calls.
 */
#include "vorlen/utils/BleTraceLogger.hpp"

#include "vorlen/platform/CredentialMask.hpp"
#include "vorlen/platform/HostInfo.hpp"
#include "vorlen/platform/JsonLimits.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <memory>

namespace vorlen {
namespace {

// Stands in for a payload that the recursive sanitiser must not walk.
std::string tooDeepPayload()
{
    return "<payload nests deeper than " + std::to_string(maxJsonDepth) + " levels>";
}

std::string lowercase(std::string_view text)
{
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes of non-ASCII UTF-8 can be where char is signed.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Byte offset in `text` after the first `limit` user-perceived characters, and
// the number of characters in all; counting stops early when `stopAfter` is passed.
struct GraphemeCut {
    std::size_t count = 0;
    std::size_t cutOffset = 0;
};

// Walks the whole text, because truncate() reports how many characters were dropped and so needs
// the total. With a limit of 2, "héllo" gives count 5 and cutOffset 3, as "é" takes two bytes. A
// text shorter than the limit keeps cutOffset at its full size.
GraphemeCut countGraphemes(const std::string& text, std::size_t limit)
{
    GraphemeCut result;
    result.cutOffset = text.size();
    UErrorCode status = U_ZERO_ERROR;
    // The UText reads the string's own bytes without copying them, so boundaries come back as
    // UTF-8 byte offsets that substr() can use directly.
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        // Without ICU break rules, fall back to code points.
        if (ut)
            utext_close(ut);
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Bytes of the form 10xxxxxx continue a code point, so only lead bytes are counted.
            // The offset is taken when the character after the limit begins, which is the same
            // place as the end of the last one kept.
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                if (result.count == limit)
                    result.cutOffset = i;
                ++result.count;
            }
        }
        return result;
    }
    it->setText(ut, status);
    int32_t pos = it->first();
    while ((pos = it->next()) != icu::BreakIterator::DONE) {
        ++result.count;
        // next() returns the end of the character just counted, so at the limit this is the first
        // byte to drop.
        if (result.count == limit)
            result.cutOffset = static_cast<std::size_t>(pos);
    }
    utext_close(ut);
    return result;
}

// Accepts only objects and arrays: a bare 42 or "text" is valid JSON but is treated as a plain
// command. `out` is overwritten even when the result is false.
bool parseCommandJson(const std::string& text, nlohmann::json& out)
{
    out = parseJsonWithinDepth(text);
    return !out.is_discarded() && (out.is_object() || out.is_array());
}

} // namespace

// The parts must be in lower case, since only the key is lowered before the search. They match
// anywhere in a key: "wifiPassword" is hit by "password", and "pass" also hits a key such as
// "bypass".
const std::vector<std::string>& BleTraceLogger::sensitiveKeyParts()
{
    // Stream, webhook and upload addresses carry keys and credentials, so they are hidden like tokens; so is the
    // code shown for pairing.
    static const std::vector<std::string> parts{"password",  "pass",         "token",      "secret",    "authorization",
                                                "auth",      "email",        "serial",     "streamurl", "webhookurl",
                                                "uploadurl", "pairing_code", "pairingcode"};
    return parts;
}

bool BleTraceLogger::isQuietType(const std::optional<std::string>& type)
{
    return type && *type == "hotspot_keepalive";
}

// Works on the raw text without parsing it, so the quoted word counts wherever it stands, as a key
// or as a value. Texts of more than 256 characters are not quiet; the byte size is compared first
// because a text of 256 bytes cannot hold more characters than that.
bool BleTraceLogger::isQuietJson(std::string_view jsonText)
{
    std::string text(jsonText);
    if (text.size() > 256 && countGraphemes(text, 256).count > 256)
        return false;
    return text.find("\"hotspot_keepalive\"") != std::string::npos;
}

std::string BleTraceLogger::extractQ417Type(const std::string& command)
{
    if (command == "sr_log")
        return std::string(q417Type) + ":sr_log";
    return std::string(q417Type);
}

// Looks for a non-empty string "type" at the top level, then for one inside the JSON text held by
// "C". A "C" that is not a JSON object, or has no usable type, falls back to the q417 names, for
// example "q417:sr_log" for "sr_log". Without a usable "C" the answer is "unknown".
std::string BleTraceLogger::extractType(const nlohmann::json& dictionary)
{
    if (!dictionary.is_object())
        return "unknown";
    auto type = dictionary.find("type");
    if (type != dictionary.end() && type->is_string() && !type->get_ref<const std::string&>().empty())
        return type->get<std::string>();
    auto c = dictionary.find("C");
    if (c == dictionary.end() || !c->is_string() || c->get_ref<const std::string&>().empty())
        return "unknown";
    const auto& text = c->get_ref<const std::string&>();
    nlohmann::json inner;
    if (parseCommandJson(text, inner) && inner.is_object()) {
        auto innerType = inner.find("type");
        if (innerType != inner.end() && innerType->is_string() && !innerType->get_ref<const std::string&>().empty())
            return innerType->get<std::string>();
    }
    return extractQ417Type(text);
}

// Only the known command word is shown as it is; other text that is not JSON could hold anything,
// so a fixed marker replaces it.
std::string BleTraceLogger::sanitizeQ417Command(const std::string& command)
{
    return command == "sr_log" ? command : "<non-json C payload>";
}

nlohmann::json BleTraceLogger::sanitizeDictionary(const nlohmann::json& dictionary)
{
    nlohmann::json out = nlohmann::json::object();
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it)
        out[it.key()] = sanitizeValue(&it.key(), it.value());
    return out;
}

// `key` is null for array elements, which are then judged by their content alone. A sensitive key
// hides its whole value, even an object or array, and is tested before anything looks inside.
nlohmann::json BleTraceLogger::sanitizeValue(const std::string* key, const nlohmann::json& value)
{
    if (key) {
        const auto lowered = lowercase(*key);
        for (const auto& part : sensitiveKeyParts())
            if (lowered.find(part) != std::string::npos)
                return "<redacted>";
        if (*key == "C" && value.is_string()) {
            const auto& text = value.get_ref<const std::string&>();
            nlohmann::json inner;
            // The inner JSON is sanitised and written back as a string, so "C" keeps its type and
            // extractType() can still parse it afterwards. Spacing and key order may differ from
            // the text received.
            if (parseCommandJson(text, inner))
                return jsonString(sanitizeJsonValue(inner));
            return sanitizeQ417Command(text);
        }
    }
    return sanitizeJsonValue(value);
}

nlohmann::json BleTraceLogger::sanitizeArray(const nlohmann::json& list)
{
    nlohmann::json out = nlohmann::json::array();
    for (const auto& element : list)
        out.push_back(sanitizeValue(nullptr, element));
    return out;
}

// Closes the recursion: containers go back through sanitizeDictionary() or sanitizeArray(), binary
// data shrinks to its size, and strings pass the credential filter. Numbers, booleans and null are
// returned unchanged. The depth of the calls follows the depth of the value, hence the nesting
// check in the callers.
nlohmann::json BleTraceLogger::sanitizeJsonValue(const nlohmann::json& value)
{
    if (value.is_object())
        return sanitizeDictionary(value);
    if (value.is_array())
        return sanitizeArray(value);
    if (value.is_binary())
        return "<data " + std::to_string(value.get_binary().size()) + " bytes>";
    if (value.is_string())
        return withoutCredential(value.get_ref<const std::string&>());
    return value;
}

std::string BleTraceLogger::withoutCredential(std::string_view text)
{
    // The glasses may echo a stream address in free text (an error message).
    return vorlen::withoutCredential(text);
}

std::string BleTraceLogger::jsonString(const nlohmann::json& value)
{
    // Invalid UTF-8 is replaced rather than failing the whole line.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Cuts between whole characters, so no UTF-8 sequence is split. A payload of 3010 characters keeps
// 3000 and ends in "...(truncated 10 chars)"; the suffix comes on top of the limit.
std::string BleTraceLogger::truncate(const std::string& payloadText)
{
    const auto limit = static_cast<std::size_t>(maxPayloadChars);
    if (payloadText.size() <= limit)
        return payloadText; // at most one character per byte
    auto cut = countGraphemes(payloadText, limit);
    if (cut.count <= limit)
        return payloadText;
    return payloadText.substr(0, cut.cutOffset) + "...(truncated " + std::to_string(cut.count - limit) + " chars)";
}

// Gives "function(file:line)", the function name coming first.
std::string BleTraceLogger::source(std::string_view file, std::string_view function, std::int64_t line)
{
    std::string out(function);
    out += '(';
    out += file;
    out += ':';
    out += std::to_string(line);
    out += ')';
    return out;
}

std::string BleTraceLogger::format(std::string_view direction, std::string_view layer, const std::string& source,
                                   const std::string& type, std::optional<std::int64_t> bytes,
                                   const std::string& payload)
{
    std::string line = "BLE_TRACE direction=";
    line += direction;
    line += " layer=";
    line += layer;
    line += " source=";
    line += source;
    line += " type=";
    line += type;
    // The field is left out when no size is known, so a missing size differs from "bytes=0".
    if (bytes) {
        line += " bytes=";
        line += std::to_string(*bytes);
    }
    line += " payload=";
    line += payload;
    return line;
}

// The system log gets the line as built, while the app gets it with control characters escaped.
// Sending under the name "log" matters: Bridge does not trace that name, which stops a trace from
// causing another.
void BleTraceLogger::emit(const std::string& line, bool forwardToBridge)
{
    Log::write(LogLevel::info, logSubsystem, logCategory, line);
    if (forwardToBridge)
        Bridge::sendTypedMessage("log", nlohmann::json{{"message", escapeControlCharacters(line)}});
}

void BleTraceLogger::logJson(std::string_view direction, std::string_view layer, const nlohmann::json* payload,
                             std::optional<std::int64_t> bytes, std::string_view sourceFile,
                             std::string_view sourceFunction, std::int64_t sourceLine, bool forwardToBridge)
{
    const auto src = source(sourceFile, sourceFunction, sourceLine);
    // A missing payload is still traced, with "null" as both type and payload.
    if (!payload) {
        emit(format(direction, layer, src, "null", bytes, "null"), forwardToBridge);
        return;
    }
    // The type is read from the raw payload and may come from inside "C", so a keep-alive wrapped
    // there is skipped too.
    const auto type = extractType(*payload);
    if (isQuietType(type))
        return;
    const auto text = nestsTooDeeply(*payload) ? tooDeepPayload() : truncate(jsonString(sanitizeDictionary(*payload)));
    emit(format(direction, layer, src, type, bytes, text), forwardToBridge);
}

void BleTraceLogger::logMap(std::string_view direction, std::string_view layer, std::optional<std::string> type,
                            const nlohmann::json& payload, std::optional<std::int64_t> bytes,
                            std::string_view sourceFile, std::string_view sourceFunction, std::int64_t sourceLine,
                            bool forwardToBridge)
{
    // This must come before sanitizeDictionary(), which recurses once per level. The line is still
    // written, with a marker in place of the payload.
    if (nestsTooDeeply(payload)) {
        emit(format(direction, layer, source(sourceFile, sourceFunction, sourceLine),
                    type ? *type : extractType(payload), bytes, tooDeepPayload()),
             forwardToBridge);
        return;
    }
    const auto sanitized = sanitizeDictionary(payload);
    // A type given by the caller wins. Otherwise it is taken from the sanitised copy, so a type
    // found there has been through the same filters as the payload.
    const auto resolvedType = type ? *type : extractType(sanitized);
    const auto text = truncate(jsonString(sanitized));
    emit(format(direction, layer, source(sourceFile, sourceFunction, sourceLine), resolvedType, bytes, text),
         forwardToBridge);
}

void BleTraceLogger::logLifecycle(std::string_view component, std::string_view event, const nlohmann::json& extra)
{
    nlohmann::json payload = nlohmann::json::object();
    payload["event"] = event;
    payload["component"] = component;
    payload["pid"] = static_cast<std::int32_t>(::getpid());
    payload["model"] = HostInfo::machine().value_or("");
    payload["systemVersion"] = HostInfo::operatingSystemVersion();
    // Copied last, so an entry in `extra` replaces a built-in one of the same name, such as "pid".
    // The type of the line still comes from the `event` argument.
    if (extra.is_object())
        for (auto it = extra.begin(); it != extra.end(); ++it)
            payload[it.key()] = it.value();
    // The file, function and number are literal text for the source field and do not follow this
    // code's real position.
    logMap("phone_app", "app_lifecycle", std::string(event), payload, std::nullopt,
           "VorlenBluetoothSDK/BleTraceLogger.cpp", "logLifecycle(component:event:extra:)", 86, true);
}

} // namespace vorlen
