/*
 * Admits or refuses stream status messages by session and revision. ready() records the announced
 * session, and accept() checks each message against it, then moves the revision and current stream
 * forward. While supported is false, accept() refuses everything.
 */
#include "vorlen/types/StreamSessionState.hpp"

#include <nlohmann/json.hpp>

#include <cmath>

namespace vorlen {

namespace {

// An integer value; a float counts only when it has no fractional part and fits in 64 bits. Booleans and text
// never count.
std::optional<std::int64_t> exactInteger(const nlohmann::json* value)
{
    if (value == nullptr || !value->is_number()) {
        return std::nullopt;
    }
    if (value->is_number_float()) {
        const auto number = value->get<double>();
        // 3.0 passes and 3.5 is refused. NaN is refused too, because it never equals itself.
        if (std::trunc(number) != number) {
            return std::nullopt;
        }
    }
    return intValue(value);
}

} // namespace

void StreamSessionState::ready(const std::optional<std::string>& sessionId, std::optional<std::int64_t> controlVersion)
{
    supported = controlVersion == supportedControlVersion && sessionId && !sessionId->empty();
    // Announcing the same session again keeps the revision, so messages already outdated stay
    // refused.
    if (sessionId != processSessionId) {
        currentStreamId.reset();
        // -1 lies below 0, so a new session may start at revision 0.
        revision_ = -1;
    }
    processSessionId = sessionId;
}

bool StreamSessionState::accept(const MessageDictionary& message)
{
    if (!supported) {
        return false;
    }
    const auto* sid = dictionaryEntry(message, "sid");
    if (sid == nullptr || !sid->is_string() || sid->get_ref<const std::string&>() != processSessionId) {
        return false;
    }
    const auto revision = exactInteger(dictionaryEntry(message, "revision"));
    // An equal revision passes: after 7, another 7 is accepted and 6 is refused.
    if (!revision || *revision < revision_) {
        return false;
    }
    revision_ = *revision;
    const auto* terminal = dictionaryEntry(message, "terminal");
    if (terminal != nullptr && terminal->is_boolean() && terminal->get<bool>()) {
        currentStreamId.reset();
    } else {
        currentStreamId = stringValue(message, "streamId");
    }
    return true;
}

} // namespace vorlen
