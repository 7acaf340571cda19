// Glasses status dictionaries as drivers hand them to the store (decoded from the glasses' JSON): any object
// reads through every typed member, applies to a status, gives the outward form, round-trips its Wi-Fi and
// hotspot parts, and never shows the hotspot password in a description.
#include "support/FuzzSupport.hpp"
#include "vorlen/types/GlassesStatus.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

using namespace vorlen;

namespace {

// Planted as the hotspot password and then searched for in descriptions. It has to be a text that
// ordinary fields would not contain.
constexpr const char* secret = "fuzz-secret-7Qx2";

// Sends a part through both of its dictionary forms, values() and storeValues(), and back. The
// result is compared with the filled optional, so a read that gives nothing fails as well.
template <typename Status> void roundTrips(const std::optional<Status>& status)
{
    // An update need not carry this part, and then there is nothing to compare.
    if (!status)
        return;
    fuzz::check(Status::fromValues(status->values()) == status, "a status reads back from its outward form");
    fuzz::check(Status::fromStoreValues(status->storeValues()) == status, "a status reads back from its store form");
    (void)status->description();
}

// The plain getters run only for their side effects: an exception or a sanitizer report from a
// wrongly typed value ends the run. Only the Wi-Fi and hotspot parts have their results checked.
void readAll(const GlassesStatusUpdate& u)
{
    (void)u.fullyBooted(), (void)u.connected(), (void)u.micEnabled(), (void)u.voiceActivityDetectionEnabled();
    (void)u.connectionState(), (void)u.bluetoothClassicConnected(), (void)u.bluetoothClassicProfilesConnected();
    (void)u.bluetoothAudioRouted(), (void)u.signalStrength(), (void)u.signalStrengthUpdatedAt();
    (void)u.deviceModel(), (void)u.androidVersion(), (void)u.firmwareVersion(), (void)u.besFirmwareVersion();
    (void)u.mtkFirmwareVersion(), (void)u.bluetoothMacAddress(), (void)u.wifiMacAddress(), (void)u.leftMacAddress();
    (void)u.rightMacAddress(), (void)u.macAddress(), (void)u.buildNumber(), (void)u.otaVersionUrl();
    (void)u.appVersion(), (void)u.packageName(), (void)u.hotspotOtaVersion(), (void)u.bluetoothName();
    (void)u.serialNumber(), (void)u.style(), (void)u.color(), (void)u.batteryLevel(), (void)u.charging();
    (void)u.caseBatteryLevel(), (void)u.caseCharging(), (void)u.caseOpen(), (void)u.caseRemoved(), (void)u.headUp();
    (void)u.controllerConnected(), (void)u.controllerFullyBooted(), (void)u.controllerMacAddress();
    (void)u.controllerBatteryLevel(), (void)u.controllerSignalStrength(), (void)u.ringSignalStrength();
    (void)u.pairingState(), (void)u.audioSetup(), (void)u.dictionary();
    // These getters already return optionals, from which the template deduces its Status type.
    roundTrips(u.wifi());
    roundTrips(u.hotspot());
}

// The same getters on a full status, which keeps its own typed members apart from those of an
// update. A field added to one overload usually belongs in the other too.
void readAll(const GlassesStatus& s)
{
    (void)s.fullyBooted(), (void)s.connected(), (void)s.micEnabled(), (void)s.voiceActivityDetectionEnabled();
    (void)s.connectionState(), (void)s.bluetoothClassicConnected(), (void)s.bluetoothClassicProfilesConnected();
    (void)s.bluetoothAudioRouted(), (void)s.signalStrength(), (void)s.signalStrengthUpdatedAt();
    (void)s.deviceModel(), (void)s.androidVersion(), (void)s.firmwareVersion(), (void)s.besFirmwareVersion();
    (void)s.mtkFirmwareVersion(), (void)s.bluetoothMacAddress(), (void)s.wifiMacAddress(), (void)s.leftMacAddress();
    (void)s.rightMacAddress(), (void)s.macAddress(), (void)s.buildNumber(), (void)s.otaVersionUrl();
    (void)s.appVersion(), (void)s.packageName(), (void)s.hotspotOtaVersion(), (void)s.bluetoothName();
    (void)s.serialNumber(), (void)s.style(), (void)s.color(), (void)s.batteryLevel(), (void)s.charging();
    (void)s.caseBatteryLevel(), (void)s.caseCharging(), (void)s.caseOpen(), (void)s.caseRemoved(), (void)s.headUp();
    (void)s.controllerConnected(), (void)s.controllerFullyBooted(), (void)s.controllerMacAddress();
    (void)s.controllerBatteryLevel(), (void)s.controllerSignalStrength(), (void)s.ringSignalStrength();
    (void)s.pairingState(), (void)s.audioSetup(), (void)s.dictionary();
    // Wrapped by hand because template deduction does not convert a plain value to an optional.
    // Being filled, it always reaches the comparisons.
    roundTrips(std::optional<WifiStatus>(s.wifi()));
    roundTrips(std::optional<HotspotStatus>(s.hotspot()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = fuzz::text(data, size);
    // Text that does not parse ends the run here. What does parse may still be an array or a bare
    // number, which is why the password part below asks for an object first.
    auto values = fuzz::parseJson(text);
    if (!values)
        return 0;
    GlassesStatusUpdate update(*values);
    readAll(update);
    // Starts from a default status each time, so no field carries over from an earlier input.
    const auto status = GlassesStatus().applying(update);
    readAll(status);
    (void)GlassesStatus::updateDictionaryFrom(*values);
    // The status derived for a disconnect must be as readable as the connected one, and its parts
    // must round-trip too.
    readAll(status.disconnected());

    // The password, wherever a status keeps it, stays out of descriptions.
    if (values->is_object() && text.find(secret) == std::string_view::npos) {
        // Works on a copy, reached only when the input text lacks the marker: a device name that
        // already held it could rightly appear in a description and fail the check.
        auto withSecret = *values;
        // Adds the flat key or replaces whatever the input had there. Indexing by key throws on an
        // array, hence the object test above.
        withSecret["hotspotPassword"] = secret;
        // The password may also sit inside a nested hotspot object. With {"hotspot": true} only
        // the flat key is set, since indexing a boolean by key would throw.
        if (auto hotspot = withSecret.find("hotspot"); hotspot != withSecret.end() && hotspot->is_object())
            (*hotspot)["password"] = secret;
        const auto shown = GlassesStatus().applying(GlassesStatusUpdate(withSecret));
        // Tests the password after it has been merged into a status; the next check covers the
        // update alone, whose description is a separate call.
        fuzz::check(shown.description().find(secret) == std::string::npos, "a status description hides the password");
        fuzz::check(GlassesStatusUpdate(withSecret).description().find(secret) == std::string::npos,
                    "an update description hides the password");
    }
    return 0;
}
