/*
 * Builds display text for an HTTP status code in two steps: a table lookup yields a lower-case
 * phrase, then a pass over a copy of it capitalises the words. Keeping the table in lower case
 * leaves the casing rule in one place. Codes absent from the table fall back to a phrase for their
 * hundreds class, so any int gets some text and there is no failure result.
 */
#include "vorlen/platform/HttpStatusText.hpp"

#include <string_view>

namespace vorlen::http {

namespace {

// The views point at string literals, so they stay valid after the return. A new entry must be a
// literal too, and in lower case, since the caller raises letters but does not lower them.
std::string_view lowerCaseReasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "continue";
    case 101:
        return "switching protocols";
    case 200:
        return "ok";
    case 201:
        return "created";
    case 202:
        return "accepted";
    case 203:
        return "non-authoritative information";
    case 204:
        return "no content";
    case 205:
        return "reset content";
    case 206:
        return "partial content";
    case 300:
        return "multiple choices";
    case 301:
        return "moved permanently";
    case 302:
        return "found";
    case 303:
        return "see other";
    case 304:
        return "not modified";
    case 305:
        return "use proxy";
    case 307:
        return "temporary redirect";
    case 308:
        return "permanent redirect";
    case 400:
        return "bad request";
    case 401:
        return "unauthorized";
    case 402:
        return "payment required";
    case 403:
        return "forbidden";
    case 404:
        return "not found";
    case 405:
        return "method not allowed";
    case 406:
        return "not acceptable";
    case 407:
        return "proxy authentication required";
    case 408:
        return "request timeout";
    case 409:
        return "conflict";
    case 410:
        return "gone";
    case 411:
        return "length required";
    case 412:
        return "precondition failed";
    case 413:
        return "payload too large";
    case 414:
        return "uri too long";
    case 415:
        return "unsupported media type";
    case 416:
        return "range not satisfiable";
    case 417:
        return "expectation failed";
    case 421:
        return "misdirected request";
    case 422:
        return "unprocessable content";
    case 426:
        return "upgrade required";
    case 428:
        return "precondition required";
    case 429:
        return "too many requests";
    case 431:
        return "request header fields too large";
    case 500:
        return "internal server error";
    case 501:
        return "not implemented";
    case 502:
        return "bad gateway";
    case 503:
        return "service unavailable";
    case 504:
        return "gateway timeout";
    case 505:
        return "http version not supported";
    default:
        break;
    }
    // Integer division picks the class: 418 / 100 is 4, giving "client error". Codes such as 0,
    // 99, 600 or a negative number reach the default.
    switch (status / 100) {
    case 1:
        return "informational";
    case 2:
        return "success";
    case 3:
        return "redirected";
    case 4:
        return "client error";
    case 5:
        return "server error";
    default:
        return "unknown status";
    }
}

} // namespace

std::string reasonPhrase(int status)
{
    std::string phrase(lowerCaseReasonPhrase(status));
    bool wordStart = true;
    for (char& c : phrase) {
        if (wordStart && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        // A space or hyphen makes the next character a word start, so 203 becomes
        // "Non-Authoritative Information".
        wordStart = c == ' ' || c == '-';
    }
    return phrase;
}

} // namespace vorlen::http
