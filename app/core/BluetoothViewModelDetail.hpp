#pragma once

#include "vorlen/platform/Clock.hpp"
#include "vorlen/types/Device.hpp"
#include "vorlen/types/DictionaryValues.hpp"
#include <nlohmann/json.hpp>

#include <string>

namespace vorlen::example {
enum class PhotoDestination;
}

// Helpers that more than one of the view model's source files use.
namespace vorlen::example::detail {

inline const ConnectOptions defaultConnectOptions{};

// The Camera line after an Unpair that had nothing of its own to say: no glasses are in hand, so nothing to capture.
inline constexpr const char* noGlassesCameraStatus = "Camera: no glasses paired";
// The photo card's line when the photos left the glasses while these were away: their hotspot was left as it was.
inline constexpr const char* glassesAwayHotspotCameraStatus =
    "Camera: the glasses were not connected, so their hotspot was not switched off; once they are back, switch it off "
    "on the System tab if it is on";
// The firmware card's word on an update that was under way when the glasses went.
inline constexpr const char* otaCutByDisconnection =
    "The glasses disconnected during the update. They may go on and finish it; Connect to see what they report.";
// The same word once the user's Unpair cut the link: there is nothing to connect until they are paired again.
inline constexpr const char* otaCutByUnpair = "The glasses were unpaired during the update. They may go on and finish "
                                              "it; pair them again to see what they report.";
// The same word for glasses unpaired while away restarting into an update they installed.
inline constexpr const char* otaRestartCutByUnpair = "The glasses were unpaired while they restarted into the update. "
                                                     "They may go on and finish it; pair them again to see what they "
                                                     "report.";
// How the Stream card's line begins once a stream was stopped at the glasses before they were let go.
inline constexpr const char* streamEndedBefore = "Stream ended before ";
inline constexpr const char* otaAskedAfterInterruption = "Asking the glasses whether the update went on.";
// The OTA line after a check that found no update; the firmware card reads it as its answer.
inline constexpr const char* otaUpToDate = "Glasses firmware is up to date";

// The Camera line for a photo destination before any capture.
std::string photoDestinationCameraStatus(PhotoDestination destination, const std::string& webhookUrl);

// The whole seconds a wait has left, a started second counted whole.
std::int64_t secondsLeft(Clock::duration left);
// The time a wait has left as the cards show times, m:ss, a started second counted whole.
std::string timeLeft(Clock::duration left);

// A hotspot answer as the log may show it.
inline MessageDictionary withoutPassword(MessageDictionary values)
{
    if (values.is_object())
        values.erase("password");
    return values;
}

} // namespace vorlen::example::detail
