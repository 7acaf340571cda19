/*
 * Writes queued frames to the link one at a time and, where an ACK is expected, holds the next
 * frame back until the current one is acknowledged, given up or reset. queueSend() stamps a frame
 * with the wire session and wakes a writer coroutine, which takes the next current frame, writes
 * it and may park it in pending_. handleMsgAck() clears pending_, while a time-out puts the frame
 * back at the head for another try. The tracing helpers log a step only when its values show an
 * error, a delay, a retry or a long queue. The state has no locks and relies on everything running
 * on one loop.
 */
#include "vorlen/live/channel/VorlenLiveWriteQueue.hpp"

#include "vorlen/live/wire/VorlenLiveMessageFields.hpp"
#include "vorlen/utils/BleTraceLogger.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdlib>
#include <utility>

namespace vorlen::live {

namespace BleWriteTracing {

namespace {

using nlohmann::json;

// Treats an explicit null like a missing key, so callers can pass a value they do not have as null
// without setting off a warning.
const json* extraValue(const json& extra, std::string_view key)
{
    const auto* value = MessageFields::find(extra, key);
    return value && !value->is_null() ? value : nullptr;
}

// Values that are not strings are rendered as JSON text, so a numeric id 7 becomes "7".
std::optional<std::string> nonBlankString(const json* value)
{
    if (!value || value->is_null())
        return std::nullopt;
    std::string text = value->is_string() ? value->get<std::string>() : value->dump();
    if (text.empty())
        return std::nullopt;
    return text;
}

// Accepts numbers, booleans and numeric strings, since ids may come in different JSON types. A
// string must be a number from end to end: "12" gives 12, while "12ms" or a value beyond 64 bits
// gives nothing.
std::optional<std::int64_t> traceInt64(const json* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number_float())
        return MessageFields::saturatingTruncate(value->get<double>());
    if (value->is_number() || value->is_boolean())
        return MessageFields::asInt64(value);
    if (value->is_string()) {
        const auto& s = value->get_ref<const std::string&>();
        std::int64_t out = 0;
        // from_chars does not accept a leading plus sign, so it is skipped here.
        const auto* begin = s.data() + (!s.empty() && s[0] == '+' ? 1 : 0);
        const auto [end, ec] = std::from_chars(begin, s.data() + s.size(), out);
        if (ec != std::errc() || end != s.data() + s.size() || begin == end)
            return std::nullopt;
        return out;
    }
    return std::nullopt;
}

std::optional<double> traceDouble(const json* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number())
        return MessageFields::asDouble(value);
    if (value->is_string()) {
        const auto& s = value->get_ref<const std::string&>();
        char* end = nullptr;
        const double d = std::strtod(s.c_str(), &end);
        // strtod stops at the first character it cannot use, so the end must be the string's end.
        // An empty string would pass that test and is refused separately.
        if (s.empty() || end != s.c_str() + s.size())
            return std::nullopt;
        return d;
    }
    return std::nullopt;
}

// A missing value is not a false one: a step that does not report "success" is not taken as
// failed.
bool isFalse(const json* value)
{
    return value && value->is_boolean() && !value->get<bool>();
}

bool atLeast(const json* value, double limit)
{
    const auto d = traceDouble(value);
    return d && *d >= limit;
}

} // namespace

OutgoingBleCommandTraceInfo outgoingBleCommandTraceInfo(const json& message)
{
    OutgoingBleCommandTraceInfo info;
    info.commandType = nonBlankString(MessageFields::find(message, "type")).value_or("unknown");
    info.requestId = nonBlankString(MessageFields::find(message, "requestId"));
    info.appId = nonBlankString(MessageFields::find(message, "appId"));
    info.messageId = traceInt64(MessageFields::find(message, "mId"));
    return info;
}

