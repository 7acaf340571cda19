#pragma once

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/MainThreadCheck.hpp"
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

// The records that some request tables of the facade hold instead of a bare response. Each is held by shared
// pointer, so an operation can tell its own entry from a later one under the same key or in the same slot.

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
    std::shared_ptr<PendingResponse<std::vector<WifiScanResult>>> pending;
    std::string scanId;
    std::vector<WifiScanResult> latestResults;
    std::vector<WifiScanResult> accumulated;
};

struct PendingWifiStatusRequest {
    std::string ssid;
    std::shared_ptr<PendingResponse<WifiStatusEvent>> pending;
};

struct PendingHotspotStatusRequest {
    bool enabled = false;
    std::shared_ptr<PendingResponse<HotspotStatusEvent>> pending;
};

struct PendingVideoRecordingRequest {
    std::string expectedStatus;
    std::shared_ptr<PendingResponse<VideoRecordingStatusEvent>> pending;
    bool waitForUpload = false;
    std::optional<VideoRecordingStatusEvent> stoppedEvent;
    bool uploadSucceeded = false;
};

struct PendingVersionInfoRequest {
    PendingVersionInfoRequest(std::shared_ptr<PendingResponse<VersionInfoResult>> pending, std::string requestId)
        : pending(std::move(pending)), accumulator(requestId), requestId(std::move(requestId)),
          startedAt(toSeconds(Clock::uptime()))
    {
    }
    std::shared_ptr<PendingResponse<VersionInfoResult>> pending;
    VersionInfoResponseAccumulator accumulator;
    std::string requestId;
    double startedAt;
};

struct PendingStreamStart {
    std::int64_t seq = 0;
    std::shared_ptr<PendingResponse<StreamStatusEvent>> pending;
    std::optional<StreamStatusEvent> lastError;
};

// The one stop in flight: the stream it stops (absent when none was known) and its place in the start/stop order.
struct PendingStreamStop {
    std::optional<std::string> streamId;
    std::int64_t seq = 0;
    std::shared_ptr<PendingResponse<StreamStatusEvent>> pending;
};

// A request table keyed by the caller's identifier, and a single slot: a table with one key.
template <typename T> using RequestTable = WaitTable<std::string, T>;
template <typename T> using RequestSlot = WaitTable<std::monostate, T>;

inline BluetoothSdkError replacedRequestError(const std::string& operation)
{
    return BluetoothSdkError("request_replaced",
                             operation + " was replaced by a newer request with the same identifier.", std::nullopt);
}

// One call's entry in a request table, for as long as the call holds it. A call still waiting under the same key is
// ended at once, since a reply can reach only one of them; leaving removes only this call's entry, so a later
// request under the key keeps its own.
template <typename Key, typename T> class OwnRequestEntry {
public:
    OwnRequestEntry(WaitTable<Key, T>& table, Key key, std::shared_ptr<PendingResponse<T>> response)
        : table_(table), key_(std::move(key)), response_(std::move(response))
    {
        if (auto replaced = table_.add(key_, response_))
            replaced->reject(replacedRequestError(replaced->operation()));
    }
    ~OwnRequestEntry() { table_.removeOwn(key_, response_); }
    OwnRequestEntry(const OwnRequestEntry&) = delete;
    OwnRequestEntry& operator=(const OwnRequestEntry&) = delete;

private:
    WaitTable<Key, T>& table_;
    const Key key_;
    const std::shared_ptr<PendingResponse<T>> response_;
};

// Removes the entry under `key` only while it is still `own`: a later request that reused the key keeps its
// entry when an earlier one times out or is cancelled.
template <typename Map, typename Ptr> bool removeOwnEntry(Map& table, const typename Map::key_type& key, const Ptr& own)
{
    VORLEN_ASSERT_MAIN_THREAD("request table");
    auto it = table.find(key);
    if (it == table.end() || it->second != own)
        return false;
    table.erase(it);
    return true;
}

// Empties a single slot (a shared pointer, empty when null) only while it still holds `own`.
template <typename T> bool clearOwnSlot(std::shared_ptr<T>& slot, const std::shared_ptr<T>& own)
{
    VORLEN_ASSERT_MAIN_THREAD("request slot");
    if (!slot || slot != own)
        return false;
    slot.reset();
    return true;
}

template <typename T> bool clearOwnSlot(std::optional<T>& slot, const T& own)
{
    VORLEN_ASSERT_MAIN_THREAD("request slot");
    if (!slot || *slot != own)
        return false;
    slot.reset();
    return true;
}

} // namespace vorlen
