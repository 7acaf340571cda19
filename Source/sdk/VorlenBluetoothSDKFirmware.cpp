/*
 * Checks for firmware updates and starts them, choosing the manifest address from the glasses'
 * build and the configured address. A check takes a status with versions filled in where possible,
 * fetches the manifest, waits for chip versions the manifest needs, and then compares. Status
 * queries and starts each own a single slot in the facade's state, so a second one is refused
 * while the first waits. Starts that were given up are remembered in order, because their late
 * answers carry nothing to tell them apart.
 */
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKImpl.hpp"

#include "vorlen/internal/OtaManifestChecker.hpp"
#include "vorlen/internal/ReleaseMetadata.hpp"
#include "vorlen/sdk/FacadeManager.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <nlohmann/json.hpp>

#include <charconv>

namespace vorlen {

// Client builds below this one take the legacy production version address.
static constexpr std::int64_t legacyAsgOtaBuildLimit = 39;

namespace {

// Holds the single slot of a firmware command while it waits for the glasses, and frees it however the wait ends.
template <typename T>
awaitable<T> awaitInOwnSlot(RequestSlot<T>& slot, std::shared_ptr<PendingResponse<T>> pending,
                            std::function<void()> send)
{
    // The entry is registered before anything is sent, so an answer that comes during send already
    // finds its waiter.
    const OwnRequestEntry entry(slot, {}, pending);
    send();
    co_return co_await pending->wait();
}

} // namespace

// Accepts a whole decimal number with one optional sign and compares it with the limit: "38" and
// "+38" are legacy, "39" is not. Empty text, "+-5", "38a" and a number too large for 64 bits give
// false, so an unreadable build is treated as a current one.
bool VorlenBluetoothSDK::isLegacyAsgOtaStartBuild(const std::string& buildNumber)
{
    std::string_view digits = buildNumber;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    // from_chars takes a minus but no plus, which is why the plus is cut off above. The size
    // comparison notices that cut and refuses a minus after it.
    if (digits.empty() || !(digits.front() == '-' || (digits.front() >= '0' && digits.front() <= '9')) ||
        (digits.size() != buildNumber.size() && digits.front() == '-'))
        return false;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return false;
    return value < legacyAsgOtaBuildLimit;
}

// The legacy rule comes first: build 38 gets the legacy address even when another one is
// configured. Otherwise the configured address wins over the default.
std::string VorlenBluetoothSDK::resolveOtaVersionUrl(const GlassesStatus& status) const
{
    if (isLegacyAsgOtaStartBuild(status.buildNumber()))
        return OtaManifestDefaults::legacyProdOtaVersionUrl();
    if (impl_->configuredOtaVersionUrl)
        return *impl_->configuredOtaVersionUrl;
    return OtaManifestDefaults::defaultOtaVersionUrl();
}

void VorlenBluetoothSDK::setOtaVersionUrl(const std::string& url)
{
    onMain([this, &url] { impl_->configuredOtaVersionUrl = OtaManifestChecker::normalizeHttpUrl(url); });
}

// Does not look at the glasses, so for a legacy build the answer can differ from what
// resolveOtaVersionUrl picks.
std::string VorlenBluetoothSDK::getOtaVersionUrl() const
{
    return Runtime::shared().runSync([this] {
        return impl_->configuredOtaVersionUrl ? *impl_->configuredOtaVersionUrl
                                              : OtaManifestDefaults::defaultOtaVersionUrl();
    });
}

// Asks the glasses only when they are connected and their build number is still unknown; otherwise
// the stored status returns at once. A failed request is not reported, so callers must still check
// for an empty build number.
awaitable<GlassesStatus> VorlenBluetoothSDK::getFreshGlassesStatus()
{
    auto status = glassesStatus();
    if (!status.connected() || !status.buildNumber().empty())
        co_return status;
    try {
        auto result = co_await requestVersionInfoImpl();
        auto values = status.values();
        const auto fresh = result.dictionary();
        // The answer is laid over the stored values key by key. Empty strings are skipped so that
        // they do not wipe out a version already known.
        for (auto it = fresh.begin(); it != fresh.end(); ++it) {
            if (it.value().is_string() && it.value().get<std::string>().empty())
                continue;
            values[it.key()] = it.value();
        }
        co_return GlassesStatus(values);
    } catch (const std::exception&) {
        // Without fresh versions the stored ones serve.
    }
    co_return status;
}

// Polls until isReady accepts the status or the time is up. A timeout is no error: the latest
// status is returned either way, so the caller has to test it again. With a timeout of zero or
// less isReady is not called.
awaitable<GlassesStatus> VorlenBluetoothSDK::waitForGlassesStatus(std::int64_t timeoutMs,
                                                                  std::function<bool(const GlassesStatus&)> isReady)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        auto status = glassesStatus();
        if (isReady(status))
            co_return status;
        // The last sleep is cut to the time left: with 30 ms remaining and a longer poll step it
        // sleeps 30 ms. Less than one millisecond rounds down to 0 and ends the loop instead of
        // spinning.
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const auto step = std::max<std::int64_t>(0, std::min<std::int64_t>(otaVersionPollMs, remaining));
        if (step == 0)
            break;
        co_await sleepFor(std::chrono::milliseconds(step));
    }
    co_return glassesStatus();
}

