#pragma once

#include "vorlen/platform/http/HttpClient.hpp"
#include "vorlen/sim/peers/live/LiveChannelPeer.hpp"

#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace vorlen::peers {

using PeerHttpSend =
    std::function<void(http::Request request, std::function<void(std::variant<http::Response, http::HttpError>)> done)>;

// The camera glasses' own firmware update, as the kit starts it with "ota_start": they fetch the manifest at the
// "ota_version_url" they are given, take the full MTK image it offers when it is newer than theirs (the kit's rules),
// download it and check its size and SHA-256 against the manifest and install it. Each step is told in "ota_status"
// messages of one session ("sid"); any failure ends it with "failed" and a reason, the version unchanged. After
// "complete" the system restarts on the new image, a few seconds in which the link stays up and the old version is
// still the one reported, and then reports its new version unasked. "ota_query_status" is answered with the latest
// report. `send` is how the glasses reach the network; `alive` tells a late answer whether the peer is still there;
// `installed` is told the version installed at "complete", which the glasses run from then on across any restart.
void installFirmwareReplies(LiveChannelPeer& peer, std::weak_ptr<LiveChannelPeer*> alive, PeerHttpSend send,
                            std::function<void(const std::string& version)> installed = {});

} // namespace vorlen::peers
