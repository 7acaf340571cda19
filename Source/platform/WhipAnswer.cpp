#include "vorlen/platform/WhipAnswer.hpp"

#include "vorlen/platform/HttpStatusText.hpp"

#include <algorithm>
#include <cctype>

namespace vorlen::http {

namespace {

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view withoutLeadingSpace(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    return text;
}

// What came in the place of the SDP answer; nothing when it is one (RFC 8866: a description begins with "v=0").
std::optional<std::string_view> notAnAnswer(std::string_view contentType, std::string_view body)
{
    const auto type = lowered(withoutLeadingSpace(contentType));
    const auto text = withoutLeadingSpace(body);
    if (text.empty())
        return "no SDP answer";
    // A player page or an error page of a web server at the address, whatever type it claims.
    if (startsWith(type, "text/html") || startsWith(type, "application/xhtml") || startsWith(text, "<"))
        return "a web page, not an SDP answer";
    if (!startsWith(type, "application/sdp") || !startsWith(text, "v=0"))
        return "a body that is not an SDP answer";
    return std::nullopt;
}

} // namespace

std::optional<std::string> whipAnswerFault(int status, std::string_view contentType, std::string_view body,
                                           std::string_view location)
{
    const auto code = "HTTP " + std::to_string(status);
    if (status >= 400)
        return "The server refused the offer: " + code + " " + reasonPhrase(status) + ".";
    if (status < 200 || status >= 300)
        return "The server answered " + code + " " + reasonPhrase(status) + " instead of an SDP answer.";
    if (const auto instead = notAnAnswer(contentType, body))
        return "The server answered " + code + " with " + std::string(*instead) + ".";
    // WHIP opens a session only with "201 Created"; another success names no session to trickle to or end.
    if (status != 201)
        return "The server answered " + code + " instead of 201 Created, so no session was opened.";
    if (withoutLeadingSpace(location).empty())
        return std::string("The server answered 201 Created without the session's Location.");
    return std::nullopt;
}

} // namespace vorlen::http
