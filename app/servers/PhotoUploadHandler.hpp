#pragma once

#include "servers/LocalPhotoUpload.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlen::example::photoupload {

// The longest file name a photo gets before its ".jpg", well inside the 255 bytes file systems allow.
inline constexpr std::size_t maxFileNameStemBytes = 200;

// One complete request as the receiver's connection layer read it.
struct HTTPRequest {
    std::string method;                         // upper-cased
    std::string path;                           // target without its query
    std::string query;                          // the target after its first question mark
    std::map<std::string, std::string> headers; // names lower-cased, values trimmed; a later line wins
    std::vector<std::string> authorizations;    // every Authorization line, in order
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

// The text after the first question mark of a target; empty without one.
std::string requestQuery(std::string_view target);

// The head and body of a response, as written to the connection.
std::string responseBytes(const JsonResponse& response);

// {"ok":false,"error":<text>}; the text may hold any bytes (control characters are escaped, invalid UTF-8
// replaced).
JsonResponse errorResponse(int status, std::string_view error);

// Writes `bytes` aside in the same folder and links them in as `target`, so a reader never sees a partial photo
// and an existing file is never replaced (`existed` tells that case). Returns the error's description on
// failure, with nothing left behind.
std::optional<std::string> writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                               bool* existed = nullptr);

// Removes the files that writes of an earlier run left aside in `folder` (a process killed mid-write); the
// writes of this process that are still going are left alone.
void removeAbandonedPartFiles(const std::filesystem::path& folder);

// The routes of the photo receiver: health, upload, and 404 for everything else.
class PhotoUploadHandler {
public:
    using LogSink = std::function<void(const std::string&)>;
    using UploadSink = std::function<void(const LocalPhotoUpload&)>;

    struct Config {
        std::filesystem::path uploadDirectory;
        std::size_t maxUploadBytes = 26'214'400;
    };

    PhotoUploadHandler(Config config, LogSink onLog, UploadSink onUpload);

    // A new one-time credential for the upload of the capture `requestId` only; the address the glasses are given
    // carries it as the query parameter "token". The last few issued stay valid until used.
    std::string issueCredential(const std::string& requestId);

    // Before the body: a stranger's upload is answered 403, a route that takes no body is answered at once.
    std::optional<JsonResponse> screen(const HTTPRequest& request);
    JsonResponse handle(const HTTPRequest& request);

private:
    JsonResponse upload(const HTTPRequest& request);
    void log(const std::string& line) const;
    struct Grant {
        std::string credential;
        std::string requestId;
    };
    std::optional<Grant> grantOf(const HTTPRequest& request) const;
    bool consumeCredential(const std::string& credential);

    Config config_;
    mutable std::mutex credentialsMutex_;
    std::deque<Grant> credentials_;
    LogSink onLog_;
    UploadSink onUpload_;
};

} // namespace vorlen::example::photoupload
