/*
 * Turns successive glasses snapshots into connected, identified, heartbeat and disconnected events
 * by comparing each one with remembered state. initialize sets the baseline without producing
 * events; observe then needs the snapshots in time order, since each call replaces the state that
 * the next is compared with. The event builders only read that state, so observe updates it before
 * calling them. Time comes from the caller, and reportingDay turns it into the day number that
 * paces heartbeats. Only the shared time zone is locked, so calls on one tracker must not overlap.
 */
#include "vorlen/internal/BluetoothSdkAnalyticsTracker.hpp"

#include "vorlen/internal/TextRules.hpp"

#include <unicode/timezone.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>

namespace vorlen {

namespace {

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    auto q = a / b;
    // Division in C++ truncates toward zero, so -1 / 86400000 gives 0. The remainder is non-zero
    // and the signs differ, so 1 is subtracted and the moment falls in day -1.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

void putIfNotBlank(nlohmann::json& properties, const char* key, const std::string& value)
{
    if (!isBlank(value))
        properties[key] = value;
}

} // namespace

BluetoothSdkAnalyticsTracker::BluetoothSdkAnalyticsTracker(std::string simulatedModel)
    : simulatedModel_(std::move(simulatedModel))
{
}

std::int64_t BluetoothSdkAnalyticsTracker::reportingDay(std::int64_t epochMillis)
{
    static std::mutex mutex; // icu::TimeZone::getOffset is not safe to call concurrently on one zone
    // Built once, on the first call, and shared by all trackers, hence the static lock beside it.
    static const std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(std::string(reportingZone))));
    std::int32_t raw = 0;
    std::int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    {
        std::lock_guard lock(mutex);
        // The false says that the time is UTC, not local wall time. The zone's base offset and its
        // daylight saving part come back separately and are added below.
        zone->getOffset(static_cast<UDate>(epochMillis), false, raw, dst, status);
    }
    // If the lookup fails, days are counted in UTC.
    std::int64_t offsetMs = U_SUCCESS(status) ? static_cast<std::int64_t>(raw) + dst : 0;
    // With an offset of -8 hours, epoch 0 becomes -28800000 ms and so belongs to day -1.
    return floorDiv(epochMillis + offsetMs, millisPerDay);
}

void BluetoothSdkAnalyticsTracker::initialize(const AnalyticsGlassesSnapshot& snapshot, std::int64_t reportingDay)
{
    // connectedAtMs_ is not set here: the start of a link that is already up is unknown, so its
    // end gives no disconnected event.
    lastConnected_ = snapshot.connected;
    connectedPendingModel_ = false;
    // A serial present at the start counts as already reported, so the same serial gives no event
    // until the reporting day changes.
    identifiedSerial_ = snapshot.connected ? validManufacturingSerial(snapshot.serialNumber) : std::nullopt;
    identifiedReportingDay_ = identifiedSerial_ ? std::optional<std::int64_t>(reportingDay) : std::nullopt;
}

std::vector<AnalyticsEvent> BluetoothSdkAnalyticsTracker::observe(const AnalyticsGlassesSnapshot& snapshot,
                                                                  std::int64_t reportingDay, std::int64_t nowMs,
                                                                  const std::function<std::string()>& disconnectReason)
{
    // Read before the next line overwrites it; the difference between the two marks a new
    // connection.
    bool wasConnected = lastConnected_;
    lastConnected_ = snapshot.connected;
    std::vector<AnalyticsEvent> events;

    if (snapshot.connected) {
        // A later snapshot with a blank model does not erase the known one, which the disconnected
        // event still needs.
        if (!isBlank(snapshot.model))
            lastModel_ = snapshot.model;
        if (snapshot.batteryLevel >= 0) {
            // Negative means not yet known. Readings of -1, 80 and 75 in one session give 80 at
            // connect and 75 at disconnect.
            if (batteryAtConnect_ < 0)
                batteryAtConnect_ = snapshot.batteryLevel;
            lastBattery_ = snapshot.batteryLevel;
            lastCharging_ = snapshot.charging;
        }
        // A new connection overwrites the values set just above as well, blank or negative ones
        // included, so nothing from the previous session leaks into this one.
        if (!wasConnected) {
            identifiedSerial_.reset();
            identifiedReportingDay_.reset();
            connectedAtMs_ = nowMs;
            lastModel_ = snapshot.model;
            batteryAtConnect_ = lastBattery_ = snapshot.batteryLevel;
            lastCharging_ = snapshot.batteryLevel < 0 ? std::nullopt : std::optional<bool>(snapshot.charging);
            // Without a model the connected event is held back until a snapshot names one or the
            // link drops.
            if (isBlank(snapshot.model))
                connectedPendingModel_ = true;
            else
                events.push_back(connectedEvent(snapshot, false));
        } else if (connectedPendingModel_ && !isBlank(snapshot.model)) {
            connectedPendingModel_ = false;
            events.push_back(connectedEvent(snapshot, false));
        }
        if (auto serial = validManufacturingSerial(snapshot.serialNumber)) {
            // Serial A first seen on day 100 gives "glasses_identified", nothing more that day,
            // and one "glasses_heartbeat" on day 101. A different serial, or a reconnect, starts
            // again with "glasses_identified".
            if (serial != identifiedSerial_) {
                identifiedSerial_ = serial;
                identifiedReportingDay_ = reportingDay;
                events.push_back(identifiedEvent(snapshot, *serial, "glasses_identified"));
            } else if (identifiedReportingDay_ != reportingDay) {
                identifiedReportingDay_ = reportingDay;
                events.push_back(identifiedEvent(snapshot, *serial, "glasses_heartbeat"));
            }
        }
        return events;
    }

    // The link dropped before a model was seen. The held event goes out now, marked as unresolved,
    // so that it still precedes the disconnected one.
    if (connectedPendingModel_) {
        connectedPendingModel_ = false;
        events.push_back(connectedEvent(snapshot, true));
    }
    if (connectedAtMs_) {
        // The callback is asked only when a disconnected event is really due; an empty function
        // gives the unknown reason.
        auto reason = disconnectReason ? disconnectReason() : std::string(disconnectUnknown);
        events.push_back(disconnectedEvent(nowMs - *connectedAtMs_, reason));
    }
    // Clearing the start time makes further disconnected snapshots yield no events.
    connectedAtMs_.reset();
    identifiedSerial_.reset();
    identifiedReportingDay_.reset();
    return events;
}

