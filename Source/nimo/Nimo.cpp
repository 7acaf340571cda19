#include "vorlen/nimo/Nimo.hpp"

#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/nimo/NimoAudioParser.hpp"
#include "vorlen/nimo/NimoCommandPayloads.hpp"
#include "vorlen/nimo/NimoMessages.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>

namespace vorlen::nimo {

namespace {

constexpr const char* lastNameKey = "nimo_lastDeviceName";
constexpr const char* lastUuidKey = "nimo_lastDeviceUUID";

std::mutex zoneMutex;
std::string& zoneId()
{
    static std::string zone;
    return zone;
}

std::string currentZone()
{
    std::lock_guard lock(zoneMutex);
    return zoneId();
}

const char* text(bool value)
{
    return value ? "true" : "false";
}

} // namespace

std::atomic<int>& Nimo::updateAttempts()
{
    static std::atomic<int> attempts{0};
    return attempts;
}

void Nimo::setTimeZoneId(std::string id)
{
    std::lock_guard lock(zoneMutex);
    zoneId() = std::move(id);
}

Nimo::Nimo(DriverHostPtr host)
    : SGCManager(std::string(DeviceTypes::NIMO)), host_(std::move(host)),
      reconnectionManager_(host_->runtime(), std::chrono::seconds(30)), batteryPollTimer_(host_->runtime())
{
    provideOwn<PhotoCapability, StreamCapability, VideoRecordingCapability, RgbLedCapability, SilentModeCapability,
               SystemTimeCapability, ShutdownCapability, RebootCapability, UnpairResetCapability, ClearHoldCapability>(
        *this);
    provide<MicOffConfirmation>(micOff_);
}

void Nimo::storeGlasses(std::string_view key, nlohmann::json value)
{
    host_->store().apply("glasses", key, std::move(value));
}

bool Nimo::storeSaysFullyBooted() const
{
    const auto value = host_->store().get("glasses", "fullyBooted");
    return value && value->is_boolean() && value->get<bool>();
}

Nimo::~Nimo()
{
    stopTimers();
    reconnectionManager_.stop();
    firmwareTimer_.cancel();
}

std::shared_ptr<Nimo> Nimo::create(DriverHostPtr host)
{
    auto driver = std::shared_ptr<Nimo>(new Nimo(std::move(host)));
    driver->init();
    return driver;
}

void Nimo::init()
{
    std::weak_ptr<Nimo> weak = weak_from_this();
    pendingAcks_ = NimoPendingAcks::create(host_->runtime());
    handshake_ = NimoHandshake::create(
        host_->runtime(), {.sendTwsQuery =
                               [weak] {
                                   if (auto self = weak.lock())
                                       self->ping();
                               },
                           .sendSetTime =
                               [weak](std::function<void(bool)> onResult) {
                                   if (auto self = weak.lock()) {
                                       const auto time = NimoFrameCodec::encodeDeviceTime(currentZone());
                                       self->sendAwaitingAck(NimoProtocol::CMD_SET_PARAMETER, NimoProtocol::SET_TIME,
                                                             Bytes(time.begin(), time.end()), std::move(onResult));
                                   }
                               },
                           .finished =
                               [weak] {
                                   if (auto self = weak.lock())
                                       self->finishHandshake();
                               },
                           .failed =
                               [weak] {
                                   if (auto self = weak.lock())
                                       self->handshakeFailed();
                               }});
    writes_ = Writes::create(
        host_->runtime(),
        [weak](const Characteristic& characteristic, const Bytes& bytes) {
            const auto self = weak.lock();
            if (!self || !self->peripheral_ || self->peripheral_->state() != PeripheralState::connected ||
                bytes.size() > self->peripheral_->maximumWriteValueLength(WriteType::withResponse))
                return false;
            self->peripheral_->writeValue(bytes, characteristic, WriteType::withResponse);
            return true;
        },
        [weak](const std::string& message) {
            if (auto self = weak.lock()) {
                // A failed write closes the queue: a switch-off in it or in flight is not written, or went with the
                // link.
                if (!self->peripheral_ || self->peripheral_->state() != PeripheralState::connected)
                    self->micOff_.linkLost();
                else
                    self->micOff_.failed(self->micOffNumber_, "mic_off_not_written",
                                         "The microphone's switch-off was not written to the glasses: " + message);
                self->abortTransport(message);
            }
        });
}

bool Nimo::isCurrentDriver() const
{
    return host_->isActive(*this);
}

// ---- persisted last device

std::optional<std::string> Nimo::lastDeviceName() const
{
    return host_->defaults().string(lastNameKey);
}

std::optional<std::string> Nimo::lastDeviceUUID() const
{
    return host_->defaults().string(lastUuidKey);
}

void Nimo::setLastDeviceName(const std::optional<std::string>& name)
{
    if (name)
        host_->defaults().setString(lastNameKey, *name);
    else
        host_->defaults().remove(lastNameKey);
}

void Nimo::setLastDeviceUUID(const std::optional<std::string>& uuid)
{
    if (uuid)
        host_->defaults().setString(lastUuidKey, *uuid);
    else
        host_->defaults().remove(lastUuidKey);
}

// ---- transport

void Nimo::enqueueWrite(const Characteristic& characteristic, const Bytes& bytes)
{
    if (updating() || !peripheral_ || !characteristic)
        return;
    writes_->enqueue(peripheral_, characteristic, {bytes});
}

void Nimo::sendFrame(const Bytes& frame)
{
    if (txChar_)
        enqueueWrite(txChar_, frame);
}

void Nimo::sendAwaitingAck(int cmd, int key, const Bytes& payload, std::function<void(bool)> onResult)
{
    // Registered before the frame is queued, so a dropped frame still ends in a time-out.
    pendingAcks_->add(cmd, key, std::move(onResult));
    sendFrame(NimoFrameCodec::encodeFrame(cmd, key, payload));
}

void Nimo::abortTransport(const std::string& reason)
{
    const auto keep = shared_from_this();
    Bridge::log("NIMO: retiring transport: " + reason);
    resetSessionState();
    if (peripheral_ && centralManager_)
        centralManager_->cancelPeripheralConnection(peripheral_);
}

// ---- commands

void Nimo::setMicEnabled(bool enabled)
{
    Bridge::log(std::string("NIMO: setMicEnabled(") + text(enabled) + ")");
    if (!micChar_) {
        Bridge::log("NIMO: mic characteristic not available");
        // Switched off while the link is down: glasses that come back are not to have it on again.
        if (!enabled)
            storeGlasses("micEnabled", false);
        return;
    }
    if (enabled && updating()) {
        Bridge::log("NIMO: mic stays off during the firmware update");
        return;
    }
    storeGlasses("micEnabled", enabled);
    if (enabled && !opusDecoder_) {
        opusDecoder_ = NimoOpusDecoder::create();
        if (!opusDecoder_)
            Bridge::log("NIMO: system Opus decoder unavailable — glasses mic disabled");
    }
    const auto command = NimoAudioParser::command(enabled);
    if (enabled) {
        enqueueWrite(micChar_, Bytes(command.begin(), command.end()));
        return;
    }
    const auto number = micOffNumber_ = micOff_.sent();
    const bool queued = !updating() && peripheral_ &&
                        writes_->enqueue(peripheral_, micChar_, {Bytes(command.begin(), command.end())}, {},
                                         [weak = weak_from_this(), number] {
                                             if (auto self = weak.lock())
                                                 self->micOff_.confirmed(number);
                                         });
    if (!queued)
        micOff_.failed(
            number, "mic_off_not_written",
            "The microphone's switch-off was not written to the glasses: the link does not take writes now.");
}

void Nimo::requestPhoto(const PhotoRequest&)
{
    Bridge::log("NIMO: requestPhoto(PhotoRequest) - not supported (no camera)");
}

void Nimo::startStream(const Dictionary&)
{
    Bridge::log("NIMO: startStream - not supported");
}

void Nimo::stopStream()
{
    Bridge::log("NIMO: stopStream - not supported");
}

void Nimo::startVideoRecording(const std::string&, bool, bool)
{
    Bridge::log("NIMO: startVideoRecording - not supported");
}

void Nimo::stopVideoRecording(const std::string&)
{
    Bridge::log("NIMO: stopVideoRecording - not supported");
}

void Nimo::sendShutdown()
{
    Bridge::log("NIMO: sendShutdown - not supported");
}

void Nimo::sendReboot()
{
    Bridge::log("NIMO: sendReboot - not supported");
}

void Nimo::setBrightness(std::int64_t level, bool autoMode)
{
    Bridge::log("NIMO: setBrightness(" + std::to_string(level) + ", auto=" + text(autoMode) + ")");
    const int clamped = static_cast<int>(std::clamp<std::int64_t>(level, -1, 101));
    for (const auto& frame : NimoCommandPayloads::brightnessFrames(clamped, autoMode))
        sendFrame(frame);
}

void Nimo::setDashboardPosition(std::int64_t height, std::int64_t depth)
{
    Bridge::log("NIMO: setDashboardPosition(" + std::to_string(height) + ", " + std::to_string(depth) + ")");
    for (const auto& frame :
         NimoCommandPayloads::dashboardPositionFrames(static_cast<int>(std::clamp<std::int64_t>(height, -1, 11)),
                                                      static_cast<int>(std::clamp<std::int64_t>(depth, -1, 11))))
        sendFrame(frame);
}

void Nimo::setHeadUpAngle(std::int64_t angle)
{
    const int clamped = static_cast<int>(std::clamp<std::int64_t>(angle, 0, 90));
    Bridge::log("NIMO: setHeadUpAngle(" + std::to_string(clamped) + ")");
    for (const auto& frame : NimoCommandPayloads::headUpAngleFrames(clamped))
        sendFrame(frame);
}

void Nimo::setSilentMode(bool enabled)
{
    Bridge::log(std::string("NIMO: setSilentMode(") + text(enabled) + ")");
    sendFrame(NimoCommandPayloads::silentModeFrame(enabled));
}

void Nimo::sendSetSystemTime(std::int64_t millisSince1970)
{
    // The frame carries a calendar date: a time it cannot hold would reach the glasses as another one.
    constexpr std::int64_t lastMillisOfYear9999 = 253'402'300'799'999;
    if (millisSince1970 < 0 || millisSince1970 > lastMillisOfYear9999) {
        Bridge::log("NIMO: sendSetSystemTime(" + std::to_string(millisSince1970) + ") out of range, not sent");
        return;
    }
    Bridge::log("NIMO: sendSetSystemTime(" + std::to_string(millisSince1970) + ")");
    const auto time = NimoFrameCodec::encodeDeviceTime(millisSince1970, currentZone());
    sendFrame(NimoFrameCodec::encodeFrame(NimoProtocol::CMD_SET_PARAMETER, NimoProtocol::SET_TIME,
                                          Bytes(time.begin(), time.end())));
}

void Nimo::getBatteryStatus()
{
    sendFrame(NimoCommandPayloads::batteryQueryFrame());
}

void Nimo::requestVersionInfo()
{
    for (const auto& frame : NimoCommandPayloads::versionQueryFrames())
        sendFrame(frame);
}

void Nimo::ping()
{
    sendFrame(NimoCommandPayloads::twsQueryFrame());
}

void Nimo::sendNotification(int notificationAppId, const std::string& title, const std::string& content)
{
    const auto record = NimoCommandPayloads::notificationRecord(notificationAppId, title, content,
                                                                NimoFrameCodec::encodeDeviceTime(currentZone()));
    sendFrame(
        NimoFrameCodec::encodeFrame(NimoProtocol::CMD_CONTROL_NOTIFICATION, NimoProtocol::NOTIFICATION_SEND, record));
}

void Nimo::sendRgbLedControl(const std::string& requestId, const std::optional<std::string>&, const std::string&,
                             const std::optional<std::string>&, std::int64_t, std::int64_t, std::int64_t)
{
    host_->events().sendRgbLedControlResponse(requestId, false, "device_not_supported");
}

// ---- timers

void Nimo::startReconnectionTimer()
{
    std::weak_ptr<Nimo> weak = weak_from_this();
    reconnectionManager_.start([weak]() -> awaitable<bool> {
        const auto self = weak.lock();
        if (!self)
            co_return false;
        if (self->storeSaysFullyBooted())
            co_return true;
        Bridge::log("NIMO: Attempting reconnection...");
        if (!self->isDisconnecting_) {
            self->scanRequested_ = true;
            self->startScan();
        }
        co_return false;
    });
}

void Nimo::stopReconnection()
{
    reconnectionManager_.stop();
}

void Nimo::startTimers()
{
    stopTimers();
    std::weak_ptr<Nimo> weak = weak_from_this();
    batteryPollTimer_.start(Const::batteryPollSeconds, [weak] {
        if (auto self = weak.lock())
            self->getBatteryStatus();
    });
}

void Nimo::stopTimers()
{
    batteryPollTimer_.stop();
}

void installDriver()
{
    ModelHooks hooks;
    hooks.dashboardDepthRange = std::pair<std::int64_t, std::int64_t>{0, 10};
    // The handshake of every link sets the clock already; the host's own changes come through setSystemTime.
    hooks.syncsSystemTime = false;
    DriverFactory::install(
        {.name = std::string(DeviceTypes::NIMO),
         .rank = 500,
         .creator = [](const DriverHostPtr& host) -> std::shared_ptr<SGCManager> { return Nimo::create(host); },
         .hooks = std::move(hooks)});
}

} // namespace vorlen::nimo