// Waits only for a version that the manifest has firmware for and the status lacks. Each wait
// replaces the whole status, so the first may bring the second version as well. The predicates
// also accept a disconnect, to end the wait early, and the check after them turns that into an
// error. A version that never arrives stays empty and the check goes on.
awaitable<GlassesStatus> VorlenBluetoothSDK::waitForOtaManifestStatus(GlassesStatus status, const OtaManifest& manifest)
{
    if (OtaManifestChecker::hasBesFirmware(manifest) && status.besFirmwareVersion().empty())
        status = co_await waitForGlassesStatus(otaBesVersionWaitMs, [](const GlassesStatus& s) {
            return !s.connected() || !s.besFirmwareVersion().empty();
        });
    if (OtaManifestChecker::hasMtkPatches(manifest) && status.mtkFirmwareVersion().empty())
        status = co_await waitForGlassesStatus(otaMtkVersionWaitMs, [](const GlassesStatus& s) {
            return !s.connected() || !s.mtkFirmwareVersion().empty();
        });
    if (!status.connected())
        throw BluetoothSdkError("glasses_not_connected", "Cannot check OTA update because glasses disconnected.",
                                std::nullopt);
    co_return status;
}

awaitable<bool> VorlenBluetoothSDK::checkForOtaUpdateImpl()
{
    auto status = co_await getFreshGlassesStatus();
    if (!status.connected())
        throw BluetoothSdkError("glasses_not_connected", "Cannot check OTA update because glasses are not connected.",
                                std::nullopt);
    if (status.buildNumber().empty())
        throw BluetoothSdkError("missing_glasses_version",
                                "Cannot check OTA update because glasses build number is unavailable.", std::nullopt);
    // Glasses that report no package name pass; only a name that differs from the expected client
    // is refused.
    const auto package = status.packageName();
    if (!package.empty() && package != OtaManifestChecker::asgClientPackage)
        throw BluetoothSdkError(
            "unofficial_client",
            "Cannot check OTA update because the glasses run an unofficial client (" + package + ").", std::nullopt);
    const auto address = resolveOtaVersionUrl(status);
    auto manifest = co_await OtaManifestChecker::fetch(address);
    status = co_await waitForOtaManifestStatus(status, manifest);
    // The downgrade question is asked only when no ordinary update was found, and either one makes
    // the result true.
    if (OtaManifestChecker::hasUpdate(status.buildNumber(), status.mtkFirmwareVersion(), status.besFirmwareVersion(),
                                      manifest))
        co_return true;
    // Named, not a temporary of the co_await expression.
    auto mtkVersion = status.mtkFirmwareVersion();
    const bool downgrade = co_await OtaManifestChecker::hasMtkDowngrade(manifest, mtkVersion);
    co_return downgrade;
}

