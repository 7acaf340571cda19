#include "vorlen/types/StreamResolvedConfig.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {

namespace {

// The nested dictionary under `key`, or null when the entry is missing or of another type.
const MessageDictionary& nestedDictionary(const MessageDictionary& values, std::string_view key)
{
    static const MessageDictionary absent;
    const auto* entry = dictionaryEntry(values, key);
    return entry != nullptr && entry->is_object() ? *entry : absent;
}

} // namespace

std::string_view rawValue(StreamTransport transport)
{
    switch (transport) {
    case StreamTransport::rtmp:
        return "rtmp";
    case StreamTransport::srt:
        return "srt";
    case StreamTransport::whip:
        return "whip";
    }
    return "rtmp";
}

std::optional<StreamTransport> streamTransportFromRawValue(std::string_view text)
{
    for (const auto transport : {StreamTransport::rtmp, StreamTransport::srt, StreamTransport::whip}) {
        if (rawValue(transport) == text) {
            return transport;
        }
    }
    return std::nullopt;
}

std::optional<StreamResolvedVideoConfig> StreamResolvedVideoConfig::fromValues(const MessageDictionary& values)
{
    if (!values.is_object()) {
        return std::nullopt;
    }
    const auto width = intValue(dictionaryEntry(values, "width"));
    const auto height = intValue(dictionaryEntry(values, "height"));
    const auto bitrate = intValue(dictionaryEntry(values, "bitrate"));
    const auto fps = doubleValue(dictionaryEntry(values, "fps"));
    if (!width || !height || !bitrate || !fps) {
        return std::nullopt;
    }
    return StreamResolvedVideoConfig{
        *width,
        *height,
        intValue(dictionaryEntry(values, "captureWidth")),
        intValue(dictionaryEntry(values, "captureHeight")),
        *bitrate,
        *fps,
        stringValue(values, "degradationPreference", "dp"),
    };
}

MessageDictionary StreamResolvedVideoConfig::values() const
{
    MessageDictionary out{{"width", width}, {"height", height}, {"bitrate", bitrate}, {"fps", fps}};
    putIfNotNil(out, "captureWidth", captureWidth);
    putIfNotNil(out, "captureHeight", captureHeight);
    putIfNotNil(out, "degradationPreference", degradationPreference);
    return out;
}

std::optional<StreamResolvedAudioConfig> StreamResolvedAudioConfig::fromValues(const MessageDictionary& values)
{
    if (!values.is_object()) {
        return std::nullopt;
    }
    return StreamResolvedAudioConfig{
        intValue(dictionaryEntry(values, "bitrate")),
        intValue(dictionaryEntry(values, "sampleRate")),
        boolValue(values, "echoCancellation"),
        boolValue(values, "noiseSuppression"),
    };
}

MessageDictionary StreamResolvedAudioConfig::values() const
{
    MessageDictionary out = MessageDictionary::object();
    putIfNotNil(out, "bitrate", bitrate);
    putIfNotNil(out, "sampleRate", sampleRate);
    putIfNotNil(out, "echoCancellation", echoCancellation);
    putIfNotNil(out, "noiseSuppression", noiseSuppression);
    return out;
}

std::optional<StreamResolvedConfig> StreamResolvedConfig::fromValues(const MessageDictionary& values)
{
    if (!values.is_object()) {
        return std::nullopt;
    }
    const auto transport = stringValue(values, "transport");
    return StreamResolvedConfig{
        transport ? streamTransportFromRawValue(*transport) : std::nullopt,
        StreamResolvedVideoConfig::fromValues(nestedDictionary(values, "video")),
        StreamResolvedAudioConfig::fromValues(nestedDictionary(values, "audio")),
    };
}

MessageDictionary StreamResolvedConfig::values() const
{
    MessageDictionary out = MessageDictionary::object();
    if (transport) {
        out["transport"] = rawValue(*transport);
    }
    if (video) {
        out["video"] = video->values();
    }
    if (audio) {
        out["audio"] = audio->values();
    }
    return out;
}

std::optional<StreamLiveStats> StreamLiveStats::fromValues(const MessageDictionary& values)
{
    if (!values.is_object()) {
        return std::nullopt;
    }
    return StreamLiveStats{
        streamInt64Value(dictionaryEntry(values, "bitrate")),
        doubleValue(dictionaryEntry(values, "fps")),
        streamInt64Value(dictionaryEntry(values, "droppedFrames")),
        streamInt64Value(dictionaryEntry(values, "duration")),
        doubleValue(dictionaryEntry(values, "temperatureC")),
    };
}

MessageDictionary StreamLiveStats::values() const
{
    MessageDictionary out = MessageDictionary::object();
    putIfNotNil(out, "bitrate", bitrate);
    putIfNotNil(out, "fps", fps);
    putIfNotNil(out, "droppedFrames", droppedFrames);
    putIfNotNil(out, "duration", duration);
    putIfNotNil(out, "temperatureC", temperatureC);
    return out;
}

std::optional<std::int64_t> streamInt64Value(const nlohmann::json* value)
{
    // The kit's integer reader already takes integers unchanged, truncates other numbers and refuses values that
    // have no 64-bit integer form.
    return intValue(value);
}

} // namespace vorlen
