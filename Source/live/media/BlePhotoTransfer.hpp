#pragma once

#include "vorlen/live/media/VorlenLiveFileTransferSession.hpp"
#include "vorlen/platform/Clock.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen::live {

// One photo file expected over Bluetooth. A value: the registry holds copies and changes are written back.
struct BlePhotoTransfer {
    BlePhotoTransfer(std::string imgId, std::string request, std::string webhook)
        : bleImgId(std::move(imgId)), requestId(std::move(request)), webhookUrl(std::move(webhook)),
          phoneStartTime(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::uptime()).count())
    {
    }

    bool isThumbnail = false;
    bool localFile = false;
    // The host stopped waiting for it: the photo is still taken in, so the glasses end their transfer, but kept
    // nowhere.
    bool abandoned = false;
    std::string bleImgId;
    std::string requestId;
    std::string webhookUrl;
    std::optional<std::string> authToken;
    std::optional<VorlenLiveFileTransferSession> session;
    // Steady-clock milliseconds (Clock::uptime()), for the durations logged at the end.
    std::int64_t phoneStartTime = 0;
    std::optional<std::int64_t> bleTransferStartTime;
    std::int64_t glassesCompressionDurationMs = 0;
    // The record goes at this time whatever came of it, and when the glasses report a session other than this one.
    Clock::time_point endsAt = Clock::time_point::max();
    std::optional<std::string> glassesSession;
};

using BlePhotoTransferRegistry = std::map<std::string, BlePhotoTransfer>;

// "T" followed by the photo id without its first character.
inline std::string thumbnailImageId(std::string_view photoId)
{
    return "T" + std::string(photoId.empty() ? photoId : photoId.substr(1));
}

} // namespace vorlen::live
