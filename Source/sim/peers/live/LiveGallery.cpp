/*
 * Keeps the latest photos in memory and serves them as a JSON list and as JPEG bytes over a local
 * HTTP server. save adds photos on the caller's thread while serve answers requests, so each
 * access to the shared list holds the one mutex. The name that save gives a photo is what links
 * the "url" in the list to the bytes behind "/api/photo".
 */
#include "vorlen/sim/peers/live/LiveGallery.hpp"

#include <nlohmann/json.hpp>

#include <cctype>

namespace vorlen::peers {

namespace {

// The value of one query item, percent-decoded; empty when it is not there.
std::string queryValue(const std::string& target, const std::string& key)
{
    const auto query = target.find('?');
    if (query == std::string::npos)
        return {};
    std::size_t at = query + 1;
    // The position may equal the size after a closing "?" or "&"; substr then gives an empty item
    // and the next step ends the loop.
    while (at <= target.size()) {
        auto end = target.find('&', at);
        if (end == std::string::npos)
            end = target.size();
        const auto item = target.substr(at, end - at);
        // The "=" is part of the match, so "file" does not find "filename=x". The first match
        // wins.
        if (item.rfind(key + "=", 0) == 0) {
            std::string out;
            const auto raw = item.substr(key.size() + 1);
            for (std::size_t i = 0; i < raw.size(); ++i) {
                // Both digits must lie within the value; a "%" without them is copied as it is.
                // "a%20b" and "a+b" both give "a b".
                if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
                    std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
                    out.push_back(static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16)));
                    i += 2;
                } else {
                    out.push_back(raw[i] == '+' ? ' ' : raw[i]);
                }
            }
            return out;
        }
        at = end + 1;
    }
    return {};
}

} // namespace

LiveGallery::LiveGallery()
    : server_(std::make_unique<LoopbackHttpServer>(
          [this](const std::string&, const std::string& target) { return serve(target); }))
{
}

LiveGallery::~LiveGallery()
{
    // The server's thread ends before the photos it reads go.
    server_.reset();
}

void LiveGallery::save(const std::string& requestId, std::vector<std::uint8_t> jpeg)
{
    std::lock_guard lock(mutex_);
    // The storage is bounded: the oldest photo goes first.
    if (photos_.size() >= maxPhotos)
        photos_.erase(photos_.begin());
    // The counter does not go back when an old photo is dropped, so no name is used twice: after
    // 51 photos the list holds IMG_2.jpg to IMG_51.jpg.
    const auto name = "IMG_" + std::to_string(++taken_) + ".jpg";
    photos_.push_back({requestId, name, std::string(jpeg.begin(), jpeg.end())});
}

std::size_t LiveGallery::photoCount() const
{
    std::lock_guard lock(mutex_);
    return photos_.size();
}

LoopbackHttpServer::Answer LiveGallery::serve(const std::string& target) const
{
    const auto path = target.substr(0, target.find('?'));
    // Held until the answer has been copied out. photoCount takes the same mutex, which cannot be
    // locked twice by one thread, so the code below reads the size directly.
    std::lock_guard lock(mutex_);
    if (path == "/api/status")
        return {200, "application/json", nlohmann::json{{"status", "ok"}, {"total_photos", photos_.size()}}.dump()};
    if (path == "/api/gallery") {
        auto photos = nlohmann::json::array();
        for (auto it = photos_.rbegin(); it != photos_.rend(); ++it)
            photos.push_back({{"request_id", it->requestId},
                              {"name", it->name},
                              {"mime_type", "image/jpeg"},
                              {"size", it->jpeg.size()},
                              {"url", "/api/photo?file=" + it->name}});
        return {200, "application/json", nlohmann::json{{"data", {{"photos", photos}}}}.dump()};
    }
    if (path == "/api/photo") {
        // A request without "file" gives an empty name, which no photo has, and ends in the 404.
        const auto name = queryValue(target, "file");
        for (const auto& photo : photos_)
            if (photo.name == name)
                return {200, "image/jpeg", photo.jpeg};
        return {404, "application/json", R"({"error":"no such photo"})"};
    }
    return {404, "application/json", R"({"error":"not_found"})"};
}

} // namespace vorlen::peers
