/*
 * Installs the AR99 driver in the driver factory and implements its message side: commands,
 * replies, microphone and display text. Outgoing commands pass through enqueueMessage, which
 * numbers them and puts them on one write queue, so they leave in the order of the calls. Incoming
 * control chunks are reassembled, checked for damage and routed by function and command to
 * handlers, which update the store, raise host events or drive the display session. The microphone
 * ties both directions together: a switch-off is settled by the glasses' later answer, and the
 * Opus audio goes to a decoder made on demand.
 */
#include "vorlen/ar99/Ar99.hpp"

#include "vorlen/ar99/Ar99Replies.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/types/UnicodeText.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <utility>

namespace vorlen::ar99 {

void installDriver()
{
    ModelHooks hooks;
    // The glasses are found again by their address when one was saved.
    hooks.reconnectTarget = [](const std::string& name, const std::string& address) {
        // With no saved address the name is the only handle left: ("AR99_12", "") gives "AR99_12".
        return address.empty() ? name : address;
    };
    hooks.onSavedAsDefault = [](DriverHost& host) {
        // A missing or non-string project name is saved as an empty string, so the setting does
        // not keep the name of glasses that were the default before.
        const auto project = host.store().get("bluetooth", "project_name");
        host.events().saveSetting("project_name",
                                  project && project->is_string() ? unicode::trimmed(project->get<std::string>()) : "");
    };
    // The update object is looked up through the host, so the hook works without a pointer to any
    // driver.
    hooks.cancelFileUpdate = [](DriverHost& host) { Ar99GlassesUpdate::of(host)->cancel(); };
    DriverFactory::install({.name = std::string(DeviceTypes::AR99),
                            .rank = 600,
                            .creator = [](const DriverHostPtr& host) -> std::shared_ptr<SGCManager> {
                                Ar99::Options options;
                                options.host = host;
                                return Ar99::create(std::move(options));
                            },
                            .hooks = std::move(hooks)});
}

std::shared_ptr<Ar99> Ar99::create(Options options)
{
    // A caller may have set the host to null explicitly. The constructor dereferences it in its
    // initialiser list, so it has to be filled in before the driver is built.
    if (!options.host)
        options.host = DriverHost::detached();
    // The constructor is private, which rules out std::make_shared. The transport can only be set
    // after this line, because it needs a shared pointer that owns the finished driver.
    auto driver = std::shared_ptr<Ar99>(new Ar99(std::move(options)));
    // A new driver always starts with the microphone reported off.
    driver->store().apply("glasses", "micEnabled", false);
    // The manager holds its transport weakly, so the driver is not kept alive by it; the newest driver serves it.
    driver->updateManager_->setTransport(driver);
    return driver;
}

// The initialisers rely on the declaration order in the class: options_ comes first because the
// update objects, the write queue and micOff_ all read its host. The display session's callback
// captures this and sends through sequence_ and writeQueue_, both declared before display_.
Ar99::Ar99(Options options)
    : SGCManager(std::string(DeviceTypes::AR99)), options_(std::move(options)),
      glassesUpdate_(Ar99GlassesUpdate::of(*options_.host)),
      updateManager_(glassesUpdate_->manager(options_.host->runtime())),
      writeQueue_(options_.host->runtime(), [](const std::string& line) { Bridge::log(line); }),
      display_([this](std::int64_t cmd, const Bytes& payload) {
          enqueueMessage(Ar99Protocol::funcCommDisplay, cmd, payload, Ar99Protocol::targetGlassMcuDisplay);
      })
{
    provideOwn<PhotoCapability, SystemTimeCapability, IncidentLogCapability, FirmwareFileCapability,
               FactoryResetCapability, ClearHoldCapability>(*this);
    // The confirmation is a member, not a base class, so it is offered separately from the
    // capabilities the driver implements itself.
    provide<MicOffConfirmation>(micOff_);
}

Ar99::~Ar99()
{
    // The central and the peripheral are shared and can outlive this object, so both are detached
    // from it first; otherwise a later callback could still be aimed at a destroyed driver.
    if (centralManager_)
        centralManager_->setDelegate({});
    if (peripheral_)
        peripheral_->setDelegate({});
}

// Control messages.

void Ar99::enqueueMessage(std::int64_t function, std::int64_t cmd, const Bytes& payload, std::int64_t receiver,
                          Ar99WriteQueue::Failed failed)
{
    // The sequence number is taken when the message is queued, not when it is written, so a
    // message that later fails has still used up its number.
    writeQueue_.enqueue(
        buildMessage(function, cmd, payload, Ar99Protocol::targetMobileApp, receiver, false, sequence_.next()),
        std::move(failed));
}

void Ar99::handleControlNotifyChunk(std::span<const std::uint8_t> chunk)
{
    // One chunk may complete no message, one or several; an unfinished rest stays in the buffer
    // for the next chunk.
    for (const auto& message : controlNotifyBuffer_.handleChunk(chunk))
        handleControlPacket(message);
}

void Ar99::handleControlPacket(std::span<const std::uint8_t> message)
{
    // Bytes without a readable header are dropped silently, while a readable message with a
    // damaged payload is logged with its function and command. Nothing reaches a handler before
    // both checks have passed.
    const auto header = parseHeader(message);
    if (!header)
        return;
    if (!payloadIntact(*header)) {
        Bridge::log("AR99: dropped damaged message function=" + std::to_string(header->function) +
                    " cmd=" + std::to_string(header->cmd) + ": payload length or checksum does not match");
        return;
    }
    const bool isResponse = header->isResponse();
    switch (header->function) {
    case Ar99Protocol::funcComm:
        // The set-time answer is decoded and has no further effect.
        if (header->cmd == Ar99Protocol::cmdCommSetTime)
            (void)parseSetTimeResponse(header->payload);
        break;
    case Ar99Protocol::funcCommDisplay:
        // The audio-record answer travels under the display function but concerns the microphone.
        // It is picked out here because handleDisplayMessage would pass it on to the display
        // session.
        if (header->cmd == Ar99Protocol::cmdDisplayCtrlAudioRecord)
            handleLegacyAudioRecordMessage(header->payload);
        else
            handleDisplayMessage(header->cmd, isResponse, header->payload);
        break;
    case Ar99Protocol::funcTrans:
        handleTransMessage(header->cmd, isResponse, header->payload);
        break;
    default:
        break;
    }
}

void Ar99::handleTransMessage(std::int64_t cmd, bool isResponse, std::span<const std::uint8_t> payload)
{
    if (cmd != Ar99Protocol::cmdTransDisplayStop)
        return;
    // A stop that is not a response comes from the glasses' own side, so the microphone is
    // switched off as well. A response answers a stop sent to them and ends the text session only
    // if it reports success; an unreadable one compares unequal to true and changes nothing.
    if (!isResponse) {
        setMicEnabled(false);
        display_.resetMinimalTextSession();
    } else if (parseSuccessResponse(payload) == true) {
        display_.resetMinimalTextSession();
    }
}

void Ar99::handleDisplayMessage(std::int64_t cmd, bool isResponse, std::span<const std::uint8_t> payload)
{
    switch (cmd) {
    case Ar99Protocol::cmdDisplayGetBattery:
        handleBatteryReply(payload);
        return;
    case Ar99Protocol::cmdDisplayGetDeviceInfo:
        handleDeviceInfoReply(payload);
        return;
    // The answers to reading and to setting the brightness are parsed alike, so the store follows
    // the value the glasses report, not the one requested.
    case Ar99Protocol::cmdDisplayGetBright:
    case Ar99Protocol::cmdDisplaySetBright:
        if (const auto brightness = parseBrightnessPayload(payload))
            store().apply("glasses", "brightness", *brightness);
        return;
    case Ar99Protocol::cmdDisplaySetLanguage:
        (void)parseLanguageResponse(payload);
        return;
    case Ar99Protocol::cmdDisplayCtrlFactoryReset: {
        const auto success = parseSuccessResponse(payload);
        if (!success)
            return;
        // The -1 only marks a missing confirm code in the log line.
        const auto code = parseFactoryResetConfirmCode(payload).value_or(-1);
        Bridge::log(std::string("AR99: factory reset response success=") + (*success ? "true" : "false") +
                    " confirmCode=" + std::to_string(code));
        return;
    }
    default:
        display_.handleDisplayMessage(cmd, isResponse, payload);
    }
}

void Ar99::handleBatteryReply(std::span<const std::uint8_t> payload)
{
    const auto info = parseBatteryResponse(payload);
    // The limits 0 and 100 are both accepted. A rejected reply returns before the retry state
    // below is touched, so a pending retry stays scheduled.
    if (!info || info->battery < 0 || info->battery > 100)
        return;
    bool charging = false;
    // A reply may leave out the charging state; the event then uses the stored one, or false if
    // there is none. With 80 in the reply and charging stored as true, the host hears 80 and
    // charging, while the store's charging key is not rewritten.
    if (info->charging) {
        charging = *info->charging;
    } else if (const auto stored = store().get("glasses", "charging"); stored && stored->is_boolean()) {
        charging = stored->get<bool>();
    }
    store().apply("glasses", "batteryLevel", info->battery);
    if (info->charging)
        store().apply("glasses", "charging", *info->charging);
    host().events().sendBatteryStatus(info->battery, charging);
    // A valid level ends the initial retries for this connection.
    hasReceivedBatteryForCurrentConnection_ = true;
    pendingBatteryRetries_ = 0;
    initialBatteryRetryItem_.cancel();
}

void Ar99::handleDeviceInfoReply(std::span<const std::uint8_t> payload)
{
    const auto info = parseDeviceInfoResponse(payload);
    if (!info)
        return;
    // Each field is optional, and one that is absent leaves the stored value as it was.
    if (info->firmwareVersion)
        store().apply("glasses", "firmwareVersion", *info->firmwareVersion);
    if (info->productName)
        store().apply("glasses", "deviceModel", *info->productName);
    // The address taken from the broadcast wins over the one in the reply, unless it is missing or
    // blank.
    std::optional<std::string> mac = info->btMac;
    if (currentBroadcastMacAddress_ && !trimWhitespace(*currentBroadcastMacAddress_).empty())
        mac = currentBroadcastMacAddress_;
    if (mac && !mac->empty())
        store().apply("glasses", "bluetoothMacAddress", *mac);
    if (info->serialNumber)
        store().apply("glasses", "serialNumber", *info->serialNumber);
    // The event carries only what this reply contained, not older values from the store, so it can
    // be an empty object.
    nlohmann::json version = nlohmann::json::object();
    if (info->firmwareVersion)
        version["firmwareVersion"] = *info->firmwareVersion;
    if (info->productName)
        version["deviceModel"] = *info->productName;
    if (info->serialNumber)
        version["serialNumber"] = *info->serialNumber;
    host().events().sendVersionInfo(version);
}

// Microphone.

void Ar99::setMicEnabled(bool enabled)
{
    // Switching on is reported to the store at once, without waiting for the glasses.
    // micMayRecord_ is set before the command goes out, so the audio that follows is not taken for
    // unasked recording. Switching off leaves the store alone until the glasses answer.
    if (enabled) {
        store().apply("glasses", "micEnabled", true);
        micMayRecord_ = true;
        ensureOpusDecoder();
        enqueueMessage(Ar99Protocol::funcCommDisplay, Ar99Protocol::cmdDisplayCtrlAudioRecord,
                       buildControlDisplayAudioRecordPayload(enabled), Ar99Protocol::targetGlassAndroid);
        return;
    }
    // The verdict is the glasses' audio-record answer (handleLegacyAudioRecordMessage); a message the queue could not
    // write ends it at once.
    const auto number = micOffNumber_ = micOff_.sent();
    enqueueMessage(Ar99Protocol::funcCommDisplay, Ar99Protocol::cmdDisplayCtrlAudioRecord,
                   buildControlDisplayAudioRecordPayload(enabled), Ar99Protocol::targetGlassAndroid,
                   [weak = weak_from_this(), number](const std::string& error) {
                       auto self = weak.lock();
                       if (!self)
                           return;
                       // The comparison is on the exact text the write queue passes, so the two
                       // must stay the same; any other text is reported as a failed write.
                       if (error == "link lost")
                           self->micOff_.linkLost(number);
                       else
                           self->micOff_.failed(number, "mic_off_not_written",
                                                "The microphone's switch-off was not written to the glasses: " + error);
                   });
}

void Ar99::ensureOpusDecoder()
{
    // The decoder is kept once created; after a failed creation the next call tries again. The
    // callback holds the host rather than this driver, so delivering PCM does not depend on the
    // driver still being alive.
    if (!opusDecoder_) {
        opusDecoder_ = Ar99OpusPcmDecoder::create(
            host().runtime(), [host = options_.host](const Bytes& pcm) { host->deliverMicPcm(pcm); },
            options_.decodeWorker, options_.packetDecoder);
    }
    if (!opusDecoder_)
        Bridge::log("AR99: system Opus decoder unavailable");
}

// The check for unasked audio relies on short-circuiting: the once-a-link flag is only used up
// while micMayRecord_ is false, so audio that was asked for does not spend it.
void Ar99::handleOpusData(std::span<const std::uint8_t> value)
{
    if (value.empty())
        return;
    if (!opusLoggedFirstInSession_) {
        opusLoggedFirstInSession_ = true;
        Bridge::log("AR99: first Opus notify len=" + std::to_string(value.size()));
    }
    // Audio this driver never switched on: the glasses still record for an earlier link (a new driver knows nothing
    // of it), so they are told to stop, once a link.
    if (!micMayRecord_ && !std::exchange(unaskedAudioStopped_, true))
        setMicEnabled(false);
    // The notification is submitted for decoding even if a stop was sent just above.
    ensureOpusDecoder();
    if (opusDecoder_)
        opusDecoder_->submitBleNotify(value);
}

void Ar99::handleLegacyAudioRecordMessage(std::span<const std::uint8_t> payload)
{
    // An unreadable answer returns here and leaves the pending switch-off undecided.
    const auto recording = parseLegacyAudioRecordResponse(payload);
    if (!recording)
        return;
    // Audio left over from the recording that ended must not run into the next one.
    if (!*recording && opusDecoder_)
        opusDecoder_->resetBuffer();
    micMayRecord_ = *recording;
    // Audio still on its way after the glasses said they stopped is no sign of them recording for no one.
    if (!*recording)
        unaskedAudioStopped_ = true;
    // Answers to a switch-on arrive here too; the number passed is that of the latest switch-off,
    // or 0 before the first.
    if (*recording)
        micOff_.failed(micOffNumber_, "mic_off_refused", "The glasses answered that their microphone still records.");
    else
        micOff_.confirmed(micOffNumber_);
    store().apply("glasses", "micEnabled", *recording);
}

// Commands.

void Ar99::setBrightness(std::int64_t level, bool autoMode)
{
    // Two messages are queued in this order: first the automatic mode, then the level, which is
    // sent even when autoMode is true.
    enqueueMessage(Ar99Protocol::funcCommDisplay, Ar99Protocol::cmdDisplaySetAutoAdjustLight,
                   buildProtoBool(1, autoMode), Ar99Protocol::targetGlassMcuDisplay);
    enqueueMessage(Ar99Protocol::funcCommDisplay, Ar99Protocol::cmdDisplaySetBright, buildBrightnessPayload(level),
                   Ar99Protocol::targetGlassMcuDisplay);
}

void Ar99::requestBrightness()
{
    enqueueMessage(Ar99Protocol::funcCommDisplay, Ar99Protocol::cmdDisplayGetBright, {},
                   Ar99Protocol::targetGlassMcuDisplay);
}

void Ar99::getBatteryStatus()
{
    enqueueMessage(Ar99Protocol::funcCommDisplay, Ar99Protocol::cmdDisplayGetBattery, {},
                   Ar99Protocol::targetGlassMcuDisplay);
}

void Ar99::requestDeviceInfo()
{
    enqueueMessage(Ar99Protocol::funcCommDisplay, Ar99Protocol::cmdDisplayGetDeviceInfo, {},
                   Ar99Protocol::targetGlassMcuDisplay);
}

void Ar99::sendFactoryReset()
{
    Bridge::log("AR99: sending factory reset");
    enqueueMessage(Ar99Protocol::funcCommDisplay, Ar99Protocol::cmdDisplayCtrlFactoryReset, buildFactoryResetPayload(),
                   Ar99Protocol::targetGlassMcuDisplay);
}

void Ar99::sendSetSystemTime(std::int64_t millisSince1970)
{
    Bridge::log("AR99: sending set time timestampMs=" + std::to_string(millisSince1970));
    // The zone is looked up for the same instant that is being sent, so a daylight-saving offset
    // fits that time.
    enqueueMessage(Ar99Protocol::funcComm, Ar99Protocol::cmdCommSetTime,
                   buildSetTimePayload(millisSince1970, options_.zoneSource(millisSince1970)),
                   Ar99Protocol::targetGlassMcuDisplay);
}

void Ar99::requestPhoto(const PhotoRequest&)
{
    Bridge::log("AR99: requestPhoto not implemented");
}

void Ar99::sendIncidentId(const std::string&, const std::optional<std::string>&)
{
    Bridge::log("AR99: sendIncidentId not implemented");
}

// Display.

void Ar99::clearDisplay()
{
    // Whether the clear sent anything is read from the queue's growth. The chunk in flight is
    // counted too, since a message on an idle queue may go straight out: 0 queued and 0 in flight
    // becoming 0 queued and 1 in flight is still growth from 0 to 1. An earlier true is kept.
    const auto queued = writeQueue_.queuedChunks() + (writeQueue_.writeInFlight() ? 1 : 0);
    display_.clearMinimalText();
    // Before the minimal mode is confirmed the clear sends nothing.
    clearSent_ = clearSent_ || writeQueue_.queuedChunks() + (writeQueue_.writeInFlight() ? 1 : 0) > queued;
}

awaitable<void> Ar99::sendText(std::string text)
{
    co_await sendTextWall(std::move(text));
}

awaitable<void> Ar99::sendTextWall(std::string text)
{
    // The coroutine completes once the text is handed to the session, not when the glasses show
    // it.
    display_.sendMinimalText(text);
    co_return;
}

awaitable<void> Ar99::sendDoubleTextWall(std::string top, std::string bottom)
{
    // Both parts are joined into one text, because the session shows a single minimal text.
    display_.sendMinimalText(joinDisplayLines(top, bottom));
    co_return;
}

awaitable<bool> Ar99::displayBitmap(std::string, std::optional<std::int32_t>, std::optional<std::int32_t>,
                                    std::optional<std::int32_t>, std::optional<std::int32_t>)
{
    co_return false;
}

} // namespace vorlen::ar99
