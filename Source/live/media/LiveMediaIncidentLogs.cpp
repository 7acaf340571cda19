// Incident-log relays: the host asks the glasses for both chips' logs of a cloud report, the files come back as
// ordinary transfers, the logcat goes up at once and the firmware log is held (also on storage) until it may follow.
#include "vorlen/live/media/LiveMedia.hpp"

#include "vorlen/audio/PcmStreamPlayer.hpp"
#include "vorlen/live/media/BlePhotoUploadService.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Paths.hpp"
#include "vorlen/platform/http/HttpClient.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"
#include "vorlen/types/UnicodeText.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <nlohmann/json.hpp>

#include <fstream>

namespace vorlen::live {

using nlohmann::json;

namespace {

constexpr const char* besHeldDirName = "VorlenLive_HeldBes";

std::string storedToken(DeviceStore& store)
{
    const auto value = store.get("bluetooth", "core_token");
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::string statusText(std::optional<int> status)
{
    return status ? std::to_string(*status) : std::string("none");
}

} // namespace

bool LiveMedia::incidentLogTransportReady() const
{
    const auto peripheral = link_.connectedPeripheral();
    return peripheral && peripheral->state() == PeripheralState::connected && (link_.txCharacteristic() != nullptr);
}

void LiveMedia::sendIncidentId(const std::string& incidentId, const std::optional<std::string>& apiBaseUrl)
{
    if (!incidentLogTransportReady())
        throw BluetoothSdkError("glasses_not_connected",
                                "Cannot request incident logs because the glasses BLE link is not ready.",
                                std::nullopt);
    const auto token = unicode::trimmed(storedToken(host_->store()));
    if (token.empty())
        throw BluetoothSdkError("core_token_unavailable",
                                "Cannot request incident logs without the current Core access token.", std::nullopt);
    auto base = unicode::trimmed(apiBaseUrl.value_or(""));
    if (base.empty())
        throw BluetoothSdkError("core_url_unavailable",
                                "Cannot request incident logs without the signed-in Core's URL.", std::nullopt);
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    const auto now = relayNow();
    const auto owner = coreTokenOwner(token);
    const auto make = [&](BleIncidentLogRelayKind kind, const char* prefix) {
        auto entry = std::make_shared<BleIncidentLogRelayEntry>();
        entry->fileBaseKey = incidentBleFileBase(incidentId, prefix);
        entry->incidentId = incidentId;
        entry->apiBaseUrl = base;
        entry->kind = kind;
        entry->reservedAt = now;
        entry->tokenOwner = owner;
        return entry;
    };
    const auto firmware = make(BleIncidentLogRelayKind::firmware, "B");
    const auto logcat = make(BleIncidentLogRelayKind::logcat, "L");
    reserveIncidentRelays(bleIncidentLogRelays_, {firmware, logcat}, now);
    const bool tokenSent = sender_.sendJson(
        {{"type", "auth_token"}, {"coreToken", token}, {"timestamp", Clock::wallMillis()}}, true, true);
    const bool requestSent =
        tokenSent && sender_.sendJson({{"type", "upload_incident_logs"}, {"incidentId", incidentId}}, true, true);
    if (!requestSent) {
        releaseIncidentRelay(bleIncidentLogRelays_, firmware);
        releaseIncidentRelay(bleIncidentLogRelays_, logcat);
        throw BluetoothSdkError("incident_dispatch_failed", "Could not queue the glasses incident-log request.",
                                std::nullopt);
    }
    Bridge::log("LIVE: Queued incidentId to glasses for log upload: " + incidentId + " (BLE relay " +
                firmware->fileBaseKey + ", " + logcat->fileBaseKey + ")");
}

void LiveMedia::sendBesCrashReported(const std::string& incidentKey, const std::string& reportId)
{
    if (!incidentLogTransportReady())
        throw BluetoothSdkError("glasses_not_connected",
                                "Cannot report the BES crash because the glasses BLE link is not ready.", std::nullopt);
    if (!sender_.sendJson({{"type", "bes_crash_reported"}, {"incidentKey", incidentKey}, {"reportId", reportId}}, true,
                          true))
        throw BluetoothSdkError("bes_crash_dispatch_failed", "Could not queue bes_crash_reported to the glasses.",
                                std::nullopt);
    Bridge::log("LIVE: Queued bes_crash_reported incidentKey=" + incidentKey + " reportId=" + reportId);
}

void LiveMedia::uploadBleIncidentLogRelay(const std::shared_ptr<BleIncidentLogRelayEntry>& relay,
                                          const std::string& fileName, const Bytes& data)
{
    if (const auto it = bleIncidentLogRelays_.find(relay->fileBaseKey);
        it != bleIncidentLogRelays_.end() && it->second->incidentId != relay->incidentId) {
        Bridge::log("LIVE: Dropping stale incident relay callback for " + relay->fileBaseKey);
        return;
    }
    if (relay->kind == BleIncidentLogRelayKind::firmware) {
        saveBesUntilMtkArrives(relay, fileName, data);
        return;
    }
    std::weak_ptr<LiveMedia> weak = owner_.partHandle(*this);
    postIncidentLog(relay, fileName, data, 0, [weak, relay, fileName](bool success, std::optional<int>) {
        if (auto self = weak.lock())
            self->finishMtkUpload(relay, fileName, success);
    });
}

void LiveMedia::postIncidentLog(const std::shared_ptr<BleIncidentLogRelayEntry>& relay, const std::string& fileName,
                                const Bytes& data, int attemptsLeft, IncidentUploadDone completion)
{
    const auto failLater = [this, completion] {
        host_->runtime().post([completion] { completion(false, std::nullopt); });
    };
    const auto token = storedToken(host_->store());
    if (token.empty())
        return failLater();
    const auto owner = coreTokenOwner(token);
    if (owner != relay->tokenOwner)
        return failLater();
    const auto url = incidentArtifactUrl(relay->apiBaseUrl, relay->incidentId);
    if (!url)
        return failLater();
    http::Request request;
    request.method = "POST";
    request.url = *url;
    request.timeout = std::chrono::seconds(60);
    // Only the status is read: the answer is capped, and the whole exchange bounded so a trickle cannot hold it.
    request.totalTimeout = std::chrono::seconds(120);
    request.maxBodyBytes = 16 * 1024;
    request.headers = {{"Content-Type", "application/json; charset=utf-8"}, {"Authorization", "Bearer " + token}};
    request.body.assign(data.begin(), data.end());
    // The upload holds the driver until its result has been handled.
    auto self = owner_.partHandle(*this);
    if (!self)
        return failLater();
    host_->http().send(std::move(request), [self, relay, fileName, data, attemptsLeft,
                                            completion](std::variant<http::Response, http::HttpError> result) {
        std::optional<int> status;
        bool success = false;
        if (const auto* response = std::get_if<http::Response>(&result)) {
            status = response->status;
            success = response->status >= 200 && response->status <= 299;
        }
        if (const auto it = self->bleIncidentLogRelays_.find(relay->fileBaseKey);
            it != self->bleIncidentLogRelays_.end() && it->second->incidentId != relay->incidentId) {
            Bridge::log("LIVE: Dropping stale incident relay callback for " + relay->fileBaseKey);
            return;
        }
        const auto kind = std::string(toString(relay->kind));
        if (success) {
            Bridge::log("LIVE: ✅ Incident log BLE relay uploaded (" + kind + ")");
            completion(true, status);
            return;
        }
        if (attemptsLeft > 0 && !isPermanentIncidentRejection(status)) {
            self->postIncidentLog(relay, fileName, data, attemptsLeft - 1, completion);
            return;
        }
        Bridge::log("LIVE: ❌ Incident log BLE relay upload failed (" + kind + ") status=" + statusText(status));
        completion(false, status);
    });
}

void LiveMedia::finishMtkUpload(const std::shared_ptr<BleIncidentLogRelayEntry>& relay, const std::string& fileName,
                                bool success)
{
    if (success) {
        sendTransferCompleteConfirmation(fileName, true);
        releaseIncidentRelay(bleIncidentLogRelays_, relay);
        startHeldBesUpload(relay->incidentId);
        return;
    }
    if (const auto it = bleIncidentLogRelays_.find(relay->fileBaseKey); it != bleIncidentLogRelays_.end())
        it->second->session.reset();
    sendTransferCompleteConfirmation(fileName, false);
}

void LiveMedia::scheduleHeldBesStep(HeldBesLog& held, Clock::duration delay,
                                    void (LiveMedia::*step)(const std::string&))
{
    std::weak_ptr<LiveMedia> weak = owner_.partHandle(*this);
    const auto incident = held.relay->incidentId;
    held.flush = DelayedWork::after(host_->runtime(), delay, [weak, incident, step] {
        if (auto self = weak.lock())
            ((*self).*step)(incident);
    });
}

void LiveMedia::saveBesUntilMtkArrives(const std::shared_ptr<BleIncidentLogRelayEntry>& relay,
                                       const std::string& fileName, const Bytes& data)
{
    auto held = std::make_unique<HeldBesLog>();
    held->relay = relay;
    held->fileName = fileName;
    held->data = data;
    held->savedAt = relayNow();
    if (!persistHeldBes(*held)) {
        relay->session.reset();
        sendTransferCompleteConfirmation(fileName, false);
        return;
    }
    if (const auto it = heldBesLogs_.find(relay->incidentId); it != heldBesLogs_.end())
        it->second->flush.cancel();
    scheduleHeldBesStep(*held, besHoldSeconds, &LiveMedia::flushHeldBesIfMtkMissing);
    heldBesLogs_[relay->incidentId] = std::move(held);
    sendTransferCompleteConfirmation(fileName, true);
    Bridge::log("LIVE: Saved BES log until the MTK log is uploaded: " + relay->incidentId);
}

bool LiveMedia::mtkTransferInProgress(const std::string& incidentId) const
{
    for (const auto& [key, entry] : bleIncidentLogRelays_)
        if (entry->incidentId == incidentId && entry->kind == BleIncidentLogRelayKind::logcat)
            return entry->session && !entry->session->isComplete;
    return false;
}

void LiveMedia::flushHeldBesIfMtkMissing(const std::string& incidentId)
{
    const auto it = heldBesLogs_.find(incidentId);
    if (it == heldBesLogs_.end() || it->second->uploadStarted)
        return;
    if (relayNow() - it->second->savedAt < toSeconds(besMtkWaitMaxSeconds) && mtkTransferInProgress(incidentId)) {
        scheduleHeldBesStep(*it->second, besHoldSeconds, &LiveMedia::flushHeldBesIfMtkMissing);
        return;
    }
    startHeldBesUpload(incidentId);
}

void LiveMedia::startHeldBesUpload(const std::string& incidentId)
{
    const auto it = heldBesLogs_.find(incidentId);
    if (it == heldBesLogs_.end() || it->second->uploadStarted)
        return;
    auto* held = it->second.get();
    held->uploadStarted = true;
    held->flush.cancel();
    std::weak_ptr<LiveMedia> weak = owner_.partHandle(*this);
    postIncidentLog(held->relay, held->fileName, held->data, 1,
                    [weak, held, relay = held->relay, incidentId](bool success, std::optional<int> status) {
                        auto self = weak.lock();
                        if (!self)
                            return;
                        const auto current = self->heldBesLogs_.find(incidentId);
                        const bool isThis = current != self->heldBesLogs_.end() && current->second.get() == held;
                        const bool permanent = isPermanentIncidentRejection(status);
                        if (permanent)
                            Bridge::log("LIVE: Cloud refused the BES log for " + incidentId + ": HTTP " +
                                        statusText(status));
                        if (success || permanent) {
                            releaseIncidentRelay(self->bleIncidentLogRelays_, relay);
                            // A newer log of the incident keeps its stored file.
                            if (isThis) {
                                self->heldBesLogs_.erase(current);
                                self->deletePersistedBes(incidentId);
                            }
                            return;
                        }
                        Bridge::log("LIVE: BES log upload failed after the MTK log for " + incidentId);
                        if (!isThis)
                            return;
                        held->uploadStarted = false;
                        self->scheduleHeldBesStep(*held, self->besRetrySeconds, &LiveMedia::startHeldBesUpload);
                    });
}

std::optional<std::filesystem::path> LiveMedia::besHeldDir() const
{
    const auto dir = Paths::applicationSupport() / besHeldDirName;
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            Bridge::log("LIVE: Failed to create held BES directory: " + ec.message());
            return std::nullopt;
        }
    }
    return dir;
}

