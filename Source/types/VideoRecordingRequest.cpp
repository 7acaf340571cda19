#include "vorlen/types/VideoRecordingRequest.hpp"

#include <nlohmann/json.hpp>

#include "vorlen/types/DescriptionText.hpp"
#include "vorlen/types/PhotoResponse.hpp"

namespace vorlen {

VideoRecordingStatusEvent::VideoRecordingStatusEvent(MessageDictionary values) : values_(std::move(values))
{
    if (!values_.get().is_object()) {
        values_.get() = MessageDictionary::object();
    }
    values_.get()["type"] = "video_recording_status";
}

std::string VideoRecordingStatusEvent::requestId() const
{
    return stringValue(values_.get(), "requestId").value_or("");
}
bool VideoRecordingStatusEvent::success() const
{
    return boolValue(values_.get(), "success").value_or(false);
}
std::string VideoRecordingStatusEvent::status() const
{
    return stringValue(values_.get(), "status").value_or("");
}
std::optional<std::string> VideoRecordingStatusEvent::details() const
{
    return stringValue(values_.get(), "details");
}
std::int64_t VideoRecordingStatusEvent::timestamp() const
{
    return timestampOrNow(values_.get());
}
std::optional<MessageDictionary> VideoRecordingStatusEvent::data() const
{
    return dictionaryValue(values_.get(), "data");
}

std::string VideoRecordingStatusEvent::description() const
{
    return "VideoRecordingStatusEvent(requestId: " + requestId() + ", status: " + status() +
           ", success: " + describe(success()) + ")";
}

std::string MediaUploadEvent::type() const
{
    return stringValue(values_.get(), "type").value_or("");
}
std::string MediaUploadEvent::requestId() const
{
    return stringValue(values_.get(), "requestId").value_or("");
}
std::optional<std::string> MediaUploadEvent::mediaUrl() const
{
    return stringValue(values_.get(), "mediaUrl");
}
std::optional<std::string> MediaUploadEvent::errorMessage() const
{
    return stringValue(values_.get(), "errorMessage");
}
std::optional<std::int64_t> MediaUploadEvent::mediaType() const
{
    return intValue(dictionaryEntry(values_.get(), "mediaType"));
}
std::int64_t MediaUploadEvent::timestamp() const
{
    return timestampOrNow(values_.get());
}

std::string MediaUploadEvent::description() const
{
    return "MediaUploadEvent(requestId: " + requestId() + ", type: " + type() +
           ", mediaType: " + std::to_string(mediaType().value_or(-1)) + ")";
}

MediaUploadEvent::MediaUploadEvent(MessageDictionary values) : values_(std::move(values)) {}

} // namespace vorlen
