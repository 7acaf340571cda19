/*
 * Reports SDK usage and glasses connection events to PostHog. Public calls run on the runtime
 * through onMain, where trackers turn status changes and usage into events. Each event is stamped
 * at once and scheduled on the transport, where its properties are merged, posted and, after a
 * temporary failure, put in a retry queue. A delivered event triggers a replay of that queue, and
 * so does the start event. Set the initial glasses status before observing changes, because
 * observation compares against that baseline.
 */
#include "vorlen/internal/BluetoothSdkAnalytics.hpp"

#include "vorlen/internal/BluetoothSdkAnalyticsTransport.hpp"
#include "vorlen/internal/BluetoothSdkInstallId.hpp"
#include "vorlen/internal/CloudSettings.hpp"
#include "vorlen/internal/HttpUrl.hpp"
#include "vorlen/internal/JsonBody.hpp"
#include "vorlen/internal/TextRules.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/HostInfo.hpp"
#include "vorlen/platform/http/HttpClient.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/types/GlassesStatus.hpp"
#include "vorlen/utils/BluetoothSdkDefaults.hpp"
#include "vorlen/utils/RandomUuid.hpp"

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace vorlen {

// Held by shared pointer and copied into scheduled deliveries, so a delivery still running when
// the analytics object is destroyed keeps valid state.
struct BluetoothSdkAnalytics::Shared {
    BluetoothSdkAnalyticsConfiguration configuration;
    HostBundle bundle;
    std::optional<nlohmann::json> hostProperties; // resolved once, by the first transport work
};

namespace {

using nlohmann::json;

std::string currentLocale()
{
    // ICU joins the parts with underscores; the loop turns en_US into en-US.
    std::string name = icu::Locale::getDefault().getName();
    for (auto& c : name)
        if (c == '_')
            c = '-';
    return name;
}

std::string currentTimeZone()
{
    // ICU hands over ownership of the detected zone, hence the unique_ptr. This asks the host
    // system rather than taking ICU's current default zone.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    if (!zone)
        return "";
    icu::UnicodeString id;
    zone->getID(id);
    std::string text;
    id.toUTF8String(text);
    return text;
}

// The lowest layer of an event's properties; host and event properties laid over it later may
// replace any of these keys.
json baseProperties(const BluetoothSdkAnalyticsConfiguration& configuration, const HostBundle& bundle)
{
    json p = json::object();
    // Tells PostHog not to build a person profile from these events.
    p["$process_person_profile"] = false;
    p["event_source"] = "vorlen_bluetooth_sdk";
    p["sdk_platform"] = "ios";
    p["sdk_surface"] = configuration.surface;
    p["app_identifier"] = bundle.bundleIdentifier();
    p["app_bundle_identifier"] = bundle.bundleIdentifier();
    p["os_platform"] = "ios";
    p["os_version"] = HostInfo::operatingSystemVersion();
    p["phone_manufacturer"] = "Apple";
    p["locale"] = currentLocale();
    p["timezone"] = currentTimeZone();
    // An unknown model leaves the key out, while an unknown SDK version below is sent as the text
    // unknown.
    if (auto model = BluetoothSdkAnalytics::phoneModel())
        p["phone_model"] = *model;
    p["sdk_version"] = BluetoothSdkDefaults::sdkVersion().value_or("unknown");
    return p;
}

// Keys in the layer win. The merge is shallow, so a nested object replaces the earlier one whole,
// and a layer that is not an object changes nothing.
void layOver(json& base, const json& layer)
{
    if (!layer.is_object())
        return;
    for (const auto& [key, value] : layer.items())
        base[key] = value;
}

// Queued bodies were stored without a key, so one has to be added before each replay.
json withCurrentKey(json body)
{
    body["api_key"] = BluetoothSdkAnalytics::defaultPostHogApiKey();
    return body;
}

// The transport is taken by value so that it stays alive across the suspension while its queue is
// in use. Without a queue there is nothing to do.
awaitable<void> drainRetryQueue(std::shared_ptr<BluetoothSdkAnalyticsTransport> transport, std::int64_t nowMs)
{
    auto* queue = transport->retryQueue();
    if (!queue)
        co_return;
    // A replayed body goes out as stored, with its first uuid and timestamp; only the key is the current one.
    co_await queue->drainAsync(nowMs,
                               [](json body) { return BluetoothSdkAnalytics::send(withCurrentKey(std::move(body))); });
}

// Parameters are taken by value because the coroutine can outlive the call that started it;
// references could dangle after the first suspension.
awaitable<void> deliver(std::shared_ptr<BluetoothSdkAnalytics::Shared> shared,
                        std::shared_ptr<BluetoothSdkAnalyticsTransport> transport, std::string event, json properties,
                        std::string uuid, std::int64_t capturedAtMs)
{
    if (!shared->hostProperties)
        shared->hostProperties = BluetoothSdkAnalyticsHost::resolve(shared->bundle).properties();
    // The order decides which value wins: event properties override host properties, which
    // override the base.
    json merged = baseProperties(shared->configuration, shared->bundle);
    layOver(merged, *shared->hostProperties);
    layOver(merged, properties);
    json body = json::object();
    body["api_key"] = BluetoothSdkAnalytics::defaultPostHogApiKey();
    body["uuid"] = uuid;
    body["event"] = event;
    body["distinct_id"] = BluetoothSdkInstallId::get();
    body["timestamp"] = BluetoothSdkAnalytics::isoTimestamp(capturedAtMs);
    body["properties"] = std::move(merged);

    auto outcome = co_await BluetoothSdkAnalytics::send(body);
    // A successful delivery shows that the service can be reached, so older events are tried now.
    // A discarded event is neither queued nor followed by a replay.
    if (outcome == SendOutcome::delivered) {
        co_await drainRetryQueue(transport, capturedAtMs);
    } else if (outcome == SendOutcome::retry) {
        if (auto* queue = transport->retryQueue()) {
            body.erase("api_key"); // the project key is never written to the queue file
            queue->enqueue(body, capturedAtMs);
        }
    }
}

} // namespace

BluetoothSdkAnalyticsConfiguration withSurface(const BluetoothSdkAnalyticsConfiguration& configuration,
                                               std::string surface)
{
    auto copy = configuration;
    copy.surface = std::move(surface);
    return copy;
}

// The host app can only switch analytics off. With enabled true, a boolean true under the key
// gives false; a missing value or the text "true" changes nothing. A configuration that is already
// disabled stays disabled.
BluetoothSdkAnalyticsConfiguration resolvedForApp(const BluetoothSdkAnalyticsConfiguration& configuration)
{
    auto value = HostInfo::value(HostInfo::analyticsDisabledKey);
    bool optedOut = value && value->is_boolean() && value->get<bool>();
    auto copy = configuration;
    copy.enabled = configuration.enabled && !optedOut;
    return copy;
}

AnalyticsGlassesSnapshot analyticsSnapshot(const GlassesStatus& status)
{
    AnalyticsGlassesSnapshot s;
    // Any one of the three signals counts as connected, so a status whose fields are not yet in
    // step is not taken for a disconnect.
    s.connected =
        status.connectionState() == GlassesConnectionState::connected || status.connected() || status.fullyBooted();
    s.fullyBooted = status.fullyBooted();
    s.model = status.deviceModel();
    s.serialNumber = status.serialNumber();
    s.firmwareVersion = status.firmwareVersion();
    s.besFirmwareVersion = status.besFirmwareVersion();
    s.mtkFirmwareVersion = status.mtkFirmwareVersion();
    s.androidVersion = status.androidVersion();
    s.appVersion = status.appVersion();
    s.buildNumber = status.buildNumber();
    auto battery = status.batteryLevel();
    // Fits the level into an int: every negative value becomes -1, and a value too large for int
    // is capped at its maximum.
    s.batteryLevel = battery > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                     : battery < 0                             ? -1
                                                               : static_cast<int>(battery);
    s.charging = status.charging();
    return s;
}

// A null transport is allowed: the shared runtime is used and the shared transport is fetched on
// the first capture. runtime_ reads the transport argument before transport_ moves from it, so the
// members must be declared in that order.
BluetoothSdkAnalytics::BluetoothSdkAnalytics(const BluetoothSdkAnalyticsConfiguration& configuration,
                                             std::shared_ptr<BluetoothSdkAnalyticsTransport> transport,
                                             HostBundle bundle)
    : configuration_(resolvedForApp(configuration)), runtime_(transport ? transport->runtime() : Runtime::shared()),
      transport_(std::move(transport)), shared_(std::make_shared<Shared>()),
      tracker_(std::string(DeviceTypes::SIMULATED))
{
    // Deliveries read this copy, which already has the host's opt-out applied.
    shared_->configuration = configuration_;
    shared_->bundle = std::move(bundle);
}

BluetoothSdkAnalytics::~BluetoothSdkAnalytics() = default;

// The callers' lambdas capture arguments by reference, so f has to finish before this returns; an
// asynchronous post would leave them dangling.
template <typename F> decltype(auto) BluetoothSdkAnalytics::onMain(F&& f) const
{
    return runtime_.runSync(std::forward<F>(f));
}

void BluetoothSdkAnalytics::initializeGlassesStatus(const GlassesStatus& status)
{
    initializeGlassesStatus(analyticsSnapshot(status));
}

// Sets the baseline for the tracker and captures no event, so glasses already connected at this
// point are part of the starting state.
void BluetoothSdkAnalytics::initializeGlassesStatus(const AnalyticsGlassesSnapshot& snapshot)
{
    onMain([&] {
        lastGlasses_ = snapshot;
        tracker_.initialize(snapshot, BluetoothSdkAnalyticsTracker::reportingDay(epochMillis()));
    });
}

void BluetoothSdkAnalytics::captureStarted()
{
    onMain([&] {
        // The flag is set only past this check, so a call made while disabled does not use up the
        // single start event.
        if (startedCaptured_ || !isEnabled())
            return;
        startedCaptured_ = true;
        capture("bluetooth_sdk_started", json{{"event_kind", "sdk_started"}});
        if (!transport_)
            transport_ = BluetoothSdkAnalyticsTransport::shared();
        // Replayed once per start, behind the start event, whatever that event's own outcome.
        transport_->schedule([](auto transport) { return drainRetryQueue(std::move(transport), epochMillis()); });
    });
}

void BluetoothSdkAnalytics::observeGlassesStatus(const GlassesStatus& status,
                                                 const std::function<bool()>& phoneBluetoothOff)
{
    observeGlassesStatus(analyticsSnapshot(status), phoneBluetoothOff);
}

void BluetoothSdkAnalytics::observeGlassesStatus(const AnalyticsGlassesSnapshot& snapshot,
                                                 const std::function<bool()>& phoneBluetoothOff)
{
    onMain([&] {
        // Snapshot and tracker are updated even when analytics is disabled; only the capture at
        // the end is held back.
        lastGlasses_ = snapshot;
        auto now = epochMillis();
        // The reason is given as a callback for the tracker to ask. A requested disconnect comes
        // first, then phone Bluetooth being off, and otherwise the link counts as lost.
        auto events = tracker_.observe(snapshot, BluetoothSdkAnalyticsTracker::reportingDay(now), now, [&] {
            if (pendingDisconnectReason_)
                return *pendingDisconnectReason_;
            if (phoneBluetoothOff && phoneBluetoothOff())
                return std::string(BluetoothSdkAnalyticsTracker::disconnectBluetoothOff);
            return std::string(BluetoothSdkAnalyticsTracker::disconnectLinkLost);
        });
        // A noted reason belongs to one disconnect. It is dropped once the glasses are seen
        // disconnected or a connect event appears, so it cannot label a later loss. The name
        // compared here must match the one the tracker emits.
        bool reconnected = false;
        for (const auto& e : events)
            reconnected = reconnected || e.name == "bluetooth_sdk_glasses_connected";
        if (!snapshot.connected || reconnected)
            pendingDisconnectReason_.reset();
        if (!isEnabled())
            return;
        for (auto& e : events)
            capture(e.name, std::move(e.properties));
    });
}

void BluetoothSdkAnalytics::noteDisconnectRequested(const std::string& reason)
{
    onMain([&] {
        // With no known connection there is nothing to explain, and a stored reason would wrongly
        // attach to the next disconnect.
        if (lastGlasses_ && lastGlasses_->connected)
            pendingDisconnectReason_ = reason;
    });
}

// Runs the mutation on the usage tracker and captures the event it returns, if there is one. While
// disabled the mutation is not run at all, so no usage builds up.
void BluetoothSdkAnalytics::recordUsage(
    const std::function<std::optional<AnalyticsEvent>(BluetoothSdkUsageTracker&)>& mutation)
{
    onMain([&] {
        if (!isEnabled())
            return;
        auto event = mutation(usage_);
        if (!event)
            return;
        // The glasses context forms the base, so a property set by the event itself wins over one
        // of the same name.
        auto properties = glassesContext();
        layOver(properties, event->properties);
        capture(event->name, std::move(properties));
    });
}

// For changes that only adjust the tracker's state and produce no event.
void BluetoothSdkAnalytics::updateUsage(const std::function<void(BluetoothSdkUsageTracker&)>& mutation)
{
    onMain([&] {
        if (isEnabled())
            mutation(usage_);
    });
}

// Empty unless the last snapshot was connected, so usage events do not name glasses that are gone.
// Blank values and serials that fail validation are left out rather than sent empty.
nlohmann::json BluetoothSdkAnalytics::glassesContext() const
{
    json context = json::object();
    if (!lastGlasses_ || !lastGlasses_->connected)
        return context;
    if (!isBlank(lastGlasses_->model))
        context["glasses_model"] = lastGlasses_->model;
    if (auto serial = validManufacturingSerial(lastGlasses_->serialNumber))
        context["glasses_device_id"] = *serial;
    if (!isBlank(lastGlasses_->buildNumber))
        context["glasses_build_number"] = lastGlasses_->buildNumber;
    return context;
}

void BluetoothSdkAnalytics::capture(const std::string& event, nlohmann::json properties)
{
    if (!isEnabled())
        return;
    if (!transport_)
        transport_ = BluetoothSdkAnalyticsTransport::shared();
    // Identity and time are fixed here, not at sending, so a retry carries the same uuid and a
    // wait in the schedule does not shift the timestamp.
    auto uuid = unicode::lowercased(randomUuidString());
    auto at = epochMillis();
    // Captures copies and the shared state, never this object, because the job may run after it is
    // destroyed.
    transport_->schedule([shared = shared_, event, properties = std::move(properties), uuid, at](auto transport) {
        return deliver(shared, std::move(transport), event, properties, uuid, at);
    });
}

std::int64_t BluetoothSdkAnalytics::epochMillis()
{
    return Clock::wallMillis();
}

// Rounds down, also below zero: 1.2345 seconds gives 1234 and -0.0005 gives -1. Results outside
// the 64-bit range are clamped, and NaN gives the minimum.
std::int64_t BluetoothSdkAnalytics::epochMillis(double secondsSince1970)
{
    double ms = std::floor(secondsSince1970 * 1000.0);
    if (!std::isfinite(ms))
        return ms > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    // As a double this literal rounds up to 2 to the power 63, one more than the type holds, so
    // equality has to be caught as well; casting it would be undefined.
    if (ms >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (ms <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

std::string BluetoothSdkAnalytics::isoTimestamp(std::int64_t epochMillis)
{
    // Civil date from a day count (Howard Hinnant's algorithm); no clock is read here.
    auto floorDiv = [](std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
    // Flooring keeps the time of day positive before 1970: -1 gives day -1 and 86399999 ms, which
    // prints as 1969-12-31T23:59:59.999Z.
    std::int64_t days = floorDiv(epochMillis, 86400000);
    std::int64_t msOfDay = epochMillis - days * 86400000;
    // Moves day 0 to 1 March of year 0, so a leap day falls at the end of the counted year. For
    // 1970-01-01, z is 719468, era 4, doe 135080 and yoe 369, which gives y 1969.
    std::int64_t z = days + 719468;
    std::int64_t era = floorDiv(z, 146097);
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. In the same example doy is 306, so mp is 10, d is 1 and m is
    // 1.
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so 1969 becomes 1970 here.
    if (m <= 2)
        ++y;
    auto pad = [](std::int64_t value, int width) {
        auto digits = std::to_string(value);
        return std::string(digits.size() < static_cast<std::size_t>(width) ? width - digits.size() : 0, '0') + digits;
    };
    return pad(y, 4) + "-" + pad(m, 2) + "-" + pad(d, 2) + "T" + pad(msOfDay / 3600000, 2) + ":" +
           pad(msOfDay / 60000 % 60, 2) + ":" + pad(msOfDay / 1000 % 60, 2) + "." + pad(msOfDay % 1000, 3) + "Z";
}

// Outer spaces and slashes are stripped from the configured host so that the joined path has
// exactly one slash. Gives nothing unless the result parses as http or https with a host name.
std::optional<std::string> BluetoothSdkAnalytics::captureURL()
{
    auto host = trimmedWhitespace(CloudSettings::current().postHogHost);
    auto begin = host.find_first_not_of('/');
    auto end = host.find_last_not_of('/');
    host = begin == std::string::npos ? std::string() : host.substr(begin, end - begin + 1);
    auto address = host + "/i/v0/e/";
    auto url = HttpUrl::parse(address);
    auto scheme = url ? unicode::lowercased(url->scheme) : std::string();
    if (!url || (scheme != "http" && scheme != "https") || !url->host || url->host->empty())
        return std::nullopt;
    return address;
}

std::string BluetoothSdkAnalytics::defaultPostHogApiKey()
{
    return CloudSettings::current().postHogApiKey;
}

std::optional<std::string> BluetoothSdkAnalytics::phoneModel()
{
    return HostInfo::machine();
}

// Sorts failures by whether trying again could help. A body that cannot be serialized or an
// unusable address is discarded, a transport error or timeout is retried, and an answered request
// is judged by its status.
awaitable<SendOutcome> BluetoothSdkAnalytics::send(nlohmann::json body)
{
    auto text = compactJsonObject(body);
    if (!text)
        co_return SendOutcome::discard;
    auto url = captureURL();
    if (!url)
        co_return SendOutcome::discard;
    http::Request request;
    request.method = "POST";
    request.url = *url;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = std::move(*text);
    request.timeout = requestTimeout;
    request.totalTimeout = requestTimeout;
    request.maxBodyBytes = maxAnswerBytes;
    std::optional<http::Response> response;
    try {
        // The outer wait bounds the whole call in addition to the request's own timeouts; when it
        // runs out, the result is empty instead of an exception.
        auto answered = co_await withTimeout(http::HttpClient::shared().send(std::move(request)), sendWait);
        response = std::move(answered);
    } catch (const http::HttpError&) {
        co_return SendOutcome::retry;
    }
    if (!response)
        co_return SendOutcome::retry; // no answer in time: the transfer was cancelled
    co_return sendOutcomeFromHttpStatus(response->status);
}

} // namespace vorlen
