#pragma once

#include <string>

namespace vorlen::peers {

// What a refusing server said, in words for a person: the reason phrase, then in brackets the "error" (or
// "message") text of a JSON object body, with underscores and control characters as spaces and cut to
// `limitBytes` on a character boundary. Any other body (a page, bytes, nothing) adds nothing.
std::string uploadRefusalText(int status, const std::string& body, std::size_t limitBytes);

} // namespace vorlen::peers
