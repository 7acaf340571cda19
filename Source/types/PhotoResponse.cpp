#include "vorlen/types/PhotoResponse.hpp"

#include "vorlen/platform/Clock.hpp"
#include "vorlen/types/UnicodeText.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {

std::int64_t timestampOrNow(const MessageDictionary& values)
{
    // A NaN, infinite or out-of-range float reads as absent here, so it falls back to the clock.
    if (const auto value = intValue(dictionaryEntry(values, "timestamp"))) {
        return *value;
    }
    return Clock::wallMillis();
}

std::optional<MessageDictionary> dictionaryValue(const MessageDictionary& values, std::string_view key)
{
    const auto* entry = dictionaryEntry(values, key);
    if (entry == nullptr || !entry->is_object()) {
        return std::nullopt;
    }
    return *entry;
}

namespace {

MessageDictionary withType(MessageDictionary values, std::string_view type)
{
    if (!values.is_object()) {
        values = MessageDictionary::object();
    }
    values["type"] = type;
    return values;
}

std::optional<std::int64_t> firstInt(const MessageDictionary& values, std::initializer_list<std::string_view> keys)
{
    for (const auto key : keys) {
        if (auto value = intValue(dictionaryEntry(values, key))) {
            return value;
        }
    }
    return std::nullopt;
}

void putNonEmpty(MessageDictionary& out, std::string_view key, const std::optional<std::string>& text)
{
    if (text && !text->empty()) {
        out[std::string(key)] = *text;
    }
}

} // namespace

std::string_view rawValue(PhotoResponse::State state)
{
    return state == PhotoResponse::State::success ? "success" : "error";
}

std::optional<PhotoResponse::State> photoResponseStateFromRawValue(std::string_view text)
{
    if (text == "success") {
        return PhotoResponse::State::success;
    }
    if (text == "error") {
        return PhotoResponse::State::error;
    }
    return std::nullopt;
}

PhotoResponse PhotoResponse::fromValues(const MessageDictionary& values)
{
    auto requestId = stringValue(values, "requestId").value_or("");
    const auto timestamp = timestampOrNow(values);
    const auto state = stringValue(values, "state");
    const bool success =
        (state && unicode::lowercased(*state) == "success") || boolValue(values, "success").value_or(false);
    if (success) {
        auto contentType = stringValue(values, "contentType");
        if (!contentType) {
            contentType = stringValue(values, "mimeType");
        }
        return PhotoResponse(Success{std::move(requestId), stringValue(values, "uploadUrl").value_or(""),
                                     stringValue(values, "photoUrl"), stringValue(values, "statusUrl"),
                                     std::move(contentType), firstInt(values, {"fileSizeBytes", "bytes", "size"}),
                                     timestamp});
    }
    auto message = stringValue(values, "errorMessage");
    if (!message) {
        message = stringValue(values, "error");
    }
    return PhotoResponse(Error{std::move(requestId), stringValue(values, "errorCode"),
                               message.value_or("Unknown photo error"), timestamp});
}

const std::string& PhotoResponse::requestId() const
{
    return std::visit([](const auto& v) -> const std::string& { return v.requestId; }, value_);
}

std::int64_t PhotoResponse::timestamp() const
{
    return std::visit([](const auto& v) { return v.timestamp; }, value_);
}

MessageDictionary PhotoResponse::values() const
{
    MessageDictionary out = MessageDictionary::object();
    if (const auto* s = success()) {
        out["state"] = "success";
        out["requestId"] = s->requestId;
        out["uploadUrl"] = s->uploadUrl;
        out["timestamp"] = s->timestamp;
        putNonEmpty(out, "photoUrl", s->photoUrl);
        putNonEmpty(out, "statusUrl", s->statusUrl);
        putNonEmpty(out, "contentType", s->contentType);
        putIfNotNil(out, "fileSizeBytes", s->fileSizeBytes);
    } else if (const auto* e = error()) {
        out["state"] = "error";
        out["requestId"] = e->requestId;
        out["errorMessage"] = e->errorMessage;
        out["timestamp"] = e->timestamp;
        putNonEmpty(out, "errorCode", e->errorCode);
    }
    return out;
}

