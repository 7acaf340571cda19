// Wi-Fi debugging for glasses the host names: the switch goes out only while the glasses on the link reported that
// Bluetooth address in the current notification and wire session, and every write of it is queued while that holds.
#include "vorlen/live/VorlenLive.hpp"

#include "vorlen/types/BluetoothSdkError.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <cctype>
#include <utility>

namespace vorlen::live {

namespace {

// Six pairs of hexadecimal digits separated by colons, the whole text, either letter case.
bool isMacAddress(std::string_view text)
{
    if (text.size() != 17)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (i % 3 == 2 ? c != ':' : !std::isxdigit(c))
            return false;
    }
    return true;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

[[noreturn]] void identityChanged()
{
    throw BluetoothSdkError("device_identity_changed", "The selected glasses identity or connection changed.",
                            std::nullopt);
}

} // namespace

void VorlenLive::receiveBleNotification(std::span<const std::uint8_t> data,
                                        const VorlenLiveNotificationIngress::Token& token)
{
    if (!link_.ingress()->current(token))
        return;
    struct Restore {
        std::optional<VorlenLiveNotificationIngress::Token>& slot;
        std::optional<VorlenLiveNotificationIngress::Token> previous;
        ~Restore() { slot = previous; }
    } restore{receivingNotification_, std::exchange(receivingNotification_, token)};
    processReceivedData(data);
}

void VorlenLive::recordWifiAdbPeerIdentity(const std::string& mac)
{
    if (!receivingNotification_ || !link_.ingress()->current(*receivingNotification_))
        return;
    wifiAdbPeerIdentity_ = WifiAdbPeerIdentity{mac, *receivingNotification_};
}

bool VorlenLive::wifiAdbLinkReady() const
{
    return link_.connectionState() == "CONNECTED" && link_.connectedPeripheral() &&
           link_.connectedPeripheral()->state() == PeripheralState::connected && link_.txCharacteristic();
}

bool VorlenLive::currentWifiAdbAdmission(const WifiAdbAdmission& admission) const
{
    return link_.ingress()->current(admission.identity.token) && wireSessionGeneration_ == admission.wireEpoch &&
           wifiAdbPeerIdentity_ && wifiAdbPeerIdentity_->mac == admission.identity.mac && wifiAdbLinkReady();
}

bool VorlenLive::admitQueuedWrite()
{
    if (!wifiAdbAdmission_)
        return true;
    if (!currentWifiAdbAdmission(*wifiAdbAdmission_)) {
        wifiAdbAdmission_->refused = true;
        return false;
    }
    ++wifiAdbAdmission_->queued;
    return true;
}

bool VorlenLive::enqueueWifiAdbState(bool enabled)
{
    return sendJson({{"type", "set_wifi_adb_state"}, {"enabled", enabled}}, true, true, false);
}

void VorlenLive::sendWifiAdbState(bool enabled)
{
    Bridge::log(std::string("LIVE: 🔧 Sending Wi-Fi ADB state: ") + (enabled ? "true" : "false"));
    sendJson({{"type", "set_wifi_adb_state"}, {"enabled", enabled}}, true, true);
}

void VorlenLive::sendWifiAdbState(bool enabled, const std::string& expectedBluetoothMac)
{
    if (!isMacAddress(expectedBluetoothMac) || !wifiAdbPeerIdentity_ ||
        !equalIgnoringCase(wifiAdbPeerIdentity_->mac, expectedBluetoothMac) ||
        !link_.ingress()->current(wifiAdbPeerIdentity_->token) || !wifiAdbLinkReady())
        identityChanged();
    wifiAdbAdmission_ = WifiAdbAdmission{*wifiAdbPeerIdentity_, wireSessionGeneration_, 0, false};
    struct Clear {
        std::optional<WifiAdbAdmission>& slot;
        ~Clear() { slot.reset(); }
    } clear{wifiAdbAdmission_};
    const bool sent = enqueueWifiAdbState(enabled);
    const auto& admission = *wifiAdbAdmission_;
    if (!sent || admission.refused || admission.queued <= 0 || !currentWifiAdbAdmission(admission))
        throw BluetoothSdkError("command_send_failed", "Could not queue Wi-Fi debugging for the selected glasses.",
                                std::nullopt);
}

} // namespace vorlen::live
