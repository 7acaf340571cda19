// Photo requests, the camera warm-up and the delivery of photos that come back over Bluetooth.
#include "vorlen/live/media/LiveMedia.hpp"

#include "vorlen/live/media/BlePhotoUploadService.hpp"
#include "vorlen/live/wire/VorlenLiveMessageFields.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Paths.hpp"
#include "vorlen/types/PhotoRequest.hpp"
#include "vorlen/types/UnicodeText.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace vorlen::live {

using nlohmann::json;
namespace F = MessageFields;

namespace {

// Sent as the webhook address for a photo kept on the phone. The matching transfer record has an
// empty webhook and its localFile flag set, so delivery goes by the flag and nothing is posted to
// this address.
constexpr const char* localPhotoTarget = "phone://local-photo";

// Makes the id that ties a take_photo command to the photo that comes back: "I" and nine digits
// from the wall clock in milliseconds, modulo 100000000. A clock of 1700000123456 leaves 123456
// and gives "I000123456". The values start over after about 27.8 hours.
std::string imageId()
{
    char text[16] = {};
    std::snprintf(text, sizeof text, "I%09lld", static_cast<long long>(Clock::wallMillis() % 100000000));
    return text;
}

const char* flag(bool b)
{
    return b ? "true" : "false";
}

// Manual exposure in whole nanoseconds, when the value is one a 64-bit integer holds.
std::optional<std::int64_t> exposureNs(const std::optional<double>& value)
{
    // The upper bound is two to the 63rd, which a double holds exactly, so the first value too
    // large for the integer is refused. Casting a non-finite or out-of-range double would be
    // undefined behaviour.
    if (!value || !std::isfinite(*value) || *value <= 0 || *value >= 9223372036854775808.0)
        return std::nullopt;
    // The cast drops the fraction, so 16666666.7 becomes 16666666.
    return static_cast<std::int64_t>(*value);
}

} // namespace

// The photo service is built from the member host_, because the parameter has been moved from by
// then. Members are initialised in the order of their declaration, so host_ must stay declared
// ahead of photoService_.
LiveMedia::LiveMedia(LivePartOwner& owner, LiveMessagePort& sender, const LiveLinkState& link,
                     LiveNotificationReceiver& receiver, DriverHostPtr host)
    : owner_(owner), sender_(sender), link_(link), receiver_(receiver), host_(std::move(host)),
      photoService_(host_->runtime(), host_->http())
{
}

// Gives the time in seconds as a double, from incidentRelayClock when one is set and otherwise
// from the uptime.
double LiveMedia::relayNow() const
{
    if (incidentRelayClock)
        return incidentRelayClock();
    return std::chrono::duration<double>(Clock::uptime()).count();
}

