// What the glasses report on their own: the dispatch per service, authentication and ring reports, device
// information, page events, touches and IMU samples, gesture control, the microphone, Even AI and navigation.
#include "vorlen/g2/inbound/G2Inbound.hpp"

#include "vorlen/g2/G2Glasses.hpp"
#include "vorlen/g2/G2StoreFlags.hpp"
#include "vorlen/g2/channel/G2WriteQueues.hpp"
#include "vorlen/g2/display/G2Display.hpp"
#include "vorlen/g2/inbound/G2Events.hpp"
#include "vorlen/g2/inbound/G2Responses.hpp"
#include "vorlen/g2/notifications/G2Notifications.hpp"
#include "vorlen/g2/pairing/G2ConnectionSession.hpp"
#include "vorlen/g2/pairing/G2Pairing.hpp"
#include "vorlen/g2/proto/NavigationCmd.hpp"
#include "vorlen/g2/proto/Protobuf.hpp"
#include "vorlen/g2/ring/G2Ring.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <boost/asio/post.hpp>

#include <cstdio>

namespace vorlen::g2 {

namespace {

// Minimum gaps for passesWindow. Each kind of message has its own timestamp, so a burst of one
// kind does not block another.
constexpr auto touchWindow = std::chrono::milliseconds(100);
constexpr auto gestureCtrlWindow = std::chrono::milliseconds(500);
constexpr auto menuSelectWindow = std::chrono::milliseconds(500);
constexpr auto pageStateWindow = std::chrono::milliseconds(100);
// Compared with field 1 of the page state messages nested in a RidaRaz response, not with the
// command of the response itself.
constexpr std::int32_t pageShutdownCommand = 9;
// Value of the source field in a system event that makes handleTouchEvent report the ring as fully
// connected.
constexpr std::int32_t ringSource = 2;
// Written as UTF-8 bytes, so the log text does not depend on the encoding of the source.
constexpr const char* emDash = "\xE2\x80\x94";
constexpr const char* degreeSign = "\xC2\xB0";
constexpr const char* arrow = "\xE2\x86\x92";

ProtobufFields parse(std::span<const std::uint8_t> data)
{
    return ProtobufReader(data).parseFields();
}

// For log lines only: a missing value prints as -1 and cannot be told from a real -1.
std::string number(std::optional<std::int32_t> value)
{
    return std::to_string(value.value_or(-1));
}

} // namespace

// Apart from the host pointer, the collaborators are kept by reference and must outlive this
// object.
G2Inbound::G2Inbound(G2Glasses& glasses, G2WriteQueues& queues, G2Display& display, G2Pairing& pairing, G2Ring& ring,
                     G2Notifications& notifications, DriverHostPtr host)
    : glasses_(glasses), queues_(queues), display_(display), pairing_(pairing), ring_(ring),
      notifications_(notifications), host_(std::move(host))
{
}

const G2ConnectionSession& G2Inbound::session() const
{
    return pairing_.session();
}

bool G2Inbound::disconnecting() const
{
    return glasses_.isDisconnecting();
}

bool G2Inbound::storeFlag(std::string_view category, std::string_view key) const
{
    // The namespace is spelled out because the member of the same name would otherwise hide the
    // free function.
    return g2::storeFlag(*host_, category, key);
}

// Lets the first call through, then one per window. Only accepted calls move the timestamp, so a
// steady stream cannot block itself forever: with a window of 100 ms, calls at 0, 60, 100 and 150
// pass at 0 and 100.
bool G2Inbound::passesWindow(std::optional<Clock::time_point>& last, Clock::duration window)
{
    const auto now = Clock::now();
    if (last && now - *last < window)
        return false;
    last = now;
    return true;
}

// ---- RidaRaz page events

void G2Inbound::handleRidaRazResponse(std::span<const std::uint8_t> payload)
{
    // Echoes leave before a window is touched, so they cannot use up the one that a real page
    // report needs.
    if (isHeartbeatEcho(payload))
        return;
    const auto fields = parse(payload);
    const auto cmd = varintField(fields, 1);
    if (!cmd) {
        Bridge::log("G2: RidaRaz response - no cmd field, " + std::to_string(payload.size()) +
                    " bytes: " + hexCompact(payload));
        return;
    }
    // Touches leave before the page window below and are limited in handleTouchEvent instead.
    if (*cmd == 2) {
        if (const auto* event = bytesField(fields, 13))
            handleTouchEvent(*event);
        return;
    }
    if (*cmd == 17) {
        // The window opens before the selection is read, so a message without an app id also holds
        // back the next 500 ms.
        if (!passesWindow(lastMenuSelectTimestamp_, menuSelectWindow))
            return;
        const auto* selection = bytesField(fields, 20);
        const auto appId = selection ? varintField(parse(*selection), 1) : std::nullopt;
        if (!appId)
            return;
        // Only ids in the display's current menu map reach the host, as package names. Others are
        // just logged.
        if (const auto it = display_.menuAppIdToPackageName().find(*appId);
            it != display_.menuAppIdToPackageName().end()) {
            Bridge::log(std::string("G2: Menu miniapp selected ") + emDash + " " + it->second);
            host_->events().sendMiniappSelected(it->second);
        } else {
            Bridge::log(std::string("G2: Menu selection ignored ") + emDash +
                        " placeholder or unknown appId=" + std::to_string(*appId));
        }
        return;
    }
    // The remaining commands share this window, whether or not they report a shutdown.
    if (!passesWindow(lastRidaRazResponseTimestamp_, pageStateWindow))
        return;
    const auto pageDown = [this](const char* level) {
        Bridge::log(std::string("G2: ") + level + ": Glasses shutdown our RidaRaz page " + emDash +
                    " resetting page state");
        display_.pageLost();
    };
    // A missing field 1 compares unequal to the command, so only an explicit shutdown counts. Each
    // of the four fields is checked by itself, and the command test below follows as well, so one
    // message can call pageLost more than once.
    for (const int field : {4, 6, 8, 10})
        if (const auto* state = bytesField(fields, field);
            state && varintField(parse(*state), 1) == pageShutdownCommand)
            pageDown("WARN");
    if (*cmd == 9 || *cmd == 10)
        pageDown("ERROR");
}

// ---- touches, swipes and IMU reports

void G2Inbound::handleTouchEvent(std::span<const std::uint8_t> event)
{
    // Nothing is reported to the host before the session is ready or once a disconnect has begun.
    if (!session().isReady() || disconnecting())
        return;
    const auto fields = parse(event);
    const auto now = Clock::wallMillis();
    const auto* system = bytesField(fields, 3);
    // Without a system part the map is empty and its lookups find nothing.
    const auto systemFields = system ? parse(*system) : ProtobufFields{};
    // IMU reports are taken out before the touch window, since a stream of them would otherwise
    // keep it busy and swallow taps.
    if (system && varintField(systemFields, 1) == static_cast<std::int32_t>(OsEventType::imuDataReport)) {
        // The display learns of the report even when the flag below keeps the sample from the
        // host.
        display_.noteImuReport(uptimeMillis());
        if (!storeFlag("bluetooth", "imu_enabled"))
            return;
        if (const auto* report = bytesField(systemFields, 3))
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
        const auto rawType = varintField(systemFields, 1);
        // Protobuf writers commonly leave out a field whose value is zero, so a missing type is
        // read as 0. The text branch further down ignores a missing type instead.
        const auto type = osEventTypeFromRaw(rawType.value_or(0));
        if (!type) {
            Bridge::log("G2: unknown event type: " + fieldsText(systemFields));
            return;
        }
        const auto source = varintField(systemFields, 2);
        const auto gesture = mapEventTypeToGesture(*type);
        if (!gesture) {
            Bridge::log("G2: no gesture mapping for " + std::string(osEventTypeName(*type)) + " " +
                        fieldsText(systemFields));
            // No gesture exists for an abnormal exit, so the host gets no touch event, but the
            // page state still has to be reset before returning.
            if (*type == OsEventType::abnormalExit)
                display_.pageLost();
            return;
        }
        host_->events().sendTouchEvent(DeviceTypes::G2, *gesture, now, source);
        // The host may disconnect from inside its touch handler; what follows belongs to the connection.
        if (!session().isReady() || disconnecting())
            return;
        Bridge::log(std::string("G2: SysEvent ") + arrow + " " + std::string(osEventTypeName(*type)) + " " +
                    (source ? "Optional(" + std::to_string(*source) + ")" : std::string("nil")));
        // An event that names the ring as its source is taken as proof that the ring is connected.
        // A missing source never matches.
        if (source == ringSource)
            ring_.setControllerFullyConnected();
        // A double tap either opens the native dashboard or flips headUp in the store, never both.
        // The host has already received the gesture.
        if (*type == OsEventType::doubleClick) {
            const bool headUp = storeFlag("glasses", "headUp");
            if (storeFlag("bluetooth", "use_native_dashboard"))
                display_.showDashboard();
            else
                host_->store().apply("glasses", "headUp", !headUp);
        }
        // Unlike an abnormal exit, this one has a gesture, so the host hears of it before the page
        // state is reset.
        if (*type == OsEventType::systemExit)
            display_.pageLost();
        return;
    }
    // Looked at only when there is no system part. The type sits in field 3 here, not field 1, the
    // host gets no source, and a double tap has no further effect.
    if (const auto* text = bytesField(fields, 2)) {
        const auto textFields = parse(*text);
        const auto raw = varintField(textFields, 3);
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

// Takes the payload by value, because the coroutine goes on after the message it came from is
// gone.
awaitable<void> G2Inbound::handleGestureCtrl(Bytes payload)
{
    const auto self = glasses_.handleOf(*this);
    // Moves to the host's executor first, so the window timestamp and the display are touched from
    // there.
    co_await asio::post(host_->runtime().executor(), asio::use_awaitable);
    if (!passesWindow(lastGestureCtrlTimestamp_, gestureCtrlWindow))
        co_return;
    static const Bytes dashboardToggle{0x08, 0x01, 0x1A, 0x00};
    // The whole payload must be equal; one that is longer or shorter is ignored. Any payload has
    // already used the window by now.
    if (payload != dashboardToggle)
        co_return;
    display_.dashboardToggled();
}

// ---- microphone

void G2Inbound::handleAudioData(std::span<const std::uint8_t> value)
{
    // Short and repeated blocks end here and leave the remembered block as it was.
    auto block = audioBlock(value, lastAudioFrame_);
    if (!block)
        return;
    // Only the latest accepted block is remembered: A, A, B, A is delivered as A, B, A.
    lastAudioFrame_ = *block;
    display_.micAudioArrived();
    host_->deliverMicLc3(*block, static_cast<std::int64_t>(g2AudioFrameSize), std::nullopt);
}

// Only writes to the log. Command 10 with a configuration in field 13 gets a readable line;
// everything else, including command 10 without that field, is logged as field numbers and raw
// bytes.
void G2Inbound::handleEvenAIResponse(std::span<const std::uint8_t> payload)
{
    const auto fields = parse(payload);
    const auto command = varintField(fields, 1).value_or(-1);
    if (command == 10)
        if (const auto* echo = bytesField(fields, 13)) {
            const auto config = parse(*echo);
            // A missing switch value reads as 0 and is logged as OFF.
            const auto voice = varintField(config, 1).value_or(0);
            Bridge::log(std::string("G2: EvenAI CONFIG echo ") + emDash + " voiceSwitch=" + std::to_string(voice) +
                        " (" + (voice == 1 ? "ON" : "OFF") + ") config=" + fieldsText(config));
            return;
        }
    std::string present;
    for (const auto& [field, value] : fields)
        present += (present.empty() ? "" : ", ") + std::to_string(field);
    Bridge::log("G2: EvenAI cmd=" + std::to_string(command) + " fields=[" + present + "] raw=" + hexCompact(payload));
}

void G2Inbound::handleNavigationResponse(std::span<const std::uint8_t> payload)
{
    const auto fields = parse(payload);
    const auto command = varintField(fields, 1);
    if (!command)
        return;
    // A command unknown to the enumeration is replaced by the heartbeat, which has no case of its
    // own and so ends in the default branch.
    switch (navigationCmdFromRaw(*command).value_or(NavigationCmd::appSendHeartbeat)) {
    case NavigationCmd::osNotifyCompassChanged: {
        const auto* message = bytesField(fields, 10);
        const auto heading = message ? varintField(parse(*message), 1) : std::nullopt;
        // A compass message without a heading sends no event, so the host never gets a made-up
        // value.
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

// ---- inbound dispatch

void G2Inbound::handleNotifyData(std::span<const std::uint8_t> value, const std::string& sourceKey)
{
    std::optional<G2ReceiveManager::CrcMismatch> mismatch;
    // A packet may yield a message, a checksum mismatch or neither. Only a message goes on to the
    // dispatch.
    const auto message = receiveManager_.handlePacket(value, sourceKey, &mismatch);
    if (mismatch) {
        char line[128];
        // snprintf cuts the line to the buffer, so a long source key shortens the log text and
        // cannot overrun it.
        std::snprintf(line, sizeof line,
                      "G2: dropped message with bad CRC from %s, service %u: expected %04X, got %04X",
                      sourceKey.c_str(), unsigned(mismatch->serviceId), unsigned(mismatch->expected),
                      unsigned(mismatch->received));
        Bridge::log(line);
    }
    if (!message)
        return;
    const auto service = serviceIdFromRaw(message->serviceId);
    // An id outside the enumeration is treated as onboarding, which has no case here, so both
    // reach the default branch. The log line there prints the raw number.
    switch (service.value_or(ServiceID::onboarding)) {
    case ServiceID::deviceSettings:
        handleDevSettingsResponse(message->payload, sourceKey);
        return;
    case ServiceID::g2Setting:
        handleG2SettingResponse(message->payload);
        return;
    case ServiceID::menu:
        Bridge::log("G2: menu response: " + hexCompact(message->payload, 32));
        return;
    case ServiceID::dashboard:
        handleDashboardResponse(message->payload);
        return;
    case ServiceID::ridaRazCtrl:
        Bridge::log("G2: ridaRazCtrl response: " + hexCompact(message->payload, 8));
        return;
    case ServiceID::ridaRaz:
        handleRidaRazResponse(message->payload);
        return;
    // The lambda takes the weak pointer and the payload as parameters, which are copied into the
    // coroutine frame. Captures would live in the temporary lambda and dangle after the first
    // suspension. If this object is gone when the task starts, nothing happens.
    case ServiceID::gestureCtrl:
        // Its own task: later notifications may be handled while it waits for the main loop.
        host_->runtime().spawn(
            [](std::weak_ptr<G2Inbound> weak, Bytes payload) -> awaitable<void> {
                if (const auto self = weak.lock())
                    co_await self->handleGestureCtrl(std::move(payload));
            }(glasses_.handleOf(*this), message->payload),
            "G2 gesture control");
        return;
    case ServiceID::navigation:
        handleNavigationResponse(message->payload);
        return;
    case ServiceID::evenAI:
        handleEvenAIResponse(message->payload);
        return;
    case ServiceID::notification:
        handleNotificationResponse(message->payload);
        return;
    default:
        Bridge::log("G2: Unhandled service " + std::to_string(message->serviceId) + " (" +
                    std::to_string(message->payload.size()) + " bytes): " + hexCompact(message->payload));
        return;
    }
}

// Sorts device setting messages: heartbeats are dropped, ring reports go to handleRingStatus, and
// authentication results decide between recovering the connection and telling the pairing.
void G2Inbound::handleDevSettingsResponse(std::span<const std::uint8_t> payload, const std::string& sourceKey)
{
    const auto response = parseDevSettingsResponse(payload);
    if (response.command == G2DevSettingsResponse::baseConnHeartBeat)
        return;
    if (response.command == G2DevSettingsResponse::ringConnectInfo) {
        if (response.ringStatus)
            handleRingStatus(*response.ringStatus);
        return;
    }
    if (response.command != G2DevSettingsResponse::authentication)
        return;
    Bridge::log("G2: Authentication response: " + sourceKey +
                " secAuth=" + (response.secAuth ? (*response.secAuth ? "true" : "false") : "?"));
    // True only for an explicit false. A response without the field goes on to the pairing, which
    // then receives false.
    if (response.secAuth == false) {
        glasses_.recoverConnection();
        return;
    }
    pairing_.authenticated(sourceKey, response.secAuth.value_or(false));
}

// The checks are independent, so one report can pass several. Order matters: if field 1 is 1 and
// the code is 22, the ring is first stored as booted and then as not booted, so the disconnect
// wins.
void G2Inbound::handleRingStatus(std::span<const std::uint8_t> status)
{
    const auto fields = parse(status);
    auto& store = host_->store();
    const auto code = varintField(fields, 4);
    if (varintField(fields, 1) == 1) {
        Bridge::log("G2: Ring maybe connected?");
        store.apply("glasses", "controllerFullyBooted", true);
    }
    if (code == 62) {
        Bridge::log("G2: Ring maybe reconnected?");
        store.apply("glasses", "controllerFullyBooted", true);
    }
    if (code == 22) {
        Bridge::log("G2: Ring disconnected");
        store.apply("glasses", "controllerFullyBooted", false);
        // The store shows the search before the reconnect is started.
        store.apply("glasses", "controllerSearching", true);
        ring_.reconnectController();
    }
    // This code only leaves a log line; the stored ring state stays as it is.
    if (code == 8)
        Bridge::log("G2: Ring maybe disconnected?");
}

void G2Inbound::handleG2SettingResponse(std::span<const std::uint8_t> payload)
{
    const auto response = parseG2SettingResponse(payload);
    if (!response)
        return;
    auto& store = host_->store();
    if (const auto& info = response->deviceInfo) {
        // Only values present in the message are stored, so a partial report keeps the others. The
        // battery level comes before the charging state because the event below reads it back from
        // the store.
        if (info->batteryLevel)
            store.apply("glasses", "batteryLevel", *info->batteryLevel);
        if (info->charging) {
            store.apply("glasses", "charging", *info->charging);
            const auto level = store.get("glasses", "batteryLevel");
            // No battery event goes out until the store holds a whole number of at least 0. A
            // level that arrives without a charging state is stored but sends no event here.
            if (level && level->is_number_integer() && level->get<std::int64_t>() >= 0)
                host_->events().sendBatteryStatus(level->get<std::int64_t>(), *info->charging);
        }
        if (info->leftFirmwareVersion)
            store.apply("glasses", "leftFirmwareVersion", *info->leftFirmwareVersion);
        if (info->rightFirmwareVersion) {
            store.apply("glasses", "rightFirmwareVersion", *info->rightFirmwareVersion);
            // The right side's version also serves as the version of the glasses as a whole; the
            // left side's is only stored under its own key.
            store.apply("glasses", "firmwareVersion", *info->rightFirmwareVersion);
        }
    }
    if (response->silentMode)
        Bridge::log(std::string("G2: Silent mode: ") + (*response->silentMode ? "true" : "false"));
}

void G2Inbound::handleDashboardResponse(std::span<const std::uint8_t> payload)
{
    Bridge::log("G2: dashboard response: " + hexCompact(payload));
    // A reply is queued only when dashboardAnswer produces one for this payload.
    if (const auto answer = dashboardAnswer(payload))
        queues().sendDashboardCommand(*answer);
}

// ---- the notification service

void G2Inbound::handleNotificationResponse(std::span<const std::uint8_t> payload)
{
    const auto fields = parse(payload);
    const auto command = varintField(fields, 1).value_or(0);
    // An answer to one of our control commands goes to the notification object with its values
    // still optional, so that side must cope with missing ones. Logging then goes on as for the
    // other commands.
    if (command == 161)
        if (const auto* response = bytesField(fields, 5)) {
            const auto answer = parse(*response);
            notifications_.controlAnswered(varintField(fields, 2), varintField(answer, 1), varintField(answer, 2));
        }
    // Collects the parts that are present, for the log line only. An empty string is added for
    // nothing that is missing.
    std::string description;
    const auto* ios = bytesField(fields, 4);
    const auto iosFields = ios ? parse(*ios) : ProtobufFields{};
    if (ios)
        description += " ios={app: " + nulTrimmedText(iosFields, 1).value_or("?") +
                       ", name: " + nulTrimmedText(iosFields, 2).value_or("?") + "}";
    if (const auto* ctrl = bytesField(fields, 3)) {
        const auto c = parse(*ctrl);
        description += " ctrl={enable: " + number(varintField(c, 1)) + ", autoDisp: " + number(varintField(c, 2)) +
                       ", dispTime: " + number(varintField(c, 3)) + ", dnd: " + number(varintField(c, 5)) + "}";
    }
    if (const auto* filter = bytesField(fields, 6))
        description += " whitelist={disable: " + number(varintField(parse(*filter), 1)) + "}";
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
    // From here on, only command 2 with its iOS part leads to a host event.
    if (command != 2 || !ios)
        return;
    const auto app = nulTrimmedText(iosFields, 1).value_or("");
    const auto displayName = nulTrimmedText(iosFields, 2).value_or("");
    // Without an app identifier there is neither a package name nor a usable id, so nothing is
    // sent. A missing display name is no obstacle, because the identifier takes its place.
    if (app.empty())
        return;
    const auto now = Clock::wallMillis();
    // The id joins app and time: "com.example.chat" at 5000 gives "ancs-com.example.chat-5000".
    // Two messages from one app in the same millisecond would share it. Title and content are
    // empty because only the app and its name are read from the message.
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
