#include "core/BluetoothViewModel.hpp"

#include "core/BluetoothViewModelDetail.hpp"
#include "core/GlassesPredicates.hpp"
#include "core/StatusLabels.hpp"
#include <nlohmann/json.hpp>

namespace vorlen::example {

// ---- Wi-Fi, hotspot and Wi-Fi debugging

namespace {
// The glasses report a refused password as a code, which the kit's message carries as it came; the card says it in
// words, while the Console keeps the kit's message.
std::exception_ptr joinFailureInWords(std::exception_ptr failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const BluetoothSdkError& e) {
        if (e.code() == "auth_failed")
            return std::make_exception_ptr(
                ExampleActionError("the network refused the password. Check it and join again."));
    } catch (...) {
    }
    return failure;
}
} // namespace

// The Wi-Fi card's line once a scan or join has ended: cleared, or the failure and its reason. A newer scan or join
// owns the line, so it is left alone when it no longer shows `progress`.
void BluetoothViewModel::endWifiStatus(const std::string& progress, const std::string& failed,
                                       std::exception_ptr failure)
{
    if (wifiStatus.get() != progress)
        return;
    if (failure)
        wifiStatus = failed + errorDescription(failure);
    else
        wifiStatus = std::nullopt;
    wifiStatusFailed = failure != nullptr;
}

// A join's or forget's outcome stays on the card past the scans the System tab asks each time it shows, until the
// user joins or forgets again or the glasses go; one a newer request took over is that request's to tell.
void BluetoothViewModel::holdWifiOutcome(const std::string& progress, bool shown)
{
    if (wifiRequestProgress_ != progress)
        return;
    wifiRequestProgress_ = shown ? wifiStatus.get() : std::nullopt;
}

void BluetoothViewModel::requestWifiScan()
{
    runAsyncAction("Scan Wi-Fi", [this]() -> awaitable<void> {
        requireConnected("scan Wi-Fi");
        const std::string progress = "Scanning for networks...";
        // The line of a join or forget, running or ended, is not to be cleared by a scan, such as the one the
        // System tab asks for each time it shows; the networks the scan finds show in the rows.
        if (!wifiRequestProgress_ || wifiStatus.get() != wifiRequestProgress_) {
            wifiStatus = progress;
            wifiStatusFailed = false;
        }
        std::exception_ptr failure;
        std::vector<WifiScanResult> results;
        try {
            results = co_await sdk_->requestWifiScan();
        } catch (...) {
            failure = std::current_exception();
        }
        endWifiStatus(progress, "Scan failed: ", failure);
        if (failure)
            std::rethrow_exception(failure);
        auto n = results.size();
        append("LIVE", "Wi-Fi scan returned " + std::to_string(n) + (n == 1 ? " network" : " networks"));
    });
}

void BluetoothViewModel::sendWifiCredentials(const std::string& ssid, const std::string& password,
                                             bool requiresPassword)
{
    runAsyncAction("Connect Wi-Fi " + ssid, [this, ssid, password, requiresPassword]() -> awaitable<void> {
        // A network of the last scan tapped with no glasses: the card says why.
        try {
            requireConnected("send Wi-Fi credentials");
        } catch (...) {
            wifiStatus = "Could not join " + ssid + ": " + errorDescription(std::current_exception());
            wifiStatusFailed = true;
            wifiStatusOfNoGlasses_ = true;
            throw;
        }
        if (requiresPassword && password.empty())
            throw ExampleActionError("Enter the Wi-Fi password before connecting to " + ssid + ".");
        // A password typed for an open network is never sent.
        std::string sent;
        if (requiresPassword)
            sent = password;
        const std::string progress = "Joining " + ssid + "...";
        wifiStatus = progress;
        wifiStatusFailed = false;
        wifiRequestProgress_ = progress;
        std::exception_ptr failure;
        std::optional<WifiStatusEvent> answer;
        try {
            answer = co_await sdk_->sendWifiCredentials(ssid, sent);
        } catch (...) {
            failure = std::current_exception();
        }
        const bool shown = wifiStatus.get() == progress;
        endWifiStatus(progress, "Could not join " + ssid + ": ", joinFailureInWords(failure));
        holdWifiOutcome(progress, shown);
        if (failure)
            std::rethrow_exception(failure);
        append("LIVE", "Wi-Fi " + summarize(answer->values()));
    });
}

// Run as the other actions are, except that a forget the glasses confirmed ends as "Confirmed: <name>": the
// glasses have said it is done, not only that it was asked for.
void BluetoothViewModel::forgetCurrentWifiNetwork()
{
    const std::string name = "Forget current Wi-Fi";
    const auto number = beginAction(name);
    lastAction = "Running: " + name;
    append("TX", name);
    spawnTask(runWifiForget(weak_from_this(), number, name), "action " + name);
}

awaitable<void> BluetoothViewModel::runWifiForget(std::weak_ptr<BluetoothViewModel> weak, std::int64_t number,
                                                  std::string name)
{
    auto self = weak.lock();
    if (!self)
        co_return;
    std::string outcome = "Requested: " + name;
    try {
        if (co_await self->forgetJoinedWifiNetwork())
            outcome = "Confirmed: " + name;
    } catch (...) {
        const auto description = errorDescription(std::current_exception());
        outcome = "Failed: " + name + " - " + description;
        self->append("TX", name + " failed: " + description);
    }
    self->lastAction = outcome;
    self->endAction(number);
}

