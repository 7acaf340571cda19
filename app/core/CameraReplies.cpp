/*
 * Picks a photo entry, a photo count or a fetchable address out of JSON replies. A GalleryPhoto
 * found by galleryPhotoInListing carries the name and optional url from which galleryPhotoAddress
 * builds its result. Each address returned has passed parseUrl, and no state is kept between
 * calls.
 */
#include "core/CameraReplies.hpp"

#include "core/CameraAddresses.hpp"
#include "core/GlassesPredicates.hpp"

#include <nlohmann/json.hpp>

#include <cctype>

namespace vorlen::example {

namespace {

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes; "a b&c" becomes
// "a%20b%26c". The unsigned char keeps std::isalnum defined and the shifted index within 0 to 15.
std::string percentEncodedQueryValue(const std::string& text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> address(std::optional<std::string> text)
{
    if (!text || !parseUrl(*text))
        return std::nullopt;
    return text;
}

} // namespace

std::optional<GalleryPhoto> galleryPhotoInListing(const MessageDictionary& listing, const std::string& requestId)
{
    if (!listing.is_object())
        return std::nullopt;
    auto data = listing.find("data");
    if (data == listing.end() || !data->is_object())
        return std::nullopt;
    auto photos = data->find("photos");
    if (photos == data->end() || !photos->is_array())
        return std::nullopt;
    // The whole list is checked before the search, so a non-object after the matching photo still
    // rejects the listing.
    for (const auto& element : *photos)
        if (!element.is_object())
            return std::nullopt;
    for (const auto& element : *photos) {
        // A missing id is an empty optional, which never equals the filled one, even when
        // requestId is empty.
        if (stringValue(element, "request_id") != std::optional<std::string>(requestId))
            continue;
        auto name = stringValue(element, "name");
        if (!name)
            return std::nullopt;
        return GalleryPhoto{*name, stringValue(element, "mime_type"), intValue(element, "size"),
                            stringValue(element, "url")};
    }
    return std::nullopt;
}

std::optional<std::string> galleryPhotoAddress(const std::string& baseUrl, const GalleryPhoto& photo)
{
    if (photo.url) {
        const auto& url = *photo.url;
        if (parseUrl(url))
            return url;
        // Exactly one slash is added when the relative url has none in front: "a.jpg" gives
        // baseUrl + "/a.jpg". If the joined text doesn't parse, the name-based address below is
        // tried.
        if (auto joined = address(url.front() == '/' ? baseUrl + url : baseUrl + "/" + url))
            return joined;
    }
    return address(baseUrl + "/api/photo?file=" + percentEncodedQueryValue(photo.name));
}

std::optional<std::int64_t> galleryPhotoCount(const MessageDictionary& reply)
{
    if (!reply.is_object())
        return std::nullopt;
    return intValue(reply, "total_photos");
}

std::optional<std::string> photoRecordPreview(const MessageDictionary& record)
{
    return address(stringValue(record, "photoUrl"));
}

std::optional<std::string> videoRecordPreview(const MessageDictionary& record)
{
    // A videoUrl that is found decides alone: if it doesn't parse, the result is empty and
    // mediaUrl isn't tried.
    if (auto video = stringValue(record, "videoUrl"))
        return address(video);
    if (stringValue(record, "mediaType") != std::optional<std::string>("video"))
        return std::nullopt;
    if (auto media = stringValue(record, "mediaUrl"))
        return address(media);
    return address(stringValue(record, "url"));
}

} // namespace vorlen::example
