#include "servers/PhotoUploadHandler.hpp"

#include "servers/Credential.hpp"
#include "servers/MultipartStream.hpp"
#include "servers/TextRules.hpp"

#include "vorlen/platform/HttpStatusText.hpp"
#include "vorlen/platform/Log.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <stdexcept>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace vorlen::example::photoupload {

namespace {

using Json = nlohmann::ordered_json;

JsonResponse jsonResponse(int status, const Json& body)
{
    return {status, body.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

// How much of a path or identifier a client sent a log line shows.
constexpr std::size_t maxShownPathBytes = 80;

std::string describeErrno(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

} // namespace

std::string requestPath(std::string_view target)
{
    std::size_t start = target.find_first_not_of('?');
    if (start == std::string_view::npos)
        return std::string(target);
    std::size_t end = target.find('?', start);
    return std::string(target.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::string requestQuery(std::string_view target)
{
    auto question = target.find('?');
    return question == std::string_view::npos ? std::string() : std::string(target.substr(question + 1));
}

std::string responseBytes(const JsonResponse& response, bool head)
{
    std::string out =
        "HTTP/1.1 " + std::to_string(response.status) + " " + http::reasonPhrase(response.status) + "\r\n";
    out += "Content-Type: application/json\r\n";
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (!head)
        out += response.body;
    return out;
}

JsonResponse errorResponse(int status, std::string_view error)
{
    Json body;
    body["ok"] = false;
    body["error"] = std::string(error);
    return jsonResponse(status, body);
}

namespace {

// The files this process is writing aside, which a start must not take for leftovers.
std::mutex partFilesMutex;
std::set<std::filesystem::path> partFilesInFlight;

constexpr std::string_view partMark = ".part-";

// One file part written aside in the upload folder as it arrives. It is removed however the upload ends; a
// stored photo keeps only the name it is linked in under.
class PartFile {
public:
    explicit PartFile(const std::filesystem::path& folder)
    {
        static std::atomic<unsigned> counter{0};
        path_ = folder / ("upload" + std::string(partMark) + std::to_string(::getpid()) + "-" +
                          std::to_string(counter++));
        {
            std::lock_guard lock(partFilesMutex);
            partFilesInFlight.insert(path_);
        }
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ < 0)
            error_ = errno;
    }
    ~PartFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        ::unlink(path_.c_str());
        std::lock_guard lock(partFilesMutex);
        partFilesInFlight.erase(path_);
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // After a failure the rest is only counted; the error is told when the photo is stored.
    void write(std::span<const std::uint8_t> bytes)
    {
        size_ += bytes.size();
        std::size_t done = 0;
        while (fd_ >= 0 && done < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                fail(n < 0 ? errno : EIO);
                return;
            }
            done += static_cast<std::size_t>(n);
        }
    }

    // On disk before it takes its final name, so a crash leaves no photo or the whole one. A link fails where a
    // file of that name exists: a received photo is never replaced. Returns the errno of a failure, or 0.
    int linkAs(const std::filesystem::path& target)
    {
        if (fd_ >= 0 && ::fsync(fd_) != 0)
            fail(errno);
        if (fd_ >= 0 && ::close(fd_) != 0)
            error_ = errno;
        fd_ = -1;
        if (error_ != 0)
            return error_;
        if (::link(path_.c_str(), target.c_str()) != 0)
            return errno;
        return 0;
    }

    std::uint64_t size() const { return size_; }

private:
    void fail(int error)
    {
        error_ = error;
        ::close(fd_);
        fd_ = -1;
    }

    std::filesystem::path path_;
    int fd_ = -1;
    int error_ = 0;
    std::uint64_t size_ = 0;
};

} // namespace

namespace {

// A name that ends in the mark and "<pid>-<n>", as part files are named; a photo's name ends in ".jpg", so an
// identifier that holds the mark never makes its photo look like a leftover.
bool isPartFileName(std::string_view name)
{
    const auto mark = name.rfind(partMark);
    if (mark == std::string_view::npos)
        return false;
    const std::string_view tail = name.substr(mark + partMark.size());
    const auto dash = tail.find('-');
    auto digits = [](std::string_view text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return dash != std::string_view::npos && digits(tail.substr(0, dash)) && digits(tail.substr(dash + 1));
}

} // namespace

void removeAbandonedPartFiles(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::lock_guard lock(partFilesMutex);
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const auto& path = entry.path();
        if (isPartFileName(path.filename().string()) && !partFilesInFlight.count(path))
            std::filesystem::remove(path, ec);
    }
}

PhotoUploadHandler::PhotoUploadHandler(Config config, LogSink onLog, UploadSink onUpload, StrangerLogSink onStrangerLog)
    : config_(std::move(config)), onLog_(std::move(onLog)), onUpload_(std::move(onUpload)),
      onStrangerLog_(std::move(onStrangerLog))
{
}

void PhotoUploadHandler::log(const std::string& line) const
{
    if (onLog_)
        onLog_(line);
}

std::string PhotoUploadHandler::issueCredential(const std::string& requestId)
{
    auto credential = newCredential();
    const auto now = Clock::now();
    std::lock_guard lock(credentialsMutex_);
    dropExpiredCredentials(now);
    // A capture whose photo could not be let in is refused now, while the app can still tell the user.
    if (credentials_.size() >= config_.maxCredentials)
        throw std::runtime_error("The photo receiver is already awaiting " + std::to_string(credentials_.size()) +
                                 " photos.");
    credentials_.push_back({credential, requestId, now + config_.credentialLifetime});
    return credential;
}

void PhotoUploadHandler::revokeCredentials()
{
    std::lock_guard lock(credentialsMutex_);
    credentials_.clear();
    heldCredentials_.clear();
}

void PhotoUploadHandler::holdCredential(const std::string& credential, bool held)
{
    std::lock_guard lock(credentialsMutex_);
    if (held)
        heldCredentials_.insert(credential);
    else
        heldCredentials_.erase(credential);
}

void PhotoUploadHandler::dropExpiredCredentials(Clock::time_point now)
{
    // Issued in order with one lifetime, they expire in order.
    while (!credentials_.empty() && credentials_.front().expires <= now)
        credentials_.pop_front();
}

void PhotoUploadHandler::logStranger(const std::string& peer, const std::string& line)
{
    logStranger(peer, StrangerLine::request, line);
}

void PhotoUploadHandler::logStranger(const std::string& peer, StrangerLine kind, const std::string& line)
{
    constexpr std::size_t trackedAddresses = 64;
    const auto now = Clock::now();
    std::size_t unlogged = 0;
    std::string from;
    {
        std::lock_guard lock(refusalsMutex_);
        std::erase_if(refusals_, [&](const auto& entry) {
            return entry.second.unlogged == 0 && now - entry.second.start >= config_.refusalLogInterval;
        });
        // Past the tracked addresses, the others share one count.
        const std::pair<std::string, StrangerLine> own{peer, kind};
        const auto key = refusals_.count(own) || refusals_.size() < trackedAddresses
                             ? own
                             : std::pair<std::string, StrangerLine>{std::string(), kind};
        auto [window, fresh] = refusals_.try_emplace(key, RefusalWindow{now, 0});
        if (!fresh && now - window->second.start < config_.refusalLogInterval) {
            ++window->second.unlogged;
            return;
        }
        unlogged = window->second.unlogged;
        window->second = {now, 0};
        from = key.first.empty() ? "other addresses" : key.first;
    }
    const auto& sink = onStrangerLog_ ? onStrangerLog_ : onLog_;
    if (!sink)
        return;
    if (unlogged > 0)
        sink(std::string(kind == StrangerLine::refusedUpload ? "upload refused without a credential "
                                                             : "request without a credential ") +
             std::to_string(unlogged) + " more times from " + from);
    sink(line);
}

std::optional<PhotoUploadHandler::Grant> PhotoUploadHandler::grantOf(const HTTPRequest& request)
{
    const std::string target = "?" + request.query;
    const std::vector<std::string_view> authorizations(request.authorizations.begin(), request.authorizations.end());
    // A credential given twice, even the same one twice, is not taken: which copy counts would be a guess.
    auto presented = presentedCredentials(target, authorizations);
    if (presented.size() != 1)
        return std::nullopt;
    std::lock_guard lock(credentialsMutex_);
    dropExpiredCredentials(Clock::now());
    for (const auto& grant : credentials_)
        if (credentialMatches(presented[0], grant.credential))
            return heldCredentials_.count(grant.credential) ? std::nullopt : std::optional<Grant>(grant);
    return std::nullopt;
}

bool PhotoUploadHandler::consumeCredential(const std::string& credential)
{
    std::lock_guard lock(credentialsMutex_);
    auto it = std::find_if(credentials_.begin(), credentials_.end(),
                           [&](const Grant& grant) { return grant.credential == credential; });
    heldCredentials_.erase(credential);
    if (it == credentials_.end())
        return false;
    credentials_.erase(it);
    return true;
}

std::optional<JsonResponse> PhotoUploadHandler::screen(const HTTPRequest& request)
{
    if (request.method != "POST" || request.path != "/upload")
        return handle(request);
    if (grantOf(request))
        return std::nullopt;
    logStranger(request.peer, StrangerLine::refusedUpload, request.method + " " + request.path);
    return errorResponse(403, "upload_credential_required");
}

JsonResponse PhotoUploadHandler::handle(const HTTPRequest& request)
{
    if (request.method == "POST" && request.path == "/upload")
        return receive(request)->finish();
    // Any path a client sent, and no credential opens these routes: a stranger's line, counted per address, with a
    // credential misplaced in the path left out, and the text escaped and cut short.
    logStranger(request.peer, StrangerLine::request,
                request.method + " " + shownClientText(withoutCredential(request.path), maxShownPathBytes));
    // RFC 9110 section 9.3.2: HEAD is answered as GET, without the body (the connection leaves it out).
    if ((request.method == "GET" || request.method == "HEAD") && (request.path == "/" || request.path == "/health")) {
        Json body;
        body["ok"] = true;
        body["service"] = "vorlen-photo-upload-receiver";
        return jsonResponse(200, body);
    }
    return errorResponse(404, "not_found");
}

// The photo is the file part named "photo", else the one of the first name; of parts of one name the later
// counts. Only a part that could still be the photo is written, so at most two are on disk at once.
class PhotoUploadHandler::Upload : public RequestBody {
public:
    // Holds the grant's credential until the upload ends: spent when its photo is stored, let go otherwise.
    Upload(PhotoUploadHandler& handler, std::string requestLine, Grant grant, const std::string& boundary)
        : handler_(handler), requestLine_(std::move(requestLine)), grant_(std::move(grant)),
          stream_(boundary, files(), MultipartLimits{maxPartHeaderBytes, maxFieldBytes}), holding_(true)
    {
        handler_.holdCredential(grant_.credential, true);
    }
    ~Upload() override
    {
        if (holding_)
            handler_.holdCredential(grant_.credential, false);
    }
    Upload(const Upload&) = delete;
    Upload& operator=(const Upload&) = delete;

    // A request refused before its body: the body is read and dropped, then answered.
    Upload(PhotoUploadHandler& handler, std::string requestLine, JsonResponse refusal)
        : handler_(handler), requestLine_(std::move(requestLine)), stream_("-", {}), refusal_(std::move(refusal))
    {
    }

    void received(std::span<const std::uint8_t> bytes) override
    {
        if (!refusal_)
            stream_.feed(bytes);
    }

    JsonResponse finish() override
    {
        handler_.log(requestLine_); // the request is complete
        current_.reset();           // a part whose delimiter never came is lost
        if (refusal_)
            return *refusal_;
        if (stream_.status() == MultipartStream::Status::partHeaderTooLarge)
            return errorResponse(400, "multipart_part_header_too_large");
        if (stream_.status() == MultipartStream::Status::fieldsTooLarge)
            return errorResponse(400, "multipart_fields_too_large");
        if (!photo_)
            return errorResponse(400, "photo_field_required");

        const auto& fields = stream_.fields();
        std::optional<std::string> requestId;
        if (auto it = fields.find("requestId"); it != fields.end())
            requestId = it->second;
        else if (auto alt = fields.find("request_id"); alt != fields.end())
            requestId = alt->second;

        // A credential opens only the capture it was issued for: another capture's photo, or one without a
        // name, would take a name that capture's own photo then finds taken.
        if (!requestId || *requestId != grant_.requestId) {
            handler_.log("upload refused: credential of another capture, requestId=" +
                         shownClientText(requestId.value_or(""), maxShownPathBytes));
            return errorResponse(403, "upload_credential_mismatch");
        }
        const std::string name = safeFilePart(*requestId);
        if (name.size() > maxFileNameStemBytes)
            return errorResponse(400, "request_id_too_long");

        const auto byteCount = static_cast<std::int64_t>(photo_->size());
        // One photo per request identifier: a second one is refused, the first is never replaced.
        const std::filesystem::path file = handler_.config_.uploadDirectory / (name + ".jpg");
        if (int error = photo_->linkAs(file)) {
            if (error == EEXIST)
                return errorResponse(409, "photo_already_received");
            const std::string description = describeErrno("could not save " + name + ".jpg", error);
            handler_.log("save failed: " + description);
            return errorResponse(500, description);
        }
        handler_.consumeCredential(grant_.credential);
        holding_ = false;
        handler_.log("upload requestId=" + escapeControlCharacters(*requestId) +
                     " bytes=" + std::to_string(byteCount) + " saved=" + escapeControlCharacters(file.string()));
        if (handler_.onUpload_)
            handler_.onUpload_(LocalPhotoUpload{requestId, file, byteCount, fields, grant_.credential});

        Json body;
        body["ok"] = true;
        body["requestId"] = *requestId;
        body["bytes"] = byteCount;
        return jsonResponse(200, body);
    }

private:
    MultipartStream::FileSink files()
    {
        MultipartStream::FileSink sink;
        sink.begin = [this](const std::string& name, std::uint64_t) {
            const bool wins = !photo_ || name == "photo" || (photoName_ != "photo" && name <= photoName_);
            if (!wins)
                return false;
            current_ = std::make_unique<PartFile>(handler_.config_.uploadDirectory);
            currentName_ = name;
            return true;
        };
        sink.content = [this](std::span<const std::uint8_t> bytes) { current_->write(bytes); };
        sink.end = [this](std::uint64_t) {
            photo_ = std::move(current_);
            photoName_ = std::move(currentName_);
        };
        return sink;
    }

    PhotoUploadHandler& handler_;
    std::string requestLine_;
    Grant grant_;
    MultipartStream stream_;
    std::optional<JsonResponse> refusal_;
    std::unique_ptr<PartFile> photo_;   // the photo so far
    std::string photoName_;
    std::unique_ptr<PartFile> current_; // the file part being read, when it could be the photo
    std::string currentName_;
    bool holding_ = false;
};

std::unique_ptr<RequestBody> PhotoUploadHandler::receive(const HTTPRequest& request)
{
    auto refuse = [&](int status, std::string_view error) {
        return std::make_unique<Upload>(*this, request.method + " " + request.path, errorResponse(status, error));
    };
    auto grant = grantOf(request);
    if (!grant)
        return refuse(403, "upload_credential_required");
    if (request.contentLength == 0)
        return refuse(411, "content_length_required");
    if (request.contentLength > config_.maxUploadBytes)
        return refuse(413, "upload_too_large");

    auto contentType = request.headers.find("content-type");
    auto boundary = multipartBoundary(contentType == request.headers.end() ? "" : contentType->second);
    if (!boundary)
        return refuse(400, "multipart_boundary_required");
    if (boundary->size() > maxBoundaryLength)
        return refuse(400, "multipart_boundary_too_long");
    return std::make_unique<Upload>(*this, request.method + " " + request.path, std::move(*grant), *boundary);
}

} // namespace vorlen::example::photoupload
