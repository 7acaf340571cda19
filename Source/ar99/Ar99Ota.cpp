// The driver's side of the firmware update: the update manager's transport, its write queue on the update
// characteristic, and the "ar99_ota_status" events the host follows the update by.
#include "vorlen/ar99/Ar99.hpp"

#include "vorlen/ar99/Ar99Protocol.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace vorlen::ar99 {

namespace {

using namespace std::chrono_literals;

constexpr auto otaWritePacing = 1ms;
// Longest wait for room for one update packet; a link that frees none meanwhile fails the update.
constexpr auto otaRoomTimeout = 3s;
constexpr auto mtuAnswerDelay = 100ms;

bool blank(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    });
}

std::int64_t managerProgress(const std::weak_ptr<Ar99OtaManager>& manager)
{
    const auto held = manager.lock();
    return held ? held->getProgress() : 0;
}

void sendStatus(HostEvents& events, std::string_view phase, std::int64_t progress, std::int64_t offset,
                std::int64_t total, const std::optional<std::string>& errorMessage)
{
    nlohmann::json body = {{"type", "ar99_ota_status"},
                           {"phase", phase},
                           {"progress", std::clamp<std::int64_t>(progress, 0, 100)},
                           {"offset", offset},
                           {"total", total}};
    if (errorMessage && !errorMessage->empty()) {
        body["errorMessage"] = *errorMessage;
        body["error_message"] = *errorMessage;
    }
    events.sendTypedMessage("ar99_ota_status", std::move(body));
}

} // namespace

bool Ar99::startOtaFromFile(const std::string& path)
{
    if (blank(path)) {
        sendAr99OtaStatus("failed", 0, 0, 0, "Firmware path is empty");
        return false;
    }
    const auto manager = updateManager_;
    // A replaced update ends without a "cancelled" event: its callbacks go first.
    manager->setCallback(std::nullopt);
    if (manager->isOTAInProgress()) {
        manager->cancelOTA();
        // Blocks of the replaced image still queued must not reach the glasses.
        otaWriteQueue_.clear();
    }

    struct Last {
        std::int64_t offset = 0;
        std::int64_t total = 0;
    };
    const auto last = std::make_shared<Last>();
    // The update belongs to the glasses, not to this driver: its reports go to the host even once a later driver
    // serves it, and it ends for the host's record of it.
    const std::weak_ptr<DriverHost> weakHost = options_.host;
    const std::weak_ptr<Ar99OtaManager> weakManager = manager;
    const std::weak_ptr<Ar99GlassesUpdate> weakUpdate = glassesUpdate_;
    const auto report = [weakHost](std::string_view phase, std::int64_t progress, std::int64_t offset,
                                   std::int64_t total, const std::optional<std::string>& message) {
        if (const auto host = weakHost.lock())
            sendStatus(host->events(), phase, progress, offset, total, message);
    };
    const auto finish = [weakManager, weakUpdate] {
        // Taken first: removing the callbacks destroys the one running, and this closure with it.
        const auto update = weakUpdate.lock();
        const auto held = weakManager.lock();
        if (update)
            update->ended();
        if (held)
            held->setCallback(std::nullopt);
    };
    Ar99OtaCallbacks callbacks;
    callbacks.onProgress = [report, last](std::int64_t offset, std::int64_t total, std::int64_t percent) {
        last->offset = offset;
        last->total = total;
        report("transferring", percent, offset, total, std::nullopt);
    };
    callbacks.onCompleted = [report, last, finish](bool) {
        report("success", 100, last->total, last->total, std::nullopt);
        finish();
    };
    callbacks.onError = [report, weakManager, last, finish](int, const std::string& message) {
        report("failed", managerProgress(weakManager), last->offset, last->total, message);
        finish();
    };
    callbacks.onCancelled = [report, weakManager, last, finish] {
        report("cancelled", managerProgress(weakManager), last->offset, last->total, std::nullopt);
        finish();
    };
    callbacks.onPausedWaitingReconnect = [report, weakManager, last] {
        report("paused", managerProgress(weakManager), last->offset, last->total, "Waiting for reconnect");
    };
    manager->setCallback(std::move(callbacks));

    sendAr99OtaStatus("preparing", 0, 0, 0, std::nullopt);
    // The manager may call back into this driver, errors and the notification switch included, before it returns.
    const bool started = manager->startOTA(path);
    if (!started) {
        sendAr99OtaStatus("failed", 0, 0, 0, "Unable to start AR99 OTA");
        manager->setCallback(std::nullopt);
        glassesUpdate_->ended();
        return false;
    }
    glassesUpdate_->began(manager, peripheral_ ? peripheral_->identifier().toString() : std::string());
    return true;
}

void Ar99::cancelAr99Ota()
{
    updateManager_->cancelOTA();
    // A cancelled update sends nothing more, not even what it had queued.
    otaWriteQueue_.clear();
}

void Ar99::sendAr99OtaStatus(std::string_view phase, std::int64_t progress, std::int64_t offset, std::int64_t total,
                             const std::optional<std::string>& errorMessage)
{
    sendStatus(host().events(), phase, progress, offset, total, errorMessage);
}

bool Ar99::servesUpdate() const
{
    return updateManager_->transport().get() == static_cast<const Ar99OtaGattTransport*>(this);
}

// The transport.