// The first match wins, so the order is the priority: errors and refusals hide delays, and delays
// hide queue depth. An extra with both an errorMessage and a long queueDelayMs yields
// "ble_write_error". Without a match the step is not logged.
std::optional<std::string> bleTraceWarningReason(std::string_view stage, const json& extra)
{
    if (extraValue(extra, "errorClass") || extraValue(extra, "errorMessage"))
        return "ble_write_error";
    if (isFalse(extraValue(extra, "success")))
        return "ble_write_failed";
    if (isFalse(extraValue(extra, "writeAccepted")))
        return "ble_write_rejected";
    if (atLeast(extraValue(extra, "queueDelayMs"), SIGNIFICANT_BLE_TRACE_DELAY_MS))
        return "queue_delay";
    if (atLeast(extraValue(extra, "callbackDelayMs"), SIGNIFICANT_BLE_TRACE_DELAY_MS))
        return "write_callback_delay";
    if (atLeast(extraValue(extra, "remainingDelayMs"), SIGNIFICANT_BLE_TRACE_DELAY_MS))
        return "rate_limit_delay";
    if (atLeast(extraValue(extra, "nextProcessDelayMs"), SIGNIFICANT_BLE_TRACE_DELAY_MS))
        return "next_process_delay";
    // Presence alone counts here, whatever the value: the retry path passes a delay of 0 and is
    // still reported as "write_retry".
    if (extraValue(extra, "retryDelayMs"))
        return "write_retry";
    if (stage == "queued") {
        const auto n = traceInt64(extraValue(extra, "queueSizeAfterAdd"));
        if (n && *n >= SIGNIFICANT_BLE_TRACE_QUEUE_SIZE)
            return "queue_depth";
    }
    return std::nullopt;
}

json tracePayload(std::string_view stage, const BleWriteTrace& trace, const std::string& reason, const json& extra)
{
    json payload = {
        {"level", "warning"},         {"warningReason", reason},          {"stage", stage},
        {"sequence", trace.sequence}, {"commandType", trace.commandType}, {"packedBytes", trace.packedBytes},
        {"wakeup", trace.wakeup},     {"chunked", trace.chunked},         {"queuedAtMs", trace.queuedAtMs}};
    if (trace.requestId)
        payload["requestId"] = *trace.requestId;
    if (trace.appId)
        payload["appId"] = *trace.appId;
    if (trace.messageId)
        payload["messageId"] = *trace.messageId;
    if (trace.chunkId)
        payload["chunkId"] = *trace.chunkId;
    if (trace.chunkIndex) {
        payload["chunkIndex"] = *trace.chunkIndex;
        // The index counts from 0 and the number from 1, so index 0 is shown as chunk 1.
        payload["chunkNumber"] = *trace.chunkIndex + 1;
    }
    if (trace.totalChunks)
        payload["totalChunks"] = *trace.totalChunks;
    if (trace.payloadBytes)
        payload["payloadBytes"] = *trace.payloadBytes;
    // Merged last, so an extra value replaces a trace field of the same key. Nulls are skipped and
    // leave the field as it was.
    if (extra.is_object())
        for (const auto& [key, value] : extra.items())
            if (!value.is_null())
                payload[key] = value;
    return payload;
}

// Can be called for every step: without a trace or a warning reason it returns before building the
// payload.
void logBleTrace(std::string_view layer, std::string_view stage, const std::optional<BleWriteTrace>& trace,
                 const json& extra, bool forwardToBridge)
{
    if (!trace)
        return;
    const auto reason = bleTraceWarningReason(stage, extra);
    if (!reason)
        return;
    BleTraceLogger::logMap("phone_to_glasses", layer, trace->commandType, tracePayload(stage, *trace, *reason, extra),
                           std::nullopt, __FILE__, __func__, __LINE__, forwardToBridge);
}

} // namespace BleWriteTracing

std::int64_t CommandQueue::enqueue(PendingMessage item)
{
    items_.push_back(std::move(item));
    return count();
}

std::int64_t CommandQueue::pushToFront(PendingMessage item)
{
    items_.push_front(std::move(item));
    return count();
}

// Drops frames of other sessions from the head until a current one is found. With generations 3,
// 3, 4, 3 and current 4, both leading 3s are reported stale, the 4 is returned, and the last 3
// stays until it reaches the head. The command is empty when nothing current remains.
CommandQueue::Dequeued CommandQueue::dequeue(std::int64_t currentGeneration)
{
    Dequeued out;
    while (!items_.empty() && items_.front().generation != currentGeneration) {
        out.staleIds.push_back(items_.front().id);
        out.staleCommands.push_back(std::move(items_.front().command));
        items_.pop_front();
    }
    if (!items_.empty()) {
        out.command = std::move(items_.front());
        items_.pop_front();
    }
    return out;
}

