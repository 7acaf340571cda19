// The camera glasses' media commands: photos, camera warm-up and incident logs go to the media part; the stream
// and video commands need nothing of it.
#include "vorlen/live/VorlenLive.hpp"

#include "vorlen/types/StreamControllerProbe.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <nlohmann/json.hpp>

namespace vorlen::live {

using nlohmann::json;

void VorlenLive::requestPhoto(const PhotoRequest& request)
{
    media_.requestPhoto(request);
}

void VorlenLive::warmUpCamera(const std::string& requestId, PhotoSize size, PhotoMode mode,
                              std::optional<double> exposureTimeNs, std::int64_t durationMs, std::optional<bool> zsl,
                              std::optional<bool> mfnr)
{
    media_.warmUpCamera(requestId, size, mode, exposureTimeNs, durationMs, zsl, mfnr);
}

void VorlenLive::stopCameraWarmUp(const std::string& requestId)
{
    media_.stopCameraWarmUp(requestId);
}

void VorlenLive::sendIncidentId(const std::string& incidentId, const std::optional<std::string>& apiBaseUrl)
{
    media_.sendIncidentId(incidentId, apiBaseUrl);
}

void VorlenLive::sendBesCrashReported(const std::string& incidentKey, const std::string& reportId)
{
    media_.sendBesCrashReported(incidentKey, reportId);
}

void VorlenLive::resumePersistedBesUploads()
{
    media_.resumePersistedBesUploads();
}

void VorlenLive::processFilePacket(const FilePacketInfo& packet)
{
    media_.processFilePacket(packet);
}

void VorlenLive::handleFileTransferAnnouncement(const json& message)
{
    media_.handleFileTransferAnnouncement(message);
}

void VorlenLive::handleTransferTimeout(const json& message)
{
    media_.handleTransferTimeout(message);
}

void VorlenLive::handleTransferFailed(const json& message)
{
    media_.handleTransferFailed(message);
}

void VorlenLive::processBlePhotoReady(const json& message)
{
    media_.processBlePhotoReady(message);
}

void VorlenLive::processBlePhotoComplete(const json& message)
{
    media_.processBlePhotoComplete(message);
}

void VorlenLive::openL2capFileChannel()
{
    media_.openL2capFileChannel();
}

void VorlenLive::closeL2capFileChannel()
{
    media_.closeL2capFileChannel();
}

void VorlenLive::startStream(const Dictionary& message)
{
    Bridge::log("Starting stream");
    auto amended = message.is_object() ? message : json::object();
    amended.erase("timestamp");
    amended["controllerProbeVersion"] = 1;
    amended["controllerId"] = StreamControllerProbe::controllerId();
    sendJson(amended, true, true);
}

void VorlenLive::stopStream()
{
    Bridge::log("Stopping stream");
    sendJson({{"type", "stop_stream"}}, true, true);
}

void VorlenLive::sendStreamKeepAlive(const Dictionary& message)
{
    Bridge::log("Sending stream keep alive");
    sendJson(message, false, true);
}

void VorlenLive::replayStreamControlReady()
{
    if (!glassesSessionId_ || streamControlVersion_ != 1)
        return;
    Bridge::log("LIVE: Replaying stream_control_ready sid=" + *glassesSessionId_ +
                " version=" + std::to_string(streamControlVersion_));
    host_->events().sendTypedMessage("stream_control_ready",
                                     {{"sid", *glassesSessionId_}, {"streamControlVersion", streamControlVersion_}});
}

void VorlenLive::startRecordVideo()
{
    sendJson({{"type", "start_record_video"}}, true, true);
}

void VorlenLive::stopRecordVideo()
{
    sendJson({{"type", "stop_record_video"}}, true, true);
}

void VorlenLive::startVideoStream()
{
    sendJson({{"type", "start_video_stream"}}, true, true);
}

void VorlenLive::stopVideoStream()
{
    sendJson({{"type", "stop_video_stream"}}, true, true);
}

} // namespace vorlen::live
