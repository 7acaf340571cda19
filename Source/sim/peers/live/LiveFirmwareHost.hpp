#pragma once

#include "vorlen/sim/peers/LoopbackHttpServer.hpp"

#include <string>

namespace vorlen::peers {

// The hex SHA-256 of bytes, in small letters, as a firmware manifest names an image.
std::string sha256Hex(const std::string& bytes);

// The maker's firmware host as the simulated world serves it on 127.0.0.1: one release for the simulated camera
// glasses, a full MTK system image newer than theirs, described by a manifest of the kit's format (the ASG client
// pinned at the glasses' own build, the BES firmware at theirs) that names the image's address, size and SHA-256.
// The same manifest answers the current and the legacy address; there are no downgrade records (404).
class LiveFirmwareHost {
public:
    // `currentBuild` and `currentBes`: what the glasses run, which the release keeps.
    LiveFirmwareHost(std::string currentBuild, std::string currentBes, std::string newMtk);

    std::string manifestUrl() const { return server_.baseUrl() + "/ota/manifest.json"; }
    std::string legacyManifestUrl() const { return server_.baseUrl() + "/prod_live_version.json"; }
    // The root of the downgrade records, ending in "/".
    std::string recordBaseUrl() const { return server_.baseUrl() + "/ota/records/"; }
    std::string imageUrl() const { return server_.baseUrl() + "/ota/images/" + imageName(); }
    const std::string& image() const { return image_; }
    const std::string& newMtk() const { return newMtk_; }
    std::string manifest() const;

private:
    std::string imageName() const { return "mtk_full_" + newMtk_ + ".zip"; }
    LoopbackHttpServer::Answer serve(const std::string& target) const;

    std::string currentBuild_;
    std::string currentBes_;
    std::string newMtk_;
    std::string image_;
    // Last: it serves from the members above, from its own thread.
    LoopbackHttpServer server_;
};

} // namespace vorlen::peers
