#include "vorlen/sim/peers/live/LiveVideoUpload.hpp"

#include "vorlen/live/wire/VorlenLiveMessageText.hpp"
#include "vorlen/platform/Clock.hpp"

#include <algorithm>
#include <chrono>

namespace vorlen::peers {

namespace {

// No byte of the recording is a hyphen, so no line of it can be taken for a delimiter.
const std::string boundary = "VorlenLiveRecording7f3a";

// A server's answer goes into the report as text; a long one is cut, as the glasses' report has little room.
constexpr std::size_t reportedBodyBytes = 512;

void appendBox(std::string& out, const char* type, const std::string& payload)
{
    const auto size = static_cast<std::uint32_t>(payload.size() + 8);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((size >> shift) & 0xFF));
    out.append(type, 4);
    out += payload;
}

std::string answerText(const std::string& body)
{
    if (body.empty() || !live::MessageText::isValidUtf8(body))
        return "No response body";
    // Cut before the character that crosses the limit: its continuation bytes are 10xxxxxx.
    auto end = std::min(body.size(), reportedBodyBytes);
    while (end < body.size() && end > 0 && (static_cast<unsigned char>(body[end]) & 0xC0) == 0x80)
        --end;
    return body.substr(0, end);
}

std::optional<std::string> namedMedia(const std::string& body)
{
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    if (!answer.is_object())
        return std::nullopt;
    for (const char* key : {"mediaUrl", "url"})
        if (const auto it = answer.find(key); it != answer.end() && it->is_string() && !it->empty())
            return it->get<std::string>();
    return std::nullopt;
}

} // namespace

std::string recordedVideo(std::int64_t mediaBytes)
{
    std::string out;
    appendBox(out, "ftyp", std::string("isom\0\0\x02\0isomiso2mp41", 20));
    std::string media(static_cast<std::size_t>(std::max<std::int64_t>(0, mediaBytes)), '\0');
    for (std::size_t i = 0; i < media.size(); ++i)
        media[i] = static_cast<char>(0x80 + i % 0x60); // never a hyphen, a CR or an LF
    appendBox(out, "mdat", media);
    return out;
}

http::Request videoUploadRequest(const std::string& url, const std::string& requestId,
                                 const std::optional<std::string>& authToken, const std::string& recording)
{
    http::Request request;
    request.method = "POST";
    request.url = url;
    request.timeout = std::chrono::seconds(30);
    request.totalTimeout = std::chrono::seconds(120);
    request.maxBodyBytes = 64 * 1024;
    if (authToken && !authToken->empty())
        request.headers.emplace_back("Authorization", "Bearer " + *authToken);
    request.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
    auto& body = request.body;
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"requestId\"\r\n\r\n";
    body += requestId + "\r\n";
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"video\"; filename=\"" + requestId + ".mp4\"\r\n";
    body += "Content-Type: video/mp4\r\n\r\n";
    body += recording;
    body += "\r\n--" + boundary + "--\r\n";
    return request;
}

nlohmann::json videoUploadReport(const std::string& requestId,
                                 const std::variant<http::Response, http::HttpError>& outcome)
{
    nlohmann::json report = {{"type", "media_error"},
                             {"requestId", requestId},
                             {"mediaType", 2},
                             {"timestamp", Clock::wallMillis()}};
    if (const auto* error = std::get_if<http::HttpError>(&outcome)) {
        const bool readable = !error->description.empty() && live::MessageText::isValidUtf8(error->description);
        report["errorMessage"] =
            "Upload failed: " + (readable ? error->description : std::string(http::toString(error->kind)));
        return report;
    }
    const auto& response = std::get<http::Response>(outcome);
    if (response.status < 200 || response.status > 299) {
        report["errorMessage"] =
            "Upload failed with code " + std::to_string(response.status) + ": " + answerText(response.body);
        return report;
    }
    report["type"] = "media_success";
    if (auto media = namedMedia(response.body))
        report["mediaUrl"] = *media;
    return report;
}

} // namespace vorlen::peers
