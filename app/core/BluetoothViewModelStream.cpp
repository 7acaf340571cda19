#include "core/BluetoothViewModel.hpp"
#include "core/BluetoothViewModelDetail.hpp"

#include "core/GlassesPredicates.hpp"
#include "core/StatusLabels.hpp"
#include "core/StreamAddressRules.hpp"
#include "core/StreamRequests.hpp"
#include "servers/Credential.hpp"
#include "vorlen/platform/AwaitOnHeap.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/types/UnicodeText.hpp"

#include <boost/asio/this_coro.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <utility>

namespace vorlen::example {

namespace {

// The glasses' error for a stop of no stream, in the words the kit takes as already stopped.
bool saysNotStreaming(const StreamStatus& status)
{
    const auto* error = std::get_if<StreamStatus::Error>(&status.value());
    if (!error)
        return false;
    const auto details = unicode::lowercased(error->errorDetails);
    return details == "not_streaming" || details == "already_stopped" || details == "not streaming";
}

constexpr const char* waitingForChangeText = "Waiting for stream configuration update";
constexpr const char* updatingText = "Updating stream configuration";
constexpr const char* readyText = "Ready to start stream";

bool followsDefaultUrl(const std::string& url)
{
    auto text = trimmedStreamAddress(url);
    return text.empty() || defaultStreamUrls().count(text) > 0;
}

std::string upperRawValue(ExampleStreamProtocol protocol)
{
    auto text = rawValue(protocol);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

double wallSeconds()
{
    return static_cast<double>(Clock::wallMillis()) / 1000.0;
}

// Asks for the change again once the running one ends, unless the view model is gone by then.
template <class Value>
std::function<void()> retryLater(std::weak_ptr<BluetoothViewModel> weak, void (BluetoothViewModel::*setter)(Value),
                                 Value value)
{
    return [weak = std::move(weak), setter, value] {
        if (auto self = weak.lock())
            (self.get()->*setter)(value);
    };
}

// How long a direct stream may go without a picture before the tab says it stopped.
constexpr auto directStreamPictureQuiet = std::chrono::seconds(5);

constexpr const char* noPreviewForServerText = "the app previews only servers on this computer's network";

// Why a stream to this address has no preview: 127.0.0.1 and this computer's own address outside the local ranges
// are this computer, yet no local network address; an SRT address on the network without a stream id names no path
// to preview.
std::string noPreviewReason(const std::string& streamUrl, ExampleStreamProtocol protocol,
                            const std::optional<std::string>& ownAddress)
{
    const auto components = UrlComponents::parse(streamUrl);
    auto host = components && components->host ? *components->host : std::string();
    if (host.size() > 2 && host.front() == '[')
        host = host.substr(1, host.size() - 2);
    if (host.rfind("127.", 0) == 0 || host == "::1")
        return "the app previews only servers at a local network address, not at the loopback address " + host;
    if (ownAddress && host == *ownAddress && !isLocalPreviewHost(host))
        return "the app previews only servers at a local network address, not at this computer's address " + host;
    if (protocol == ExampleStreamProtocol::srt && isLocalPreviewHost(host))
        return "the app previews an SRT stream only when its address names a streamid";
    return noPreviewForServerText;
}

// Where the app looks for the picture of a stream to this server; none for a server elsewhere.
std::optional<std::string> previewAddressOf(const std::string& streamUrl, ExampleStreamProtocol protocol)
{
    switch (protocol) {
    case ExampleStreamProtocol::rtmp:
        return rtmpHlsPreviewUrl(streamUrl);
    case ExampleStreamProtocol::srt:
        return srtHlsPreviewUrl(streamUrl);
    case ExampleStreamProtocol::webrtc:
        return webrtcPreviewUrl(streamUrl);
    }
    return std::nullopt;
}

// The words of a stop the glasses could not be sent; their disconnection or the tab's own end comes before them.
constexpr const char* stopOwedText = "The glasses may still be streaming: the stop is sent when they reconnect.";
// What an owed stop waits for, as the preview card says it.
constexpr const char* stopWaitsForGlasses = "Glasses disconnected \u00b7 the stop is sent when they reconnect";
constexpr const char* stopSending = "Ending the stream on the glasses";
constexpr const char* startCutUnsentText =
    "Stream start cut off: the glasses disconnected before it was sent. Start again once they are connected.";
constexpr const char* startCutText = "Stream start cut off: the glasses disconnected before they answered. In case "
                                     "they started, the stop is sent when they reconnect.";

// The text without the word (and the space before it): a request id is for the Console.
std::string withoutWord(std::string text, const std::string& word)
{
    if (word.empty())
        return text;
    for (auto at = text.find(" " + word); at != std::string::npos; at = text.find(" " + word))
        text.erase(at, word.size() + 1);
    return text;
}
constexpr const char* stopUnconfirmed =
    "The glasses did not confirm the stop \u00b7 it is sent again when they reconnect";
// Unpaired glasses take no more commands: a stream they run ends when they give up on the phone's receiver.
constexpr const char* stopUnsentStatus =
    "Unpaired before the stop could be sent: the glasses may still be streaming until they give up.";
constexpr const char* stopUnsent =
    "Unpaired before the stop could be sent \u00b7 the glasses may still be streaming until they give up";

// "the glasses that streamed (<their name>)", for lines beside other glasses.
std::string glassesThatStreamed(const std::string& name)
{
    return "the glasses that streamed" + (name.empty() ? std::string() : " (" + name + ")");
}

bool isFinal(StreamState state)
{
    switch (state) {
    case StreamState::stopping:
    case StreamState::stopped:
    case StreamState::reconnectFailed:
    case StreamState::error:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- settings

void BluetoothViewModel::assignStreamUrl(std::string url)
{
    bool changed = url != streamUrl.get();
    streamUrl = std::move(url);
    if (changed)
        saveCloudUrls();
}

void BluetoothViewModel::assignStreamProtocol(ExampleStreamProtocol protocol)
{
    bool changed = protocol != streamProtocol.get();
    streamProtocol = protocol;
    if (changed)
        saveCloudUrls();
}

void BluetoothViewModel::setStreamFps(std::int64_t fps)
{
    if (streamActive())
        return;
    streamFps = std::clamp<std::int64_t>(fps, 1, 24);
}

// While a change runs, a new one waits even when it matches today's value: it may undo the running one.
void BluetoothViewModel::selectStreamProtocol(ExampleStreamProtocol protocol)
{
    if (!streamConfigurationChangeInProgress_ && protocol == streamProtocol.get())
        return;
    runStreamConfigurationChange(
        StreamChange::protocol, retryLater(weak_from_this(), &BluetoothViewModel::selectStreamProtocol, protocol),
        [this, protocol]() -> awaitable<void> {
            bool followsDefault = followsDefaultUrl(streamUrl.get());
            const bool stopped = co_await stopStreamForConfigurationChange("Stopped before changing stream protocol");
            // An address of another protocol's kind would be sent to glasses told to speak this one: the box shows
            // this protocol's own address, the one last typed for it, and the typed one waits for its protocol.
            const auto typed = trimmedStreamAddress(streamUrl.get());
            const auto kind = streamProtocolOfAddress(typed);
            if (!followsDefault && kind)
                typedStreamUrls_[*kind] = streamUrl.get();
            assignStreamProtocol(protocol);
            streamResolvedConfig = std::nullopt;
            if (followsDefault || (kind && *kind != protocol)) {
                const auto kept = typedStreamUrls_.find(protocol);
                assignStreamUrl(kept != typedStreamUrls_.end() ? kept->second : defaultUrl(protocol));
            }
            // The change has ended: "Updating" left behind would tell of a wait that no longer runs.
            endStreamConfigurationChange(stopped, "protocol", readyText);
        });
}

void BluetoothViewModel::setStreamUrl(std::string url)
{
    if (!streamConfigurationChangeInProgress_ && url == streamUrl.get())
        return;
    runStreamConfigurationChange(
        StreamChange::url, retryLater(weak_from_this(), &BluetoothViewModel::setStreamUrl, url),
        [this, url]() -> awaitable<void> {
            const bool stopped = co_await stopStreamForConfigurationChange("Stopped before changing stream URL");
            assignStreamUrl(url);
            streamResolvedConfig = std::nullopt;
            endStreamConfigurationChange(stopped, "address", readyText);
        });
}

void BluetoothViewModel::setStreamCloudServerEnabled(bool enabled)
{
    if (!streamConfigurationChangeInProgress_ && enabled == streamCloudServerEnabled.get())
        return;
    runStreamConfigurationChange(
        StreamChange::destination,
        retryLater(weak_from_this(), &BluetoothViewModel::setStreamCloudServerEnabled, enabled),
        [this, enabled]() -> awaitable<void> {
            const bool stopped =
                co_await stopStreamForConfigurationChange("Stopped before changing stream destination");
            streamResolvedConfig = std::nullopt;
            streamPreviewReady = false;
            if (enabled) {
                bool followsDefault = followsDefaultUrl(streamUrl.get());
                streamCloudServerEnabled = true;
                if (followsDefault)
                    assignStreamUrl(defaultUrl(streamProtocol.get()));
                endStreamConfigurationChange(stopped, "destination", readyText);
            } else {
                streamCloudServerEnabled = false;
                endStreamConfigurationChange(stopped, "destination", "Ready to stream WebRTC to this phone");
            }
        });
}

void BluetoothViewModel::runStreamConfigurationChange(StreamChange kind, std::function<void()> retry,
                                                      AsyncBody operation)
{
    if (streamConfigurationChangeInProgress_) {
        // Kept, not dropped: the newest change of each kind runs when the running one ends.
        streamStatus = waitingForChangeText;
        std::erase_if(waitingStreamChanges_, [kind](const auto& waiting) { return waiting.first == kind; });
        waitingStreamChanges_.emplace_back(kind, std::move(retry));
        return;
    }
    streamConfigurationChangeInProgress_ = true;
    streamStatus = updatingText;
    spawnDetached([this, operation = std::move(operation)]() -> awaitable<void> {
        try {
            co_await operation();
        } catch (...) {
        }
        finishStreamConfigurationChange();
    });
}

void BluetoothViewModel::finishStreamConfigurationChange()
{
    streamConfigurationChangeInProgress_ = false;
    while (!streamConfigurationChangeInProgress_ && !waitingStreamChanges_.empty()) {
        auto next = std::move(waitingStreamChanges_.front().second);
        waitingStreamChanges_.erase(waitingStreamChanges_.begin());
        next();
    }
    if (streamConfigurationChangeInProgress_)
        return;
    // A waiting change that turned out to match the settings must not leave the waiting text behind.
    if (streamStatus.get() == waitingForChangeText)
        streamStatus = readyText;
}

void BluetoothViewModel::endStreamConfigurationChange(bool stopped, const std::string& setting,
                                                      const std::string& status)
{
    // The Console alone told why the stream ended; the card says it while the status line is the one left here.
    if (stopped)
        streamEndedForChange_ = StreamEndedForChange{"Stream ended to change its " + setting + ".", status};
    streamStatus = status;
}

std::optional<std::string> BluetoothViewModel::streamEndedForChange() const
{
    if (!streamEndedForChange_ || streamEndedForChange_->status != streamStatus.get())
        return std::nullopt;
    return streamEndedForChange_->words;
}

awaitable<void> BluetoothViewModel::stopStreamAtGlasses(std::string why)
{
    auto sdk = sdk_;
    std::optional<std::string> failure;
    try {
        auto answer = co_await sdk->stopStream();
        append("LIVE", "stream " + summarize(answer.values()));
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    if (failure)
        append("TX", "stopStream before " + why + " failed: " + *failure);
}

awaitable<bool> BluetoothViewModel::stopStreamForConfigurationChange(std::string status)
{
    if (!streamRequested.get() && !streamStartedAt.get() && !directStreamReceiverRunning.get())
        co_return false;
    stopPreviewHealthPoll();
    directStreamStartTask_.reset();
    directStreamStopTask_.reset();
    if (glassesConnected()) {
        co_await stopStreamAtGlasses("configuration change");
        append("TX", "stopStream before stream configuration change");
    }
    activeStreamId_.reset();
    if (directStreamReceiverRunning.get()) {
        stopDirectPhoneStreamReceiver(status);
    } else {
        directStreamFirstFrameSeen_ = false;
        streamPreviewReady = false;
        streamStatus = status;
    }
    clearStreamRequest();
    co_return true;
}

// ---- status reports of the glasses

void BluetoothViewModel::markStreamStarted()
{
    if (streamStartedAt.get())
        return;
    streamStartedAt = Clock::wallMillis();
    streamElapsedSeconds = 0;
    // The glasses report a server stream only every few seconds: the timer must not wait for them.
    streamElapsedTask_ = std::make_unique<RepeatingTimer>();
    std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
    streamElapsedTask_->start(std::chrono::milliseconds(250), [weak] {
        auto self = weak.lock();
        if (!self || !self->streamStartedAt.get())
            return;
        const auto elapsed = std::max<std::int64_t>((Clock::wallMillis() - *self->streamStartedAt.get()) / 1000, 0);
        if (elapsed != self->streamElapsedSeconds.get())
            self->streamElapsedSeconds = elapsed;
    });
}

void BluetoothViewModel::applyStreamStatus(const StreamStatus& status)
{
    if (isFinal(status.state())) {
        // The glasses ended it themselves: nothing is owed them any more. Other glasses' end is theirs alone.
        if (owedStopIsFor(connectedGlassesIdentity()))
            forgetOwedStreamStop();
        clearStreamRequest();
        activeStreamId_.reset();
        stopPreviewHealthPoll();
        if (directStreamReceiverRunning.get())
            stopDirectPhoneStreamReceiver("WebRTC direct phone stopped");
        return;
    }
    streamRequested = true;
    // The time counts from the glasses' word that the stream is live, not from their word that it is setting up; a
    // stream to this phone counts from its first picture.
    if (status.state() != StreamState::initializing && !isDirectPhoneWebRtcSelected())
        markStreamStarted();
    if (status.streamId())
        activeStreamId_ = *status.streamId();
    if (auto glasses = connectedGlassesIdentity())
        streamingGlasses_ = std::move(glasses);
}

void BluetoothViewModel::handleStreamStatus(const StreamStatus& status)
{
    if (owedStopInFlight_ && saysNotStreaming(status))
        owedStopFoundNothing_ = true;
    applyStreamStatus(status);
    if (status.resolvedConfig())
        streamResolvedConfig = *status.resolvedConfig();
    auto summary = summarize(status.values());
    if (isDirectPhoneWebRtcSelected()) {
        auto state = status.state();
        // The reason in words, as for a server stream; the Console keeps the summary.
        if (state == StreamState::error)
            streamStatus = "WebRTC direct phone error: " + streamErrorReason(status);
        else if (isFinal(state))
            streamStatus = "WebRTC direct phone stopped";
        else if (streamPreviewReady.get())
            streamStatus = "WebRTC direct phone live";
        else if (const auto& lost = directStreamPictureLost.get())
            streamStatus = "WebRTC direct phone stopped: " + *lost;
        else
            streamStatus = "WebRTC stream requested; waiting for phone preview";
    } else {
        // The Console keeps the report's summary; the tab says it in words, the reason of an error included, which
        // the summary's first three entries leave out.
        streamStatus = serverStreamStatusWords(status, upperRawValue(streamProtocol.get()));
    }
    append("LIVE", "stream " + summary);
}

// ---- the stream button

void BluetoothViewModel::toggleStream()
{
    if (streamStartPending.get()) {
        streamStatus = "Stream start already in progress";
        append("TX", "duplicate stream start ignored");
        return;
    }
    if (streamConfigurationChangeInProgress_) {
        streamStatus = waitingForChangeText;
        append("TX", "stream action ignored while configuration update is running");
        return;
    }
    if (streamActive()) {
        runAsyncAction("Stop stream", [this]() -> awaitable<void> { co_await stopStreamOperation(); });
        return;
    }
    streamStartPending = true;
    streamStartRefused_.reset();
    streamEndedForChange_.reset();
    streamStatus = "Starting stream";
    const auto generation = ++streamStartGeneration_;
    runAsyncAction("Start stream", [this, generation]() -> awaitable<void> {
        std::exception_ptr failure;
        try {
            co_await startStreamOperation();
        } catch (...) {
            failure = std::current_exception();
        }
        // Cut off by a disconnection, which already told the tab and LAST ACTION: the late failure goes to the
        // Console only.
        if (generation != streamStartGeneration_) {
            if (failure)
                append("TX", "stream start cut off by the disconnection ended: " + errorDescription(failure));
            throw ActionCutOff{};
        }
        // Kept before the tab redraws, so that the card tells of the refusal with the status line.
        if (failure)
            streamStartRefused_ = StreamStartRefused{errorDescription(failure), streamStatus.get()};
        streamStartPending = false;
        if (failure)
            std::rethrow_exception(failure);
    });
}

std::optional<std::string> BluetoothViewModel::streamStartRefusal() const
{
    if (!streamStartRefused_ || streamStartRefused_->status != streamStatus.get())
        return std::nullopt;
    return streamStartRefused_->reason;
}

awaitable<void> BluetoothViewModel::startStreamOperation()
{
    requireConnected("start streaming");
    requireGlassesWifi("start streaming");
    if (isDirectPhoneWebRtcSelected()) {
        startDirectPhoneWebRtcStream();
        co_return;
    }
    // Sent, probed and previewed with its scheme in lower case: the glasses' parser need not know that schemes are
    // case-insensitive.
    auto address = streamPublishAddress(streamUrl.get());
    if (auto message = streamUrlValidationMessage(address)) {
        streamStatus = *message;
        throw ExampleActionError(*message);
    }
    auto streamId = streamIdentifier(serverStreamIdPrefix, wallSeconds());
    const auto generation = streamStartGeneration_;
    auto protocol = streamProtocol.get();
    streamStatus = "Checking local " + upperRawValue(protocol) + " server";
    auto probes = env_.streamProbes;
    std::optional<std::string> probeFailure;
    try {
        switch (protocol) {
        case ExampleStreamProtocol::rtmp:
            co_await probes->checkLocalRtmpServer(address);
            break;
        case ExampleStreamProtocol::srt:
            co_await probes->checkLocalSrtServer(address);
            break;
        case ExampleStreamProtocol::webrtc:
            co_await probes->checkLocalWebrtcServer(address);
            break;
        }
    } catch (...) {
        probeFailure = errorDescription(std::current_exception());
    }
    // Cut off by a disconnection while the server was checked: nothing is sent, and the tab has its word.
    if (generation != streamStartGeneration_)
        co_return;
    if (probeFailure) {
        // The probe's own message replaces "Checking local ... server", which would otherwise stay for good.
        streamStatus = *probeFailure;
        throw ExampleActionError(*probeFailure);
    }
    if (streamPublishAddress(streamUrl.get()) != address || streamProtocol.get() != protocol || streamRequested.get() ||
        streamStartedAt.get()) {
        // Reported as a failure, not as "Requested": nothing was sent.
        std::string message = "Stream settings changed while checking the server; start the stream again.";
        streamStatus = message;
        throw ExampleActionError(message);
    }
    co_await startStream(address, streamId, protocol);
}

awaitable<void> BluetoothViewModel::startStream(std::string streamUrl, std::string streamId,
                                                ExampleStreamProtocol protocol)
{
    auto sdk = sdk_;
    const auto generation = streamStartGeneration_;
    streamingGlasses_ = connectedGlassesIdentity();
    // The request and the answer are large: neither is kept in this coroutine's frame.
    std::unique_ptr<StreamStatusEvent> answer;
    try {
        auto start = awaitOnHeap(sdk->startStream(makeStreamRequest(streamUrl, streamId, streamFps.get())));
        streamStartSent_ = true;
        answer = co_await std::move(start);
        if (generation == streamStartGeneration_)
            streamStartSent_ = false;
    } catch (...) {
        if (generation == streamStartGeneration_)
            streamStartSent_ = false;
        // Nothing was started: the tab goes back to its start button with the glasses' reason. The request id is
        // for the Console (the action's failure line has it), not for the tab.
        const auto reason = errorDescription(std::current_exception());
        if (generation == streamStartGeneration_)
            streamStatus = "Stream failed: " + withoutWord(reason, streamId);
        throw;
    }
    // An answer after a disconnection cut the start off: the stop owed to the glasses ends it.
    if (generation != streamStartGeneration_)
        co_return;
    append("LIVE", "stream " + summarize(answer->values()));
    activeStreamId_ = streamId;
    streamRequested = true;
    streamPreviewReady = false;
    streamPreviewUnavailable = std::nullopt;
    if (!previewAddressOf(streamUrl, protocol)) {
        // Nothing to wait for: the glasses' word that they stream is all the app gets.
        const auto reason = noPreviewReason(streamUrl, protocol, env_.localAddress());
        streamPreviewUnavailable = reason;
        streamStatus = upperRawValue(protocol) + " stream running; " + reason;
        co_return;
    }
    streamStatus = "Starting " + upperRawValue(protocol) + " stream; waiting for preview";
    startPreviewReadinessPoll(streamUrl, protocol, streamId);
}

awaitable<void> BluetoothViewModel::stopStreamOperation()
{
    stopPreviewHealthPoll();
    auto clearStreamState = [this] {
        activeStreamId_.reset();
        clearStreamRequest();
        streamStatus = "Stopped";
    };
    if (isDirectPhoneWebRtcSelected()) {
        const bool mayStream = glassesMayStream();
        directStreamStartTask_.reset();
        if (!glassesConnected()) {
            // The glasses publish over Wi-Fi without the link: the phone stops taking their pictures, and they are
            // told to stop once they are back rather than left streaming behind a "Stopped".
            stopDirectPhoneStreamReceiver("Stopped");
            clearStreamState();
            if (mayStream) {
                oweStreamStop();
                streamStatus = std::string("Ended on this phone; the glasses are disconnected. ") + stopOwedText;
                append("TX", "stopStream waits for the glasses to reconnect");
            }
            co_return;
        }
        co_await requestGlassesStreamStop();
        // The glasses' final report may come before the stop's answer and has then stopped the receiver already.
        if (!directStreamReceiverRunning.get()) {
            streamStatus = "WebRTC direct phone stopped";
            co_return;
        }
        streamStatus = "Stopping WebRTC direct phone stream";
        std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
        directStreamStopTask_ = DelayedWork::after(std::chrono::seconds(5), [weak] {
            auto self = weak.lock();
            if (!self || !self->isDirectPhoneWebRtcSelected() || !self->directStreamReceiverRunning.get())
                return;
            self->activeStreamId_.reset();
            self->stopDirectPhoneStreamReceiver("WebRTC direct phone stopped");
            self->streamRequested = false;
            self->streamResolvedConfig = std::nullopt;
            self->streamStartedAt = std::nullopt;
            self->streamElapsedTask_.reset();
        });
        co_return;
    }
    if (glassesConnected()) {
        co_await requestGlassesStreamStop();
        clearStreamState();
        co_return;
    }
    const bool mayStream = glassesMayStream();
    clearStreamState();
    if (mayStream) {
        oweStreamStop();
        streamStatus = std::string("Ended on this phone; the glasses are disconnected. ") + stopOwedText;
        append("TX", "stopStream waits for the glasses to reconnect");
    }
}

// Asks the glasses to stop. When they refuse or never answer, the local session and the phone's receiver end all the
// same, the status line names the glasses' failure and the failure is the action's.
awaitable<void> BluetoothViewModel::requestGlassesStreamStop()
{
    auto sdk = sdk_;
    streamStatus = "Stopping stream";
    // Only the answer's summary is kept: a coroutine frame above 1 KB is never reused by Asio, and GCC 12 takes its
    // release for a mismatched delete.
    std::string summary;
    std::exception_ptr failure;
    try {
        summary = summarize((co_await sdk->stopStream()).values());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isDirectPhoneWebRtcSelected())
            stopDirectPhoneStreamReceiver("Stopped");
        activeStreamId_.reset();
        clearStreamRequest();
        streamStatus = "Stopped; the glasses did not confirm: " + errorDescription(failure);
        std::rethrow_exception(failure);
    }
    append("LIVE", "stream " + summary);
}

// ---- preview polls

void BluetoothViewModel::startPreviewReadinessPoll(std::string streamUrl, ExampleStreamProtocol protocol,
                                                   std::string streamId)
{
    spawnTask(runPreviewReadinessPoll(weak_from_this(), std::move(streamUrl), protocol, std::move(streamId)),
              "preview readiness poll");
}

awaitable<void> BluetoothViewModel::runPreviewReadinessPoll(std::weak_ptr<BluetoothViewModel> weak,
                                                            std::string streamUrl, ExampleStreamProtocol protocol,
                                                            std::string streamId)
{
    auto name = upperRawValue(protocol);
    constexpr int attempts = 30;
    // The attempts are bounded in time too: probes that take long, or never answer, must not stretch the wait far past
    // what the card then says it waited. The last attempt gets the time an HTTP probe takes at most.
    constexpr auto bound = std::chrono::seconds(attempts);
    const auto giveUpAt = Clock::now() + bound + std::chrono::seconds(2);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        co_await sleepFor(std::chrono::seconds(1));
        auto probes = probesForStream(weak, streamId);
        if (!probes)
            co_return;
        const auto left = giveUpAt - Clock::now();
        if (left <= Clock::duration::zero())
            break;
        // A probe that fails finds no preview, as one that does not answer in time.
        bool ready = false;
        try {
            ready = (co_await withTimeout(probes->streamPreviewIsReady(streamUrl, protocol), left)).value_or(false);
        } catch (const std::exception&) {
        }
        auto self = weak.lock();
        if (!self || self->activeStreamId_ != streamId)
            co_return;
        if (ready) {
            self->showPreviewReady(name);
            self->startPreviewHealthPoll(streamUrl, protocol, streamId);
            co_return;
        }
    }
    auto self = weak.lock();
    if (!self || self->activeStreamId_ != streamId)
        co_return;
    const auto reason = "no preview after " + std::to_string(bound.count()) +
                        " s: " + previewAddressOf(streamUrl, protocol).value_or("the preview") +
                        " has nothing yet. Check that the server receives the stream.";
    self->streamPreviewUnavailable = reason;
    self->streamStatus = name + " stream requested; " + reason;
    self->append("TX", name + " preview did not become ready: " + reason);
}

void BluetoothViewModel::startPreviewHealthPoll(std::string streamUrl, ExampleStreamProtocol protocol,
                                                std::string streamId)
{
    stopPreviewHealthPoll();
    previewHealthTask_ =
        ScopedTask::spawn(runPreviewHealthPoll(weak_from_this(), std::move(streamUrl), protocol, std::move(streamId)),
                          "preview health poll");
}

void BluetoothViewModel::stopPreviewHealthPoll()
{
    previewHealthTask_.reset();
}

awaitable<void> BluetoothViewModel::runPreviewHealthPoll(std::weak_ptr<BluetoothViewModel> weak, std::string streamUrl,
                                                         ExampleStreamProtocol protocol, std::string streamId)
{
    auto name = upperRawValue(protocol);
    bool wasReady = true;
    for (;;) {
        co_await pauseFor(std::chrono::seconds(3));
        auto probes = probesForStream(weak, streamId);
        if (!probes)
            co_return;
        bool ready = co_await probes->streamPreviewIsReady(streamUrl, protocol);
        // A poll stopped during the probe drops its answer.
        if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
            co_return;
        auto self = weak.lock();
        if (!self || self->activeStreamId_ != streamId)
            co_return;
        if (ready && !wasReady) {
            self->showPreviewReady(name);
        } else if (!ready && wasReady) {
            self->streamPreviewReady = false;
            self->streamStatus = name + " media path lost; preview may be frozen";
            self->append("TX", name + " media path lost");
        }
        wasReady = ready;
    }
}

std::shared_ptr<StreamProbes> BluetoothViewModel::probesForStream(const std::weak_ptr<BluetoothViewModel>& weak,
                                                                  const std::string& streamId)
{
    auto self = weak.lock();
    if (!self || self->activeStreamId_ != streamId)
        return nullptr;
    return self->env_.streamProbes;
}

void BluetoothViewModel::showPreviewReady(const std::string& protocolName)
{
    streamPreviewReady = true;
    streamPreviewUnavailable = std::nullopt;
    streamStatus = protocolName + " preview ready";
    append("LIVE", protocolName + " preview ready");
}

void BluetoothViewModel::clearStreamRequest()
{
    streamRequested = false;
    streamPreviewReady = false;
    streamPreviewUnavailable = std::nullopt;
    streamResolvedConfig = std::nullopt;
    streamStartedAt = std::nullopt;
    streamElapsedTask_.reset();
}

// ---- direct-to-phone WebRTC

void BluetoothViewModel::copyText(const std::string& text)
{
    env_.pasteboard->setString(text);
}

void BluetoothViewModel::startDirectPhoneWebRtcStream()
{
    stopPreviewHealthPoll();
    directStreamStopTask_.reset();
    stopDirectPhoneStreamReceiver("Starting phone receiver");
    auto lanAddress = env_.localAddress();
    if (!lanAddress) {
        std::string message =
            "No LAN IP address found. Connect this computer to Wi-Fi or a network reachable by the glasses.";
        streamStatus = message;
        throw ExampleActionError(message);
    }
    std::string lastError;
    for (const auto& pair : env_.directStreamPortPairs) {
        std::uint16_t publicPort = pair.publicPort;
        std::uint16_t backendPort = pair.backendPort;
        try {
            // Receiver and proxy ask for the same credential; only the proxy knows the secret beside it.
            const auto access = StreamAccess::fresh();
            env_.whipReceiver->setAccess(access);
            env_.whipProxy->setAccess(access);
            env_.whipReceiver->start("127.0.0.1", pair.backendPort);
            // Receiver and proxy name the ports they bound, which differ from the pair's when that asks for any
            // port (0).
            if (auto bound = env_.whipReceiver->boundPort())
                backendPort = bound;
            publicPort = env_.whipProxy->start(pair.publicPort, backendPort);
        } catch (...) {
            lastError = errorDescription(std::current_exception());
            env_.whipProxy->stop();
            env_.whipReceiver->stop();
            append("GST", "port pair " + std::to_string(pair.publicPort) + "->" + std::to_string(pair.backendPort) +
                              " unavailable: " + lastError);
            continue;
        }
        auto streamId = streamIdentifier(directStreamIdPrefix, wallSeconds());
        auto whipUrl = "http://" + *lanAddress + ":" + std::to_string(publicPort) + env_.whipProxy->endpointPath();
        activeStreamId_ = streamId;
        directStreamFirstFrameSeen_ = false;
        lastDirectStreamFrameStatusRefresh_.reset();
        directStreamReceiverRunning = true;
        directStreamWhipUrl = whipUrl;
        streamPreviewReady = false;
        streamRequested = true;
        streamStartedAt = std::nullopt;
        streamElapsedTask_.reset();
        streamStatus = "WebRTC phone receiver ready; starting stream";
        append("STREAM",
               "phone WHIP receiver " + withoutCredential(whipUrl) + " -> GStreamer " + std::to_string(backendPort));
        std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
        directStreamStartTask_ = DelayedWork::after(std::chrono::seconds(1), [weak, whipUrl, streamId] {
            auto self = weak.lock();
            if (!self || self->activeStreamId_ != streamId || !self->directStreamReceiverRunning.get() ||
                !self->streamRequested.get())
                return;
            self->spawnDetached([self = self.get(), whipUrl, streamId]() -> awaitable<void> {
                std::optional<std::string> failure;
                try {
                    co_await self->sendDirectPhoneStartStream(whipUrl, streamId);
                } catch (...) {
                    failure = errorDescription(std::current_exception());
                }
                if (failure) {
                    // A refused start leaves nothing to receive: the tab returns to its start button.
                    if (self->activeStreamId_ == streamId) {
                        self->activeStreamId_.reset();
                        self->stopDirectPhoneStreamReceiver("Stopped");
                        self->clearStreamRequest();
                    }
                    const auto status = "WebRTC stream failed: " + *failure;
                    self->streamStartRefused_ = StreamStartRefused{*failure, status};
                    self->streamStatus = status;
                    self->append("TX", "direct phone stream failed: " + *failure);
                }
            });
        });
        return;
    }
    directStreamReceiverRunning = false;
    directStreamWhipUrl = "Phone receiver failed";
    streamPreviewReady = false;
    streamResolvedConfig = std::nullopt;
    streamRequested = false;
    std::string message = "WebRTC phone receiver failed: " + lastError;
    streamStatus = message;
    throw ExampleActionError(message);
}

awaitable<void> BluetoothViewModel::sendDirectPhoneStartStream(std::string streamUrl, std::string streamId)
{
    auto sdk = sdk_;
    streamingGlasses_ = connectedGlassesIdentity();
    // The request goes into the operation before the wait, so that it is not kept on this frame as well (see
    // requestGlassesStreamStop).
    auto start = sdk->startStream(makeStreamRequest(streamUrl, streamId, streamFps.get()));
    const auto answer = co_await std::move(start);
    append("LIVE", "stream " + summarize(answer.values()));
    streamRequested = true;
    // The glasses took the start, yet nothing is live: the time counts from the first picture.
    streamStatus = "WebRTC stream requested; waiting for phone preview";
    append("TX", "startStream direct phone " + withoutCredential(streamUrl));
}

void BluetoothViewModel::stopDirectPhoneStreamReceiver(const std::string& status)
{
    directStreamStartTask_.reset();
    directStreamStopTask_.reset();
    directStreamFirstFrameSeen_ = false;
    lastDirectStreamFrameStatusRefresh_.reset();
    directStreamPictureWatch_.reset();
    directStreamPictureLost = std::nullopt;
    env_.whipProxy->stop();
    env_.whipReceiver->stop();
    directStreamReceiverRunning = false;
    directStreamWhipUrl = "Phone receiver not started";
    streamPreviewReady = false;
    streamStatus = status;
}

void BluetoothViewModel::handleDirectReceiverStatus(const std::string& line)
{
    append("GST", line);
    // A receiver left listening by a disconnection that ended the stream on the tab is only logged.
    if (!isDirectPhoneWebRtcSelected() || !directStreamReceiverRunning.get() || !streamRequested.get())
        return;
    if (line.rfind("Rendered ", 0) == 0) {
        markDirectStreamFrameReceived();
        return;
    }
    // The receiver listens on for the glasses to publish again; the tab no longer shows the session live.
    if (line.rfind("WHIP session ended", 0) == 0 && directStreamFirstFrameSeen_) {
        showDirectStreamPictureLost(line);
        return;
    }
    if (streamPreviewReady.get() || directStreamPictureLost.get())
        return;
    streamStatus = "WebRTC phone receiver: " + line;
}

void BluetoothViewModel::watchDirectStreamPictures()
{
    if (directStreamPictureWatch_ && directStreamPictureWatch_->pending())
        return;
    const auto due = lastDirectStreamFrame_ + directStreamPictureQuiet - Clock::now();
    std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
    directStreamPictureWatch_ = DelayedWork::after(std::max<Clock::duration>(due, Clock::duration::zero()), [weak] {
        auto self = weak.lock();
        if (!self || !self->directStreamReceiverRunning.get() || !self->directStreamFirstFrameSeen_ ||
            self->directStreamPictureLost.get())
            return;
        // Pictures came after the watch was set: it waits from the newest one.
        if (Clock::now() - self->lastDirectStreamFrame_ < directStreamPictureQuiet) {
            self->directStreamPictureWatch_.reset();
            self->watchDirectStreamPictures();
            return;
        }
        self->showDirectStreamPictureLost("No picture from the glasses for 5 s");
    });
}

void BluetoothViewModel::showDirectStreamPictureLost(const std::string& reason)
{
    directStreamPictureWatch_.reset();
    directStreamPictureLost = reason;
    streamPreviewReady = false;
    streamStatus = "WebRTC direct phone stopped: " + reason;
    append("STREAM", "direct phone picture stopped: " + reason);
}

void BluetoothViewModel::markDirectStreamFrameReceived()
{
    // Pictures of a stream the tab has ended (a disconnection before any had come) start no stream of their own.
    if (!isDirectPhoneWebRtcSelected() || !directStreamReceiverRunning.get() || !streamRequested.get())
        return;
    // A picture after the last stopped says so at once, as the first does.
    bool first = !directStreamFirstFrameSeen_ || directStreamPictureLost.get().has_value();
    auto now = Clock::now();
    lastDirectStreamFrame_ = now;
    watchDirectStreamPictures();
    if (!first && lastDirectStreamFrameStatusRefresh_ &&
        now - *lastDirectStreamFrameStatusRefresh_ < std::chrono::seconds(1))
        return;
    if (directStreamFirstFrameSeen_ && directStreamPictureLost.get())
        append("LIVE", "WebRTC pictures received again on phone");
    directStreamFirstFrameSeen_ = true;
    directStreamPictureLost = std::nullopt;
    streamPreviewReady = true;
    markStreamStarted();
    streamStatus = directStreamLiveText();
    if (first)
        append("LIVE", "first WebRTC frame received on phone");
    lastDirectStreamFrameStatusRefresh_ = now;
}

// ---- the glasses' link

bool BluetoothViewModel::directStreamOutlivesTheLink() const
{
    return isDirectPhoneWebRtcSelected() && directStreamReceiverRunning.get() && streamRequested.get() &&
           directStreamFirstFrameSeen_;
}

std::string BluetoothViewModel::directStreamLiveText() const
{
    return glassesConnected() ? "WebRTC direct phone live"
                              : "Glasses disconnected; WebRTC picture still arriving over Wi-Fi";
}

void BluetoothViewModel::applyStreamDisconnection(const std::string& status)
{
    stopPreviewHealthPoll();
    activeStreamId_.reset();
    if (directStreamOutlivesTheLink()) {
        // The glasses publish over Wi-Fi, not over the link: the phone's receiver goes on showing their stream, whose
        // timer counts from its own start, and End stream ends it on the phone.
        if (const auto& lost = directStreamPictureLost.get())
            streamStatus = "WebRTC direct phone stopped: " + *lost;
        else
            streamStatus = directStreamLiveText();
        return;
    }
    // A start still waiting for the glasses' answer is cut off: they may have taken it, so they are told to stop
    // once they are back; its late time-out is no second verdict.
    if (streamStartPending.get() && !isDirectPhoneWebRtcSelected()) {
        ++streamStartGeneration_;
        streamStartPending = false;
        // A lost link leaves no action of its own to say what became of the start.
        if (lastAction.get() == "Running: Start stream")
            lastAction = "Failed: Start stream - cut off by the disconnection";
        streamStartRefused_.reset();
        clearStreamRequest();
        if (!streamStartSent_) {
            append("TX", "stream start cut off by the disconnection before it was sent");
            streamStatus = std::string(startCutUnsentText);
            return;
        }
        streamStartSent_ = false;
        append("TX", "stream start cut off by the disconnection; stopStream waits for the glasses to reconnect");
        oweStreamStop();
        owedStopForCutStart_ = true;
        streamStatus = std::string(startCutText);
        return;
    }
    // The glasses stream over Wi-Fi, not over the link: the tab ends the stream, and the glasses are told to end it
    // too once they are back, so that the two agree.
    if (glassesMayStream() && !streamStopOwed.get())
        append("TX", "stopStream waits for the glasses to reconnect");
    if (glassesMayStream())
        oweStreamStop();
    else if (streamStopOwed.get())
        streamStopOwed = stopWaitsForGlasses;
    clearStreamRequest();
    // The unpair's word on a stop it left unsent stays: nothing since has changed it; so does its word on the stream
    // it stopped, which the kit's later report of the glasses gone would otherwise replace.
    if (streamStopUnsent.get() || (!streamStopOwed.get() && streamStatus.get().starts_with(detail::streamEndedBefore)))
        return;
    // A later word of the same disconnection keeps the line on the start it cut off.
    if (streamStatus.get() == startCutText || streamStatus.get() == startCutUnsentText)
        return;
    streamStatus = streamStopOwed.get() ? status + ". " + stopOwedText : status;
}

bool BluetoothViewModel::glassesMayStream() const
{
    // A direct start still in its second's delay has not been sent.
    return streamRequested.get() && !(directStreamStartTask_ && directStreamStartTask_->pending());
}

void BluetoothViewModel::resumeDirectStreamStatus()
{
    // Glasses in hand: the card tells of these, not of the ones unpaired.
    streamStopUnsent = std::nullopt;
    // Other glasses in between leave the stop kept: the glasses unpaired may still stream until they are back.
    if (const auto unpaired = unpairedStreamStop_;
        unpaired && isVorlenLiveRuntime(glassesValues.get()) && connectedGlassesIdentity() &&
        connectedGlassesIdentity()->id == unpaired->glasses.id) {
        // The glasses unpaired before their stop could be sent are paired again: it is owed them as to glasses back
        // from a disconnection, and sent below.
        unpairedStreamStop_.reset();
        ++owedStopGeneration_;
        streamStopOwedTo_ = unpaired->glasses;
        owedStopForCutStart_ = unpaired->forCutStart;
        streamStopOwed = stopWaitsForGlasses;
        append("TX", "stopStream the unpair could not send goes to the glasses paired again");
    } else if (streamStatus.get() == stopUnsentStatus && !streamActive() && !streamStartPending.get()) {
        // Other glasses: the word was of the glasses unpaired, which are looked for no more.
        streamStatus = readyText;
    }
    if (directStreamOutlivesTheLink() && streamPreviewReady.get())
        streamStatus = directStreamLiveText();
    if (!streamStopOwed.get())
        return;
    // Only the glasses that streamed are sent their stop: other glasses were never asked to stream, and told to stop
    // they would end a stream of their own.
    if (owedStopReachesTheseGlasses()) {
        spawnDetached([this]() -> awaitable<void> { co_await sendOwedStreamStop(); });
        return;
    }
    const auto whom = glassesThatStreamed(streamStopOwedTo_ ? streamStopOwedTo_->name : std::string());
    streamStopOwed = "Other glasses connected \u00b7 the stop waits for " + whom;
    if (!streamActive() && !streamStartPending.get())
        streamStatus =
            "Other glasses connected: the stop is sent when " + whom + " reconnect; they may still be streaming.";
}

std::optional<BluetoothViewModel::GlassesIdentity> BluetoothViewModel::connectedGlassesIdentity() const
{
    if (!glassesConnected())
        return std::nullopt;
    // The kit saves the glasses it connects to, by their Bluetooth identity, before it reports them connected.
    const auto phone = sdk_->sdkState();
    if (!phone.defaultDevice)
        return std::nullopt;
    return GlassesIdentity{phone.defaultDevice->id(), deviceName(*phone.defaultDevice)};
}

bool BluetoothViewModel::owedStopIsFor(const std::optional<GlassesIdentity>& glasses) const
{
    return !streamStopOwedTo_ || (glasses && glasses->id == streamStopOwedTo_->id);
}

bool BluetoothViewModel::owedStopReachesTheseGlasses() const
{
    return streamStopOwed.get() && isVorlenLiveRuntime(glassesValues.get()) &&
           owedStopIsFor(connectedGlassesIdentity());
}

void BluetoothViewModel::oweStreamStop()
{
    ++owedStopGeneration_;
    owedStopForCutStart_ = false;
    streamStopOwedTo_ = streamingGlasses_;
    streamStopOwed = stopWaitsForGlasses;
    streamStopUnsent = std::nullopt;
}

void BluetoothViewModel::forgetOwedStreamStop()
{
    ++owedStopGeneration_;
    streamStopOwed = std::nullopt;
    streamStopOwedTo_.reset();
}

void BluetoothViewModel::giveUpOwedStreamStop(const std::string& reason,
                                              const std::optional<GlassesIdentity>& unpaired)
{
    const auto whom = streamStopOwedTo_ ? streamStopOwedTo_ : unpaired;
    unpairedStreamStop_ = whom ? std::optional<UnpairedStreamStop>(UnpairedStreamStop{*whom, owedStopForCutStart_})
                               : std::nullopt;
    forgetOwedStreamStop();
    streamStopUnsent = stopUnsent;
    streamStatus = stopUnsentStatus;
    append("TX", "stopStream not sent: " + reason);
}

awaitable<void> BluetoothViewModel::sendOwedStreamStop()
{
    if (owedStopInFlight_)
        co_return;
    auto sdk = sdk_;
    const auto quiet = [this] { return !streamActive() && !streamStartPending.get(); };
    streamStopOwed = stopSending;
    const auto generation = owedStopGeneration_;
    owedStopInFlight_ = true;
    if (quiet())
        streamStatus = "Stopping the stream the glasses kept while disconnected";
    owedStopFoundNothing_ = false;
    const bool forCutStart = owedStopForCutStart_;
    std::string summary;
    std::optional<std::string> failure;
    bool nothingRan = false;
    try {
        const auto answer = co_await sdk->stopStream();
        summary = summarize(answer.values());
        // The answer names the stream it stopped; none named, or a "not streaming" word, and none was running.
        const auto& id = answer.streamId();
        nothingRan = !id || id->empty();
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    nothingRan = nothingRan || owedStopFoundNothing_;
    owedStopInFlight_ = false;
    if (failure) {
        const auto text = "The glasses did not confirm the stream's stop after they reconnected: " + *failure;
        append("TX", text);
        // Still owed, unless given up (an unpair) or owed anew meanwhile: the next reconnection sends it again.
        if (generation != owedStopGeneration_)
            co_return;
        streamStopOwed = stopUnconfirmed;
        if (quiet())
            streamStatus = text;
        co_return;
    }
    append("LIVE", "stream " + summary);
    const bool cutStart = owedStopForCutStart_ && generation == owedStopGeneration_;
    // A stop the glasses confirm after an unpair gave up on it ended their stream all the same.
    if (generation == owedStopGeneration_ || streamStopUnsent.get()) {
        forgetOwedStreamStop();
        streamStopUnsent = std::nullopt;
    }
    // A stream started meanwhile keeps its own line.
    if (!quiet())
        co_return;
    if (nothingRan)
        streamStatus = forCutStart ? "Stream ended: the glasses were not streaming when they reconnected; the start "
                                     "had not completed."
                                   : "Stream ended: the glasses were not streaming when they reconnected.";
    else
        streamStatus = cutStart ? "Stream start cut off: the glasses confirmed the stop after they reconnected"
                                : "Stream ended: the glasses stopped it after they reconnected";
}

} // namespace vorlen::example