namespace {
// Why the glasses' answer to a forget is a refusal, when it is one.
std::optional<std::string> forgetRefusal(const MessageDictionary& result, const std::string& ssid)
{
    const auto outcome = stringValue(result, "outcome").value_or("");
    const auto error = stringValue(result, "error");
    if (outcome == "not_found")
        return error.value_or("The glasses have no saved network " + ssid + ".");
    if (outcome == "unsupported")
        return error.value_or("These glasses cannot forget a Wi-Fi network.");
    if (outcome == "failed")
        return error.value_or("The glasses could not forget " + ssid + ".");
    return std::nullopt;
}
} // namespace

awaitable<bool> BluetoothViewModel::forgetJoinedWifiNetwork()
{
    requireConnected("forget Wi-Fi network");
    auto wifi = connectedWifiStatus(glassesValues.get());
    if (!wifi)
        throw ExampleActionError("No connected Wi-Fi network to forget.");
    const auto ssid = wifi->ssid;
    const std::string progress = "Forgetting " + ssid + "...";
    wifiStatus = progress;
    wifiStatusFailed = false;
    wifiRequestProgress_ = progress;
    std::exception_ptr failure;
    MessageDictionary result;
    try {
        result = co_await sdk_->forgetWifiNetwork(ssid);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        append("LIVE", "Wi-Fi " + summarize(result));
    const auto refusal = failure ? std::nullopt : forgetRefusal(result, ssid);
    const bool confirmed = !failure && !refusal && stringValue(result, "outcome") == "confirmed";
    // The card's line tells the outcome, unless a newer scan or join has taken it; whether the network is still
    // joined shows in the glasses' own Wi-Fi report.
    const bool shown = wifiStatus.get() == progress;
    if (shown) {
        if (failure)
            wifiStatus = "Could not forget " + ssid + ": " + errorDescription(failure);
        else if (refusal)
            wifiStatus = "Could not forget " + ssid + ": " + *refusal;
        else
            wifiStatus = confirmed ? "Forgot " + ssid : "Asked the glasses to forget " + ssid;
        wifiStatusFailed = failure || refusal;
    }
    holdWifiOutcome(progress, shown);
    if (failure)
        std::rethrow_exception(failure);
    if (refusal)
        throw ExampleActionError(*refusal);
    co_return confirmed;
}

void BluetoothViewModel::toggleHotspot()
{
    const std::string title = hotspotEnabled.get() ? "Disable hotspot" : "Enable hotspot";
    hotspotFailure = std::nullopt;
    runAsyncAction(title, [this, title]() -> awaitable<void> {
        const auto generation = glassesConnectionGeneration_;
        std::exception_ptr failure;
        try {
            requireConnected("toggle hotspot");
            bool on = enabledHotspotStatus(glassesValues.get()).has_value();
            auto answer = co_await sdk_->setHotspotState(!on);
            append("LIVE", "hotspot " + summarize(detail::withoutPassword(answer.values())));
        } catch (...) {
            failure = std::current_exception();
        }
        // The switch follows the glasses' report, so a refusal would otherwise show nowhere on its card.
        if (failure && glassesConnectionGeneration_ == generation)
            hotspotFailure = title + " failed: " + errorDescription(failure);
        if (failure)
            std::rethrow_exception(failure);
    });
}

awaitable<void> BluetoothViewModel::switchOffHotspotBefore(std::string why)
{
    if (!glassesConnected() || !hotspotEnabled.get())
        co_return;
    auto sdk = sdk_;
    const std::string unconfirmed = "Hotspot switch-off not confirmed before " + why;
    std::optional<std::string> failure;
    try {
        if (!co_await withTimeout(sdk->setHotspotState(false), switchOffCap))
            failure = unconfirmed + " within " + std::to_string(switchOffCap.count()) + " s.";
    } catch (...) {
        failure = unconfirmed + ": " + errorDescription(std::current_exception());
    }
    append(failure ? "TX" : "LIVE", failure.value_or("Hotspot switched off before " + why));
}

bool BluetoothViewModel::kitProvidesWifiAdb() const
{
    return sdk_ && sdk_->providesWifiAdb();
}

void BluetoothViewModel::setWifiAdbState(bool enabled)
{
    const std::string title = enabled ? "Enable Wi-Fi ADB" : "Disable Wi-Fi ADB";
    wifiAdbFailure = std::nullopt;
    runAsyncAction(title, [this, enabled, title]() -> awaitable<void> {
        auto generation = glassesConnectionGeneration_;
        std::exception_ptr failure;
        try {
            requireConnected("toggle Wi-Fi ADB");
            co_await sdk_->setWifiAdbState(enabled);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (glassesConnectionGeneration_ == generation)
                wifiAdbFailure = title + " failed: " + errorDescription(failure);
            std::rethrow_exception(failure);
        }
        if (glassesConnectionGeneration_ == generation && glassesConnected()) {
            wifiAdbEnabled = enabled;
            wifiAdbKnown = true;
            append("LIVE", std::string("Wi-Fi ADB ") + (enabled ? "enabled" : "disabled"));
        }
    });
}

void BluetoothViewModel::refreshGalleryServerStatusForCurrentHotspot(const std::string& fallback)
{
    // A verdict on the gallery of the hotspot that is still on stands: the glasses' other reports leave it.
    if (galleryServerReachable.get().has_value() &&
        galleryServerUrl(glassesValues.get(), hotspotEnabled.get(), env_.galleryPort))
        return;
    if (!hotspotEnabled.get() && photoDestination.get() == PhotoDestination::glassesStorage)
        galleryServerReachable = false;
    else
        galleryServerReachable = std::nullopt;
    if (auto url = galleryServerUrl(glassesValues.get(), hotspotEnabled.get(), env_.galleryPort))
        galleryServerStatus = "Gallery server: " + *url;
    else
        galleryServerStatus = fallback;
}

} // namespace vorlen::example