// Builds the take_photo command and, when the phone may have to deliver the photo itself, stores a
// transfer record under the same image id first. A request with neither a local file nor a webhook
// leaves no record, so a ready notice for its image id is logged as unknown.
void LiveMedia::requestPhoto(const PhotoRequest& request)
{
    const auto& id = request.requestId();
    Bridge::log("LIVE: PHOTO PIPELINE [5/6] requestPhoto() entry requestId=" + id +
                " mode=" + std::string(rawValue(request.mode())) + " save=" + flag(request.save()) +
                " sound=" + flag(request.sound()) +
                " iso=" + (request.iso() ? std::to_string(*request.iso()) : std::string("auto")) + " aeDivisor=" +
                (request.aeExposureDivisor() ? std::to_string(*request.aeExposureDivisor()) : std::string("nil")));
    json message = {{"type", "take_photo"}, {"requestId", id}};
    const auto imgId = imageId();
    message["bleImgId"] = imgId;
    // A photo for a local file has to reach the phone itself, so the request's own transfer method
    // is overridden.
    message["transferMethod"] = request.localFile() ? std::string("ble") : request.transferMethod();
    if (request.presendThumbnail())
        message["presend_thumbnail"] = true;
    const auto& webhook = request.webhookUrl();
    const auto& token = request.authToken();
    const bool hasToken = token && !token->empty();
    // The local file takes precedence: a webhook or token in the same request is then neither sent
    // nor recorded.
    if (request.localFile()) {
        BlePhotoTransfer transfer(imgId, id, "");
        transfer.localFile = true;
        storePhotoRecord(imgId, std::move(transfer), request);
        message["webhookUrl"] = localPhotoTarget;
    } else {
        // The record is stored whatever the transfer method, so a photo that arrives over
        // Bluetooth can still be posted to the webhook with its token.
        if (webhook && !webhook->empty()) {
            message["webhookUrl"] = *webhook;
            BlePhotoTransfer transfer(imgId, id, *webhook);
            if (hasToken)
                transfer.authToken = token;
            storePhotoRecord(imgId, std::move(transfer), request);
        }
        if (hasToken)
            message["authToken"] = *token;
    }
    message["size"] = rawValue(request.size());
    message["mode"] = rawValue(request.mode());
    message["compress"] = rawValue(request.compress());
    message["save"] = request.save();
    message["sound"] = request.sound();
    // The check runs on the whole-number value, while the log prints the original double to six
    // significant digits: 16666666.7 is logged as 1.66667e+07 and sent as 16666666. An unusable
    // exposure is left out of the message.
    if (const auto ns = exposureNs(request.exposureTimeNs())) {
        char value[64] = {};
        std::snprintf(value, sizeof value, "%g", *request.exposureTimeNs());
        Bridge::log("LIVE: Using manual exposure time for photo request " + id + ": " + value + " ns");
        message["exposureTimeNs"] = *ns;
    }
    if (request.iso() && *request.iso() > 0) {
        Bridge::log("LIVE: Using manual ISO for photo request " + id + ": ISO " + std::to_string(*request.iso()));
        message["iso"] = *request.iso();
    }
    request.appendScanFields(message);
    Bridge::log("LIVE: PHOTO PIPELINE [5b/6] take_photo JSON ready bleImgId=" + imgId + " transferMethod=" +
                (request.localFile() ? std::string("ble (local file)") : request.transferMethod()));
    Bridge::log("LIVE: PHOTO PIPELINE [6/6] Dispatching take_photo to sendJson()");
    // Comes after the record is stored, so an answer from the glasses always finds it.
    sender_.sendJson(message, true, true);
}

// Marks the records instead of erasing them, so a late photo is still recognised and then dropped.
// The mark also suppresses the restart error, and the records leave the map at their usual end.
void LiveMedia::abandonPhotoRequest(const std::string& requestId)
{
    // The whole map is searched because it is keyed by image id, and one request can own both a
    // photo and a thumbnail.
    for (auto& [id, transfer] : blePhotoTransfers_)
        if (transfer.requestId == requestId && !transfer.abandoned) {
            transfer.abandoned = true;
            Bridge::log("LIVE: Photo request ended on the phone; its photo will be dropped: " + requestId);
        }
}

// Stamps the record with its deadline and the session known at this moment, which is empty until
// the glasses have reported one. A record already held under the same image id is replaced.
void LiveMedia::storePhotoRecord(const std::string& imgId, BlePhotoTransfer transfer, const PhotoRequest& request)
{
    transfer.endsAt = Clock::now() + request.responseTimeout() + photoRecordGrace;
    transfer.glassesSession = glassesSession_;
    blePhotoTransfers_.insert_or_assign(imgId, std::move(transfer));
    // The new record may end before the one the timer is set for, so the timer is set again.
    armPhotoRecordSweep();
}

// Keeps one timer for all records, set for the earliest deadline. With records ending in 20 and 45
// seconds it fires after 20, removes the first and is set again for the remaining 25.
void LiveMedia::armPhotoRecordSweep()
{
    auto earliest = Clock::time_point::max();
    for (const auto& [id, transfer] : blePhotoTransfers_)
        earliest = std::min(earliest, transfer.endsAt);
    // The maximum time still standing means the map is empty, so no timer is needed.
    if (earliest == Clock::time_point::max()) {
        photoRecordSweep_.cancel();
        return;
    }
    // The timer holds only a weak handle, so a pending sweep neither keeps this object alive nor
    // runs on it once it is gone.
    std::weak_ptr<LiveMedia> weak = owner_.partHandle(*this);
    // A deadline already past would give a negative delay, so it is raised to zero and the sweep
    // is due at once.
    photoRecordSweep_ =
        DelayedWork::after(host_->runtime(), std::max(earliest - Clock::now(), Clock::duration::zero()), [weak] {
            if (auto self = weak.lock())
                self->endExpiredPhotoRecords();
        });
}

