#include "vorlen/sim/peers/live/UploadRefusalText.hpp"

#include "vorlen/live/wire/VorlenLiveMessageText.hpp"
#include "vorlen/platform/HttpStatusText.hpp"

#include <nlohmann/json.hpp>

#include <optional>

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

std::string uploadRefusalText(int status, const std::string& body, std::size_t limitBytes)
{
    auto text = http::reasonPhrase(status);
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