bool Ar99::enableOtaNotification()
{
    if (!otaNotifyCharacteristic_)
        return false;
    if (otaNotificationEnabled_ || otaNotifyCharacteristic_->isNotifying()) {
        otaNotificationEnabled_ = true;
        updateManager_->onOtaNotifyEnabled();
        return true;
    }
    if (!peripheral_)
        return false;
    peripheral_->setNotifyValue(true, otaNotifyCharacteristic_);
    return true;
}

void Ar99::otaNotificationStateChanged(const std::shared_ptr<GattCharacteristic>& characteristic,
                                       const MaybeBleError& error)
{
    otaNotificationEnabled_ = !error && characteristic->isNotifying();
    if (!servesUpdate())
        return;
    if (otaNotificationEnabled_)
        updateManager_->onOtaNotifyEnabled();
    else if (error)
        // Without the update channel the update cannot go on: it ends now, with the glasses' reason, not at a
        // time-out.
        updateManager_->handleTransportFailure("Unable to enable AR99 OTA notifications: " + error->description);
}

void Ar99::sendOtaData(const Bytes& frame)
{
    if (frame.empty() || !peripheral_ || !otaWriteCharacteristic_ || !otaNotificationEnabled_)
        return;
    otaWriteQueue_.push_back(frame);
    processNextOtaWrite();
}

void Ar99::processNextOtaWrite()
{
    if (otaWriteInFlight_ || !peripheral_ || !otaWriteCharacteristic_ || otaWriteQueue_.empty())
        return;
    const auto& packet = otaWriteQueue_.front();
    const bool offersWithoutResponse =
        otaWriteCharacteristic_->properties().has(CharacteristicProperties::writeWithoutResponse);
    const auto type =
        offersWithoutResponse && packet.size() <= peripheral_->maximumWriteValueLength(WriteType::withoutResponse)
            ? WriteType::withoutResponse
            : WriteType::withResponse;
    const auto limit = peripheral_->maximumWriteValueLength(type);
    if (packet.size() > limit) {
        const auto message = "OTA packet too large for current BLE write length: " + std::to_string(packet.size()) +
                             " > " + std::to_string(limit);
        // The update cannot go on without this packet: the rest of its burst goes too, and the manager ends the
        // update once, which reports the failure.
        otaWriteQueue_.clear();
        if (!updateManager_->handleTransportFailure(message))
            sendAr99OtaStatus("failed", updateManager_->getProgress(), 0, 0, message);
        return;
    }
    Bytes next = std::move(otaWriteQueue_.front());
    otaWriteQueue_.pop_front();
    otaWriteInFlight_ = true;
    if (type == WriteType::withResponse) {
        peripheral_->writeValue(next, otaWriteCharacteristic_, type);
        return;
    }
    if (!otaPipe_ || otaPipe_->peripheral() != peripheral_ || otaPipe_->characteristic() != otaWriteCharacteristic_)
        otaPipe_ = std::make_unique<WritePipe>(peripheral_, otaWriteCharacteristic_, otaRoomTimeout, host().runtime());
    auto& pipe = *otaPipe_;
    // Only a packet that had to wait for room finishes in the completion; one that went out at once is paced here.
    auto waited = std::make_shared<bool>(false);
    pipe.write(std::move(next), [weak = weak_from_this(), waited](const MaybeBleError& error) {
        const auto self = weak.lock();
        if (!self || !*waited)
            return;
        self->otaWriteInFlight_ = false;
        if (error) {
            const auto message = "OTA write failed: " + error->description;
            self->otaWriteQueue_.clear();
            if (!self->updateManager_->handleTransportFailure(message))
                self->sendAr99OtaStatus("failed", self->updateManager_->getProgress(), 0, 0, message);
            return;
        }
        self->paceNextOtaWrite();
    });
    if (pipe.waiting() > 0) {
        *waited = true;
        return;
    }
    otaWriteInFlight_ = false;
    paceNextOtaWrite();
}

void Ar99::paceNextOtaWrite()
{
    otaWriteDelayItem_ = DelayedWork::after(host().runtime(), otaWritePacing, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->processNextOtaWrite();
            self->updateManager_->onOtaRoom();
        }
    });
}

void Ar99::otaWriteCompleted(const MaybeBleError& error)
{
    if (error)
        Bridge::log("AR99: write failed " + Ar99BLE::otaWrite().toString() + ": " + error->description);
    otaWriteInFlight_ = false;
    processNextOtaWrite();
    updateManager_->onOtaRoom();
}

std::size_t Ar99::queuedOtaFrames()
{
    return otaWriteQueue_.size() + (otaWriteInFlight_ ? 1 : 0);
}

void Ar99::clearOtaWrites()
{
    otaWriteQueue_.clear();
    otaWriteInFlight_ = false;
    otaNotificationEnabled_ = false;
    otaWriteDelayItem_.cancel();
    otaPipe_.reset();
}

void Ar99::requestMtu(std::int64_t)
{
    // The platform negotiates the MTU on its own; what the writes may carry is checked as they go.
    postDelayed(host().runtime(), mtuAnswerDelay, [weak = std::weak_ptr<Ar99OtaManager>(updateManager_)] {
        if (const auto manager = weak.lock())
            manager->handleMtuNegotiatedForOta(true);
    });
}

bool Ar99::isBleConnected()
{
    const auto connected = store().get("glasses", "connected");
    return connected && connected->is_boolean() && connected->get<bool>() && peripheral_ &&
           controlWriteCharacteristic_ && otaWriteCharacteristic_ && otaNotifyCharacteristic_;
}

} // namespace vorlen::ar99