void VorlenLiveWriteQueue::queueSend(Bytes data, std::string id, std::optional<BleWriteTrace> trace,
                                     std::string command,
                                     std::function<void(const std::optional<std::string>& error)> completed)
{
    const bool traced = trace.has_value();
    // The trace is moved into the queued item below, so the log needs its own copy.
    auto copy = trace;
    const auto n =
        commandQueue_.enqueue(PendingMessage{std::move(data), 0, std::move(id), std::move(trace),
                                             link_->wireSessionGeneration(), std::move(command), std::move(completed)});
    if (traced && n >= BleWriteTracing::SIGNIFICANT_BLE_TRACE_QUEUE_SIZE)
        BleWriteTracing::logBleTrace("sdk_ble_chunk", "queued", copy, {{"queueSizeAfterAdd", n}});
    startWriter();
}

// At most one writer runs at a time, which keeps the writes in order. The queue must be owned by a
// shared_ptr; otherwise weak_from_this() is empty and the writer ends before writing anything.
void VorlenLiveWriteQueue::startWriter()
{
    if (writerRunning_)
        return;
    writerRunning_ = true;
    runtime_.spawn(writer(weak_from_this()), "VorlenLiveWriter");
}

awaitable<void> VorlenLiveWriteQueue::writer(std::weak_ptr<VorlenLiveWriteQueue> weak)
{
    for (;;) {
        {
            // The strong reference keeps the queue alive during the write. It ends with this
            // block, so the sleep below does not prevent the queue's destruction, and the queue is
            // locked anew afterwards.
            auto self = weak.lock();
            if (!self)
                co_return;
            // A frame awaiting its ACK blocks the next one; the loop then just sleeps and looks
            // again.
            if (!self->pending_) {
                if (auto item = self->dequeueCurrentGenerationWrite())
                    co_await self->processSendQueue(std::move(*item));
            }
        }
        co_await sleepFor(writerTurn);
        auto self = weak.lock();
        if (!self)
            co_return;
        // The writer stays while a frame is pending, because a time-out may queue it again.
        // Nothing suspends between this check and clearing the flag, so a later queueSend() on the
        // same loop reliably starts a new writer.
        if (!self->pending_ && self->commandQueue_.count() == 0) {
            self->writerRunning_ = false;
            co_return;
        }
    }
}

std::optional<PendingMessage> VorlenLiveWriteQueue::dequeueCurrentGenerationWrite()
{
    auto [command, staleIds, staleCommands] = commandQueue_.dequeue(link_->wireSessionGeneration());
    if (!staleIds.empty()) {
        std::string ids;
        for (const auto& id : staleIds)
            ids += (ids.empty() ? "" : ", ") + id;
        Bridge::log("LIVE: Dropping " + std::to_string(staleIds.size()) +
                    " stale queued write(s) from a previous session epoch (ids: " + ids + ")");
        // The head is taken: what the link queues again on this goes behind it.
        link_->staleWritesDropped(staleCommands);
    }
    // A structured binding is not moved implicitly on return; without the move the frame's bytes
    // would be copied.
    return std::move(command);
}

awaitable<void> VorlenLiveWriteQueue::processSendQueue(PendingMessage item)
{
    // Durations on the steady clock, so that a clock jump shows as no delay.
    const auto uptimeMs = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    // Taken before the pause, so the reported queue delay covers the wait in the queue but not
    // writePause.
    const double t0 = uptimeMs(Clock::uptime());
    const double sinceLast = t0 - lastSendTimeMs_;
    const nlohmann::json queueDelay =
        item.trace ? nlohmann::json(t0 - uptimeMs(item.trace->queuedAtUptime)) : nlohmann::json();
    co_await sleepFor(writePause);
    // Checked after the pause so that an ACK arriving during it still counts. Only retries are
    // skipped; a first write goes out even if its id equals the last acknowledged one.
    if (item.retries > 0 && lateAckId_ == item.id) {
        Bridge::log("LIVE: Not retrying mId " + item.id + ": the glasses acknowledged it late");
        co_return;
    }
    // A refused write is not retried: pending_ stays empty, the callback gets the reason here, and
    // the writer goes on to the next frame.
    if (!link_->writeWithResponse(item.data, item.completed)) {
        BleWriteTracing::logBleTrace("sdk_ble_write", "write_dropped", item.trace,
                                     {{"errorMessage", "missing peripheral or TX characteristic"}});
        if (item.completed)
            item.completed(std::string("missing peripheral or TX characteristic"));
        co_return;
    }
    lastSendTimeMs_ = uptimeMs(Clock::uptime());
    BleWriteTracing::logBleTrace("sdk_ble_write", "write_requested", item.trace,
                                 {{"queueDelayMs", queueDelay},
                                  {"timeSinceLastSendMs", sinceLast},
                                  {"currentMtu", link_->currentMtu()},
                                  {"writeType", "withResponse"}});
    // Only a new-version link acknowledges frames, and the id "-1" marks one that awaits no ACK.
    // Other frames are finished once written, and the next turn may send another.
    if (link_->isNewVersion() && item.id != "-1") {
        pending_ = std::move(item);
        pendingAck_ = Ack::make("msg_ack " + pending_->id);
        ackWait_ = ScopedTask::spawn(runtime_, awaitAck(weak_from_this(), pendingAck_), "VorlenLiveAckWait");
    }
}

