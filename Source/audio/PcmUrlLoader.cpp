/*
 * Fetches a URL over HTTP and feeds the body to a playback, which passes it on to a sink. start
 * makes the playback and posts begin to the loader's strand; begin registers it under a fresh id,
 * opens the transfer and gives the playback a handle to control it. The HTTP callbacks know the
 * playback only by that id and look it up again on the strand for each event. Settling erases the
 * map entry, so events that come later find nothing and are dropped.
 */
#include "vorlen/audio/PcmUrlLoader.hpp"

#include "vorlen/platform/http/HttpClient.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace vorlen {
namespace {

struct SharedLoader {
    std::mutex mutex;
    Runtime* runtime = nullptr;
    std::shared_ptr<PcmUrlLoader> loader;
};

SharedLoader& sharedLoader()
{
    static SharedLoader s;
    return s;
}

// Adapts the HTTP client's transfer handle to what the playback controls.
class HttpPcmTask : public PcmUrlTask {
public:
    explicit HttpPcmTask(std::shared_ptr<http::Transfer> transfer) : transfer_(std::move(transfer)) {}
    void suspend() override { transfer_->suspend(); }
    void resume() override { transfer_->resume(); }
    void cancel() override { transfer_->cancel(); }
    bool completed() const override { return transfer_->finished(); }

private:
    std::shared_ptr<http::Transfer> transfer_;
};

// Reduces the header to a bare lower-case type: Audio/MPEG; q=1 gives audio/mpeg. A missing or
// blank header gives an empty string, which begin lets through.
std::string mediaType(const http::Response& head)
{
    auto value = head.header("Content-Type");
    if (!value)
        return {};
    auto s = value->substr(0, value->find(';'));
    auto b = s.find_first_not_of(" \t");
    auto e = s.find_last_not_of(" \t");
    s = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    // tolower is undefined for negative values other than EOF, hence the unsigned char parameter.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

const std::vector<std::string>& PcmUrlLoader::compressedContentTypes()
{
    static const std::vector<std::string> types{"audio/mpeg", "audio/mp3",  "audio/aac",
                                                "audio/ogg",  "audio/opus", "audio/webm"};
    return types;
}

std::shared_ptr<PcmUrlLoader> PcmUrlLoader::create(Configuration configuration, std::int64_t highWaterBytes)
{
    return std::shared_ptr<PcmUrlLoader>(new PcmUrlLoader(configuration, highWaterBytes));
}

// The floor of 2 bytes leaves room for one 16-bit sample; start also hands this value to the
// playback as its largest write.
PcmUrlLoader::PcmUrlLoader(Configuration configuration, std::int64_t highWaterBytes)
    : queue_(Runtime::shared().makeStrand()), highWaterBytes_(std::max<std::int64_t>(2, highWaterBytes)),
      configuration_(configuration)
{
}

std::shared_ptr<PcmUrlLoader> PcmUrlLoader::shared()
{
    auto& s = sharedLoader();
    std::lock_guard lock(s.mutex);
    auto* runtime = &Runtime::shared();
    // The loader's strand comes from the runtime it was built on, so a different runtime needs a
    // new loader.
    if (!s.loader || s.runtime != runtime) {
        s.loader = create();
        s.runtime = runtime;
    }
    return s.loader;
}

void PcmUrlLoader::resetShared()
{
    // Declared outside the locked block so that, if this is the last reference, the loader is
    // destroyed after the mutex is released.
    std::shared_ptr<PcmUrlLoader> old;
    auto& s = sharedLoader();
    {
        std::lock_guard lock(s.mutex);
        old = std::move(s.loader);
        s.runtime = nullptr;
    }
}

std::shared_ptr<PcmUrlPlayback> PcmUrlLoader::start(const std::string& url, std::shared_ptr<PcmStreamSink> sink)
{
    auto playback = PcmUrlPlayback::create(std::move(sink), queue_, highWaterBytes_);
    asio::post(queue_, [self = shared_from_this(), url, playback] { self->begin(url, playback); });
    return playback;
}

void PcmUrlLoader::begin(const std::string& url, std::shared_ptr<PcmUrlPlayback> playback)
{
    // A playback settled before this step runs sends no request.
    if (playback->settled())
        return;
    http::Request request;
    request.method = "GET";
    request.url = url;
    request.timeout = configuration_.requestTimeout;
    auto id = nextTaskId_++;
    std::weak_ptr<PcmUrlLoader> weak = shared_from_this();
    auto queue = queue_;
    // The handlers must exist before stream is called, but the transfer only after it returns, so
    // they reach it through this shared slot.
    auto transferSlot = std::make_shared<std::shared_ptr<http::Transfer>>();
    // Session events hop onto the queue, so they never interleave with the playbacks' own steps.
    auto find = [weak, id]() -> std::shared_ptr<PcmUrlPlayback> {
        auto self = weak.lock();
        if (!self)
            return nullptr;
        auto it = self->playbacks_.find(id);
        return it == self->playbacks_.end() ? nullptr : it->second;
    };
    http::StreamHandlers handlers;
    handlers.onResponse = [queue, find, transferSlot](const http::Response& head) {
        // Status and type are copied out here because head is a reference and the lambda may run
        // after this call has ended.
        asio::dispatch(queue, [find, transferSlot, status = head.status, type = mediaType(head)] {
            auto playback = find();
            if (!playback) {
                if (*transferSlot)
                    (*transferSlot)->cancel();
                return;
            }
            if (status < 200 || status >= 300) {
                (*transferSlot)->cancel();
                playback->settle(
                    {std::nullopt, std::make_exception_ptr(PcmStreamError::native(
                                       "http_error: PCM stream request failed with HTTP " + std::to_string(status)))});
                return;
            }
            const auto& compressed = compressedContentTypes();
            // audio/mpeg is refused, whereas a missing type or an unlisted one such as
            // application/octet-stream goes on to the sink.
            if (!type.empty() && std::find(compressed.begin(), compressed.end(), type) != compressed.end()) {
                (*transferSlot)->cancel();
                playback->settle(
                    {std::nullopt, std::make_exception_ptr(PcmStreamError::native(
                                       "unsupported_format: PCM stream URL returned " + type + ", not raw PCM"))});
            }
        });
    };
    handlers.onData = [queue, find, weak](std::string_view chunk) {
        // The chunk is only a view, so its bytes are copied before the hop to the strand.
        asio::dispatch(queue, [find, weak, bytes = std::vector<std::uint8_t>(chunk.begin(), chunk.end())] {
            auto self = weak.lock();
            if (auto playback = find(); playback && self)
                playback->receive(bytes, self->highWaterBytes_);
        });
    };
    handlers.onComplete = [queue, find](std::optional<http::HttpError> error) {
        asio::dispatch(queue, [find, error] {
            auto playback = find();
            if (!playback)
                return;
            if (error)
                playback->complete(
                    PcmStreamError::native("network_error: PCM stream download failed: " + error->description));
            else
                playback->complete(std::nullopt);
        });
    };
    // Registered before the transfer opens, so that its first event can find the playback.
    playbacks_[id] = playback;
    auto transfer = http::HttpClient::shared().stream(std::move(request), std::move(handlers));
    *transferSlot = transfer;
    playback->setTask(std::make_shared<HttpPcmTask>(transfer));
    // The loader's map owns the playback, so a strong reference back would tie the two together
    // until it settled.
    playback->setOnSettled([weak, id, transfer] {
        if (auto self = weak.lock())
            self->playbacks_.erase(id);
    });
}

} // namespace vorlen
