#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKImpl.hpp"

#include "vorlen/platform/AwaitOnHeap.hpp"
#include "vorlen/sdk/FacadeManager.hpp"
#include "vorlen/sdk/RequestIds.hpp"
#include "vorlen/sdk/UsageOutcome.hpp"
#include "vorlen/types/StreamRequest.hpp"
#include "vorlen/types/UnicodeText.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>
#include <vector>

namespace vorlen {

namespace {

constexpr std::int64_t streamStartTimeoutMs = 30000;
constexpr std::int64_t streamStopTimeoutMs = 15000;

using StartTable = RequestTable<StreamStatusEvent, PendingStreamStart>;

std::optional<std::string> nonEmptyStreamId(const StreamStatusEvent& event)
{
    const auto& id = event.streamId();
    if (id && !id->empty())
        return id;
    return std::nullopt;
}

const StreamStatus::Error* errorCase(const StreamStatusEvent& event)
{
    return std::get_if<StreamStatus::Error>(&event.status.value());
}

BluetoothSdkError streamStatusError(const StreamStatusEvent& event, const std::string& code)
{
    if (const auto* error = errorCase(event))
        return BluetoothSdkError(code, error->errorDetails, std::nullopt);
    return BluetoothSdkError(code, "Stream status " + std::string(rawValue(event.state())), std::nullopt);
}

bool streamStatusMatches(const StreamStatusEvent& event, const std::optional<std::string>& expected)
{
    if (!expected || expected->empty())
        return true;
    const auto id = nonEmptyStreamId(event);
    return !id || *id == *expected;
}

bool isAlreadyStoppedStreamStatus(const StreamStatusEvent& event)
{
    if (event.state() == StreamState::stopped)
        return true;
    if (const auto* error = errorCase(event)) {
        const auto details = unicode::lowercased(error->errorDetails);
        return details == "not_streaming" || details == "already_stopped" || details == "not streaming";
    }
    return false;
}

StreamStatusEvent stoppedStreamEvent(const StreamStatusEvent& event, const std::optional<std::string>& fallback)
{
    StreamStatus::Lifecycle lifecycle;
    lifecycle.state = StreamState::stopped;
    lifecycle.streamId = event.streamId() ? event.streamId() : fallback;
    lifecycle.timestamp = event.status.timestamp() ? *event.status.timestamp() : Clock::wallMillis();
    lifecycle.resolvedConfig = event.resolvedConfig();
    return StreamStatusEvent(StreamStatus(std::move(lifecycle)));
}

// The key of the start an event answers: the one it names; for an error without a name the newest; otherwise the
// only one, but a stop without a name is no answer to a start that has seen no error.
std::optional<std::string> matchingStreamStart(const StartTable& starts, const StreamStatusEvent& event)
{
    if (const auto id = nonEmptyStreamId(event)) {
        if (!starts.contains(*id))
            return std::nullopt;
        return id;
    }
    if (event.state() == StreamState::error) {
        if (starts.empty())
            return std::nullopt;
        return std::max_element(starts.begin(), starts.end(),
                                [](const auto& a, const auto& b) { return a.second.tag.seq < b.second.tag.seq; })
            ->first;
    }
    if (starts.size() == 1) {
        const auto& [key, only] = *starts.begin();
        if (event.state() == StreamState::stopped && !only.tag.lastError)
            return std::nullopt;
        return key;
    }
    return std::nullopt;
}

// Takes out and rejects every start older than `seq`, all of them before the first rejection.
void rejectStartsBefore(StartTable& starts, std::int64_t seq, const std::string& code,
                        const std::function<std::string(const std::string&)>& message)
{
    const auto older = starts.takeIf([seq](const std::string&, const auto& start) { return start.tag.seq < seq; });
    for (const auto& [key, response] : older)
        response->reject(BluetoothSdkError(code, message(key), std::nullopt));
}

} // namespace

std::string VorlenBluetoothSDK::glassesNetwork() const
{
    const auto status = glassesStatus();
    if (status.hotspot().isEnabled())
        return "hotspot";
    if (status.wifi().isConnected())
        return "wifi";
    return "none";
}

// Not a coroutine: it only prepares the operation, and a frame holding the request beside the answer would be large.
awaitable<StreamStatusEvent> VorlenBluetoothSDK::startStreamImpl(StreamRequest request)
{
    auto message = request.values();
    std::string streamId;
    if (auto it = message.find("streamId"); it != message.end() && it->is_string() && !it->get<std::string>().empty())
        streamId = it->get<std::string>();
    else
        streamId = streamRequestId();
    message["streamId"] = streamId;

    // The operation keeps the facade alive until it ends, and these run only inside it.
    auto* self = this;
    const std::function<void(std::int64_t, std::optional<std::string>, const StreamStatusEvent*)> record =
        [self, request](std::int64_t latencyMs, std::optional<std::string> errorCode, const StreamStatusEvent*) {
            auto narrow = [](std::optional<std::int64_t> v) -> std::optional<int> {
                return v ? std::optional<int>(static_cast<int>(*v)) : std::nullopt;
            };
            const auto& video = request.video;
            const auto network = self->glassesNetwork();
            self->impl_->analytics->recordUsage(
                [&](BluetoothSdkUsageTracker& tracker) -> std::optional<AnalyticsEvent> {
                    return tracker.streamStartSettled(request.streamUrl, narrow(video ? video->width : std::nullopt),
                                                      narrow(video ? video->height : std::nullopt),
                                                      narrow(video ? video->fps : std::nullopt),
                                                      narrow(video ? video->bitrate : std::nullopt),
                                                      request.captureAudio, network, latencyMs, errorCode);
                });
        };
    const std::function<awaitable<StreamStatusEvent>()> body = [self, request, message,
                                                                streamId]() -> awaitable<StreamStatusEvent> {
        self->requireGlassesConnected("start stream");
        if (!self->impl_->streamSession.supported)
            throw BluetoothSdkError("stream_control_unsupported",
                                    "Update the glasses software before starting a stream.", std::nullopt);
        auto pending = PendingResponse<StreamStatusEvent>::make("start stream " + streamId, "start stream",
                                                                self->requestTimeoutReporter());
        const auto nowMs = BluetoothSdkAnalytics::epochMillis();
        self->impl_->analytics->recordUsage([&](BluetoothSdkUsageTracker& tracker) {
            return tracker.streamRequested(streamId, request.streamUrl, nowMs);
        });
        const auto seq = ++self->impl_->streamStartSeq;
        // A start still waiting under this identifier could get no reply any more: it ends now.
        const OwnRequestEntry entry(self->impl_->pendingStreamStarts, streamId, pending,
                                    PendingStreamStart{.seq = seq, .lastError = std::nullopt});
        deviceManager()->router().startStream(message);
        auto wait = awaitOnHeap(pending->wait(std::chrono::milliseconds(streamStartTimeoutMs)));
        try {
            const auto answer = co_await std::move(wait);
            co_return std::move(*answer);
        } catch (const BluetoothSdkError& error) {
            // The host was told the start ended: should the glasses begin it still, it is stopped there.
            if (isGivenUp(error))
                self->impl_->givenUpStreamStarts.add(streamId, seq);
            throw;
        }
    };
    const std::function<bool()> enabled = [self] { return self->impl_->analytics->isEnabled(); };
    return withUsageOutcome<StreamStatusEvent>(enabled, record, body);
}

awaitable<StreamStatusEvent> VorlenBluetoothSDK::stopStreamImpl()
{
    impl_->analytics->updateUsage([](BluetoothSdkUsageTracker& tracker) { tracker.streamStopRequested(); });
    if (impl_->pendingStreamStop.contains({}))
        throw BluetoothSdkError("request_in_flight", "A stream stop command is already waiting for a glasses response.",
                                std::nullopt);
    auto pending = PendingResponse<StreamStatusEvent>::make("stop stream", std::nullopt, requestTimeoutReporter());
    PendingStreamStop stop;
    stop.streamId = impl_->streamSession.currentStreamId;
    stop.seq = ++impl_->streamStartSeq;
    const OwnRequestEntry entry(impl_->pendingStreamStop, {}, pending, std::move(stop));
    deviceManager()->router().stopStream();
    const auto answer = co_await awaitOnHeap(pending->wait(std::chrono::milliseconds(streamStopTimeoutMs)));
    co_return std::move(*answer);
}

void VorlenBluetoothSDK::stopLateStreamStart(const StreamStatusEvent& event)
{
    const auto id = nonEmptyStreamId(event);
    const auto state = event.state();
    const bool running = state == StreamState::initializing || state == StreamState::streaming ||
                         state == StreamState::reconnecting || state == StreamState::reconnected;
    if (!id || !running || impl_->pendingStreamStarts.contains(*id))
        return;
    const auto seq = impl_->givenUpStreamStarts.take(*id);
    if (!seq)
        return;
    // A start or stop sent since decides what the glasses run (they run one stream), so this one is left to it.
    if (*seq != impl_->streamStartSeq) {
        Bridge::log("SDK: Stream " + *id + " began after its start ended; a later stream request supersedes it");
        return;
    }
    Bridge::log("SDK: Stopping stream " + *id + " that the glasses began after its start ended");
    deviceManager()->router().stopStream();
}

void VorlenBluetoothSDK::handleStreamStatusForRequests(const StreamStatusEvent& event)
{
    stopLateStreamStart(event);
    const auto state = event.state();
    auto& starts = impl_->pendingStreamStarts;
    if (const auto key = matchingStreamStart(starts, event)) {
        const bool running = state == StreamState::initializing || state == StreamState::streaming ||
                             state == StreamState::reconnecting || state == StreamState::reconnected;
        if (nonEmptyStreamId(event) && running) {
            rejectStartsBefore(starts, starts.find(*key)->tag.seq, "stream_preempted", [](const std::string& id) {
                return "start stream " + id + " was preempted by a newer start_stream; " +
                       "the glasses run a single stream and the last request wins.";
            });
        }
        auto& start = *starts.find(*key);
        switch (state) {
        case StreamState::streaming:
        case StreamState::reconnected:
            starts.take(*key)->resolve(event);
            break;
        case StreamState::stopped:
        case StreamState::reconnectFailed: {
            const auto error =
                streamStatusError(start.tag.lastError ? *start.tag.lastError : event, "stream_start_failed");
            starts.take(*key)->reject(error);
            break;
        }
        case StreamState::error:
            if (nonEmptyStreamId(event) && event.willRetry.value_or(false))
                start.tag.lastError = event;
            else
                starts.take(*key)->reject(streamStatusError(event, "stream_start_failed"));
            break;
        case StreamState::initializing:
        case StreamState::stopping:
        case StreamState::reconnecting:
            break;
        }
    }

    const auto* stop = impl_->pendingStreamStop.find({});
    if (!stop)
        return;
    const auto streamId = stop->tag.streamId;
    const auto seq = stop->tag.seq;
    if (!streamStatusMatches(event, streamId))
        return;
    if (isAlreadyStoppedStreamStatus(event)) {
        const auto response = impl_->pendingStreamStop.take({});
        rejectStartsBefore(starts, seq, "stream_stopped", [](const std::string& id) {
            return "start stream " + id + " was superseded by a stop_stream issued after it.";
        });
        response->resolve(stoppedStreamEvent(event, streamId));
    } else if (state == StreamState::error || state == StreamState::reconnectFailed) {
        impl_->pendingStreamStop.take({})->reject(streamStatusError(event, "stream_stop_failed"));
    }
}

void VorlenBluetoothSDK::recordStreamStatus(const StreamStatusEvent& event)
{
    if (!impl_->analytics->isEnabled())
        return;
    std::optional<int> attempt;
    if (const auto* r = std::get_if<StreamStatus::Reconnecting>(&event.status.value()))
        attempt = static_cast<int>(r->attempt);
    else if (const auto* r2 = std::get_if<StreamStatus::Reconnected>(&event.status.value()))
        attempt = static_cast<int>(r2->attempt);
    const auto& stats = event.stats;
    std::optional<std::string> details = event.errorDetails;
    if (!details)
        if (const auto* error = errorCase(event))
            details = error->errorDetails;
    const auto nowMs = BluetoothSdkAnalytics::epochMillis();
    impl_->analytics->recordUsage([&](BluetoothSdkUsageTracker& tracker) {
        return tracker.streamStatus(event.streamId(), std::string(rawValue(event.state())), event.terminal, attempt,
                                    stats ? stats->bitrate : std::nullopt, stats ? stats->fps : std::nullopt,
                                    stats ? stats->droppedFrames : std::nullopt,
                                    stats ? stats->temperatureC : std::nullopt, details, nowMs);
    });
}

} // namespace vorlen
