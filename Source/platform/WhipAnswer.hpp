#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlen::http {

// Why a WHIP endpoint's answer to an offer opens no session, in words for a person ("The server answered HTTP 200
// with no SDP answer."); nothing for the "201 Created" with an SDP answer and a Location that opens one.
std::optional<std::string> whipAnswerFault(int status, std::string_view contentType, std::string_view body,
                                           std::string_view location);

} // namespace vorlen::http
