/*
 * Registers scripted answers in the peer's responders table, keyed by the name of the message or
 * command the phone writes. The handlers keep no state: they echo fields of the request and add a
 * fixed outcome. Assigning to a key replaces an earlier handler, so installed after
 * installSettingsReplies this "cs_tpdef" answer wins, with status "applied" instead of "success".
 */
#include "vorlen/sim/peers/live/LivePeerControls.hpp"

#include "vorlen/platform/Clock.hpp"

namespace vorlen::peers {

namespace {

using nlohmann::json;
using Reply = LiveChannelPeer::Reply;
using Form = LiveChannelPeer::Form;

// The object in a BES command's "B" text; an empty object when it is none.
json besBody(const json& command)
{
    if (!command.contains("B") || !command["B"].is_string())
        return json::object();
    // With exceptions off, malformed text parses to a discarded value, which fails the object test
    // below; callers can then use value() with defaults.
    auto body = json::parse(command["B"].get<std::string>(), nullptr, false);
    return body.is_object() ? body : json::object();
}

std::vector<Reply> ledResponse(const json& message)
{
    return {{json{{"type", "rgb_led_control_response"},
                  {"requestId", message.value("requestId", std::string())},
                  {"state", "success"},
                  {"success", true}}}};
}

} // namespace

void installControlsReplies(LiveChannelPeer& peer)
{
    peer.responders["rgb_led_control_on"] = ledResponse;
    peer.responders["rgb_led_control_off"] = ledResponse;
    peer.responders["cs_tpdef"] = [](const json& command) -> std::vector<Reply> {
        const auto body = besBody(command);
        return {{json{{"C", "sr_tpdef"},
                      {"B",
                       {{"setting", "touch_gesture_default"},
                        {"request_id", body.value("request_id", std::string())},
                        {"gesture", body.value("gesture", std::string())},
                        {"enabled", body.value("enabled", false)},
                        {"status", "applied"}}}},
                 Form::besReply}};
    };
    // Arrives as a BES command but is answered by a plain "type" message, hence no besReply form.
    peer.responders["cs_fbvol"] = [](const json& command) -> std::vector<Reply> {
        return {{json{{"type", "swipe_volume_status"},
                      {"enabled", besBody(command).value("switch", false)},
                      {"timestamp", Clock::wallMillis()}}}};
    };
}

} // namespace vorlen::peers
