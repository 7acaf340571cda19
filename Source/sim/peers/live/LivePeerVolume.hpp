#pragma once

#include "vorlen/sim/peers/live/LiveChannelPeer.hpp"

#include <cstdint>
#include <memory>

namespace vorlen::peers {

// What the glasses keep for their media volume, gallery and firmware update.
struct LiveFeatureState {
    std::int64_t volume = 8;
    std::int64_t photos = 3;
    std::int64_t videos = 2;
    std::int64_t totalSize = 5'000'000'000;
    std::string otaStatus = "idle";
};

// Answers "cs_getvol" with "sr_getvol" (the body as JSON text), "cs_vol" with "sr_vol" after taking the level,
// "query_gallery_status" with "gallery_status", "ota_start" with "ota_start_ack" and a BES progress report
// ("sr_adota"), "ota_query_status" with "ota_status", and the gallery mode and server switches with
// "settings_ack". The Wi-Fi debugging switch gets its "msg_ack" alone, as every acknowledged message. Erase a
// responder to play silent glasses.
std::shared_ptr<LiveFeatureState> installVolumeReplies(LiveChannelPeer& peer);

} // namespace vorlen::peers
