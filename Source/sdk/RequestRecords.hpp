#pragma once

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/PendingResponse.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/WaitTable.hpp"
#include "vorlen/types/Device.hpp"
#include "vorlen/types/HotspotStatus.hpp"
#include "vorlen/types/ScanSession.hpp"
#include "vorlen/types/StreamStatusEvent.hpp"
#include "vorlen/types/VersionInfoResult.hpp"
#include "vorlen/types/VideoRecordingRequest.hpp"
#include "vorlen/types/WifiScanResult.hpp"
#include "vorlen/types/WifiStatus.hpp"
#include "vorlen/utils/VersionInfoResponseAccumulator.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vorlen {

// What some request tables of the facade keep beside the awaited response, as the tag of its entry: what the reply is
// matched against and what the wait gathers meanwhile. An operation tells its own entry from a later one under the
// same key or in the same slot by its response.

struct ActiveScanSession {
    DeviceModel model;
    std::function<void(const std::vector<Device>&)> onResults;
    std::function<void(const std::vector<Device>&)> onComplete;
    std::function<void(const ScanDiagnostic&)> onDiagnostic;
    std::vector<Device> latestResults;
    std::optional<DelayedWork> timeoutTask;
    std::weak_ptr<ScanSession> publicSession;
};

struct PendingWifiScan {
    std::string scanId;
    std::vector<WifiScanResult> latestResults;
    std::vector<WifiScanResult> accumulated;
};

struct PendingWifiStatusRequest {
    std::string ssid;
};

struct PendingHotspotStatusRequest {
    bool enabled = false;
};

struct PendingVideoRecordingRequest {
    std::string expectedStatus;
    bool waitForUpload = false;
    std::optional<VideoRecordingStatusEvent> stoppedEvent;
    bool uploadSucceeded = false;
};

struct PendingVersionInfoRequest {
    explicit PendingVersionInfoRequest(std::string requestId)
        : accumulator(requestId), requestId(std::move(requestId)), startedAt(toSeconds(Clock::uptime()))
    {
    }
    VersionInfoResponseAccumulator accumulator;
    std::string requestId;
    double startedAt;
};

struct PendingStreamStart {
    std::int64_t seq = 0;
    std::optional<StreamStatusEvent> lastError;
};

// The one stop in flight: the stream it stops (absent when none was known) and its place in the start/stop order.
struct PendingStreamStop {
    std::optional<std::string> streamId;
    std::int64_t seq = 0;
};

// A request table keyed by the caller's identifier, and a single slot: a table with one key. The tag is what the
// table keeps beside each response.
template <typename T, typename Tag = std::monostate> using RequestTable = WaitTable<std::string, T, Tag>;
template <typename T, typename Tag = std::monostate> using RequestSlot = WaitTable<std::monostate, T, Tag>;

inline BluetoothSdkError replacedRequestError(const std::string& operation)
{
    return BluetoothSdkError("request_replaced",
                             operation + " was replaced by a newer request with the same identifier.", std::nullopt);
}

// One call's entry in a request table, for as long as the call holds it. A call still waiting under the same key is
// ended at once, since a reply can reach only one of them; leaving removes only this call's entry, so a later
// request under the key keeps its own.
template <typename Key, typename T, typename Tag> class OwnRequestEntry {
public:
    OwnRequestEntry(WaitTable<Key, T, Tag>& table, Key key, std::shared_ptr<PendingResponse<T>> response, Tag tag = {})
        : table_(table), key_(std::move(key)), response_(std::move(response))
    {
        if (auto replaced = table_.add(key_, response_, std::move(tag)))
            replaced->reject(replacedRequestError(replaced->operation()));
    }
    ~OwnRequestEntry() { table_.removeOwn(key_, response_); }
    OwnRequestEntry(const OwnRequestEntry&) = delete;
    OwnRequestEntry& operator=(const OwnRequestEntry&) = delete;

private:
    WaitTable<Key, T, Tag>& table_;
    const Key key_;
    const std::shared_ptr<PendingResponse<T>> response_;
};

} // namespace vorlen
