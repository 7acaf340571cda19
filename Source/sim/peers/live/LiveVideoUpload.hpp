#pragma once

#include "vorlen/platform/http/HttpClient.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vorlen::peers {

// What the camera glasses send when a stop names an upload address: the recording as one multipart POST, and
// afterwards the "media_success" or "media_error" report of a video (media type 2).

// A short recording as the glasses' recorder writes it: an MP4 of three seconds of the test picture (four quadrants
// with a dark bar crossing them), 160 x 120 Motion-JPEG frames at 5 per second, about 30 KB.
std::string recordedVideo();

// The POST of the recording: fields "requestId", then the file part "video" named after the request, as
// "video/mp4"; the token, when given, as a bearer credential. Bounded in time, as the glasses' uploader is.
http::Request videoUploadRequest(const std::string& url, const std::string& requestId,
                                 const std::optional<std::string>& authToken, const std::string& recording);

// The report of the upload's outcome. A 2xx answer reports success, with the server's "mediaUrl" (or "url") when its
// JSON names one; anything else a failure saying why.
nlohmann::json videoUploadReport(const std::string& requestId,
                                 const std::variant<http::Response, http::HttpError>& outcome);

} // namespace vorlen::peers
