#include "vorlen/types/StreamRequest.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {

namespace {

// A boolean, or a number equal to 0 or 1; anything else counts as absent.
std::optional<bool> strictBool(const nlohmann::json* value)
{
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    if (value->is_number()) {
        const auto number = value->get<double>();
        if (number == 0.0 || number == 1.0) {
            return number == 1.0;
        }
    }
    return std::nullopt;
}

std::optional<bool> strictBool(const MessageDictionary& values, std::initializer_list<std::string_view> keys)
{
    for (const auto key : keys) {
        if (auto flag = strictBool(dictionaryEntry(values, key))) {
            return flag;
        }
    }
    return std::nullopt;
}

const MessageDictionary* firstDictionary(const MessageDictionary& values, std::initializer_list<std::string_view> keys)
{
    for (const auto key : keys) {
        const auto* entry = dictionaryEntry(values, key);
        if (entry != nullptr && entry->is_object()) {
            return entry;
        }
    }
    return nullptr;
}

void putNonEmptyDictionary(MessageDictionary& out, const char* key, const MessageDictionary& dictionary)
{
    if (!dictionary.empty()) {
        out[key] = dictionary;
    }
}

void putNonEmptyString(MessageDictionary& out, const char* key, const std::optional<std::string>& text)
{
    if (text && !text->empty()) {
        out[key] = *text;
    }
}

} // namespace

std::optional<StreamVideoConfig> StreamVideoConfig::fromValues(const MessageDictionary& values)
{
    if (!values.is_object()) {
        return std::nullopt;
    }
    StreamVideoConfig config;
    config.width = intValue(dictionaryEntry(values, "width"));
    config.height = intValue(dictionaryEntry(values, "height"));
    config.bitrate = intValue(dictionaryEntry(values, "bitrate"));
    config.fps = intValue(dictionaryEntry(values, "fps"));
    config.minBitrateBps = intValue(dictionaryEntry(values, "minBitrateBps"));
    config.initialBitrateBps = intValue(dictionaryEntry(values, "initialBitrateBps"));
    config.degradationPreference = stringValue(values, "degradationPreference", "dp");
    return config;
}

MessageDictionary StreamVideoConfig::dictionary() const
{
    MessageDictionary out = MessageDictionary::object();
    putIfNotNil(out, "width", width);
    putIfNotNil(out, "height", height);
    putIfNotNil(out, "bitrate", bitrate);
    putIfNotNil(out, "minBitrateBps", minBitrateBps);
    putIfNotNil(out, "initialBitrateBps", initialBitrateBps);
    putIfNotNil(out, "degradationPreference", degradationPreference);
    putIfNotNil(out, "frameRate", fps);
    return out;
}

std::optional<StreamAudioConfig> StreamAudioConfig::fromValues(const MessageDictionary& values)
{
    if (!values.is_object()) {
        return std::nullopt;
    }
    return StreamAudioConfig{
        intValue(dictionaryEntry(values, "bitrate")),
        intValue(dictionaryEntry(values, "sampleRate")),
        strictBool(dictionaryEntry(values, "echoCancellation")),
        strictBool(dictionaryEntry(values, "noiseSuppression")),
    };
}

MessageDictionary StreamAudioConfig::dictionary() const
{
    MessageDictionary out = MessageDictionary::object();
    putIfNotNil(out, "bitrate", bitrate);
    putIfNotNil(out, "sampleRate", sampleRate);
    putIfNotNil(out, "echoCancellation", echoCancellation);
    putIfNotNil(out, "noiseSuppression", noiseSuppression);
    return out;
}

std::optional<StreamIceConfig> StreamIceConfig::fromValues(const MessageDictionary& values)
{
    if (!values.is_object()) {
        return std::nullopt;
    }
    return StreamIceConfig{stringValue(values, "stun", "s")};
}

MessageDictionary StreamIceConfig::dictionary() const
{
    MessageDictionary out = MessageDictionary::object();
    putIfNotNil(out, "stun", stun);
    return out;
}

StreamRequest StreamRequest::fromValues(const MessageDictionary& values)
{
    StreamRequest request;
    request.telemetry = strictBool(values, {"telemetry", "tl"});
    request.streamUrl = stringValue(values, {"streamUrl", "rtmpUrl", "srtUrl", "whipUrl"}).value_or("");
    request.streamId = stringValue(values, "streamId").value_or("");
    request.sound = strictBool(values, {"sound"}).value_or(true);
    if (const auto* video = firstDictionary(values, {"video"})) {
        request.video = StreamVideoConfig::fromValues(*video);
    }
    if (const auto* audio = firstDictionary(values, {"audio"})) {
        request.audio = StreamAudioConfig::fromValues(*audio);
    }
    request.authToken = stringValue(values, "authToken", "auth_token");
    request.captureAudio = strictBool(values, {"captureAudio", "ca"}).value_or(true);
    if (const auto* ice = firstDictionary(values, {"ice", "i"})) {
        request.ice = StreamIceConfig::fromValues(*ice);
    }
    request.traceId = stringValue(values, "traceId");
    return request;
}

std::optional<StreamIceConfig> StreamRequest::iceToSend() const
{
    if (ice && ice->stun) {
        return ice;
    }
    // A WHIP endpoint needs a STUN server to gather candidates; RTMP and SRT never get one by default.
    if (streamUrl.starts_with("https://") || streamUrl.starts_with("http://")) {
        return StreamIceConfig{std::string(kDefaultStunServer)};
    }
    return ice;
}

MessageDictionary StreamRequest::values() const
{
    MessageDictionary out{{"type", "start_stream"}, {"streamUrl", streamUrl}, {"streamId", streamId}, {"sound", sound}};
    if (video) {
        putNonEmptyDictionary(out, "video", video->dictionary());
    }
    if (audio) {
        putNonEmptyDictionary(out, "audio", audio->dictionary());
    }
    putNonEmptyString(out, "authToken", authToken);
    if (!captureAudio) {
        out["captureAudio"] = false;
    }
    if (const auto sent = iceToSend()) {
        putNonEmptyDictionary(out, "ice", sent->dictionary());
    }
    putNonEmptyString(out, "traceId", traceId);
    putIfNotNil(out, "telemetry", telemetry);
    return out;
}

StreamKeepAliveRequest StreamKeepAliveRequest::fromValues(const MessageDictionary& values)
{
    return StreamKeepAliveRequest{stringValue(values, "streamId").value_or(""),
                                  stringValue(values, "ackId").value_or("")};
}

MessageDictionary StreamKeepAliveRequest::values() const
{
    return {{"type", "keep_stream_alive"}, {"streamId", streamId}, {"ackId", ackId}};
}

} // namespace vorlen
