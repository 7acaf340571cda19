#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vorlen::example {

// A photo the phone's receiver has stored, handed to its owner.
struct LocalPhotoUpload {
    std::optional<std::string> requestId; // "requestId", else "request_id"; none when the upload has neither
    std::filesystem::path fileURL;
    std::int64_t byteCount = 0;
    std::map<std::string, std::string> fields; // every text field of the upload
    std::string credential;                    // the one-time credential the upload carried
};

} // namespace vorlen::example
