#include "vorlen/sim/peers/live/LivePeerMicrophone.hpp"

#include <memory>

namespace vorlen::peers {

using nlohmann::json;

namespace {

// The chip's switch for voice activity detection ("cs_swit" type 8).
constexpr std::int64_t voiceActivitySwitch = 8;

json switchBody(const json& m)
{
    const auto it = m.find("B");
    if (it == m.end())
        return json::object();
    auto body = it->is_string() ? json::parse(it->get<std::string>(), nullptr, false) : *it;
    return body.is_object() ? body : json::object();
}

struct ChipVoiceActivity {
    bool detecting = false;
    bool speaking = false;
};

} // namespace

void installMicrophoneReplies(LiveChannelPeer& peer, MicrophoneTone& tone)
{
    auto voice = std::make_shared<ChipVoiceActivity>();
    // The chip reports a change of what it hears, while its detection is on: the tone is loud enough to be speech.
    const auto report = [&peer, &tone, voice] {
        const bool speaking = voice->detecting && tone.running();
        if (speaking == voice->speaking)
            return;
        voice->speaking = speaking;
        peer.sendMessage({{"C", "sr_vad"}, {"S", 0}, {"B", json{{"on", speaking ? 1 : 0}}.dump()}},
                         LiveChannelPeer::Form::besReply);
    };
    if (auto switches = peer.responders["cs_swit"]) {
        peer.responders["cs_swit"] = [switches, voice, report](const json& m) {
            auto out = switches(m);
            const auto body = switchBody(m);
            if (body.value("type", -1) == voiceActivitySwitch) {
                voice->detecting = body.value("switch", 0) == 1;
                // Detection switched off says nothing more; it ends what it reported.
                if (!voice->detecting)
                    voice->speaking = false;
                report();
            }
            return out;
        };
    }
    peer.responders["enable_custom_audio_tx"] = [&peer, &tone,
                                                 report](const json& m) -> std::vector<LiveChannelPeer::Reply> {
        // The switch is a JSON text in "B".
        const bool on = switchBody(m).value("enable", false);
        if (!on) {
            tone.stop();
            report();
            return {};
        }
        if (!tone.running()) {
            auto sequence = std::make_shared<std::uint8_t>(0);
            tone.start(std::chrono::milliseconds(50),
                       [&peer, &tone, sequence] { peer.sendLc3((*sequence)++, tone.lc3(5, 40)); });
        }
        report();
        return {};
    };
}

} // namespace vorlen::peers
