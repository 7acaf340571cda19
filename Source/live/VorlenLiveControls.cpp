// The camera glasses' touchpad, swipe volume and status LED: BES switches for the touchpad and the swipe volume,
// the phone's claim on the LED, and the LED patterns as acknowledged JSON messages.
#include "vorlen/live/VorlenLive.hpp"

#include "vorlen/live/wire/VorlenLiveMessageText.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <utility>

namespace vorlen::live {

namespace {

using nlohmann::json;

// The texts one BES switch logs.
struct SwitchLogs {
    const char* encodeError;  // followed by the error
    const char* encodeFailed; // no UTF-8 text
    const char* sendFailed;
};

// Sends {"C": command, "V": 1, "B": body as JSON text}; true when it went to the write queue.
template <typename Send> bool sendBesSwitch(Send&& send, const char* command, const json& body, const SwitchLogs& logs)
{
    std::optional<std::string> text;
    try {
        text = MessageText::dump(body);
    } catch (const std::exception& e) {
        Bridge::log(std::string(logs.encodeError) + e.what());
        return false;
    }
    if (!text) {
        Bridge::log(logs.encodeFailed);
        return false;
    }
    if (!send(json{{"C", command}, {"V", 1}, {"B", *text}})) {
        Bridge::log(logs.sendFailed);
        return false;
    }
    return true;
}

} // namespace

void VorlenLive::sendRgbLedControlAuthority(bool claim)
{
    const bool sent = sendBesSwitch(
        [this](const json& c) { return sendRawQ417Command(c, true); }, "android_control_led", json{{"on", claim}},
        {"LIVE: Error encoding RGB LED authority payload: ", "LIVE: Failed to encode RGB LED authority body",
         "LIVE: Failed to send RGB LED authority command"});
    if (sent) {
        rgbLedAuthorityClaimed_ = claim;
        Bridge::log(std::string("LIVE: RGB LED authority ") + (claim ? "claimed" : "released"));
    } else if (!claim) {
        // A release counts even when the glasses never heard it; a failed claim leaves the flag as it was.
        rgbLedAuthorityClaimed_ = false;
    }
}

void VorlenLive::setTouchEventReporting(bool enabled)
{
    if (sendBesSwitch(
            [this](const json& c) { return sendRawQ417Command(c, true); }, "cs_swit",
            json{{"type", 26}, {"switch", enabled}},
            {"LIVE: Error encoding touch event control payload: ", "LIVE: Failed to encode touch event control payload",
             "LIVE: Failed to send touch event reporting command"}))
        Bridge::log(std::string("LIVE: Touch event reporting ") + (enabled ? "enabled" : "disabled"));
}

void VorlenLive::setSwipeVolumeControl(bool enabled)
{
    if (sendBesSwitch([this](const json& c) { return sendRawQ417Command(c, true); }, "cs_fbvol",
                      json{{"switch", enabled}},
                      {"LIVE: Error encoding swipe volume payload: ", "LIVE: Failed to encode swipe volume payload",
                       "LIVE: Failed to send swipe volume command"}))
        Bridge::log(std::string("LIVE: Swipe volume control ") + (enabled ? "enabled" : "disabled"));
}

void VorlenLive::sendTouchGestureDefaultBehaviorEnabled(const std::string& requestId, TouchGesture gesture,
                                                        bool enabled)
{
    if (!link_.connectedPeripheral() || !link_.txCharacteristic())
        throw BluetoothSdkError("not_connected", "Vorlen Live glasses are not connected.", std::nullopt);
    sendTouchGestureDefaultCommand(requestId, gesture, enabled);
}

void VorlenLive::sendTouchGestureDefaultCommand(const std::string& requestId, TouchGesture gesture, bool enabled)
{
    const json body = {{"request_id", requestId}, {"gesture", std::string(rawValue(gesture))}, {"enabled", enabled}};
    const auto text = MessageText::dump(body);
    if (text && sendRawQ417Command(json{{"C", "cs_tpdef"}, {"V", 1}, {"B", *text}}, false))
        return;
    throw BluetoothSdkError("command_send_failed", "Could not encode the touch gesture setting.", std::nullopt);
}

std::int64_t VorlenLive::ledIndex(const std::optional<std::string>& color)
{
    if (!color)
        return 0;
    std::string lower = *color;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static constexpr std::array<std::pair<std::string_view, std::int64_t>, 5> indexes{
        {{"red", 0}, {"green", 1}, {"blue", 2}, {"orange", 3}, {"white", 4}}};
    for (const auto& [name, index] : indexes)
        if (lower == name)
            return index;
    return 0;
}

void VorlenLive::sendRgbLedControl(const std::string& requestId, const std::optional<std::string>& packageName,
                                   const std::string& action, const std::optional<std::string>& color,
                                   std::int64_t onDurationMs, std::int64_t offDurationMs, std::int64_t count)
{
    if (link_.connectionState() != ConnTypes::CONNECTED || !storeFlag("fullyBooted")) {
        Bridge::log("LIVE: Cannot handle RGB LED control - glasses not connected");
        host_->events().sendRgbLedControlResponse(requestId, false, std::string("glasses_not_connected"));
        return;
    }
    if (!rgbLedAuthorityClaimed_)
        sendRgbLedControlAuthority(true);
    json message = {{"requestId", requestId}};
    if (packageName && !packageName->empty())
        message["packageName"] = *packageName;
    if (action == "on") {
        message["type"] = "rgb_led_control_on";
        message["led"] = ledIndex(color);
        message["ontime"] = onDurationMs;
        message["offtime"] = offDurationMs;
        message["count"] = count;
    } else if (action == "off") {
        message["type"] = "rgb_led_control_off";
    } else {
        Bridge::log("LIVE: Unsupported RGB LED action: " + action);
        host_->events().sendRgbLedControlResponse(requestId, false, std::string("unsupported_action"));
        return;
    }
    Bridge::log("LIVE: Forwarding RGB LED command to glasses: " + message.dump());
    sendJson(message, true, true);
}

} // namespace vorlen::live