std::vector<ReleaseChangelog>
VorlenBluetoothSDK::getReleaseChangelogs(const std::optional<std::string>& fromVersion,
                                         const std::optional<std::string>& toVersion) const
{
    return ReleaseChangelogCatalog::select(fromVersion, toVersion);
}

awaitable<OtaQueryResult> VorlenBluetoothSDK::sendOtaQueryStatusImpl()
{
    if (impl_->pendingOtaQuery.contains({}))
        throw BluetoothSdkError("request_in_flight", "An OTA status query is already waiting for a glasses response.",
                                std::nullopt);
    auto pending = PendingResponse<OtaQueryResult>::make("OTA status query", std::nullopt, requestTimeoutReporter());
    std::function<void()> send = [] { deviceManager()->router().sendOtaQueryStatus(); };
    auto wait = awaitInOwnSlot(impl_->pendingOtaQuery, std::move(pending), std::move(send));
    co_return co_await std::move(wait);
}

awaitable<OtaStartAckEvent> VorlenBluetoothSDK::startOtaUpdateImpl()
{
    auto status = co_await getFreshGlassesStatus();
    std::optional<std::string> address = resolveOtaVersionUrl(status);
    co_return co_await startOtaCommand(std::move(address));
}

// A given address is used for any build; the legacy rule of resolveOtaVersionUrl does not apply
// here.
awaitable<OtaStartAckEvent> VorlenBluetoothSDK::startOtaUpdateWithUrlImpl(std::string otaVersionUrl)
{
    // The rule of setOtaVersionUrl: an address the kit would not store is not sent either.
    std::optional<std::string> address = OtaManifestChecker::normalizeHttpUrl(otaVersionUrl);
    co_return co_await startOtaCommand(std::move(address));
}

// The slot is tested first, so a refused start sends nothing and uses up no sequence number. The
// number is the start's key in the given-up list, beginning with "1", since the acknowledgement
// offers no id to use.
awaitable<OtaStartAckEvent> VorlenBluetoothSDK::startOtaCommand(std::optional<std::string> otaVersionUrl)
{
    if (impl_->pendingOtaStart.contains({}))
        throw BluetoothSdkError("request_in_flight", "An OTA start command is already waiting for a glasses response.",
                                std::nullopt);
    auto pending = PendingResponse<OtaStartAckEvent>::make("OTA start command", std::nullopt, requestTimeoutReporter());
    std::function<void()> send = [otaVersionUrl] { deviceManager()->router().sendOtaStart(otaVersionUrl); };
    auto wait = awaitRecordingGivenUp(awaitInOwnSlot(impl_->pendingOtaStart, std::move(pending), std::move(send)),
                                      impl_->givenUpOtaStarts, std::to_string(++impl_->otaStartSeq));
    co_return co_await std::move(wait);
}

// Each call that returns true uses up one given-up start. With two of them owed, the next two
// answers are swallowed and the third is left to the waiting command.
bool VorlenBluetoothSDK::isLateOtaStartAnswer(const char* logLine)
{
    // Neither the acknowledgement nor a refusal names its start; the glasses answer in order, so while a given-up
    // start is owed its answer, the answer that comes is the oldest one's.
    if (impl_->givenUpOtaStarts.empty())
        return false;
    impl_->givenUpOtaStarts.dropOldest();
    Bridge::log(logLine);
    return true;
}

// The connection check stands before the router call within the same onMain call; cancelAr99Ota
// makes no such check.
bool VorlenBluetoothSDK::startAr99OtaFromFile(const std::string& path)
{
    return onMain([this, &path] {
        requireGlassesConnected("start AR99 OTA");
        return deviceManager()->router().startOtaFromFile(path);
    });
}

void VorlenBluetoothSDK::cancelAr99Ota()
{
    onMain([] { deviceManager()->router().cancelOtaFromFile(); });
}

void VorlenBluetoothSDK::sendAr99FactoryReset()
{
    onMain([this] {
        requireGlassesConnected("factory reset AR99");
        deviceManager()->router().sendFactoryReset();
    });
}

} // namespace vorlen
