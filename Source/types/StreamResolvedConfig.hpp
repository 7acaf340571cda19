#pragma once

#include "vorlen/types/DictionaryValues.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

// The transport the glasses chose for a live stream.
enum class StreamTransport { rtmp, srt, whip };

std::string_view rawValue(StreamTransport transport);
std::optional<StreamTransport> streamTransportFromRawValue(std::string_view text);

// The video settings the glasses actually use; width, height, bit rate and frame rate are always reported.
struct StreamResolvedVideoConfig {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::optional<std::int64_t> captureWidth{};
    std::optional<std::int64_t> captureHeight{};
    std::int64_t bitrate = 0;
    double fps = 0;
    std::optional<std::string> degradationPreference{};

    // Nothing when `values` is no dictionary or lacks one of the four required fields.
    static std::optional<StreamResolvedVideoConfig> fromValues(const MessageDictionary& values);
    MessageDictionary values() const;

    friend bool operator==(const StreamResolvedVideoConfig&, const StreamResolvedVideoConfig&) = default;
};

// The audio settings the glasses actually use. Its booleans accept any number (non-zero is true).
struct StreamResolvedAudioConfig {
    std::optional<std::int64_t> bitrate{};
    std::optional<std::int64_t> sampleRate{};
    std::optional<bool> echoCancellation{};
    std::optional<bool> noiseSuppression{};

    // Nothing only when `values` is no dictionary.
    static std::optional<StreamResolvedAudioConfig> fromValues(const MessageDictionary& values);
    MessageDictionary values() const;

    friend bool operator==(const StreamResolvedAudioConfig&, const StreamResolvedAudioConfig&) = default;
};

// What the glasses resolved for a stream: the "resolvedConfig" of a stream status.
struct StreamResolvedConfig {
    std::optional<StreamTransport> transport{};
    std::optional<StreamResolvedVideoConfig> video{};
    std::optional<StreamResolvedAudioConfig> audio{};

    // Nothing only when `values` is no dictionary.
    static std::optional<StreamResolvedConfig> fromValues(const MessageDictionary& values);
    MessageDictionary values() const;

    friend bool operator==(const StreamResolvedConfig&, const StreamResolvedConfig&) = default;
};

// How a live stream is doing: the "stats" of a stream status event, carried as the glasses report them.
struct StreamLiveStats {
    std::optional<std::int64_t> bitrate{};
    std::optional<double> fps{};
    std::optional<std::int64_t> droppedFrames{};
    std::optional<std::int64_t> duration{};
    std::optional<double> temperatureC{};

    // Nothing only when `values` is no dictionary.
    static std::optional<StreamLiveStats> fromValues(const MessageDictionary& values);
    MessageDictionary values() const;

    friend bool operator==(const StreamLiveStats&, const StreamLiveStats&) = default;
};

// A 64-bit integer from a number: integers unchanged, other numbers truncated toward zero. A NaN, an infinity or
// a number outside the 64-bit range reads as absent instead of being converted; text is never parsed.
std::optional<std::int64_t> streamInt64Value(const nlohmann::json* value);

} // namespace vorlen
