// The glasses' inertial sensor: one reading, a stream of readings and gesture notices. The replies are handled by
// the receive dispatch; nothing here remembers what runs.
#include "vorlen/live/VorlenLive.hpp"

#include "vorlen/utils/Bridge.hpp"

namespace vorlen::live {

using nlohmann::json;

namespace {

std::string quotedNames(const std::vector<std::string>& names)
{
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i)
        out += (i ? ", \"" : "\"") + names[i] + "\"";
    return out + "]";
}

} // namespace

void VorlenLive::requestImuSingle()
{
    Bridge::log("Requesting single IMU reading");
    sendJson({{"type", "imu_single"}}, false, true);
}

void VorlenLive::startImuStream(std::int64_t rateHz, std::int64_t batchMs)
{
    Bridge::log("Starting IMU stream: " + std::to_string(rateHz) + "Hz, batch: " + std::to_string(batchMs) + "ms");
    sendJson({{"type", "imu_stream_start"}, {"rate_hz", rateHz}, {"batch_ms", batchMs}}, false, true);
}

void VorlenLive::stopImuStream()
{
    Bridge::log("Stopping IMU stream");
    sendJson({{"type", "imu_stream_stop"}}, false, true);
}

void VorlenLive::subscribeToImuGestures(const std::vector<std::string>& gestures)
{
    Bridge::log("Subscribing to IMU gestures: " + quotedNames(gestures));
    sendJson({{"type", "imu_subscribe_gesture"}, {"gestures", gestures}}, false, true);
}

void VorlenLive::unsubscribeFromImuGestures()
{
    Bridge::log("LIVE: Unsubscribing from IMU gestures");
    sendJson({{"type", "imu_unsubscribe_gesture"}}, false, true);
}

} // namespace vorlen::live
