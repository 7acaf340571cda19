#pragma once

#include "vorlen/types/DictionaryValues.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vorlen {

// Parameters of a video recording start; 0 or less in a size, rate or duration counts as not given.
struct VideoRecordingRequest {
    std::string requestId;
    bool save;
    bool sound;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t fps = 0;
    std::int64_t maxRecordingTimeMinutes = 0;

    // What a host sets, by name: VideoRecordingRequest({.requestId = "v1", .save = true, .sound = true}). Sizes, rate
    // and duration stay 0, not given; the flags are off unless named.
    struct Options {
        std::string requestId{};
        bool save = false;
        bool sound = false;
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::int64_t fps = 0;
        std::int64_t maxRecordingTimeMinutes = 0;
    };

    explicit VideoRecordingRequest(Options o)
        : VideoRecordingRequest(std::move(o.requestId), o.save, o.sound, o.maxRecordingTimeMinutes, o.width, o.height,
                                o.fps)
    {
    }
    VideoRecordingRequest(std::string requestId, bool save, bool sound, std::int64_t maxRecordingTimeMinutes,
                          std::int64_t width = 0, std::int64_t height = 0, std::int64_t fps = 0)
        : requestId(std::move(requestId)), save(save), sound(sound), width(width), height(height), fps(fps),
          maxRecordingTimeMinutes(maxRecordingTimeMinutes)
    {
    }
};

// The glasses' "video_recording_status" report; members read the stored message on every call.
class VideoRecordingStatusEvent {
public:
    explicit VideoRecordingStatusEvent(MessageDictionary values);

    std::string requestId() const;
    bool success() const;
    std::string status() const;
    std::optional<std::string> details() const;
    std::int64_t timestamp() const;
    std::optional<MessageDictionary> data() const;
    const MessageDictionary& values() const { return values_; }
    std::string description() const;

private:
    JsonValue values_;
};

// The end of an upload of captured media ("media_success" or "media_error"), stored unchanged.
class MediaUploadEvent {
public:
    explicit MediaUploadEvent(MessageDictionary values);

    std::string type() const;
    std::string requestId() const;
    std::optional<std::string> mediaUrl() const;
    std::optional<std::string> errorMessage() const;
    std::optional<std::int64_t> mediaType() const;
    std::int64_t timestamp() const;
    bool isSuccess() const { return type() == "media_success"; }
    bool isVideo() const { return mediaType() == 2; }
    const MessageDictionary& values() const { return values_; }
    std::string description() const;

private:
    JsonValue values_;
};

} // namespace vorlen
