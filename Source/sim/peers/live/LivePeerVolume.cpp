/*
 * Plays the glasses' side of the volume, gallery, firmware update and gallery switch commands by
 * filling the peer's responder table, one entry per command name. The volume, gallery status and
 * update responders share one state object: commands write to it and queries read it when they
 * run, so a query reflects the commands before it. The caller gets the same object and can change
 * what the next answer reports. The gallery switches use no state.
 */
#include "vorlen/sim/peers/live/LivePeerVolume.hpp"

namespace vorlen::peers {

using nlohmann::json;
using Reply = LiveChannelPeer::Reply;
using Form = LiveChannelPeer::Form;

// The lambdas hold the state by shared pointer, so it lives as long as a responder or the caller
// keeps it.
std::shared_ptr<LiveFeatureState> installVolumeReplies(LiveChannelPeer& peer)
{
    auto state = std::make_shared<LiveFeatureState>();
    peer.responders["cs_getvol"] = [state](const json&) {
        return std::vector<Reply>{
            {{{"C", "sr_getvol"}, {"S", 0}, {"B", json{{"vol", state->volume}}.dump()}}, Form::besReply}};
    };
    peer.responders["cs_vol"] = [state](const json& command) {
        // The body is JSON carried as text. With exceptions off, malformed or absent text parses
        // to a discarded value, which fails the object check below: the level stays as it was and
        // the command is still acknowledged.
        const auto body = json::parse(command.value("B", std::string()), nullptr, false);
        if (body.is_object() && body.contains("vol") && body["vol"].is_number_integer())
            state->volume = body["vol"].get<std::int64_t>();
        return std::vector<Reply>{{{{"C", "sr_vol"}, {"S", 0}}, Form::besReply}};
    };
    peer.responders["query_gallery_status"] = [state](const json&) {
        return std::vector<Reply>{{{{"type", "gallery_status"},
                                    {"photos", state->photos},
                                    {"videos", state->videos},
                                    {"total", state->photos + state->videos},
                                    {"total_size", state->totalSize},
                                    {"has_content", state->photos + state->videos > 0},
                                    {"camera_busy", false}}}};
    };
    peer.responders["ota_start"] = [state](const json&) {
        // From here on "ota_query_status" reports "downloading"; no responder here moves it
        // further.
        state->otaStatus = "downloading";
        return std::vector<Reply>{
            {{{"type", "ota_start_ack"}, {"accepted", true}}},
            {{{"C", "sr_adota"}, {"B", {{"type", "progress"}, {"progress", 10}}}}, Form::besReply}};
    };
    peer.responders["ota_query_status"] = [state](const json&) {
        return std::vector<Reply>{{{{"type", "ota_status"},
                                    {"sid", "ota-1"},
                                    {"ts", 2},
                                    {"cs", 1},
                                    {"st", "apk"},
                                    {"phase", "download"},
                                    {"status", state->otaStatus}}}};
    };
    // The gallery switches are confirmed per request id.
    for (const auto& [type, setting] :
         {std::pair{"save_in_gallery_mode", "gallery_mode"}, std::pair{"set_gallery_server_enabled", "gallery_server"}})
        peer.responders[type] = [setting = std::string(setting)](const json& message) {
            return std::vector<Reply>{{{{"type", "settings_ack"},
                                        {"request_id", message.value("request_id", std::string())},
                                        {"setting", setting},
                                        {"status", "success"}}}};
        };
    return state;
}

} // namespace vorlen::peers
