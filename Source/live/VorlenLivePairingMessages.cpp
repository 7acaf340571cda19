// What the camera glasses say about pairing: the pairing window, their capabilities and ownership, and their
// classic audio links.
#include "vorlen/live/VorlenLive.hpp"

#include "vorlen/audio/AudioSessionMonitor.hpp"
#include "vorlen/live/link/VorlenLiveConnectionAttemptPolicy.hpp"
#include "vorlen/live/pairing/VorlenLivePairingStateStore.hpp"
#include "vorlen/live/wire/VorlenLiveMessageFields.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include <nlohmann/json.hpp>

namespace vorlen::live {

namespace {

using nlohmann::json;
namespace F = MessageFields;

} // namespace

bool VorlenLive::dispatchPairingMessage(const std::string& type, const json& m)
{
    if (type == "entering_pairing_mode")
        pairing_.handleEnteringPairingMode(m);
    else if (type == "pairing_mode_ended")
        pairing_.handlePairingModeEnded(m);
    else if (type == "pairing_info")
        pairing_.handlePairingInfo(m);
    else if (type == "classic_link")
        handleClassicLink(m);
    else
        return false;
    return true;
}

void VorlenLive::handleClassicLink(const json& m)
{
    const bool a2dp = F::boolean(m, "a2dp").value_or(false);
    const bool hfp = F::boolean(m, "hfp").value_or(false);
    pairFlow("classic_link", "a2dp=" + flagText(a2dp) + " hfp=" + flagText(hfp));
    audioSetup_.classicLink(a2dp, hfp);
    refreshAudioSetup("classic_link");
    if (!AudioSessionMonitor::glassesReportClassicLink()) {
        AudioSessionMonitor::setGlassesReportClassicLink(true);
        host_->reportAudioRouteChange();
    }
}

} // namespace vorlen::live
