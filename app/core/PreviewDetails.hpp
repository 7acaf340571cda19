#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vorlen::example {

// What the app knows of the last photo. Immutable: every change makes a new record.
struct PhotoPreviewDetails {
    std::optional<std::int64_t> byteCount;
    std::optional<std::string> contentType;
    std::optional<std::string> error;
    std::optional<std::string> fileName;
    std::optional<std::int64_t> height;
    std::optional<std::string> previewUrl;
    std::optional<std::string> requestId;
    std::string source;
    std::string state;
    std::optional<std::int64_t> timestamp;
    std::optional<std::string> uploadUrl;
    std::optional<std::string> uploadedAt;
    std::optional<std::int64_t> width;

    // The arguments of `uploaded`; designated initialisers name them, and a member left out is absent.
    struct Upload {
        std::optional<std::int64_t> byteCount{};
        std::optional<std::string> contentType{};
        std::optional<std::string> fileName{};
        std::optional<std::int64_t> height{};
        std::string previewUrl{};
        std::optional<std::string> requestId{};
        std::string source{};
        std::optional<std::string> uploadedAt{};
        std::optional<std::int64_t> width{};
    };

    static PhotoPreviewDetails waiting(const std::string& source);
    static PhotoPreviewDetails failed(const std::string& requestId, const std::string& source, const std::string& error,
                                      std::int64_t timestamp);

    // A late acknowledgement never hides a preview or a saved photo.
    [[nodiscard]] PhotoPreviewDetails acknowledged(const std::string& requestId, const std::string& source,
                                                   std::int64_t timestamp, const std::string& uploadUrl,
                                                   const std::optional<std::string>& fileName) const;
    [[nodiscard]] PhotoPreviewDetails uploaded(const Upload& upload) const;
    [[nodiscard]] PhotoPreviewDetails withState(const std::string& newState) const;
    // An awaited photo that will not come: state "error" with the reason, what was known of it kept.
    [[nodiscard]] PhotoPreviewDetails failedWith(const std::string& reason) const;
};

// What the app knows of the last video. Immutable: every change makes a new record.
struct VideoPreviewDetails {
    std::optional<std::int64_t> byteCount;
    std::optional<std::string> contentType;
    std::optional<std::int64_t> durationMs;
    std::optional<std::string> error;
    std::optional<std::string> mediaUrl;
    std::optional<std::string> previewUrl;
    std::optional<std::string> requestId;
    std::string source;
    std::string state;
    std::optional<std::string> status;
    std::optional<std::int64_t> timestamp;
    std::optional<std::string> uploadUrl;
    std::optional<std::string> uploadedAt;

    // The arguments of `updated`; a member left out is absent. `error` always replaces the stored one.
    struct Update {
        std::optional<std::int64_t> byteCount{};
        std::optional<std::string> contentType{};
        std::optional<std::int64_t> durationMs{};
        std::optional<std::string> error{};
        std::optional<std::string> mediaUrl{};
        std::optional<std::string> previewUrl{};
        std::optional<std::string> requestId{};
        std::string state{};
        std::optional<std::string> status{};
        std::optional<std::int64_t> timestamp{};
        std::optional<std::string> uploadUrl{};
        std::optional<std::string> uploadedAt{};
    };

    static VideoPreviewDetails pending(const std::string& requestId, const std::string& state,
                                       const std::string& uploadUrl);

    [[nodiscard]] VideoPreviewDetails updated(const Update& update) const;
};

} // namespace vorlen::example