std::string PhotoResponse::description() const
{
    return "PhotoResponse(requestId: " + requestId() + ", state: " + std::string(rawValue(state())) + ")";
}

MessageDictionary PhotoResponseEvent::values() const
{
    auto out = response.values();
    out["type"] = "photo_response";
    return out;
}

std::string PhotoResponseEvent::description() const
{
    return "PhotoResponseEvent(requestId: " + requestId() + ", state: " + std::string(rawValue(response.state())) + ")";
}

PhotoStatusEvent::PhotoStatusEvent(MessageDictionary values) : values_(withType(std::move(values), "photo_status")) {}
std::string PhotoStatusEvent::requestId() const
{
    return stringValue(values_.get(), "requestId").value_or("");
}
std::string PhotoStatusEvent::status() const
{
    return stringValue(values_.get(), "status").value_or("");
}
std::optional<MessageDictionary> PhotoStatusEvent::resolvedConfig() const
{
    return dictionaryValue(values_.get(), "resolvedConfig");
}
std::optional<MessageDictionary> PhotoStatusEvent::requestedCaptureConfig() const
{
    return dictionaryValue(values_.get(), "requestedCaptureConfig");
}
std::optional<MessageDictionary> PhotoStatusEvent::meteredPreview() const
{
    return dictionaryValue(values_.get(), "meteredPreview");
}
std::optional<MessageDictionary> PhotoStatusEvent::captureMetadata() const
{
    return dictionaryValue(values_.get(), "captureMetadata");
}
std::optional<std::string> PhotoStatusEvent::errorCode() const
{
    return stringValue(values_.get(), "errorCode");
}
std::optional<std::string> PhotoStatusEvent::errorMessage() const
{
    return stringValue(values_.get(), "errorMessage");
}
std::string PhotoStatusEvent::description() const
{
    return "PhotoStatusEvent(requestId: " + requestId() + ", status: " + status() + ")";
}

CameraStatusEvent::CameraStatusEvent(MessageDictionary values) : values_(withType(std::move(values), "camera_status"))
{
}
std::string CameraStatusEvent::requestId() const
{
    return stringValue(values_.get(), "requestId").value_or("");
}
std::string CameraStatusEvent::state() const
{
    return stringValue(values_.get(), "state").value_or("");
}
std::optional<std::string> CameraStatusEvent::errorCode() const
{
    return stringValue(values_.get(), "errorCode");
}
std::optional<std::string> CameraStatusEvent::errorMessage() const
{
    return stringValue(values_.get(), "errorMessage");
}
std::string CameraStatusEvent::description() const
{
    return "CameraStatusEvent(requestId: " + requestId() + ", state: " + state() + ")";
}

GalleryStatusEvent::GalleryStatusEvent(MessageDictionary values)
    : values_(withType(std::move(values), "gallery_status"))
{
}
std::int64_t GalleryStatusEvent::photos() const
{
    return intValue(dictionaryEntry(values_.get(), "photos")).value_or(0);
}
std::int64_t GalleryStatusEvent::videos() const
{
    return intValue(dictionaryEntry(values_.get(), "videos")).value_or(0);
}
std::int64_t GalleryStatusEvent::total() const
{
    return intValue(dictionaryEntry(values_.get(), "total")).value_or(0);
}
std::optional<std::int64_t> GalleryStatusEvent::totalSize() const
{
    return firstInt(values_.get(), {"totalSize", "total_size"});
}
bool GalleryStatusEvent::hasContent() const
{
    return boolValue(values_.get(), "hasContent", "has_content").value_or(false);
}
bool GalleryStatusEvent::cameraBusy() const
{
    return boolValue(values_.get(), "cameraBusy", "camera_busy").value_or(false);
}
std::optional<std::string> GalleryStatusEvent::cameraBusyReason() const
{
    return stringValue(values_.get(), "cameraBusyReason", "camera_busy");
}
std::string GalleryStatusEvent::description() const
{
    return "GalleryStatusEvent(total: " + std::to_string(total()) + ", photos: " + std::to_string(photos()) +
           ", videos: " + std::to_string(videos()) + ")";
}

} // namespace vorlen