void LiveMedia::endExpiredPhotoRecords()
{
    // The host's wait ended before the record's (by the grace), with its own verdict: none is owed here.
    const auto now = Clock::now();
    // All records are measured against one reading of the clock, and one that ends exactly at that
    // moment is removed.
    std::erase_if(blePhotoTransfers_, [&](const auto& entry) {
        if (entry.second.endsAt > now)
            return false;
        Bridge::log("LIVE: 🧹 Photo that never came is no longer expected: " + entry.first +
                    " (requestId: " + entry.second.requestId + ")");
        return true;
    });
    // Sets the timer for the records that remain, or cancels it when none do.
    armPhotoRecordSweep();
}

// Compares the reported session with the last one and, on a change, ends the records made under
// another session. The first report is only remembered, since there is nothing to compare it with.
void LiveMedia::glassesSessionReported(const std::string& sid)
{
    // Must be worked out before the stored session is overwritten on the next line.
    const bool changed = glassesSession_ && *glassesSession_ != sid;
    glassesSession_ = sid;
    if (!changed)
        return;
    // Glasses that restarted have lost what they were to send; a request still waiting ends now, not at its time-out.
    std::set<std::string> owed;
    std::erase_if(blePhotoTransfers_, [&](const auto& entry) {
        const auto& transfer = entry.second;
        // A record made before any session was known cannot be tied to the old one, so it stays
        // until its deadline. When "A" becomes "B", records stamped "A" go and unstamped ones
        // remain.
        if (!transfer.glassesSession || *transfer.glassesSession == sid)
            return false;
        Bridge::log("LIVE: 🧹 Photo asked of the glasses' previous session will not come: " + entry.first +
                    " (requestId: " + transfer.requestId + ")");
        // An abandoned request has already ended and gets no error. The set holds each request id
        // once, so a photo and its thumbnail lead to a single error.
        if (!transfer.abandoned)
            owed.insert(transfer.requestId);
        return true;
    });
    // The errors go out after the erasing is finished, so the map is no longer being changed when
    // the host hears of them.
    for (const auto& requestId : owed)
        host_->events().sendPhotoError(requestId, "glasses_restarted",
                                       "The glasses restarted before the photo arrived.");
    armPhotoRecordSweep();
}

// Notes the compression time and the transfer's start on the record of the announced image.
// Missing fields become empty text or zero, and a thumbnail first gets a record of its own,
// modelled on its photo's.
void LiveMedia::processBlePhotoReady(const json& message)
{
    const auto imgId = F::text(message, "bleImgId").value_or("");
    const auto requestId = F::text(message, "requestId").value_or("");
    const auto compression = F::int64(message, "compressionDurationMs").value_or(0);
    if (F::boolean(message, "thumbnail").value_or(false) && !imgId.empty() && !requestId.empty()) {
        // The request id alone could match another photo under a reused id, so the image id
        // derived from the photo's own must match too.
        const auto parent = std::find_if(blePhotoTransfers_.begin(), blePhotoTransfers_.end(), [&](const auto& entry) {
            const auto& t = entry.second;
            return !t.isThumbnail && t.requestId == requestId && thumbnailImageId(t.bleImgId) == imgId;
        });
        if (parent == blePhotoTransfers_.end()) {
            Bridge::log("LIVE: Ignoring thumbnail for an unknown photo request");
            return;
        }
        // A repeated notice keeps the thumbnail record already there.
        if (!blePhotoTransfers_.contains(imgId)) {
            BlePhotoTransfer thumbnail(imgId, requestId, "");
            thumbnail.isThumbnail = true;
            // Its own photo's request decides: a host may reuse the id of one it gave up on.
            thumbnail.abandoned = parent->second.abandoned;
            // Sharing the photo's deadline means the sweep timer needs no change: it is already
            // set for that time or earlier.
            thumbnail.endsAt = parent->second.endsAt;
            thumbnail.glassesSession = parent->second.glassesSession;
            blePhotoTransfers_.emplace(imgId, std::move(thumbnail));
        }
    }
    Bridge::log("LIVE: 📸 BLE photo ready notification: bleImgId=" + imgId + ", requestId=" + requestId);
    const auto it = blePhotoTransfers_.find(imgId);
    if (it == blePhotoTransfers_.end()) {
        Bridge::log("LIVE: Received ble_photo_ready for unknown transfer: " + imgId);
        return;
    }
    it->second.glassesCompressionDurationMs = compression;
    it->second.bleTransferStartTime = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::uptime()).count();
    Bridge::log("LIVE: ⏱️ Glasses compression took: " + std::to_string(compression) + "ms");
}

