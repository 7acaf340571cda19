#include "core/BluetoothViewModel.hpp"
#include "core/BluetoothViewModelDetail.hpp"

#include "core/GlassesPredicates.hpp"
#include "core/OtaIdentity.hpp"
#include "core/StatusLabels.hpp"

#include <algorithm>
#include <utility>

namespace vorlen::example {

namespace {
// A system restart of the glasses takes a minute or so; past this, versions still unchanged are what they run.
constexpr auto otaRestartLimit = std::chrono::minutes(2);

constexpr const char* otaNotRunningText = "The glasses report no update running.";

bool buildNumberUntold(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BluetoothSdkError& error) {
        return error.code() == "missing_glasses_version";
    } catch (...) {
        return false;
    }
}
} // namespace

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
    otaInterruption = std::nullopt;
    otaCompleteShown_.reset();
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

awaitable<std::optional<bool>> BluetoothViewModel::checkForOtaUpdateResult(bool showNoUpdateCard,
                                                                           bool untoldBuildIsNoFailure)
{
    const auto generation = otaCheckGeneration_;
    const auto checkedVersions = otaReportedVersions();
    bool available = false;
    otaCheckFailure = std::nullopt;
    std::exception_ptr failure;
    try {
        available = co_await sdk_->checkForOtaUpdate();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && untoldBuildIsNoFailure && buildNumberUntold(failure)) {
        append("LIVE", "OTA check waits for the glasses to report their build number");
        co_return std::nullopt;
    }
    if (failure) {
        // A check that cannot run says so on the firmware card, where its result would have shown.
        if (otaCheckGeneration_ == generation && glassesConnected() && !isOtaInProgress()) {
            const auto description = errorDescription(failure);
            otaStatusMessage = "OTA check failed: " + description;
            otaCheckFailure = description;
            // This check's verdict replaces the last: an update found before is not known to be there now.
            otaUpdateAvailable = false;
        }
        std::rethrow_exception(failure);
    }
    if (otaCheckGeneration_ == generation && glassesConnected())
        co_return handleOtaCheckResult(available, showNoUpdateCard, checkedVersions);
    append("LIVE", "OTA check result ignored after connection changed");
    co_return std::nullopt;
}