std::optional<std::filesystem::path> LiveMedia::besHeldFileURL(const std::string& incidentId) const
{
    const auto dir = besHeldDir();
    if (!dir)
        return std::nullopt;
    return *dir / heldBesFileName(incidentId);
}

bool LiveMedia::persistHeldBes(const HeldBesLog& held) const
{
    const auto file = besHeldFileURL(held.relay->incidentId);
    if (!file)
        return false;
    const json stored = {{"incidentId", held.relay->incidentId},
                         {"fileBaseKey", held.relay->fileBaseKey},
                         {"apiBaseUrl", held.relay->apiBaseUrl},
                         {"tokenOwner", held.relay->tokenOwner ? json(*held.relay->tokenOwner) : json(nullptr)},
                         {"fileName", held.fileName},
                         {"bytesBase64", base64Encode(held.data)}};
    const auto text = stored.dump();
    std::string error;
    if (!writeFileAtomically(*file, Bytes(text.begin(), text.end()), error)) {
        Bridge::log("LIVE: Failed to persist held BES log for " + held.relay->incidentId + ": " + error);
        return false;
    }
    return true;
}

void LiveMedia::deletePersistedBes(const std::string& incidentId) const
{
    if (const auto file = besHeldFileURL(incidentId)) {
        std::error_code ignored;
        std::filesystem::remove(*file, ignored);
    }
}

