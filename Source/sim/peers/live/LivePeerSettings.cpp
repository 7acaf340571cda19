/*
 * Answers the settings, video and BES chip commands by filling the peer's responders table. Most
 * handlers are stateless: they echo parts of the request and report success. The microphone and
 * wear tuning handlers share one ChipState, held by shared pointer, so a later state query sees
 * what an earlier tuning command stored. It is created at installation, and a second call to
 * installSettingsReplies starts again from the defaults.
 */
#include "vorlen/sim/peers/live/LivePeerSettings.hpp"

#include <memory>

namespace vorlen::peers {

using nlohmann::json;
using Form = LiveChannelPeer::Form;
using Reply = LiveChannelPeer::Reply;

namespace {

// The body of a BES command: its "B" text read back as an object (an empty object when it is not one).
json commandBody(const json& command)
{
    const auto it = command.find("B");
    if (it == command.end())
        return json::object();
    // "B" is accepted as JSON text or as a ready object. Unparsable text yields a discarded value,
    // not an exception, and the next line turns it into an empty object.
    const auto body = it->is_string() ? json::parse(it->get<std::string>(), nullptr, false) : *it;
    return body.is_object() ? body : json::object();
}

// The key is a parameter because the settings messages spell it "request_id" and the video
// messages "requestId". A missing or non-string id is answered with an empty one.
std::string requestIdOf(const json& message, const char* key)
{
    const auto it = message.find(key);
    return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The body is dumped to text because a BES message carries its "B" as a JSON string, not as a
// nested object.
Reply chipReply(const std::string& name, json body, int status = 0)
{
    return {{{"C", name}, {"S", status}, {"B", body.dump()}}, Form::besReply};
}

// An empty micTuning means that no override is in force, while wear holds a full set of values
// from the start.
struct ChipState {
    json micTuning = json::object();
    std::int64_t micGeneration = 0;
    json wear = {{"enabled", 1}, {"interval", 200}, {"count", 5}, {"majority", 3}};
    std::int64_t wearGeneration = 0;
};

} // namespace

// Must list the same keys that installSettingsReplies fills: a name left out here would keep its
// answer when a caller erases by this list. The vector is static, so the returned reference stays
// valid.
const std::vector<std::string>& settingsReplyNames()
{
    static const std::vector<std::string> names{"button_photo_setting",
                                                "button_video_recording_setting",
                                                "button_max_recording_time",
                                                "camera_fov_setting",
                                                "camera_fov_override",
                                                "camera_fov_override_release",
                                                "camera_tuning_config",
                                                "start_video_recording",
                                                "stop_video_recording",
                                                "get_video_recording_status",
                                                "cs_tpdef",
                                                "cs_swit",
                                                "cs_mictun",
                                                "cs_micst",
                                                "cs_wrst",
                                                "cs_weartun",
                                                "cs_wearst"};
    return names;
}

void installSettingsReplies(LiveChannelPeer& peer)
{
    // Builds one handler per setting. The handler keeps just the pointer to the name, so pass
    // string literals or other text that outlives the peer's responders.
    const auto settingsAck = [](const char* setting) {
        return [setting](const json& m) -> std::vector<Reply> {
            json ack = {{"type", "settings_ack"},
                        {"request_id", requestIdOf(m, "request_id")},
                        {"setting", setting},
                        {"status", "success"},
                        {"hardware_applied", true}};
            // Of the parameters, "fov" and "roi_position" are echoed, and only if present: params
            // {"fov": 90} adds "fov": 90 to the ack and no "roi_position".
            if (const auto params = m.find("params"); params != m.end() && params->is_object()) {
                if (params->contains("fov"))
                    ack["fov"] = (*params)["fov"];
                if (params->contains("roi_position"))
                    ack["roi_position"] = (*params)["roi_position"];
            }
            return {{ack}};
        };
    };
    peer.responders["button_photo_setting"] = settingsAck("button_photo");
    peer.responders["button_video_recording_setting"] = settingsAck("button_video_recording");
    peer.responders["button_max_recording_time"] = settingsAck("button_max_recording_time");
    peer.responders["camera_fov_setting"] = settingsAck("camera_fov");
    peer.responders["camera_fov_override"] = settingsAck("camera_fov_override");
    // A release is acknowledged under the same setting name as the override it ends.
    peer.responders["camera_fov_override_release"] = settingsAck("camera_fov_override");
    peer.responders["camera_tuning_config"] = settingsAck("camera_tuning");

    // The status is fixed per command: no recording state is kept, so the query answers
    // "recording_status" whether or not a recording was started.
    const auto videoStatus = [](const char* status) {
        return [status](const json& m) -> std::vector<Reply> {
            return {{{{"type", "video_recording_status"},
                      {"requestId", requestIdOf(m, "requestId")},
                      {"success", true},
                      {"status", status}}}};
        };
    };
    peer.responders["start_video_recording"] = videoStatus("recording_started");
    peer.responders["stop_video_recording"] = videoStatus("recording_stopped");
    peer.responders["get_video_recording_status"] = videoStatus("recording_status");

    // Sends the request's own body back with two fields set, so gesture, enabled and id return
    // just as the phone wrote them.
    peer.responders["cs_tpdef"] = [](const json& m) -> std::vector<Reply> {
        auto body = commandBody(m);
        body["setting"] = "touch_gesture_default";
        body["status"] = "success";
        return {chipReply("sr_tpdef", body)};
    };
    peer.responders["cs_swit"] = [](const json& m) -> std::vector<Reply> {
        const auto body = commandBody(m);
        return {chipReply("sr_swit", {{"type", body.value("type", -1)}, {"switch", body.value("switch", -1)}})};
    };

    auto chip = std::make_shared<ChipState>();
    // Works on a copy, so "gen" and "ovr" do not leak into the stored tuning. After a first
    // non-empty tuning it reports gen 1, ovr 1; after a reset, gen 2, ovr 0.
    const auto micState = [chip] {
        auto body = chip->micTuning;
        body["gen"] = chip->micGeneration;
        body["ovr"] = chip->micTuning.empty() ? 0 : 1;
        return body;
    };
    peer.responders["cs_mictun"] = [chip, micState](const json& m) -> std::vector<Reply> {
        auto body = commandBody(m);
        // The presence of "reset" decides, whatever its value, and other keys in the same command
        // are dropped. Without it the new body replaces the old tuning as a whole; nothing is
        // merged.
        if (body.contains("reset"))
            body = json::object();
        chip->micTuning = body;
        ++chip->micGeneration;
        return {chipReply("sr_mictun", micState())};
    };
    peer.responders["cs_micst"] = [micState](const json&) -> std::vector<Reply> {
        return {chipReply("sr_micst", micState())};
    };
    peer.responders["cs_wrst"] = [](const json&) -> std::vector<Reply> {
        return {chipReply("sr_wrst", {{"on", 1}, {"enabled", 1}, {"elapsed_ms", 1500}})};
    };
    const auto wearState = [chip] {
        auto body = chip->wear;
        body["gen"] = chip->wearGeneration;
        return body;
    };
    peer.responders["cs_weartun"] = [chip, wearState](const json& m) -> std::vector<Reply> {
        const auto body = commandBody(m);
        // Unlike the microphone's reset, this one restores the defaults and still applies the
        // other keys: {"reset": 1, "count": 7} gives interval 200, count 7, majority 3. Keep these
        // values equal to the initial ones in ChipState.
        if (body.contains("reset"))
            chip->wear = {{"enabled", 1}, {"interval", 200}, {"count", 5}, {"majority", 3}};
        // Merges the four known keys into the stored values; others are ignored.
        for (const char* key : {"enabled", "interval", "count", "majority"})
            if (body.contains(key))
                chip->wear[key] = body[key];
        // Grows with each tuning command, even one that changes no value.
        ++chip->wearGeneration;
        return {chipReply("sr_weartun", wearState())};
    };
    peer.responders["cs_wearst"] = [wearState](const json&) -> std::vector<Reply> {
        return {chipReply("sr_weartun", wearState())};
    };
}

} // namespace vorlen::peers
