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
// messages of one session ("sid"); any failure ends it with "failed" and a reason, the version unchanged. Once
// "complete" is out the system restarts on the new image: the link drops, the glasses are out of reach for a few
// seconds and then connectable again, running the new version. "ota_query_status" is answered with the latest
// report. `send` is how the glasses reach the network; `alive` tells a late answer whether the peer is still there;
// `installed` is told the version installed at "complete", which the glasses run from then on across any restart;
// `restarting` runs as the system goes down, before the link drops; `restarted` once it is up and connectable again.
void installFirmwareReplies(LiveChannelPeer& peer, std::weak_ptr<LiveChannelPeer*> alive, PeerHttpSend send,
                            std::function<void(const std::string& version)> installed = {},
                            std::function<void()> restarting = {}, std::function<void()> restarted = {});

} // namespace vorlen::peers
