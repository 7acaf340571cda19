#pragma once

#include "vorlen/types/DictionaryValues.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vorlen::example {

// One photo of the glasses' gallery listing.
struct GalleryPhoto {
    std::string name; // never blank
    std::optional<std::string> mimeType;
    std::optional<std::int64_t> size;
    std::optional<std::string> url; // absolute, or relative to the gallery
};

// The first listed photo whose "request_id" is exactly `requestId`, when it has a name. Nothing for a listing of
// another shape ("data"."photos" must be a list of objects).
std::optional<GalleryPhoto> galleryPhotoInListing(const MessageDictionary& listing, const std::string& requestId);
// Where to fetch a listed photo: its "url" against the gallery's base address, else "/api/photo?file=<name>".
std::optional<std::string> galleryPhotoAddress(const std::string& baseUrl, const GalleryPhoto& photo);
// "total_photos" of the gallery's status reply, when it is a number.
std::optional<std::int64_t> galleryPhotoCount(const MessageDictionary& reply);

// The preview address an upload record of the media server names for a photo or for a video.
std::optional<std::string> photoRecordPreview(const MessageDictionary& record);
std::optional<std::string> videoRecordPreview(const MessageDictionary& record);

} // namespace vorlen::example