awaitable<void> VorlenLiveWriteQueue::awaitAck(std::weak_ptr<VorlenLiveWriteQueue> weak, std::shared_ptr<Ack> ack)
{
    bool timedOut = false;
    try {
        co_await ack->wait(ackTimeout);
    } catch (const BluetoothSdkError& error) {
        // Any other error ends the wait without a retry.
        timedOut = error.code() == "request_timeout";
    }
    // Only the wait of the frame still pending: an acknowledged or reset one ends quietly.
    if (auto self = weak.lock(); timedOut && self && self->pendingAck_ == ack)
        self->handlePendingMessageTimeout();
}

void VorlenLiveWriteQueue::endAckWait()
{
    pendingAck_.reset();
    ackWait_.reset();
}

// Runs inside the task held by ackWait_, so it clears pending_ and pendingAck_ but leaves that
// task alone.
void VorlenLiveWriteQueue::handlePendingMessageTimeout()
{
    if (!pending_)
        return;
    auto item = std::move(*pending_);
    pending_.reset();
    pendingAck_.reset();
    // The first write has retries 0, so a frame is written at most maxRetries + 1 times before it
    // is given up.
    if (item.retries >= maxRetries) {
        Bridge::log("❌ Message failed after 3 retries - mId: " + item.id);
        return;
    }
    Bridge::log("⚠️ Message timeout - no response for mId: " + item.id +
                ", retry attempt: " + std::to_string(item.retries + 1) + "/3");
    const auto retries = item.retries + 1;
    const auto id = item.id;
    auto trace = item.trace;
    // The retry goes to the head to keep its place before later frames. It keeps its old
    // generation, so a session change in the meantime still drops it as stale. The callback is not
    // carried over, since the first write already passed it to the link.
    const auto n = commandQueue_.pushToFront(PendingMessage{
        std::move(item.data), retries, item.id, std::move(item.trace), item.generation, std::move(item.command)});
    BleWriteTracing::logBleTrace("sdk_ble_write", "retry_queued", trace,
                                 {{"retryDelayMs", 0}, {"queueSizeAfterAdd", n}});
    Bridge::log("🔄 Retrying message mId: " + id + " (attempt " + std::to_string(retries) + "/3)");
    startWriter();
}

void VorlenLiveWriteQueue::handleMsgAck(const nlohmann::json& message)
{
    const auto mId = MessageFields::int64(message, "mId");
    if (!mId)
        return;
    Bridge::log("LIVE: Received msg_ack for mId: " + std::to_string(*mId));
    // A retry still queued under this id need not go: the glasses have the message.
    lateAckId_ = std::to_string(*mId);
    if (!pending_)
        return;
    if (pending_->id == std::to_string(*mId)) {
        Bridge::log("LIVE: Received expected ACK! clearing pending");
        pending_.reset();
        // The member is emptied before the wait is resolved, so the resumed wait finds no current
        // Ack. The writer sends the next frame on its next turn.
        if (const auto ack = std::exchange(pendingAck_, nullptr))
            ack->resolve(true);
        return;
    }
    Bridge::log("LIVE: Received unexpected ACK! expected: " + pending_->id + ", received: " + std::to_string(*mId));
}

// The pending frame is discarded, not queued again, and frames still in the queue are untouched.
// With pending_ empty the writer can move on at its next turn.
void VorlenLiveWriteQueue::resetPendingAckState(const std::string& reason)
{
    endAckWait();
    if (pending_) {
        const auto id = pending_->id;
        pending_.reset();
        Bridge::log("LIVE: Cleared pending ACK mId " + id + " because " + reason);
    }
}

} // namespace vorlen::live
