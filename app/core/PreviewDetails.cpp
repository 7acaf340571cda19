/*
 * Merges what has just become known about a photo or video into a copy of the current record. The
 * static makers start from an empty record, while the const members copy the object they are
 * called on, so a caller has to store the result for the change to count. Optional news goes
 * through one helper that treats absence as "no news"; plain assignments mark the fields where the
 * newest word replaces the old one.
 */
#include "core/PreviewDetails.hpp"

namespace vorlen::example {

namespace {
// An absent value means "not told", not "cleared", so what is stored stays. A field merged this
// way can be replaced but not emptied.
template <typename T> void replaceIfPresent(std::optional<T>& field, const std::optional<T>& value)
{
    if (value)
        field = value;
}
} // namespace

PhotoPreviewDetails PhotoPreviewDetails::waiting(const std::string& source)
{
    PhotoPreviewDetails details;
    details.source = source;
    details.state = "acknowledged";
    return details;
}

// Starts from an empty record, so nothing of an earlier photo shows beside the error; failedWith
// is the variant that keeps it.
PhotoPreviewDetails PhotoPreviewDetails::failed(const std::string& requestId, const std::string& source,
                                                const std::string& error, std::int64_t timestamp)
{
    PhotoPreviewDetails details;
    details.requestId = requestId;
    details.source = source;
    details.error = error;
    details.timestamp = timestamp;
    details.state = "error";
    return details;
}

PhotoPreviewDetails PhotoPreviewDetails::acknowledged(const std::string& newRequestId, const std::string& newSource,
                                                      std::int64_t newTimestamp, const std::string& newUploadUrl,
                                                      const std::optional<std::string>& newFileName) const
{
    PhotoPreviewDetails details = *this;
    details.requestId = newRequestId;
    details.source = newSource;
    details.timestamp = newTimestamp;
    details.uploadUrl = newUploadUrl;
    replaceIfPresent(details.fileName, newFileName);
    // The state tested is that of the record called on, not of the copy. With "preview" the
    // identifiers and the upload address are still replaced but the state stays "preview"; with
    // "error" or "acknowledged" it becomes "acknowledged".
    if (state != "preview" && state != "saved")
        details.state = "acknowledged";
    return details;
}

PhotoPreviewDetails PhotoPreviewDetails::uploaded(const Upload& upload) const
{
    PhotoPreviewDetails details = *this;
    replaceIfPresent(details.byteCount, upload.byteCount);
    replaceIfPresent(details.contentType, upload.contentType);
    replaceIfPresent(details.fileName, upload.fileName);
    replaceIfPresent(details.height, upload.height);
    // Unlike the optional fields around it, this one is a plain string and is taken even when
    // empty, as is the source below.
    details.previewUrl = upload.previewUrl;
    replaceIfPresent(details.requestId, upload.requestId);
    details.source = upload.source;
    replaceIfPresent(details.uploadedAt, upload.uploadedAt);
    replaceIfPresent(details.width, upload.width);
    details.state = "preview";
    return details;
}

PhotoPreviewDetails PhotoPreviewDetails::withState(const std::string& newState) const
{
    PhotoPreviewDetails details = *this;
    details.state = newState;
    return details;
}

PhotoPreviewDetails PhotoPreviewDetails::failedWith(const std::string& reason) const
{
    PhotoPreviewDetails details = withState("error");
    details.error = reason;
    return details;
}

VideoPreviewDetails VideoPreviewDetails::pending(const std::string& requestId, const std::string& state,
                                                 const std::string& uploadUrl)
{
    VideoPreviewDetails details;
    details.requestId = requestId;
    details.state = state;
    details.uploadUrl = uploadUrl;
    details.source = "Cloud server";
    return details;
}

VideoPreviewDetails VideoPreviewDetails::updated(const Update& update) const
{
    VideoPreviewDetails details = *this;
    replaceIfPresent(details.byteCount, update.byteCount);
    replaceIfPresent(details.contentType, update.contentType);
    replaceIfPresent(details.durationMs, update.durationMs);
    // Assigned outright, so an update without an error clears the one an earlier update left. The
    // state is likewise taken from each update as it comes.
    details.error = update.error;
    replaceIfPresent(details.mediaUrl, update.mediaUrl);
    replaceIfPresent(details.previewUrl, update.previewUrl);
    replaceIfPresent(details.requestId, update.requestId);
    details.state = update.state;
    replaceIfPresent(details.status, update.status);
    replaceIfPresent(details.timestamp, update.timestamp);
    replaceIfPresent(details.uploadUrl, update.uploadUrl);
    replaceIfPresent(details.uploadedAt, update.uploadedAt);
    return details;
}

} // namespace vorlen::example
