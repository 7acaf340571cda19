#pragma once

#include "servers/LocalPhotoUpload.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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
    std::uint64_t contentLength = 0;            // of a body framed by Content-Length; 0 for any other
    std::string peer;                           // the client's address, empty when unknown
};

// One answer: a status and a compact JSON object, with the headers a status calls for (Retry-After of a 503).
struct JsonResponse {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers{};
};

// The path of a request target: the text before its first question mark, leading question marks skipped;
// a target made only of question marks stays whole.
std::string requestPath(std::string_view target);

// The text after the first question mark of a target; empty without one.
std::string requestQuery(std::string_view target);

// The head and body of a response, as written to the connection; the answer to a HEAD request carries no body.
std::string responseBytes(const JsonResponse& response, bool head = false);

// {"ok":false,"error":<text>}; the text may hold any bytes (control characters are escaped, invalid UTF-8
// replaced).
JsonResponse errorResponse(int status, std::string_view error);

// The body of one screened request as it arrives, read by the connection and answered once it is whole.
class RequestBody {
public:
    virtual ~RequestBody() = default;
    virtual void received(std::span<const std::uint8_t> bytes) = 0;
    virtual JsonResponse finish() = 0;
};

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
        // A credential lasts until its photo is stored, its capture has waited this long, or `revokeCredentials`.
        std::chrono::milliseconds credentialLifetime{std::chrono::hours(1)};
        // Credentials awaited at once; past it a new capture is refused, no credential handed out is revoked.
        std::size_t maxCredentials = 1024;
        // Uploads refused for want of a credential are logged once per address and interval, then counted.
        std::chrono::milliseconds refusalLogInterval{10'000};
    };

    // Receives the lines about strangers' requests, already counted per address.
    using StrangerLogSink = std::function<void(const std::string&)>;

    // `onStrangerLog` gets the lines about requests without a valid credential, counted per address; without it
    // they go to `onLog` too.
    PhotoUploadHandler(Config config, LogSink onLog, UploadSink onUpload, StrangerLogSink onStrangerLog = {});

    // A new one-time credential for the upload of the capture `requestId` only; the address the glasses are given
    // carries it as the query parameter "token". It stays valid until its photo is stored or its lifetime ends. The
    // first upload that presents it holds it from its head on (RFC 6750 section 5.2): any other is refused while it
    // is held, and an upload that ends without its photo stored lets it go again.
    // Throws std::runtime_error when `maxCredentials` are awaited already.
    std::string issueCredential(const std::string& requestId);
    // Ends every capture still awaited: their credentials open nothing more.
    void revokeCredentials();

    // Before the body: a stranger's upload is answered 403, a route that takes no body is answered at once.
    std::optional<JsonResponse> screen(const HTTPRequest& request);
    // A line about a connection that showed no valid credential, from `peer`: the first in an interval is logged, the
    // others from that address are counted into the next one's "... N more times from <peer>".
    void logStranger(const std::string& peer, const std::string& line);
    JsonResponse handle(const HTTPRequest& request);
    // The body of an upload that passed `screen`: the photo is written aside as it arrives and put in place by
    // `finish`. Let go unfinished (a dropped connection), it leaves no file.
    std::unique_ptr<RequestBody> receive(const HTTPRequest& request);

    // What one upload may make the receiver hold beside its buffer.
    static constexpr std::size_t maxPartHeaderBytes = 16'384;
    static constexpr std::size_t maxFieldBytes = 65'536;

private:
    class Upload;
    void log(const std::string& line) const;
    using Clock = std::chrono::steady_clock;
    struct Grant {
        std::string credential;
        std::string requestId;
        Clock::time_point expires{};
    };
    // A grant that no upload holds now, for the one credential the request presents.
    std::optional<Grant> grantOf(const HTTPRequest& request);
    // Marks the grant of `credential` held, or lets it go again.
    void holdCredential(const std::string& credential, bool held);
    bool consumeCredential(const std::string& credential);
    void dropExpiredCredentials(Clock::time_point now); // with credentialsMutex_ held
    // What a stranger's line is counted as; each has a window of its own per address.
    enum class StrangerLine { request, refusedUpload };
    void logStranger(const std::string& peer, StrangerLine kind, const std::string& line);

    struct RefusalWindow {
        Clock::time_point start;
        std::size_t unlogged = 0;
    };

    Config config_;
    mutable std::mutex credentialsMutex_;
    std::deque<Grant> credentials_;
    std::set<std::string> heldCredentials_; // of uploads under way
    std::mutex refusalsMutex_;
    std::map<std::pair<std::string, StrangerLine>, RefusalWindow> refusals_; // by client address
    LogSink onLog_;
    UploadSink onUpload_;
    StrangerLogSink onStrangerLog_;
};

} // namespace vorlen::example::photoupload