void LiveMedia::resumePersistedBesUploads()
{
    if (link_.isKilled())
        return;
    const auto dir = besHeldDir();
    if (!dir)
        return;
    std::set<std::string> held;
    for (const auto& [incident, log] : heldBesLogs_)
        held.insert(heldBesFileName(incident));
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec))
        files.push_back(it->path());
    for (const auto& file : files) {
        const auto name = file.filename().string();
        if (file.extension() != ".json" || held.contains(name))
            continue;
        if (resumingBesFiles_.insert(name).second)
            resumePersistedBesFile(file);
    }
}

void LiveMedia::resumePersistedBesFile(const std::filesystem::path& file)
{
    const auto name = file.filename().string();
    if (link_.isKilled()) {
        resumingBesFiles_.erase(name);
        return;
    }
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto stored = json::parse(text, nullptr, false);
    const auto field = [&](const char* key) -> std::optional<std::string> {
        if (!stored.is_object() || !stored.contains(key) || !stored[key].is_string())
            return std::nullopt;
        return stored[key].get<std::string>();
    };
    const auto incident = field("incidentId");
    const auto base = field("apiBaseUrl");
    const auto encoded = field("bytesBase64");
    const auto bytes = encoded ? PcmStreamPlayer::decodeBase64(*encoded) : std::nullopt;
    if (!in || !incident || incident->empty() || !base || base->empty() || !encoded || encoded->empty() || !bytes) {
        Bridge::log("LIVE: Dropping unreadable persisted BES log: " + name);
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        resumingBesFiles_.erase(name);
        return;
    }
    auto relay = std::make_shared<BleIncidentLogRelayEntry>();
    relay->incidentId = *incident;
    relay->apiBaseUrl = *base;
    relay->kind = BleIncidentLogRelayKind::firmware;
    relay->reservedAt = relayNow();
    relay->tokenOwner = field("tokenOwner");
    const auto fileName = field("fileName").value_or(name);
    std::weak_ptr<LiveMedia> weak = owner_.partHandle(*this);
    postIncidentLog(
        relay, fileName, *bytes, 1, [weak, file, name, incident = *incident](bool success, std::optional<int> status) {
            auto self = weak.lock();
            if (!self)
                return;
            if (success || isPermanentIncidentRejection(status)) {
                Bridge::log("LIVE: Resumed BES log upload finished for " + incident + ": HTTP " + statusText(status));
                std::error_code ignored;
                std::filesystem::remove(file, ignored);
                self->resumingBesFiles_.erase(name);
                return;
            }
            if (self->link_.isKilled())
                return;
            Bridge::log("LIVE: Resumed BES log upload failed for " + incident);
            postDelayed(self->host_->runtime(), self->besRetrySeconds, [weak, file] {
                if (auto again = weak.lock())
                    again->resumePersistedBesFile(file);
            });
        });
}

} // namespace vorlen::live
