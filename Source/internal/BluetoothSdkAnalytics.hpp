#pragma once

#include "vorlen/internal/BluetoothSdkAnalyticsHost.hpp"
#include "vorlen/internal/BluetoothSdkAnalyticsQueue.hpp"
#include "vorlen/internal/BluetoothSdkAnalyticsTracker.hpp"
#include "vorlen/internal/BluetoothSdkUsageTracker.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/types/VorlenBluetoothSDKConfiguration.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorlen {

class BluetoothSdkAnalyticsTransport;
class GlassesStatus;

// Configuration helpers of the analytics code.
BluetoothSdkAnalyticsConfiguration withSurface(const BluetoothSdkAnalyticsConfiguration& configuration,
                                               std::string surface);
inline bool isReady(const BluetoothSdkAnalyticsConfiguration& configuration)
{
    return configuration.enabled;
}
// Off when the host's property list holds the Boolean true under "VorlenBluetoothSdkAnalyticsDisabled".
BluetoothSdkAnalyticsConfiguration resolvedForApp(const BluetoothSdkAnalyticsConfiguration& configuration);

AnalyticsGlassesSnapshot analyticsSnapshot(const GlassesStatus& status);

// Reports how the kit is used to the product-analytics service. One per facade; all state lives on the main
// loop (calls from other threads wait for it there), requests go out one at a time on the shared transport,
// and failed deliveries wait in the retry queue. Never throws, never logs.
class BluetoothSdkAnalytics {
public:
    static constexpr std::chrono::seconds requestTimeout{4};
    // Only the status of an answer is read; a body beyond this ends the send as a retry.
    static constexpr std::size_t maxAnswerBytes = 64 * 1024;
    static constexpr std::chrono::seconds sendWait{6};

    explicit BluetoothSdkAnalytics(const BluetoothSdkAnalyticsConfiguration& configuration,
                                   std::shared_ptr<BluetoothSdkAnalyticsTransport> transport = nullptr,
                                   HostBundle bundle = HostBundle::main());
    ~BluetoothSdkAnalytics();
    BluetoothSdkAnalytics(const BluetoothSdkAnalytics&) = delete;
    BluetoothSdkAnalytics& operator=(const BluetoothSdkAnalytics&) = delete;

    bool isEnabled() const { return isReady(configuration_); }
    const BluetoothSdkAnalyticsConfiguration& configuration() const { return configuration_; }

    void initializeGlassesStatus(const GlassesStatus& status);
    void initializeGlassesStatus(const AnalyticsGlassesSnapshot& snapshot);
    void captureStarted();
    // `phoneBluetoothOff` is asked at most once, only when a disconnect needs a reason and none is pending.
    void observeGlassesStatus(const GlassesStatus& status, const std::function<bool()>& phoneBluetoothOff);
    void observeGlassesStatus(const AnalyticsGlassesSnapshot& snapshot, const std::function<bool()>& phoneBluetoothOff);
    void noteDisconnectRequested(const std::string& reason);
    // The mutations run on the main loop inside the call and must not call the client again.
    void recordUsage(const std::function<std::optional<AnalyticsEvent>(BluetoothSdkUsageTracker&)>& mutation);
    void updateUsage(const std::function<void(BluetoothSdkUsageTracker&)>& mutation);

    // Whole milliseconds since 1970, rounded down.
    static std::int64_t epochMillis();
    static std::int64_t epochMillis(double secondsSince1970);
    // "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC.
    static std::string isoTimestamp(std::int64_t epochMillis);
    // The capture endpoint from the host setting; nothing unless it gives an absolute http(s) address.
    static std::optional<std::string> captureURL();
    static std::string defaultPostHogApiKey();
    static std::optional<std::string> phoneModel();

    // Sends one capture body; blocks the transport line (not the loop) for at most sendWait.
    static awaitable<SendOutcome> send(nlohmann::json body);

    struct Shared;

private:
    void capture(const std::string& event, nlohmann::json properties);
    nlohmann::json glassesContext() const;
    template <typename F> decltype(auto) onMain(F&& f) const;

    BluetoothSdkAnalyticsConfiguration configuration_;
    Runtime& runtime_;
    std::shared_ptr<BluetoothSdkAnalyticsTransport> transport_;
    std::shared_ptr<Shared> shared_;
    BluetoothSdkAnalyticsTracker tracker_;
    BluetoothSdkUsageTracker usage_;
    bool startedCaptured_ = false;
    std::optional<AnalyticsGlassesSnapshot> lastGlasses_;
    std::optional<std::string> pendingDisconnectReason_;
};

} // namespace vorlen
