/*
 * Translates a curl result code into the client's own error kinds, so that callers can tell a
 * time-out, an unknown host or a lost connection apart without knowing curl.
 */
#include "vorlen/platform/http/CurlErrors.hpp"

#include <curl/curl.h>

namespace vorlen::http {

HttpError httpErrorFromCurl(int curlCode, std::string_view detail)
{
    auto code = static_cast<CURLcode>(curlCode);
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError(ErrorKind::timedOut);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpError(ErrorKind::cannotFindHost);
    case CURLE_COULDNT_CONNECT:
        return HttpError(ErrorKind::cannotConnect);
    // The peer went away mid-exchange: closed early, reset, or closed without a response.
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return HttpError(ErrorKind::connectionLost);
    case CURLE_ABORTED_BY_CALLBACK:
        return HttpError(ErrorKind::cancelled);
    default:
        break;
    }
    // Codes without a kind of their own keep curl's text, followed by a colon and the detail if
    // there is one; the kinds chosen above drop the detail.
    std::string text = curl_easy_strerror(code);
    if (!detail.empty())
        text += ": " + std::string(detail);
    return HttpError(ErrorKind::other, text);
}

} // namespace vorlen::http
