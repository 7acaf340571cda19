#pragma once

#include "servers/LocalPhotoUpload.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorlen::example::photoupload {

// One complete request as the receiver's connection layer read it.
struct HTTPRequest {
    std::string method;                         // upper-cased
    std::string path;                           // target without its query
    std::map<std::string, std::string> headers; // names lower-cased, values trimmed; a later line wins
    std::string body;
};

// One answer: a status and a compact JSON object.
struct JsonResponse {
    int status = 200;
    std::string body;
};

// The path of a request target: the text before its first question mark, leading question marks skipped;
// a target made only of question marks stays whole.
std::string requestPath(std::string_view target);

// The head and body of a response, as written to the connection.
std::string responseBytes(const JsonResponse& response);

// {"ok":false,"error":<text>}; the text may hold any bytes (control characters are escaped, invalid UTF-8
// replaced).
JsonResponse errorResponse(int status, std::string_view error);

// Writes `bytes` aside in the same folder and renames onto `target`, so a reader never sees a partial photo.
// Returns the error's description on failure, with nothing left behind.
std::optional<std::string> writeFileAtomically(const std::filesystem::path& target,
                                               std::span<const std::uint8_t> bytes);

// The routes of the photo receiver: health, upload, and 404 for everything else.
class PhotoUploadHandler {
public:
    using LogSink = std::function<void(const std::string&)>;
    using UploadSink = std::function<void(const LocalPhotoUpload&)>;

    struct Config {
        std::filesystem::path uploadDirectory;
        std::size_t maxUploadBytes = 26'214'400;
        std::function<std::int64_t()> wallMillis; // milliseconds since 1970, for unnamed photos
    };

    PhotoUploadHandler(Config config, LogSink onLog, UploadSink onUpload);

    JsonResponse handle(const HTTPRequest& request);

private:
    JsonResponse upload(const HTTPRequest& request);
    void log(const std::string& line) const;

    Config config_;
    LogSink onLog_;
    UploadSink onUpload_;
};

} // namespace vorlen::example::photoupload
