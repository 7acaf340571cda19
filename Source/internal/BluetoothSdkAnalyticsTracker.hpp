/*
 * Carries analytics events as plain values and turns successive snapshots of the glasses into such
 * events. The tracker is seeded with a first snapshot through initialize and then fed through
 * observe, which returns a vector because one change may give no event or several. The time, the
 * reporting day and the disconnect reason come in from the caller, and what must be remembered
 * between two snapshots sits in the private fields.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

// One analytics event: a name and its own properties (a JSON object of strings, numbers and bools).
struct AnalyticsEvent {
    std::string name;
    // Starts as an empty object, not null, so an event without properties still serializes as {}.
    nlohmann::json properties = nlohmann::json::object();
};

struct AnalyticsGlassesSnapshot {
    bool connected = false;
    bool fullyBooted = false;
    std::string model;
    std::string serialNumber;
    std::string firmwareVersion;
    std::string besFirmwareVersion;
    std::string mtkFirmwareVersion;
    std::string androidVersion;
    std::string appVersion;
    std::string buildNumber;
    int batteryLevel = -1; // negative: unknown
    bool charging = false;
};

// Turns glasses status changes into connected, disconnected and identified events. Pure value, no I/O.
class BluetoothSdkAnalyticsTracker {
public:
    static constexpr std::string_view disconnectUser = "user_disconnect";
    static constexpr std::string_view disconnectForget = "forget";
    static constexpr std::string_view disconnectCancel = "cancel";
    static constexpr std::string_view disconnectBluetoothOff = "bluetooth_off";
    static constexpr std::string_view disconnectLinkLost = "link_lost";
    static constexpr std::string_view disconnectUnknown = "unknown";
    // 24 × 60 × 60 × 1000. A Pacific day on which daylight saving starts or ends lasts 23 or 25
    // hours, so this is not the length of every local day.
    static constexpr std::int64_t millisPerDay = 86400000;
    static constexpr std::string_view reportingZone = "America/Los_Angeles";

    explicit BluetoothSdkAnalyticsTracker(std::string simulatedModel);

    void initialize(const AnalyticsGlassesSnapshot& snapshot, std::int64_t reportingDay);
    // disconnectReason defaults to an empty std::function, and calling an empty one throws, so it
    // has to be tested before use.
    std::vector<AnalyticsEvent> observe(const AnalyticsGlassesSnapshot& snapshot, std::int64_t reportingDay,
                                        std::int64_t nowMs = 0,
                                        const std::function<std::string()>& disconnectReason = {});

    // Day number of the moment in Pacific time, daylight saving included.
    static std::int64_t reportingDay(std::int64_t epochMillis);

private:
    AnalyticsEvent connectedEvent(const AnalyticsGlassesSnapshot& snapshot, bool modelUnresolved) const;
    AnalyticsEvent disconnectedEvent(std::int64_t durationMs, const std::string& reason) const;
    AnalyticsEvent identifiedEvent(const AnalyticsGlassesSnapshot& snapshot, const std::string& serial,
                                   std::string_view kind) const;

    std::string simulatedModel_;
    bool lastConnected_ = false;
    bool connectedPendingModel_ = false;
    std::optional<std::string> identifiedSerial_;
    std::optional<std::int64_t> identifiedReportingDay_;
    std::optional<std::int64_t> connectedAtMs_;
    // Follows the snapshot's rule that a negative level is unknown, so a difference from
    // lastBattery_ means something only when both are zero or more.
    int batteryAtConnect_ = -1;
    int lastBattery_ = -1;
    // Optional, so that having no recorded value stays distinct from a recorded false.
    std::optional<bool> lastCharging_;
    std::string lastModel_;
};

} // namespace vorlen
