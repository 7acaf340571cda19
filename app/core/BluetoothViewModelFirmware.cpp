#include "core/BluetoothViewModel.hpp"

#include "core/GlassesPredicates.hpp"
#include "core/OtaIdentity.hpp"
#include "core/StatusLabels.hpp"

#include <algorithm>

namespace vorlen::example {

// ---- firmware update

bool BluetoothViewModel::isOtaInProgress() const
{
    if (otaStartPending.get())
        return true;
    const auto& status = otaStatus.get();
    return status && (status->status() == "in_progress" || status->status() == "step_complete");
}

bool BluetoothViewModel::showsOtaVerdict() const
{
    const auto& status = otaStatus.get();
    return status && (status->status() == "complete" || status->status() == "failed");
}

void BluetoothViewModel::checkForOtaUpdate()
{
    hideOtaNoUpdateCard();
    // The user checks again: the last update's verdict gives way to this check's answer.
    if (showsOtaVerdict() && !otaStartPending.get()) {
        otaStatus = std::nullopt;
        otaDisplayPercent = std::nullopt;
    }
    runAsyncAction("Check OTA", [this]() -> awaitable<void> {
        requireConnected("check OTA");
        requireGlassesWifi("check for OTA updates");
        if (isOtaInProgress()) {
            append("TX", "OTA check skipped while update is in progress");
            co_return;
        }
        (void)co_await checkForOtaUpdateResult(true);
    });
}

awaitable<std::optional<bool>> BluetoothViewModel::checkForOtaUpdateResult(bool showNoUpdateCard)
{
    const auto generation = otaCheckGeneration_;
    bool available = false;
    otaCheckFailure = std::nullopt;
    try {
        available = co_await sdk_->checkForOtaUpdate();
    } catch (...) {
        // A check that cannot run says so on the firmware card, where its result would have shown.
        if (otaCheckGeneration_ == generation && glassesConnected() && !isOtaInProgress()) {
            const auto description = errorDescription(std::current_exception());
            otaStatusMessage = "OTA check failed: " + description;
            otaCheckFailure = description;
            // This check's verdict replaces the last: an update found before is not known to be there now.
            otaUpdateAvailable = false;
        }
        throw;
    }
    if (otaCheckGeneration_ == generation && glassesConnected())
        co_return handleOtaCheckResult(available, showNoUpdateCard);
    append("LIVE", "OTA check result ignored after connection changed");
    co_return std::nullopt;
}

bool BluetoothViewModel::handleOtaCheckResult(bool available, bool showNoUpdateCard)
{
    if (isOtaInProgress()) {
        append("LIVE", "OTA check result ignored while update is in progress");
        return available;
    }
    if (showsOtaVerdict()) {
        // A check of its own (after the update, or at a status report) leaves the update's verdict on the card until
        // the user checks again; it only tells whether another update can start.
        otaUpdateAvailable = available;
        append("LIVE", available ? "OTA update available" : "OTA up to date");
        return available;
    }
    otaStartingAppIdentity_.reset();
    resetOtaDisplayProgress();
    if (available) {
        hideOtaNoUpdateCard();
        otaStatus = std::nullopt;
        otaDisplayPercent = std::nullopt;
        otaStatusMessage = std::nullopt;
        otaUpdateAvailable = true;
        append("LIVE", "OTA update available");
    } else {
        otaStatus = std::nullopt;
        otaDisplayPercent = std::nullopt;
        otaStatusMessage = std::string("Glasses firmware is up to date");
        otaUpdateAvailable = false;
        if (showNoUpdateCard)
            showOtaNoUpdateCard();
        append("LIVE", "OTA up to date");
    }
    return available;
}

void BluetoothViewModel::showOtaNoUpdateCard()
{
    hideOtaNoUpdateCard();
    otaNoUpdateVisible = true;
    std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
    otaNoUpdateHideTask_ = DelayedWork::after(std::chrono::seconds(10), [weak] {
        if (auto self = weak.lock()) {
            self->otaNoUpdateVisible = false;
            self->otaNoUpdateHideTask_.reset();
        }
    });
}

void BluetoothViewModel::hideOtaNoUpdateCard()
{
    if (otaNoUpdateHideTask_)
        otaNoUpdateHideTask_->cancel();
    otaNoUpdateHideTask_.reset();
    otaNoUpdateVisible = false;
}

void BluetoothViewModel::resetOtaDisplayProgress()
{
    otaDisplayProgressSessionKey_.reset();
    otaDisplayOverallPercent_.reset();
}

void BluetoothViewModel::startOtaUpdate()
{
    if (otaStartPending.get()) {
        append("TX", "OTA start skipped; a start is already in flight");
        return;
    }
    otaStartPending = true;
    runAsyncAction("Start OTA", [this]() -> awaitable<void> {
        try {
            requireConnected("start OTA");
            requireGlassesWifi("start OTA updates");
        } catch (...) {
            otaStartPending = false;
            throw;
        }
        postOtaCheckedSessionKey_.reset();
        otaStartingAppIdentity_ = otaAppIdentity(glassesValues.get());
        resetOtaDisplayProgress();
        otaDisplayPercent = std::nullopt;
        try {
            (void)co_await sdk_->startOtaUpdate();
        } catch (...) {
            otaStartPending = false;
            throw;
        }
        append("LIVE", "OTA start acknowledged");
    });
}

void BluetoothViewModel::applyOtaStatus(const OtaStatusEvent& report)
{
    hideOtaNoUpdateCard();
    if (!isDisplayableOtaStatus(report)) {
        otaStartingAppIdentity_.reset();
        resetOtaDisplayProgress();
        otaStartPending = false;
        otaStatus = std::nullopt;
        otaDisplayPercent = std::nullopt;
        otaStatusMessage = std::string("No active OTA");
        append("LIVE", "OTA idle");
        return;
    }
    otaDisplayPercent = updateOtaDisplayPercent(report);
    otaStartPending = false;
    otaStatus = report;
    otaStatusMessage = std::nullopt;
    if (report.status() == "complete" || report.status() == "failed") {
        otaStartingAppIdentity_.reset();
        otaUpdateAvailable = false;
    }
    append("LIVE", "OTA " + (report.status().empty() ? std::string("status") : report.status()) + " " +
                       std::to_string(report.overallPercent()) + "%");
    schedulePostOtaCheck(report);
}

std::int64_t BluetoothViewModel::updateOtaDisplayPercent(const OtaStatusEvent& report)
{
    const auto key = otaSessionKey(report);
    const auto clamped = std::clamp<std::int64_t>(report.overallPercent(), 0, 100);
    std::optional<std::int64_t> previous;
    if (otaDisplayProgressSessionKey_ == key)
        previous = otaDisplayOverallPercent_;
    std::int64_t value = clamped;
    if (report.status() == "complete")
        value = 100;
    else if (report.status() == "in_progress" || report.status() == "step_complete")
        value = std::max(previous.value_or(clamped), clamped);
    value = std::clamp<std::int64_t>(value, 0, 100);
    otaDisplayProgressSessionKey_ = key;
    otaDisplayOverallPercent_ = value;
    return value;
}

void BluetoothViewModel::schedulePostOtaCheck(const OtaStatusEvent& report)
{
    if (report.status() != "complete")
        return;
    const auto key = otaSessionKey(report);
    if (postOtaCheckInProgress_ || postOtaCheckedSessionKey_ == key)
        return;
    postOtaCheckInProgress_ = true;
    autoOtaCheckInProgress_ = true;
    runAsyncAction("Verify OTA", [this, key]() -> awaitable<void> {
        bool completed = false;
        auto finish = [this, key, &completed] {
            postOtaCheckInProgress_ = false;
            autoOtaCheckInProgress_ = false;
            if (completed) {
                postOtaCheckedSessionKey_ = key;
                autoOtaCheckedConnectionKey_ = otaAutoCheckKey(glassesValues.get(), latestOtaVersionInfoSignature_);
            }
        };
        try {
            if (glassesConnected() && glassesWifiConnected()) {
                auto result = co_await checkForOtaUpdateResult(true);
                completed = result.has_value();
            } else {
                append("LIVE", "OTA complete; skipped verification because glasses Wi-Fi is unavailable");
            }
        } catch (...) {
            finish();
            throw;
        }
        finish();
    });
}

void BluetoothViewModel::maybeAutoCheckOta()
{
    if (!glassesConnected()) {
        autoOtaCheckedConnectionKey_.reset();
        autoOtaCheckInProgress_ = false;
        latestVersionInfo_.reset();
        latestOtaVersionInfoSignature_.reset();
        postOtaCheckInProgress_ = false;
        postOtaCheckedSessionKey_.reset();
        return;
    }
    if (!glassesWifiConnected())
        return;
    if (autoOtaCheckInProgress_ || isOtaInProgress())
        return;
    const auto key = otaAutoCheckKey(glassesValues.get(), latestOtaVersionInfoSignature_);
    if (autoOtaCheckedConnectionKey_ == key)
        return;
    autoOtaCheckInProgress_ = true;
    runAsyncAction("Auto-check OTA", [this, key]() -> awaitable<void> {
        bool completed = false;
        auto finish = [this, key, &completed] {
            autoOtaCheckInProgress_ = false;
            if (!completed)
                return;
            autoOtaCheckedConnectionKey_ = key;
            if (otaAutoCheckKey(glassesValues.get(), latestOtaVersionInfoSignature_) != key && glassesConnected() &&
                glassesWifiConnected() && !isOtaInProgress())
                maybeAutoCheckOta();
        };
        const auto generation = otaCheckGeneration_;
        try {
            requireConnected("check OTA");
            requireGlassesWifi("check for OTA updates");
            auto result = co_await checkForOtaUpdateResult(false);
            completed = result.has_value();
        } catch (...) {
            // The same glasses and versions would fail the same way on every status report: the failure shows
            // once, and the Check OTA button asks again.
            completed = otaCheckGeneration_ == generation && glassesConnected();
            finish();
            throw;
        }
        finish();
    });
}

void BluetoothViewModel::refreshVorlenLiveVersionInfo()
{
    if (!isVorlenLiveRuntime(glassesValues.get()))
        return;
    const auto connectionKey = otaConnectionKey(glassesValues.get());
    spawnDetached([this, connectionKey]() -> awaitable<void> {
        auto stillSame = [this, &connectionKey] {
            return isVorlenLiveRuntime(glassesValues.get()) && otaConnectionKey(glassesValues.get()) == connectionKey;
        };
        std::optional<VersionInfoResult> info;
        std::exception_ptr failure;
        try {
            info = co_await sdk_->requestVersionInfo();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!stillSame())
            co_return;
        if (info)
            applyVersionInfo(*info);
        else
            append("LIVE", "version info refresh failed: " + errorDescription(failure));
        maybeAutoCheckOta();
    });
}

void BluetoothViewModel::applyVersionInfo(const VersionInfoResult& info)
{
    if (!glassesConnected())
        return;
    latestVersionInfo_ = info;
    latestOtaVersionInfoSignature_ = otaVersionInfoSignature(info);
    vorlenLiveVersions = resolveVorlenLiveVersions(glassesValues.get(), info);
}

void BluetoothViewModel::handleVersionInfoEvent(const VersionInfoResult& info)
{
    applyVersionInfo(info);
    auto identity = otaAppIdentity(info);
    const auto& status = otaStatus.get();
    if (identity && otaStartingAppIdentity_ && *otaStartingAppIdentity_ != *identity && status &&
        status->status() == "in_progress" && status->phase() == "install") {
        otaStartingAppIdentity_.reset();
        resetOtaDisplayProgress();
        autoOtaCheckedConnectionKey_.reset();
        hideOtaNoUpdateCard();
        otaStartPending = false;
        otaStatus = std::nullopt;
        otaDisplayPercent = std::nullopt;
        otaStatusMessage = std::string("OTA installed; checking for additional updates");
        otaUpdateAvailable = false;
        append("LIVE", "OTA install restarted ASG client as " + *identity);
    }
    maybeAutoCheckOta();
}

} // namespace vorlen::example