// Logs the outcome and confirms it to the glasses, for a failure as well as a success. A missing
// success field counts as failure, and the transfer record is not touched here.
void LiveMedia::processBlePhotoComplete(const json& message)
{
    const auto requestId = F::text(message, "requestId").value_or("");
    const auto imgId = F::text(message, "bleImgId").value_or("");
    const auto success = F::boolean(message, "success").value_or(false);
    Bridge::log("LIVE: BLE photo transfer complete - requestId: " + requestId + ", bleImgId: " + imgId +
                ", success: " + flag(success));
    if (!success)
        Bridge::log("LIVE: BLE photo transfer failed for requestId: " + requestId);
    sendTransferCompleteConfirmation(imgId, success);
}

// Routes a received image by its record: dropped, shown as a thumbnail, saved on the phone or
// posted to the webhook. The order of the checks matters, since an abandoned thumbnail must be
// dropped and a live one has no webhook to go to.
void LiveMedia::processAndUploadBlePhoto(const BlePhotoTransfer& transfer, const Bytes& imageData)
{
    if (transfer.abandoned) {
        Bridge::log("LIVE: Dropping a photo that came after its request ended, requestId: " + transfer.requestId);
        return;
    }
    // The thumbnail travels inside the event as a data URL, with its bytes unconverted. The size
    // reported is that of the raw bytes: 3000 of them become 4000 Base64 characters.
    if (transfer.isThumbnail) {
        host_->events().sendPhotoStatus({{"type", "photo_status"},
                                         {"requestId", transfer.requestId},
                                         {"status", "thumbnail_received"},
                                         {"timestamp", Clock::wallMillis()},
                                         {"thumbnailUrl", "data:image/jpeg;base64," + base64Encode(imageData)},
                                         {"fileSizeBytes", imageData.size()}});
        return;
    }
    if (transfer.localFile) {
        saveBlePhotoOnPhone(transfer, imageData);
        return;
    }
    Bridge::log("LIVE: Processing BLE photo for upload. RequestId: " + transfer.requestId);
    // Copied so that the callback owns the address, because it runs after this function has
    // returned and the record may be gone.
    const auto uploadUrl = transfer.webhookUrl;
    photoService_.processAndUploadPhoto(
        imageData, transfer.requestId, transfer.webhookUrl, transfer.authToken,
        // The delivered photo is reported even when the driver has gone meanwhile: the report needs none of it.
        [host = host_, uploadUrl](const std::string& requestId, const std::string& body) {
            sendPhotoTerminalSuccessResponse(host->events(), requestId, uploadUrl, body);
        },
        [host = host_](const std::string& requestId, const std::string& error) {
            host->events().sendPhotoError(requestId, "PHONE_UPLOAD_FAILED", "BLE photo upload failed: " + error);
        });
}

