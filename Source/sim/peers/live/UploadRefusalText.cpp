#include "vorlen/sim/peers/live/UploadRefusalText.hpp"

#include "vorlen/live/wire/VorlenLiveMessageText.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

namespace vorlen::peers {

namespace {

std::optional<std::string> namedText(const nlohmann::json& answer)
{
    for (const char* key : {"error", "message"}) {
        const auto it = answer.find(key);
        if (it == answer.end())
            continue;
        if (it->is_string())
            return it->get<std::string>();
        // {"error": {"message": "..."}}, as several hosted services answer.
        if (it->is_object())
            if (const auto inner = it->find("message"); inner != it->end() && inner->is_string())
                return inner->get<std::string>();
    }
    return std::nullopt;
}

// One line of words: machine words split at their underscores, breaks and tabs as single spaces, no blank ends.
std::string readable(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool blank = c == '_' || byte < 0x20 || byte == 0x7F || c == ' ';
        if (!blank)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string cut(const std::string& text, std::size_t limitBytes)
{
    if (text.size() <= limitBytes)
        return text;
    // Continuation bytes are 10xxxxxx: step back to the start of the character that crosses the limit.
    auto end = limitBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    auto out = text.substr(0, end);
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

} // namespace

std::string httpReasonPhrase(int status)
{
    static const std::pair<int, const char*> phrases[] = {
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Content Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Content"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {511, "Network Authentication Required"},
    };
    for (const auto& [code, phrase] : phrases)
        if (code == status)
            return phrase;
    switch (status / 100) {
    case 1:
        return "Informational";
    case 2:
        return "Successful";
    case 3:
        return "Redirection";
    case 4:
        return "Client Error";
    case 5:
        return "Server Error";
    default:
        return "Unknown Status";
    }
}

std::string uploadRefusalText(int status, const std::string& body, std::size_t limitBytes)
{
    auto text = httpReasonPhrase(status);
    if (!live::MessageText::isValidUtf8(body))
        return text;
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    if (!answer.is_object())
        return text;
    const auto said = namedText(answer);
    if (!said)
        return text;
    const auto words = cut(readable(*said), limitBytes);
    if (!words.empty())
        text += " (" + words + ")";
    return text;
}

} // namespace vorlen::peers