bool BluetoothViewModel::handleOtaCheckResult(bool available, bool showNoUpdateCard, const std::string& checkedVersions)
{
    if (isOtaInProgress()) {
        append("LIVE", "OTA check result ignored while update is in progress");
        return available;
    }
    if (otaInstalledFromVersions_ && available && checkedVersions == *otaInstalledFromVersions_) {
        // The manifest offers what was just installed to the versions it replaces: the glasses have yet to restart
        // into it. Versions they report after their restart are checked in turn.
        awaitOtaRestart();
        otaUpdateAvailable = false;
        if (!showsOtaVerdict()) {
            otaStartingAppIdentity_.reset();
            resetOtaDisplayProgress();
            hideOtaNoUpdateCard();
            otaStatus = std::nullopt;
            otaDisplayPercent = std::nullopt;
            otaStatusMessage = std::string("OTA installed; the glasses are restarting into it");
        }
        append("LIVE", "OTA installed; waiting for the glasses to restart into it");
        return available;
    }
    endOtaRestartWait();
    if (showsOtaVerdict()) {
        // A check of its own (after the update, or at a status report) leaves the update's verdict on the card until
        // the user checks again; it only tells whether another update can start.
        otaUpdateAvailable = available;
        otaStatusMessage = available ? std::nullopt : std::optional<std::string>(detail::otaUpToDate);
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
        otaStatusMessage = std::string(detail::otaUpToDate);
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
    otaInterruption = std::nullopt;
    runAsyncAction("Start OTA", [this]() -> awaitable<void> {
        try {
            requireConnected("start OTA");
            requireGlassesWifi("start OTA updates");
        } catch (...) {
            otaStartPending = false;
            throw;
        }
        postOtaCheckedSessionKey_.reset();
        endOtaRestartWait();
        otaStartedFromVersions_ = otaReportedVersions();
        otaStartedWithVersions_ = std::pair(otaConnectionKey(glassesValues.get()), vorlenLiveVersions.get());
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
    // A verdict that answers the question asked on a connection after the update was cut comes from glasses that
    // finished it while away, restart included; the same verdict told again does not undo their return.
    const bool back =
        report.status() == "complete" &&
        (otaInterruption.get() == detail::otaAskedAfterInterruption ||
         (otaCompleteBack_ && otaCompleteShown_ && otaSessionKey(otaCompleteShown_->second) == otaSessionKey(report)));
    otaCompleteShown_.reset();
    otaCompleteBack_ = back;
    if (!isDisplayableOtaStatus(report)) {
        otaStartingAppIdentity_.reset();
        resetOtaDisplayProgress();
        otaStartPending = false;
        otaStatus = std::nullopt;
        otaDisplayPercent = std::nullopt;
        otaStatusMessage = std::string("No active OTA");
        // The update cut by the disconnection is not running on the glasses now.
        if (otaInterruption.get())
            otaInterruption = std::string(otaNotRunningText);
        append("LIVE", "OTA idle");
        return;
    }
    otaInterruption = std::nullopt;
    if (report.status() == "complete")
        otaCompleteShown_ = std::pair(otaConnectionKey(glassesValues.get()), report);
    otaDisplayPercent = updateOtaDisplayPercent(report);
    if (report.status() != "complete")
        endOtaRestartWait();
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
    // Glasses back from the restart into the update tell their build in answer to the connection's version request:
    // until then the kit refuses a second request, and its check would fail for want of a build number on its way.
    if (versionRefreshWaiting_) {
        postOtaCheckOwed_ = report;
        return;
    }
    postOtaCheckOwed_.reset();
    postOtaCheckInProgress_ = true;
    autoOtaCheckInProgress_ = true;
    runAsyncAction("Verify OTA", [this, key]() -> awaitable<void> {
        bool completed = false;
        std::string checkedVersions;
        auto finish = [this, key, &completed, &checkedVersions] {
            postOtaCheckInProgress_ = false;
            autoOtaCheckInProgress_ = false;
            followOtaCheckAwaited();
            if (!completed)
                return;
            postOtaCheckedSessionKey_ = key;
            // Keyed by the versions checked: versions the glasses reported meanwhile get a check of their own.
            autoOtaCheckedConnectionKey_ = checkedVersions;
            if (otaReportedVersions() != checkedVersions && glassesConnected() && glassesWifiConnected() &&
                !isOtaInProgress())
                maybeAutoCheckOta();
        };
        try {
            if (glassesConnected() && glassesWifiConnected()) {
                const auto generation = otaCheckGeneration_;
                // What the glasses run now, not what they reported before the update.
                co_await readVersionsAfterUpdate();
                if (otaCheckGeneration_ == generation && glassesConnected()) {
                    const auto now = otaReportedVersions();
                    // Versions unchanged since the start: the update takes effect when the glasses restart.
                    if (!otaStartedFromVersions_ || *otaStartedFromVersions_ == now)
                        otaInstalledFromVersions_ = now;
                }
                checkedVersions = otaReportedVersions();
                auto result = co_await checkForOtaUpdateResult(true, true);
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

void BluetoothViewModel::followOtaCheckAwaited()
{
    const bool awaited = glassesConnected() && (autoOtaCheckInProgress_ || versionRefreshWaiting_);
    if (otaCheckAwaited.get() != awaited)
        otaCheckAwaited = awaited;
}

void BluetoothViewModel::maybeAutoCheckOta()
{
    startAutoCheckOta();
    followOtaCheckAwaited();
}

void BluetoothViewModel::startAutoCheckOta()
{
    if (!glassesConnected()) {
        endOtaRestartWait();
        otaStartedFromVersions_.reset();
        autoOtaCheckedConnectionKey_.reset();
        autoOtaCheckInProgress_ = false;
        latestVersionInfo_.reset();
        latestOtaVersionInfoSignature_.reset();
        postOtaCheckInProgress_ = false;
        postOtaCheckedSessionKey_.reset();
        postOtaCheckOwed_.reset();
        versionRefreshWaiting_ = false;
        return;
    }
    if (!glassesWifiConnected())
        return;
    // The kit's check asks for the build number itself, and that request would be refused while ours waits: the
    // check would fail for want of a build number the answer is about to bring. The answer runs the check.
    if (versionRefreshWaiting_)
        return;
    if (autoOtaCheckInProgress_ || isOtaInProgress())
        return;
    const auto key = otaReportedVersions();
    if (autoOtaCheckedConnectionKey_ == key)
        return;
    autoOtaCheckInProgress_ = true;
    runAsyncAction("Auto-check OTA", [this, key]() -> awaitable<void> {
        bool completed = false;
        auto finish = [this, key, &completed] {
            autoOtaCheckInProgress_ = false;
            followOtaCheckAwaited();
            if (!completed)
                return;
            autoOtaCheckedConnectionKey_ = key;
            if (otaReportedVersions() != key && glassesConnected() && glassesWifiConnected() && !isOtaInProgress())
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

void BluetoothViewModel::askAfterInterruptedOta()
{
    // Glasses restart into an update they completed, and the link drops with it: back, the same glasses get the
    // verdict the disconnection took off the card.
    const auto complete = std::exchange(otaCompleteShown_, std::nullopt);
    if (complete && !otaInterruption.get() && complete->first == otaConnectionKey(glassesValues.get())) {
        applyOtaStatus(complete->second);
        otaCompleteBack_ = true;
        return;
    }
    if (!otaInterruption.get())
        return;
    // Only the camera glasses take updates, and only they answer the query.
    if (!isVorlenLiveRuntime(glassesValues.get())) {
        otaInterruption = std::nullopt;
        return;
    }
    otaInterruption = std::string(detail::otaAskedAfterInterruption);
    const auto generation = otaCheckGeneration_;
    spawnDetached([this, generation]() -> awaitable<void> {
        std::exception_ptr failure;
        try {
            // The answer arrives as a status report too, which tells the card.
            (void)co_await sdk_->sendOtaQueryStatus();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure || otaCheckGeneration_ != generation || otaInterruption.get() != detail::otaAskedAfterInterruption)
            co_return;
        const auto description = errorDescription(failure);
        otaInterruption = "The glasses did not say whether the update went on: " + description;
        append("LIVE", "OTA status query failed: " + description);
    });
}

void BluetoothViewModel::refreshVorlenLiveVersionInfo()
{
    if (!isVorlenLiveRuntime(glassesValues.get())) {
        versionRefreshWaiting_ = false;
        followOtaCheckAwaited();
        return;
    }
    const auto connectionKey = otaConnectionKey(glassesValues.get());
    const auto serial = ++versionRefreshSerial_;
    versionRefreshWaiting_ = true;
    followOtaCheckAwaited();
    spawnDetached([this, connectionKey, serial]() -> awaitable<void> {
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
        if (serial == versionRefreshSerial_)
            versionRefreshWaiting_ = false;
        followOtaCheckAwaited();
        if (!stillSame())
            co_return;
        if (info)
            applyVersionInfo(*info);
        else
            append("LIVE", "version info refresh failed: " + errorDescription(failure));
        if (!versionRefreshWaiting_ && postOtaCheckOwed_)
            schedulePostOtaCheck(*std::exchange(postOtaCheckOwed_, std::nullopt));
        maybeAutoCheckOta();
    });
}

void BluetoothViewModel::applyVersionInfo(const VersionInfoResult& info)
{
    if (!glassesConnected())
        return;
    // The glasses tell their versions in parts: a part that names some of them leaves the others as they were.
    latestVersionInfo_ = mergedVersionInfo(latestVersionInfo_, info);
    latestOtaVersionInfoSignature_ = otaVersionInfoSignature(*latestVersionInfo_);
    vorlenLiveVersions = resolveVorlenLiveVersions(glassesValues.get(), latestVersionInfo_);
}

VorlenLiveVersions BluetoothViewModel::otaChangedVersions() const
{
    VorlenLiveVersions changed;
    if (!otaStartedWithVersions_ || !glassesConnected() ||
        otaStartedWithVersions_->first != otaConnectionKey(glassesValues.get()))
        return changed;
    const auto& before = otaStartedWithVersions_->second;
    const auto& now = vorlenLiveVersions.get();
    // A version not known on one side is not known to have changed.
    const auto ifChanged = [](const std::optional<std::string>& was, const std::optional<std::string>& is) {
        return was && is && *was != *is ? is : std::nullopt;
    };
    changed.appVersion = ifChanged(before.appVersion, now.appVersion);
    changed.mtkFirmwareVersion = ifChanged(before.mtkFirmwareVersion, now.mtkFirmwareVersion);
    changed.besFirmwareVersion = ifChanged(before.besFirmwareVersion, now.besFirmwareVersion);
    return changed;
}

std::string BluetoothViewModel::otaReportedVersions() const
{
    return otaAutoCheckKey(glassesValues.get(), latestOtaVersionInfoSignature_);
}

awaitable<void> BluetoothViewModel::readVersionsAfterUpdate()
{
    if (!isVorlenLiveRuntime(glassesValues.get()))
        co_return;
    const auto generation = otaCheckGeneration_;
    try {
        auto info = co_await sdk_->requestVersionInfo();
        if (otaCheckGeneration_ == generation)
            applyVersionInfo(info);
    } catch (...) {
        // The versions reported before stand in for them.
        if (otaCheckGeneration_ == generation)
            append("LIVE", "version info refresh failed: " + errorDescription(std::current_exception()));
    }
}

void BluetoothViewModel::awaitOtaRestart()
{
    otaRestartAwaited = true;
    if (otaRestartWaitTask_)
        return;
    std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
    otaRestartWaitTask_ = DelayedWork::after(otaRestartLimit, [weak] {
        auto self = weak.lock();
        if (!self || !self->otaInstalledFromVersions_)
            return;
        self->append("LIVE", "OTA installed, but the glasses still report the versions it replaces; checking again");
        self->endOtaRestartWait();
        self->autoOtaCheckedConnectionKey_.reset();
        self->maybeAutoCheckOta();
    });
}

void BluetoothViewModel::endOtaRestartWait()
{
    otaInstalledFromVersions_.reset();
    if (otaRestartWaitTask_)
        otaRestartWaitTask_->cancel();
    otaRestartWaitTask_.reset();
    if (otaRestartAwaited.get())
        otaRestartAwaited = false;
}

void BluetoothViewModel::awaitOtaReturn(bool offWifi)
{
    endOtaReturnWait();
    if (!otaCompleteShown_ && !otaInterruption.get())
        return;
    if (offWifi)
        otaReturnOffWifi = true;
    std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
    otaReturnWaitTask_ = DelayedWork::after(otaRestartLimit, [weak] {
        auto self = weak.lock();
        if (!self || self->glassesConnected())
            return;
        // Only a return the kit still works on is overdue: a Disconnect ended the wait.
        if (glassesLinkUnderWay(self->glassesValues.get(), self->bluetoothValues.get()))
            self->otaReturnOverdue = true;
    });
}

void BluetoothViewModel::endOtaReturnWait()
{
    otaReturnWaitTask_.reset();
    if (otaReturnOverdue.get())
        otaReturnOverdue = false;
    if (otaReturnConnectByUser.get())
        otaReturnConnectByUser = false;
    if (otaReturnOffWifi.get())
        otaReturnOffWifi = false;
}

void BluetoothViewModel::noteConnectAfterOtaReturnWait()
{
    // Only a wait the user or its bound ended: the kit's own return, still awaited, is not cut short by the tap.
    if (glassesConnected() || (!otaCompleteShown_ && !otaInterruption.get()))
        return;
    if (otaReturnOverdue.get() || !glassesLinkUnderWay(glassesValues.get(), bluetoothValues.get()))
        otaReturnConnectByUser = true;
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
