#include "core/DirectStream.hpp"

#include "servers/WhipHeaderProxy.hpp"
#ifdef VORLEN_HAVE_WHIP_RECEIVER
#include "whip/GStreamerWhipReceiver.hpp"
#include "whip/WhipTestPublisher.hpp"
#endif

#include <optional>
#include <stdexcept>

namespace vorlen::example {

const std::vector<DirectStreamPortPair>& defaultDirectStreamPortPairs()
{
    static const std::vector<DirectStreamPortPair> pairs{{8190, 8191}, {8192, 8193}, {8194, 8195}};
    return pairs;
}

namespace {

class HeaderProxy : public DirectWhipProxy {
public:
    explicit HeaderProxy(WhipHeaderProxyOptions options) : proxy_(std::move(options)) {}
    std::uint16_t start(std::uint16_t listenPort, std::uint16_t backendPort) override
    {
        try {
            // Access is read only here, so a setAccess during a run takes effect at the next
            // start. Without any, the two-argument start is used.
            return access_ ? proxy_.start(listenPort, backendPort, *access_) : proxy_.start(listenPort, backendPort);
        } catch (const WhipHeaderProxyError& error) {
            // Rethrown as std::runtime_error so that callers can read the text through what()
            // without knowing the proxy's own error type.
            throw std::runtime_error(error.localizedDescription());
        }
    }
    void stop() override { proxy_.stop(); }
    void setAccess(const StreamAccess& access) override { access_ = access; }
    std::string endpointPath() const override { return proxy_.endpointPath(); }

private:
    WhipHeaderProxy proxy_;
    std::optional<StreamAccess> access_;
};

class UnavailableReceiver : public DirectWhipReceiver {
public:
    void start(const std::string&, std::uint16_t) override
    {
        // Since start always throws, boundPort keeps the base's 0, and access or a frame sink set
        // here is ignored.
        throw std::runtime_error("The WebRTC receiver is not part of this build.");
    }
    void stop() override {}
};

#ifdef VORLEN_HAVE_WHIP_RECEIVER
class GStreamerReceiver : public DirectWhipReceiver {
public:
    explicit GStreamerReceiver(const std::string& stunServer) : receiver_(GStreamerWhipReceiverOptions{stunServer})
    {
        // The receiver calls from its own threads; the owner's callbacks are set before the first start.
        receiver_.onStateChanged = [this](const std::string& line) {
            // The callback is looked up at each call, and one left unset is skipped, because
            // calling an empty std::function throws.
            if (onStateChanged)
                onStateChanged(line);
        };
        receiver_.onFrameRendered = [this] {
            if (onFrameRendered)
                onFrameRendered();
        };
    }
    // The receiver's lambdas hold a raw this, so it is stopped while this object and the base's
    // callbacks still exist.
    ~GStreamerReceiver() override { receiver_.stop(); }
    void start(const std::string& advertisedHost, std::uint16_t port) override
    {
        // Cleared first so that a start that throws leaves 0, not the port of an earlier run.
        bound_ = 0;
        bound_ = receiver_.start(advertisedHost, port);
    }
    void stop() override
    {
        receiver_.stop();
        bound_ = 0;
    }
    std::uint16_t boundPort() const override { return bound_; }
    void setAccess(const StreamAccess& access) override { receiver_.setAccess(access); }
    void setFrameSink(std::shared_ptr<WhipFrameSink> sink) override { receiver_.setFrameSink(std::move(sink)); }

private:
    GStreamerWhipReceiver receiver_;
    std::uint16_t bound_ = 0;
};
#endif

} // namespace

std::shared_ptr<DirectWhipProxy> makeWhipHeaderProxy(std::optional<std::string> bindAddress)
{
    WhipHeaderProxyOptions options;
    // Without an address, the default in WhipHeaderProxyOptions stays in force.
    if (bindAddress)
        options.bindAddress = std::move(*bindAddress);
    return std::make_shared<HeaderProxy>(std::move(options));
}

std::shared_ptr<DirectWhipReceiver> makeUnavailableWhipReceiver()
{
    return std::make_shared<UnavailableReceiver>();
}

TestStreamPublisher makeTestStreamPublisher()
{
#ifdef VORLEN_HAVE_WHIP_RECEIVER
    // Both lambdas share this one publisher: stop reaches what publish started, and it lives as
    // long as either function or a copy.
    auto publisher = std::make_shared<BackgroundWhipPublisher>(VORLEN_WHIP_TEST_PUBLISHER);
    return {[publisher](const std::string& url, StreamPublishVerdict verdict) { publisher->start(url, verdict); },
            [publisher] { publisher->stop(); }};
#else
    // Here the verdict arrives before publish returns, so a caller must be ready for it during the
    // call.
    return {[](const std::string&, StreamPublishVerdict verdict) {
                if (verdict)
                    verdict("The glasses' encoder is not part of this build.");
            },
            [] {}};
#endif
}

std::shared_ptr<DirectWhipReceiver> makeDefaultWhipReceiver([[maybe_unused]] const std::string& stunServer)
{
#ifdef VORLEN_HAVE_WHIP_RECEIVER
    return std::make_shared<GStreamerReceiver>(stunServer);
#else
    return makeUnavailableWhipReceiver();
#endif
}

} // namespace vorlen::example
