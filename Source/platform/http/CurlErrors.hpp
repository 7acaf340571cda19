#pragma once

#include "vorlen/platform/http/HttpClient.hpp"

#include <string_view>

namespace vorlen::http {

// The error of a failed curl transfer: `curlCode` is a CURLcode, `detail` curl's error buffer.
HttpError httpErrorFromCurl(int curlCode, std::string_view detail = {});

} // namespace vorlen::http
