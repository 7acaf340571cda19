#pragma once

#include "vorlen/live/wire/Q417ProtocolUtils.hpp"
#include "vorlen/platform/PendingResponse.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ScopedTask.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::live {

// What a write trace needs of the message it belongs to.
struct OutgoingBleCommandTraceInfo {
    std::string commandType = "unknown";
    std::optional<std::string> requestId;
    std::optional<std::string> appId;
    std::optional<std::int64_t> messageId;
};

// One queued frame's trace record; printed only at significant steps (errors, delays, retries, deep queues).
struct BleWriteTrace {
    std::int64_t sequence = 0;
    std::string commandType = "unknown";
    std::optional<std::string> requestId;
    std::optional<std::string> appId;
    std::optional<std::int64_t> messageId;
    std::optional<std::string> chunkId;
    std::optional<std::int64_t> chunkIndex;
    std::optional<std::int64_t> totalChunks;
    std::optional<std::int64_t> payloadBytes;
    std::int64_t packedBytes = 0;
    bool wakeup = false;
    bool chunked = false;
    // Wall time, for the trace; the queue delay is measured on the steady clock.
    double queuedAtMs = 0;
    Clock::duration queuedAtUptime{};
};

namespace BleWriteTracing {

inline constexpr double SIGNIFICANT_BLE_TRACE_DELAY_MS = 250.0;
inline constexpr std::int64_t SIGNIFICANT_BLE_TRACE_QUEUE_SIZE = 5;

OutgoingBleCommandTraceInfo outgoingBleCommandTraceInfo(const nlohmann::json& message);
// Why a step is worth a line, or nothing for a routine step. Null extra values count as missing.
std::optional<std::string> bleTraceWarningReason(std::string_view stage, const nlohmann::json& extra);
nlohmann::json tracePayload(std::string_view stage, const BleWriteTrace& trace, const std::string& reason,
                            const nlohmann::json& extra);
void logBleTrace(std::string_view layer, std::string_view stage, const std::optional<BleWriteTrace>& trace,
                 const nlohmann::json& extra, bool forwardToBridge = true);

} // namespace BleWriteTracing

// One queued write, never changed once built: a retry is a new item.
struct PendingMessage {
    Bytes data;
    std::int64_t retries = 0;
    std::string id;
    std::optional<BleWriteTrace> trace;
    std::int64_t generation = 0;
    // The "type" of the message the frame belongs to; empty for a frame of no message.
    std::string command;
    // Told the platform's confirmation of the write (an error, or none), or why it was not written.
    std::function<void(const std::optional<std::string>& error)> completed = nullptr;
};

class CommandQueue {
public:
    struct Dequeued {
        std::optional<PendingMessage> command;
        std::vector<std::string> staleIds;
        std::vector<std::string> staleCommands;
    };
    std::int64_t enqueue(PendingMessage item);
    std::int64_t pushToFront(PendingMessage item);
    std::int64_t count() const { return static_cast<std::int64_t>(items_.size()); }
    // Drops the leading items of other generations and takes the head of the rest.
    Dequeued dequeue(std::int64_t currentGeneration);
    void removeAll() { items_.clear(); }

private:
    std::deque<PendingMessage> items_;
};

// The one writer of the camera-glasses link: one write with response per 100 ms turn, and a frame that carries
// its message's id held as pending until the glasses' "msg_ack" or a 1.0 s time-out (then written again, at
// most three more times). The writer runs only while something is queued or pending.
class VorlenLiveWriteQueue : public std::enable_shared_from_this<VorlenLiveWriteQueue> {
public:
    static constexpr Clock::duration writerTurn = std::chrono::milliseconds(100);
    static constexpr Clock::duration writePause = std::chrono::milliseconds(1);
    static constexpr Clock::duration ackTimeout = std::chrono::milliseconds(1000);
    static constexpr std::int64_t maxRetries = 3;

    // What the queue needs of its driver; every call comes on the main loop.
    class Link {
    public:
        virtual ~Link() = default;
        virtual std::int64_t wireSessionGeneration() const = 0;
        virtual bool isNewVersion() const = 0;
        virtual std::int64_t currentMtu() const = 0;
        // A write with response; false when there is no peripheral or TX characteristic to write to.
        virtual bool writeWithResponse(const Bytes& data) = 0;
        // The same, reporting the platform's confirmation to `completed`; a link without confirmations never calls it.
        virtual bool writeWithResponse(const Bytes& data,
                                       std::function<void(const std::optional<std::string>&)> completed)
        {
            (void)completed;
            return writeWithResponse(data);
        }
        // Frames of these messages were dropped unwritten, as writes of an older wire session.
        virtual void staleWritesDropped(const std::vector<std::string>& /*commands*/) {}
    };

    // The writer and the ack waits run on `runtime`.
    VorlenLiveWriteQueue(std::shared_ptr<Link> link, Runtime& runtime) : link_(std::move(link)), runtime_(runtime) {}

    // The item carries the current wire generation; an item of an older one is dropped at the head. `command` is the
    // type of the message the frame belongs to.
    void queueSend(Bytes data, std::string id, std::optional<BleWriteTrace> trace = std::nullopt,
                   std::string command = {},
                   std::function<void(const std::optional<std::string>& error)> completed = nullptr);
    // The glasses' "msg_ack": releases the pending item only for an integral "mId" naming it.
    void handleMsgAck(const nlohmann::json& message);
    void resetPendingAckState(const std::string& reason);
    void removeAll() { commandQueue_.removeAll(); }

    std::int64_t pendingBleCommandCount() const { return commandQueue_.count(); }
    const std::optional<PendingMessage>& pending() const { return pending_; }

private:
    using Ack = PendingResponse<bool>;
    static awaitable<void> writer(std::weak_ptr<VorlenLiveWriteQueue> weak);
    static awaitable<void> awaitAck(std::weak_ptr<VorlenLiveWriteQueue> weak, std::shared_ptr<Ack> ack);
    void startWriter();
    std::optional<PendingMessage> dequeueCurrentGenerationWrite();
    awaitable<void> processSendQueue(PendingMessage item);
    void handlePendingMessageTimeout();
    void endAckWait();

    std::shared_ptr<Link> link_;
    Runtime& runtime_;
    CommandQueue commandQueue_;
    std::optional<PendingMessage> pending_;
    // The glasses' "msg_ack" awaited for pending_, and the wait that gives it up.
    std::shared_ptr<Ack> pendingAck_;
    ScopedTask ackWait_;
    // The id of a frame the glasses acknowledged after it timed out: its retry, not yet written, is not written.
    std::optional<std::string> lateAckId_;
    double lastSendTimeMs_ = 0; // steady-clock milliseconds (Clock::uptime())
    bool writerRunning_ = false;
};

} // namespace vorlen::live
