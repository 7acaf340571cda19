// What the glasses report on their own: page events, touches and IMU samples, gesture control, the microphone,
// Even AI, navigation and the notification service.
#include "vorlen/g2/G2Driver.hpp"

#include "vorlen/g2/proto/EvenAIProto.hpp"
#include "vorlen/g2/inbound/G2Events.hpp"
#include "vorlen/g2/proto/G2NotificationProto.hpp"
#include "vorlen/g2/inbound/G2Responses.hpp"
#include "vorlen/g2/proto/NavigationCmd.hpp"
#include "vorlen/g2/proto/Protobuf.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>

namespace vorlen::g2 {

namespace {

using Fields = std::map<int, ProtobufReader::Value>;

constexpr auto touchWindow = std::chrono::milliseconds(100);
constexpr auto gestureCtrlWindow = std::chrono::milliseconds(500);
constexpr auto menuSelectWindow = std::chrono::milliseconds(500);
constexpr auto pageStateWindow = std::chrono::milliseconds(100);
constexpr auto panelStepWait = std::chrono::milliseconds(400);
constexpr std::int32_t pageShutdownCommand = 9;
constexpr std::int32_t ringSource = 2;
constexpr const char* emDash = "\xE2\x80\x94";
constexpr const char* degreeSign = "\xC2\xB0";
constexpr const char* arrow = "\xE2\x86\x92";

std::optional<std::int32_t> varint(const Fields& fields, int field)
{
    const auto it = fields.find(field);
    if (it == fields.end())
        return std::nullopt;
    if (const auto* value = std::get_if<std::int32_t>(&it->second))
        return *value;
    return std::nullopt;
}

const Bytes* bytes(const Fields& fields, int field)
{
    const auto it = fields.find(field);
    return it == fields.end() ? nullptr : std::get_if<Bytes>(&it->second);
}

Fields parse(std::span<const std::uint8_t> data)
{
    return ProtobufReader(data).parseFields();
}

std::string number(std::optional<std::int32_t> value)
{
    return std::to_string(value.value_or(-1));
}

} // namespace

bool G2::passesWindow(std::optional<Clock::time_point>& last, Clock::duration window)
{
    const auto now = Clock::now();
    if (last && now - *last < window)
        return false;
    last = now;
    return true;
}

// ---- RidaRaz page events

void G2::handleRidaRazResponse(std::span<const std::uint8_t> payload)
{
    if (isHeartbeatEcho(payload))
        return;
    const auto fields = parse(payload);
    const auto cmd = varint(fields, 1);
    if (!cmd) {
        Bridge::log("G2: RidaRaz response - no cmd field, " + std::to_string(payload.size()) +
                    " bytes: " + hexCompact(payload));
        return;
    }
    if (*cmd == 2) {
        if (const auto* event = bytes(fields, 13))
            handleTouchEvent(*event);
        return;
    }
    if (*cmd == 17) {
        if (!passesWindow(lastMenuSelectTimestamp_, menuSelectWindow))
            return;
        const auto* selection = bytes(fields, 20);
        const auto appId = selection ? varint(parse(*selection), 1) : std::nullopt;
        if (!appId)
            return;
        if (const auto it = menuAppIdToPackageName_.find(*appId); it != menuAppIdToPackageName_.end()) {
            Bridge::log(std::string("G2: Menu miniapp selected ") + emDash + " " + it->second);
            host_->events().sendMiniappSelected(it->second);
        } else {
            Bridge::log(std::string("G2: Menu selection ignored ") + emDash +
                        " placeholder or unknown appId=" + std::to_string(*appId));
        }
        return;
    }
    if (!passesWindow(lastRidaRazResponseTimestamp_, pageStateWindow))
        return;
    const auto pageDown = [this](const char* level) {
        Bridge::log(std::string("G2: ") + level + ": Glasses shutdown our RidaRaz page " + emDash +
                    " resetting page state");
        display_.pageLost();
    };
    for (const int field : {4, 6, 8, 10})
        if (const auto* state = bytes(fields, field); state && varint(parse(*state), 1) == pageShutdownCommand)
            pageDown("WARN");
    if (*cmd == 9 || *cmd == 10)
        pageDown("ERROR");
}

// ---- touches, swipes and IMU reports

void G2::handleTouchEvent(std::span<const std::uint8_t> event)
{
    if (!connectionSession_.isReady() || isDisconnecting_)
        return;
    const auto fields = parse(event);
    const auto now = Clock::wallMillis();
    const auto* system = bytes(fields, 3);
    const auto systemFields = system ? parse(*system) : Fields{};
    if (system && varint(systemFields, 1) == static_cast<std::int32_t>(OsEventType::imuDataReport)) {
        noteImuReport(now);
        if (!storeFlag("bluetooth", "imu_enabled"))
            return;
        if (const auto* report = bytes(systemFields, 3))
            if (const auto sample = parseImuReportData(*report)) {
                Bridge::log("G2: IMU data report: " + shortestFloat(sample->x) + ", " + shortestFloat(sample->y) +
                            ", " + shortestFloat(sample->z));
                host_->events().sendAccelEvent(sample->x, sample->y, sample->z, now);
            }
        return;
    }
    // Every non-IMU message opens the window, even one without a gesture.
    if (!passesWindow(lastClickTimestamp_, touchWindow))
        return;
    if (system) {
        const auto rawType = varint(systemFields, 1);
        const auto type = osEventTypeFromRaw(rawType.value_or(0));
        if (!type) {
            Bridge::log("G2: unknown event type: " + fieldsText(systemFields));
            return;
        }
        const auto source = varint(systemFields, 2);
        const auto gesture = mapEventTypeToGesture(*type);
        if (!gesture) {
            Bridge::log("G2: no gesture mapping for " + std::string(osEventTypeName(*type)) + " " +
                        fieldsText(systemFields));
            if (*type == OsEventType::abnormalExit)
                display_.pageLost();
            return;
        }
        host_->events().sendTouchEvent(DeviceTypes::G2, *gesture, now, source);
        Bridge::log(std::string("G2: SysEvent ") + arrow + " " + std::string(osEventTypeName(*type)) + " " +
                    (source ? "Optional(" + std::to_string(*source) + ")" : std::string("nil")));
        if (source == ringSource)
            setControllerFullyConnected();
        if (*type == OsEventType::doubleClick) {
            const bool headUp = storeFlag("glasses", "headUp");
            if (storeFlag("bluetooth", "use_native_dashboard"))
                showDashboard();
            else
                host_->store().apply("glasses", "headUp", !headUp);
        }
        if (*type == OsEventType::systemExit)
            display_.pageLost();
        return;
    }
    if (const auto* text = bytes(fields, 2)) {
        const auto textFields = parse(*text);
        const auto raw = varint(textFields, 3);
        const auto type = raw ? osEventTypeFromRaw(*raw) : std::nullopt;
        if (!type)
            return;
        const auto gesture = mapEventTypeToGesture(*type);
        if (!gesture) {
            Bridge::log("G2: no gesture mapping for " + std::string(osEventTypeName(*type)) + " " +
                        fieldsText(textFields));
            return;
        }
        host_->events().sendTouchEvent(DeviceTypes::G2, *gesture, now, std::nullopt);
        Bridge::log(std::string("G2: TextEvent ") + arrow + " " + std::string(*gesture));
    }
}

awaitable<void> G2::handleGestureCtrl(Bytes payload)
{
    const auto self = shared_from_this();
    co_await asio::post(host_->runtime().executor(), asio::use_awaitable);
    if (!passesWindow(lastGestureCtrlTimestamp_, gestureCtrlWindow))
        co_return;
    static const Bytes dashboardToggle{0x08, 0x01, 0x1A, 0x00};
    if (payload != dashboardToggle)
        co_return;
    display_.dashboardToggled();
}

// ---- microphone

void G2::handleAudioData(std::span<const std::uint8_t> value)
{
    auto block = audioBlock(value, lastAudioFrame_);
    if (!block)
        return;
    lastAudioFrame_ = *block;
    host_->deliverMicLc3(*block, static_cast<std::int64_t>(g2AudioFrameSize), std::nullopt);
}

// ---- Even AI and the compass

void G2::triggerSkill(std::int32_t skillId, std::int32_t skillParam, const std::string& text, std::int32_t streamEnable,
                      std::int32_t fTextEnd)
{
    Bridge::log("G2: triggerSkill(" + std::to_string(skillId) + ", skillParam=" + std::to_string(skillParam) +
                ", text=\"" + text + "\", streamEnable=" + std::to_string(streamEnable) +
                ", fTextEnd=" + std::to_string(fTextEnd) + ")");
    queues_->sendEvenAICommand(EvenAIProto::triggerSkill(queues_->sendManager.nextMagicRandom(), skillId, skillParam,
                                                         text, streamEnable != 0, fTextEnd != 0));
}

void G2::startCompass()
{
    ProtobufWriter message;
    message.writeInt32Field(1, static_cast<std::int32_t>(NavigationCmd::appRequestStartUp));
    message.writeInt32Field(2, queues_->sendManager.nextMagicRandom());
    queues_->sendNavigationCommand(message.data);
}

void G2::stopCompass()
{
    ProtobufWriter message;
    message.writeInt32Field(1, static_cast<std::int32_t>(NavigationCmd::appRequestExit));
    message.writeInt32Field(2, queues_->sendManager.nextMagicRandom());
    queues_->sendNavigationCommand(message.data);
}

void G2::handleEvenAIResponse(std::span<const std::uint8_t> payload)
{
    const auto fields = parse(payload);
    const auto command = varint(fields, 1).value_or(-1);
    if (command == 10)
        if (const auto* echo = bytes(fields, 13)) {
            const auto config = parse(*echo);
            const auto voice = varint(config, 1).value_or(0);
            Bridge::log(std::string("G2: EvenAI CONFIG echo ") + emDash + " voiceSwitch=" + std::to_string(voice) +
                        " (" + (voice == 1 ? "ON" : "OFF") + ") config=" + fieldsText(config));
            return;
        }
    std::string present;
    for (const auto& [field, value] : fields)
        present += (present.empty() ? "" : ", ") + std::to_string(field);
    Bridge::log("G2: EvenAI cmd=" + std::to_string(command) + " fields=[" + present + "] raw=" + hexCompact(payload));
}

void G2::handleNavigationResponse(std::span<const std::uint8_t> payload)
{
    const auto fields = parse(payload);
    const auto command = varint(fields, 1);
    if (!command)
        return;
    switch (navigationCmdFromRaw(*command).value_or(NavigationCmd::appSendHeartbeat)) {
    case NavigationCmd::osNotifyCompassChanged: {
        const auto* message = bytes(fields, 10);
        const auto heading = message ? varint(parse(*message), 1) : std::nullopt;
        if (!heading)
            return;
        Bridge::log("G2: compass heading=" + std::to_string(*heading) + degreeSign);
        host_->events().sendTypedMessage("CompassHeadingEvent",
                                         {{"heading", *heading}, {"timestamp", Clock::wallMillis()}});
        return;
    }
    case NavigationCmd::osNotifyCompassCalibrateStart:
        Bridge::log(std::string("G2: compass calibration started ") + emDash + " wearer should look around");
        host_->events().sendTypedMessage("CompassCalibrationEvent", {{"status", "start"}});
        return;
    case NavigationCmd::osNotifyCompassCalibrateComplete:
        Bridge::log("G2: compass calibration complete");
        host_->events().sendTypedMessage("CompassCalibrationEvent", {{"status", "complete"}});
        return;
    default:
        return;
    }
}

// ---- native notifications

std::string G2::notificationAuthorization() const
{
    bool any = false;
    for (const auto& arm : {leftPeripheral_, rightPeripheral_}) {
        if (!connected(arm))
            continue;
        any = true;
        if (arm->ancsAuthorized())
            return "authorized";
    }
    return any ? "not_authorized" : "unknown";
}

NativeNotificationStatus G2::getNativeNotificationStatus()
{
    std::string state;
    if (!storeFlag("glasses", "fullyBooted"))
        state = "unavailable";
    else if (!notificationError_.empty())
        state = "failed";
    else
        state = notificationConfig_.enabled ? "submitted" : "disabled";
    return NativeNotificationStatus{
        true, "ancs", notificationAuthorization(), state, notificationConfig_, notificationError_};
}

void G2::publishNotificationStatus()
{
    host_->events().sendTypedMessage("native_notification_status", dictionary(getNativeNotificationStatus()));
}

void G2::configureNativeNotifications(const NativeNotificationConfig& config)
{
    validateForAncs(config);
    notificationConfig_ = config;
    applyNotificationControls();
}

void G2::applyNotificationControls()
{
    notificationControlMagic_.reset();
    ++notificationEpoch_;
    notificationError_.clear();
    if (!storeFlag("glasses", "fullyBooted")) {
        publishNotificationStatus();
        return;
    }
    const bool on = notificationConfig_.enabled && notificationAuthorization() == "authorized";
    const auto magic = queues_->sendManager.nextMagicRandom();
    notificationControlMagic_ = magic;
    const auto message = G2NotificationProto::notificationCtrl(
        magic, on ? 1 : 0, notificationConfig_.autoDisplay ? 1 : 0,
        static_cast<std::int32_t>(notificationConfig_.durationSeconds), notificationConfig_.doNotDisturb ? 1 : 0);
    queues_->sendToGlasses(
        queues_->sendManager.buildPackets(static_cast<std::uint8_t>(ServiceID::notification), message, true), false,
        true, notificationEpoch_);
    publishNotificationStatus();
}

awaitable<void> G2::showNotificationsPanel()
{
    const auto self = shared_from_this();
    Bridge::log("G2: showNotificationsPanel()");
    queues_->sendEvenAICommand(EvenAIProto::aiCtrl(queues_->sendManager.nextMagicRandom(), 2));
    const auto pause = []() -> awaitable<void> {
        Timer timer(co_await asio::this_coro::executor);
        timer.expires_after(panelStepWait);
        boost::system::error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    };
    co_await pause();
    queues_->sendEvenAICommand(EvenAIProto::aiAsk(queues_->sendManager.nextMagicRandom(), " ", false));
    co_await pause();
    triggerSkill(3, 1, " ", 1, 1);
}

void G2::handleNotificationResponse(std::span<const std::uint8_t> payload)
{
    const auto fields = parse(payload);
    const auto command = varint(fields, 1).value_or(0);
    if (command == 161)
        if (const auto* response = bytes(fields, 5)) {
            const auto magic = varint(fields, 2);
            if (magic == notificationControlMagic_) {
                const auto answer = parse(*response);
                const auto code = varint(answer, 2);
                if (varint(answer, 1) == 1 && code && *code != 0) {
                    notificationError_ = "configuration_rejected_" + std::to_string(*code);
                    publishNotificationStatus();
                }
            }
        }
    std::string description;
    const auto* ios = bytes(fields, 4);
    const auto iosFields = ios ? parse(*ios) : Fields{};
    if (ios)
        description += " ios={app: " + nulTrimmedText(iosFields, 1).value_or("?") +
                       ", name: " + nulTrimmedText(iosFields, 2).value_or("?") + "}";
    if (const auto* ctrl = bytes(fields, 3)) {
        const auto c = parse(*ctrl);
        description += " ctrl={enable: " + number(varint(c, 1)) + ", autoDisp: " + number(varint(c, 2)) +
                       ", dispTime: " + number(varint(c, 3)) + ", dnd: " + number(varint(c, 5)) + "}";
    }
    if (const auto* filter = bytes(fields, 6))
        description += " whitelist={disable: " + number(varint(parse(*filter), 1)) + "}";
    std::string name;
    switch (command) {
    case 1:
        name = "CTRL";
        break;
    case 2:
        name = "NOTIFICATION_IOS";
        break;
    case 3:
        name = "WHITELIST_CTRL";
        break;
    case 161:
        name = "COMM_RSP";
        break;
    default:
        name = "cmd_" + std::to_string(command);
    }
    Bridge::log(std::string("G2: NOTIFICATION service ") + emDash + " " + name + description);
    if (command != 2 || !ios)
        return;
    const auto app = nulTrimmedText(iosFields, 1).value_or("");
    const auto displayName = nulTrimmedText(iosFields, 2).value_or("");
    if (app.empty())
        return;
    const auto now = Clock::wallMillis();
    host_->events().sendTypedMessage("phone_notification",
                                     {{"notificationId", "ancs-" + app + "-" + std::to_string(now)},
                                      {"app", displayName.empty() ? app : displayName},
                                      {"title", ""},
                                      {"content", ""},
                                      {"priority", "0"},
                                      {"timestamp", now},
                                      {"packageName", app}});
}

} // namespace vorlen::g2
