#include "vorlen/sim/peers/live/LivePeerMicrophone.hpp"

#include <memory>

namespace vorlen::peers {

using nlohmann::json;

void installMicrophoneReplies(LiveChannelPeer& peer, MicrophoneTone& tone)
{
    peer.responders["enable_custom_audio_tx"] = [&peer, &tone](const json& m) -> std::vector<LiveChannelPeer::Reply> {
        // The switch is a JSON text in "B".
        const auto it = m.find("B");
        json body;
        if (it != m.end())
            body = it->is_string() ? json::parse(it->get<std::string>(), nullptr, false) : *it;
        const bool on = body.is_object() && body.value("enable", false);
        if (!on) {
            tone.stop();
            return {};
        }
        if (!tone.running()) {
            auto sequence = std::make_shared<std::uint8_t>(0);
            tone.start(std::chrono::milliseconds(50),
                       [&peer, &tone, sequence] { peer.sendLc3((*sequence)++, tone.lc3(5, 40)); });
        }
        return {};
    };
}

} // namespace vorlen::peers
