#include "servers/PhotoUploadHandler.hpp"

#include "servers/Credential.hpp"
#include "servers/HttpStatusText.hpp"
#include "servers/MultipartReader.hpp"

#include "vorlen/platform/Log.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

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

std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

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

std::string responseBytes(const JsonResponse& response)
{
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
    out += "Content-Type: application/json\r\n";
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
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

struct PartFile {
    std::filesystem::path path;
    explicit PartFile(std::filesystem::path made) : path(std::move(made))
    {
        std::lock_guard lock(partFilesMutex);
        partFilesInFlight.insert(path);
    }
    ~PartFile()
    {
        ::unlink(path.c_str());
        std::lock_guard lock(partFilesMutex);
        partFilesInFlight.erase(path);
    }
};

constexpr std::string_view partMark = ".part-";

} // namespace

std::optional<std::string> writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                               bool* existed)
{
    static std::atomic<unsigned> counter{0};
    std::filesystem::path asideName = target;
    asideName += std::string(partMark) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    PartFile aside(asideName); // removed however this ends; after a link the photo keeps its final name
    const std::string name = target.filename().string();
    if (existed)
        *existed = false;

    int fd = ::open(aside.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return describeErrno("could not save " + name, errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int error = n < 0 ? errno : EIO;
            ::close(fd);
            return describeErrno("could not save " + name, error);
        }
        done += static_cast<std::size_t>(n);
    }
    // On disk before it takes the final name, so a crash leaves no photo or the whole one.
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        return describeErrno("could not save " + name, errno);
    // A link fails where a file of that name exists: a received photo is never replaced.
    if (::link(aside.path.c_str(), target.c_str()) != 0) {
        int error = errno;
        if (error == EEXIST && existed)
            *existed = true;
        return describeErrno("could not save " + name, error);
    }
    return std::nullopt;
}

void removeAbandonedPartFiles(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::lock_guard lock(partFilesMutex);
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const auto& path = entry.path();
        if (path.filename().string().find(partMark) != std::string::npos && !partFilesInFlight.count(path))
            std::filesystem::remove(path, ec);
    }
}

PhotoUploadHandler::PhotoUploadHandler(Config config, LogSink onLog, UploadSink onUpload)
    : config_(std::move(config)), onLog_(std::move(onLog)), onUpload_(std::move(onUpload))
{
}

void PhotoUploadHandler::log(const std::string& line) const
{
    if (onLog_)
        onLog_(line);
}

std::string PhotoUploadHandler::issueCredential(const std::string& requestId)
{
    constexpr std::size_t keptCredentials = 16;
    auto credential = newCredential();
    std::lock_guard lock(credentialsMutex_);
    credentials_.push_back({credential, requestId});
    while (credentials_.size() > keptCredentials)
        credentials_.pop_front();
    return credential;
}

std::optional<PhotoUploadHandler::Grant> PhotoUploadHandler::grantOf(const HTTPRequest& request) const
{
    const std::string target = "?" + request.query;
    const std::vector<std::string_view> authorizations(request.authorizations.begin(), request.authorizations.end());
    // A credential given twice, even the same one twice, is not taken: which copy counts would be a guess.
    auto presented = presentedCredentials(target, authorizations);
    if (presented.size() != 1)
        return std::nullopt;
    std::lock_guard lock(credentialsMutex_);
    for (const auto& grant : credentials_)
        if (credentialMatches(presented[0], grant.credential))
            return grant;
    return std::nullopt;
}

bool PhotoUploadHandler::consumeCredential(const std::string& credential)
{
    std::lock_guard lock(credentialsMutex_);
    auto it = std::find_if(credentials_.begin(), credentials_.end(),
                           [&](const Grant& grant) { return grant.credential == credential; });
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
    log(request.method + " " + request.path);
    return errorResponse(403, "upload_credential_required");
}

JsonResponse PhotoUploadHandler::handle(const HTTPRequest& request)
{
    log(request.method + " " + request.path);
    if (request.method == "GET" && (request.path == "/" || request.path == "/health")) {
        Json body;
        body["ok"] = true;
        body["service"] = "vorlen-photo-upload-receiver";
        return jsonResponse(200, body);
    }
    if (request.method == "POST" && request.path == "/upload")
        return upload(request);
    return errorResponse(404, "not_found");
}

JsonResponse PhotoUploadHandler::upload(const HTTPRequest& request)
{
    auto grant = grantOf(request);
    if (!grant)
        return errorResponse(403, "upload_credential_required");
    if (request.body.empty())
        return errorResponse(411, "content_length_required");
    if (request.body.size() > config_.maxUploadBytes)
        return errorResponse(413, "upload_too_large");

    auto contentType = request.headers.find("content-type");
    auto boundary = multipartBoundary(contentType == request.headers.end() ? "" : contentType->second);
    if (!boundary)
        return errorResponse(400, "multipart_boundary_required");
    if (boundary->size() > maxBoundaryLength)
        return errorResponse(400, "multipart_boundary_too_long");

    ParsedMultipart parts = parseMultipart(bytesOf(request.body), *boundary);
    auto photo = parts.files.find("photo");
    if (photo == parts.files.end())
        photo = parts.files.begin();
    if (photo == parts.files.end())
        return errorResponse(400, "photo_field_required");

    std::optional<std::string> requestId;
    if (auto it = parts.fields.find("requestId"); it != parts.fields.end())
        requestId = it->second;
    else if (auto alt = parts.fields.find("request_id"); alt != parts.fields.end())
        requestId = alt->second;

    // A credential opens only the capture it was issued for: another capture's photo, or one without a name,
    // would take a name that capture's own photo then finds taken.
    if (!requestId || *requestId != grant->requestId) {
        log("upload refused: credential of another capture, requestId=" +
            escapeControlCharacters(requestId.value_or("")));
        return errorResponse(403, "upload_credential_mismatch");
    }
    const std::string name = safeFilePart(*requestId);
    if (name.size() > maxFileNameStemBytes)
        return errorResponse(400, "request_id_too_long");

    const auto byteCount = static_cast<std::int64_t>(photo->second.size());
    // One photo per request identifier: a second one is refused, the first is never replaced.
    const std::filesystem::path file = config_.uploadDirectory / (name + ".jpg");
    bool existed = false;
    if (auto error = writeFileAtomically(file, photo->second, &existed)) {
        if (existed)
            return errorResponse(409, "photo_already_received");
        log("save failed: " + *error);
        return errorResponse(500, *error);
    }
    consumeCredential(grant->credential);
    log("upload requestId=" + escapeControlCharacters(*requestId) + " bytes=" + std::to_string(byteCount) +
        " saved=" + escapeControlCharacters(file.string()));
    if (onUpload_)
        onUpload_(LocalPhotoUpload{requestId, file, byteCount, parts.fields, grant->credential});

    Json body;
    body["ok"] = true;
    body["requestId"] = *requestId;
    body["bytes"] = byteCount;
    return jsonResponse(200, body);
}

} // namespace vorlen::example::photoupload
