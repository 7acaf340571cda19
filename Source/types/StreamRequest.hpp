#pragma once

#include "vorlen/types/DictionaryValues.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

// Video settings asked of the glasses; every field is optional (hosts name what they set:
// StreamVideoConfig{.fps = 15}). The frame rate is read from "fps" but written as "frameRate", as the glasses expect.
struct StreamVideoConfig {
    std::optional<std::int64_t> width{};
    std::optional<std::int64_t> height{};
    std::optional<std::int64_t> bitrate{};
    std::optional<std::int64_t> minBitrateBps{};
    std::optional<std::int64_t> initialBitrateBps{};
    std::optional<std::int64_t> fps{};
    std::optional<std::string> degradationPreference{};

    // Nothing only when `values` is no dictionary.
    static std::optional<StreamVideoConfig> fromValues(const MessageDictionary& values);
    MessageDictionary dictionary() const;
};

struct StreamAudioConfig {
    std::optional<std::int64_t> bitrate{};
    std::optional<std::int64_t> sampleRate{};
    std::optional<bool> echoCancellation{};
    std::optional<bool> noiseSuppression{};

    // Nothing only when `values` is no dictionary. Booleans are strict: a number other than 0 or 1 is absent.
    static std::optional<StreamAudioConfig> fromValues(const MessageDictionary& values);
    MessageDictionary dictionary() const;
};

struct StreamIceConfig {
    // A URI "stun:<host>:<port>", passed on unexamined.
    std::optional<std::string> stun{};

    // Nothing only when `values` is no dictionary.
    static std::optional<StreamIceConfig> fromValues(const MessageDictionary& values);
    MessageDictionary dictionary() const;
};

// The STUN server a WHIP stream gets when the request names none.
inline constexpr std::string_view kDefaultStunServer = "stun:stun.cloudflare.com:3478";

// A live stream the camera glasses are to start; its dictionary is the "start_stream" message.
struct StreamRequest {
    std::string streamUrl{};
    std::string streamId{};
    bool sound = true;
    std::optional<StreamVideoConfig> video{};
    std::optional<StreamAudioConfig> audio{};
    std::optional<std::string> authToken{};
    bool captureAudio = true;
    std::optional<StreamIceConfig> ice{};
    std::optional<std::string> traceId{};
    std::optional<bool> telemetry{};

    // Never fails: missing or mistyped values take the defaults above; "rtmpUrl", "srtUrl" and "whipUrl" stand in
    // for "streamUrl", "auth_token" for "authToken", "ca" for "captureAudio", "i" for "ice" and "tl" for
    // "telemetry".
    static StreamRequest fromValues(const MessageDictionary& values);

    // The "start_stream" message. An HTTP(S) (WHIP) address without a STUN server gets kDefaultStunServer.
    MessageDictionary values() const;

private:
    std::optional<StreamIceConfig> iceToSend() const;
};

// The body of a "keep_stream_alive" message for a running stream.
struct StreamKeepAliveRequest {
    std::string streamId{};
    std::string ackId{};

    static StreamKeepAliveRequest fromValues(const MessageDictionary& values);
    MessageDictionary values() const;
};

} // namespace vorlen
