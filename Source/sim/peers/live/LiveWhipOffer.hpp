#pragma once

#include "vorlen/platform/http/HttpClient.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vorlen::peers {

// How the camera glasses open a WHIP session before they stream to it: one POST of their SDP offer to the endpoint,
// answered by "201 Created" with the SDP answer and the session's Location; a DELETE of that session ends it.

// The host and port of an address of one of the schemes given with their default ports ("rtmp://" 1935, say); nothing
// for another scheme or a malformed authority. Credentials before an "@" are left out.
std::optional<std::pair<std::string, std::uint16_t>>
serverOf(const std::string& url, std::initializer_list<std::pair<const char*, std::uint16_t>> schemes);

// The host and port of an "http://" or "https://" WHIP endpoint (80 and 443 by default).
std::optional<std::pair<std::string, std::uint16_t>> whipServerOf(const std::string& url);

// The POST of the glasses' offer (a send-only H.264 video and Opus audio session), with the token as a bearer
// credential when given. Bounded in total, as the glasses' own WHIP client is.
http::Request whipOfferRequest(const std::string& url, const std::optional<std::string>& authToken);

// What the glasses' client makes of the endpoint's answer: the session's address when it is a "201 Created" with an
// SDP answer and a Location (made absolute against the endpoint), else why the offer failed.
struct WhipSession {
    std::string location;
};
std::variant<WhipSession, std::string> whipAnswerOf(const std::string& endpoint,
                                                    const std::variant<http::Response, http::HttpError>& outcome);

// The DELETE that ends the session at its address.
http::Request whipSessionEndRequest(const std::string& location, const std::optional<std::string>& authToken);

} // namespace vorlen::peers
