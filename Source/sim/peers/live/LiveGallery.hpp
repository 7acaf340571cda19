#pragma once

#include "vorlen/sim/peers/LoopbackHttpServer.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vorlen::peers {

// The camera glasses' gallery server as the simulated world serves it on 127.0.0.1: "/api/status" with the count of
// photos, "/api/gallery" listing them newest first (request id, name, media type, size and a relative "url"), and
// "/api/photo?file=NAME" with the JPEG. Photos are added on the main loop as the glasses save them; the server reads
// them from its own thread.
class LiveGallery {
public:
    LiveGallery();
    ~LiveGallery();

    // Saves a photo the glasses took; `requestId` may be empty.
    void save(const std::string& requestId, std::vector<std::uint8_t> jpeg);
    std::size_t photoCount() const;
    std::uint16_t port() const { return server_->port(); }

private:
    struct Photo {
        std::string requestId;
        std::string name;
        std::string jpeg;
    };
    LoopbackHttpServer::Answer serve(const std::string& target) const;

    mutable std::mutex mutex_;
    static constexpr std::size_t maxPhotos = 50;
    std::vector<Photo> photos_;
    std::size_t taken_ = 0;
    std::unique_ptr<LoopbackHttpServer> server_; // last: it serves from the members above
};

} // namespace vorlen::peers