// Has the service convert the photo and write it under the caches directory, then reports the file
// or the failure. Both callbacks hold the host and not this object, so they can still report after
// it is gone.
void LiveMedia::saveBlePhotoOnPhone(const BlePhotoTransfer& transfer, const Bytes& imageData)
{
    Bridge::log("LIVE: Saving BLE photo on the phone. RequestId: " + transfer.requestId);
    photoService_.processAndSavePhoto(
        imageData, transfer.requestId, Paths::caches() / "vorlen_local_photos",
        [host = host_](const std::string& requestId, const std::filesystem::path& file, std::size_t bytes) {
            host->events().sendPhotoResponse({{"type", "photo_response"},
                                              {"state", "success"},
                                              {"success", true},
                                              {"requestId", requestId},
                                              {"uploadUrl", ""},
                                              {"photoUrl", "file://" + std::filesystem::absolute(file).string()},
                                              {"contentType", "image/jpeg"},
                                              {"fileSizeBytes", bytes},
                                              {"timestamp", Clock::wallMillis()}});
        },
        [host = host_](const std::string& requestId, const std::string& error) {
            host->events().sendPhotoError(requestId, "PHONE_SAVE_FAILED",
                                          "Could not save the photo on the phone: " + error);
        });
}

// Reports a finished upload to the host, with details from the webhook's answer added to the fixed
// fields.
void LiveMedia::sendPhotoTerminalSuccessResponse(HostEvents& events, const std::string& requestId,
                                                 const std::string& uploadUrl, const std::string& responseBody)
{
    json event = {{"type", "photo_response"}, {"state", "success"},     {"success", true},
                  {"requestId", requestId},   {"uploadUrl", uploadUrl}, {"timestamp", Clock::wallMillis()}};
    copyPhotoUploadResponseMetadata(event, responseBody);
    events.sendPhotoResponse(std::move(event));
}

// Copies only the listed keys, none of which is a fixed field of the event, so an answer cannot
// change the request id or the success state. From {"photoUrl":"x","success":false,"size":null}
// only photoUrl is taken.
void LiveMedia::copyPhotoUploadResponseMetadata(json& event, const std::string& responseBody)
{
    if (unicode::isBlank(responseBody))
        return;
    // Parsing without exceptions yields a discarded value for text that is not JSON. Such an
    // answer adds nothing, and the upload still counts as a success.
    const auto answer = json::parse(responseBody, nullptr, false);
    if (answer.is_discarded() || !answer.is_object())
        return;
    for (const char* key : {"photoUrl", "statusUrl", "mimeType", "contentType", "bytes", "size"})
        if (const auto it = answer.find(key); it != answer.end() && !it->is_null())
            event[key] = *it;
}

// Sends the warm-up command and keeps no record of it. A duration of zero or less is replaced by
// 15000 milliseconds, and an unusable exposure time is omitted.
void LiveMedia::warmUpCamera(const std::string& requestId, PhotoSize size, PhotoMode mode,
                             std::optional<double> exposureTimeNs, std::int64_t durationMs, std::optional<bool> zsl,
                             std::optional<bool> mfnr)
{
    Bridge::log("LIVE: warmUpCamera() entry requestId=" + requestId + " size=" + std::string(rawValue(size)) +
                " mode=" + std::string(rawValue(mode)) + " durationMs=" + std::to_string(durationMs));
    json message = {{"type", "camera_warm_up"},
                    {"requestId", requestId},
                    {"size", rawValue(size)},
                    {"mode", rawValue(mode)},
                    {"durationMs", durationMs > 0 ? durationMs : 15000}};
    if (const auto ns = exposureNs(exposureTimeNs))
        message["exposureTimeNs"] = *ns;
    // These two options are sent only when the caller set them, so an explicit false reaches the
    // glasses and differs from no choice at all.
    if (mfnr)
        message["mfnr"] = *mfnr;
    if (zsl)
        message["zsl"] = *zsl;
    sender_.sendJson(message, true, true);
}

// The request id is passed on unchecked, as the phone does not remember here which warm-ups it
// started.
void LiveMedia::stopCameraWarmUp(const std::string& requestId)
{
    sender_.sendJson({{"type", "camera_warm_up_stop"}, {"requestId", requestId}}, true, true);
}

} // namespace vorlen::live