AnalyticsEvent BluetoothSdkAnalyticsTracker::connectedEvent(const AnalyticsGlassesSnapshot& snapshot,
                                                            bool modelUnresolved) const
{
    nlohmann::json p = nlohmann::json::object();
    p["event_kind"] = "glasses_connected";
    p["fully_booted"] = snapshot.fullyBooted;
    p["glasses_is_simulated"] = snapshot.model == simulatedModel_;
    putIfNotBlank(p, "glasses_model", snapshot.model);
    if (modelUnresolved)
        p["glasses_model_unresolved"] = true;
    return {"bluetooth_sdk_glasses_connected", std::move(p)};
}

AnalyticsEvent BluetoothSdkAnalyticsTracker::disconnectedEvent(std::int64_t durationMs, const std::string& reason) const
{
    nlohmann::json p = nlohmann::json::object();
    p["event_kind"] = "glasses_disconnected";
    // A clock set back during the session would give a negative length, which is reported as 0.
    p["session_duration_ms"] = durationMs < 0 ? 0 : durationMs;
    p["disconnect_reason"] = reason;
    // Uses the remembered model, since the snapshot that reports the disconnect may no longer
    // carry one.
    p["glasses_is_simulated"] = lastModel_ == simulatedModel_;
    putIfNotBlank(p, "glasses_model", lastModel_);
    if (batteryAtConnect_ >= 0)
        p["battery_level_at_connect"] = batteryAtConnect_;
    if (lastBattery_ >= 0)
        p["battery_level_at_disconnect"] = lastBattery_;
    if (lastCharging_)
        p["charging"] = *lastCharging_;
    return {"bluetooth_sdk_glasses_disconnected", std::move(p)};
}

AnalyticsEvent BluetoothSdkAnalyticsTracker::identifiedEvent(const AnalyticsGlassesSnapshot& snapshot,
                                                             const std::string& serial, std::string_view kind) const
{
    nlohmann::json p = nlohmann::json::object();
    p["event_kind"] = std::string(kind);
    p["fully_booted"] = snapshot.fullyBooted;
    p["glasses_device_id"] = serial;
    p["glasses_device_id_type"] = "manufacturing_serial";
    p["glasses_is_simulated"] = snapshot.model == simulatedModel_;
    putIfNotBlank(p, "glasses_model", snapshot.model);
    putIfNotBlank(p, "glasses_firmware_version", snapshot.firmwareVersion);
    putIfNotBlank(p, "glasses_bes_firmware_version", snapshot.besFirmwareVersion);
    putIfNotBlank(p, "glasses_mtk_firmware_version", snapshot.mtkFirmwareVersion);
    putIfNotBlank(p, "glasses_android_version", snapshot.androidVersion);
    putIfNotBlank(p, "glasses_app_version", snapshot.appVersion);
    putIfNotBlank(p, "glasses_build_number", snapshot.buildNumber);
    // First sightings and heartbeats share this event name; only "event_kind" tells them apart.
    return {"bluetooth_sdk_glasses_identified", std::move(p)};
}

} // namespace vorlen
