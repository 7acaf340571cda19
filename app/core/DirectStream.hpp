#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::example {

// The phone's own WHIP receiver. start throws when the pipeline or its WHIP endpoint cannot run; the callbacks
// may come from any thread, the view model moves them to the main loop.
class DirectWhipReceiver {
public:
    virtual ~DirectWhipReceiver() = default;
    virtual void start(const std::string& advertisedHost, std::uint16_t port) = 0;
    virtual void stop() = 0;
    std::function<void(const std::string& line)> onStateChanged;
    std::function<void()> onFrameRendered;
};

// The local proxy in front of the receiver; start throws when it cannot listen.
class DirectWhipProxy {
public:
    virtual ~DirectWhipProxy() = default;
    virtual std::uint16_t start(std::uint16_t listenPort, std::uint16_t backendPort) = 0;
    virtual void stop() = 0;
};

struct DirectStreamPortPair {
    std::uint16_t publicPort;
    std::uint16_t backendPort;
};

const std::vector<DirectStreamPortPair>& defaultDirectStreamPortPairs();

// The real proxy of the app's local servers.
std::shared_ptr<DirectWhipProxy> makeWhipHeaderProxy();
// Stands in while the app is built without a media pipeline: every start fails with a clear text.
std::shared_ptr<DirectWhipReceiver> makeUnavailableWhipReceiver();

} // namespace vorlen::example
