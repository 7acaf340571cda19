#pragma once

#include "vorlen/types/DictionaryValues.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vorlen {

// The integer under "timestamp", else the current wall-clock time in milliseconds.
std::int64_t timestampOrNow(const MessageDictionary& values);

// The typed answer to one photo request, decoded once.
class PhotoResponse {
public:
    enum class State { success, error };

    struct Success {
        std::string requestId;
        std::string uploadUrl;
        std::optional<std::string> photoUrl;
        std::optional<std::string> statusUrl;
        std::optional<std::string> contentType;
        std::optional<std::int64_t> fileSizeBytes;
        std::int64_t timestamp;
        friend bool operator==(const Success&, const Success&) = default;
    };
    struct Error {
        std::string requestId;
        std::optional<std::string> errorCode;
        std::string errorMessage;
        std::int64_t timestamp;
        friend bool operator==(const Error&, const Error&) = default;
    };

    PhotoResponse(Success success) : value_(std::move(success)) {}
    PhotoResponse(Error error) : value_(std::move(error)) {}
    // Never fails: a success when "state" reads success in any letter case or "success" is true, else an error.
    static PhotoResponse fromValues(const MessageDictionary& values);

    State state() const { return isSuccess() ? State::success : State::error; }
    bool isSuccess() const { return std::holds_alternative<Success>(value_); }
    const Success* success() const { return std::get_if<Success>(&value_); }
    const Error* error() const { return std::get_if<Error>(&value_); }
    const std::string& requestId() const;
    std::int64_t timestamp() const;
    MessageDictionary values() const;
    std::string description() const;

    friend bool operator==(const PhotoResponse&, const PhotoResponse&) = default;

private:
    std::variant<Success, Error> value_;
};

std::string_view rawValue(PhotoResponse::State state);
std::optional<PhotoResponse::State> photoResponseStateFromRawValue(std::string_view text);

struct PhotoResponseEvent {
    PhotoResponse response;

    static PhotoResponseEvent fromValues(const MessageDictionary& values)
    {
        return PhotoResponseEvent{PhotoResponse::fromValues(values)};
    }
    const std::string& requestId() const { return response.requestId(); }
    // The response's values with "type" "photo_response".
    MessageDictionary values() const;
    std::string description() const;
};

// Events that keep the message as it came, with "type" set to their name; members read it on every call.
class PhotoStatusEvent {
public:
    explicit PhotoStatusEvent(MessageDictionary values);

    std::string requestId() const;
    std::string status() const;
    std::int64_t timestamp() const { return timestampOrNow(values_); }
    std::optional<MessageDictionary> resolvedConfig() const;
    std::optional<MessageDictionary> requestedCaptureConfig() const;
    std::optional<MessageDictionary> meteredPreview() const;
    std::optional<MessageDictionary> captureMetadata() const;
    std::optional<std::string> errorCode() const;
    std::optional<std::string> errorMessage() const;
    const MessageDictionary& values() const { return values_; }
    std::string description() const;

private:
    JsonValue values_;
};

class CameraStatusEvent {
public:
    explicit CameraStatusEvent(MessageDictionary values);

    std::string requestId() const;
    std::string state() const;
    std::int64_t timestamp() const { return timestampOrNow(values_); }
    std::optional<std::string> errorCode() const;
    std::optional<std::string> errorMessage() const;
    const MessageDictionary& values() const { return values_; }
    std::string description() const;

private:
    JsonValue values_;
};

class GalleryStatusEvent {
public:
    explicit GalleryStatusEvent(MessageDictionary values);

    std::int64_t photos() const;
    std::int64_t videos() const;
    std::int64_t total() const;
    std::optional<std::int64_t> totalSize() const;
    bool hasContent() const;
    // "camera_busy" may be a flag or the reason text; each member takes only its own kind.
    bool cameraBusy() const;
    std::optional<std::string> cameraBusyReason() const;
    const MessageDictionary& values() const { return values_; }
    std::string description() const;

private:
    JsonValue values_;
};

// The value under the key when it is a message dictionary.
std::optional<MessageDictionary> dictionaryValue(const MessageDictionary& values, std::string_view key);

} // namespace vorlen
