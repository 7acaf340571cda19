#pragma once

#include "servers/Credential.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::example {

class WhipFrameSink;

// The phone's own WHIP receiver. start throws when the pipeline or its WHIP endpoint cannot run; the callbacks
// may come from any thread, the view model moves them to the main loop.
class DirectWhipReceiver {
public:
    virtual ~DirectWhipReceiver() = default;
    virtual void start(const std::string& advertisedHost, std::uint16_t port) = 0;
    virtual void stop() = 0;
    // The backend port the last start bound, when it differs from the one asked for (0: any free port);
    // 0 when the receiver does not know.
    virtual std::uint16_t boundPort() const { return 0; }
    // The credential and proxy secret the next start asks every WHIP request for.
    virtual void setAccess(const StreamAccess& /*access*/) {}
    // Where decoded pictures go (the Stream tab's video item); set while the receiver is stopped.
    virtual void setFrameSink(std::shared_ptr<WhipFrameSink> /*sink*/) {}
    std::function<void(const std::string& line)> onStateChanged;
    std::function<void()> onFrameRendered;
};

// The local proxy in front of the receiver; start throws when it cannot listen.
class DirectWhipProxy {
public:
    virtual ~DirectWhipProxy() = default;
    virtual std::uint16_t start(std::uint16_t listenPort, std::uint16_t backendPort) = 0;
    virtual void stop() = 0;
    // The credential and secret the next start checks and passes on: those the receiver behind it was given.
    virtual void setAccess(const StreamAccess& /*access*/) {}
    // The path of the WHIP address the glasses are given; it carries the credential of the last start.
    virtual std::string endpointPath() const { return "/whip/endpoint"; }
};

struct DirectStreamPortPair {
    std::uint16_t publicPort;
    std::uint16_t backendPort;
};

const std::vector<DirectStreamPortPair>& defaultDirectStreamPortPairs();

// The real proxy of the app's local servers, listening on `bindAddress` (none: the proxy's own default).
std::shared_ptr<DirectWhipProxy> makeWhipHeaderProxy(std::optional<std::string> bindAddress = std::nullopt);
// Stands in while the app is built without a media pipeline: every start fails with a clear text.
std::shared_ptr<DirectWhipReceiver> makeUnavailableWhipReceiver();
// The GStreamer receiver when the app is built with it, else the stand-in. `stunServer` is the host name of a
// public STUN server; empty for host candidates only.
std::shared_ptr<DirectWhipReceiver> makeDefaultWhipReceiver(const std::string& stunServer = {});

// How a publish went, told once from any thread: nothing when the endpoint took the stream, else why not.
using StreamPublishVerdict = std::function<void(std::optional<std::string> failure)>;
using StreamPublish = std::function<void(const std::string& url, StreamPublishVerdict verdict)>;

// What simulated camera glasses do on a stream start: publish a test picture and tone over WHIP to the start's
// address (in a helper process, as the glasses' encoder is not the phone's) and tell how it went, and end that
// session on a stop. Without the receiver's media library a publish fails at once with a reason; a stop does nothing.
struct TestStreamPublisher {
    StreamPublish publish;
    std::function<void()> stop;
};
TestStreamPublisher makeTestStreamPublisher();

} // namespace vorlen::example
