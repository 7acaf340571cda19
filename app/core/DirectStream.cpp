#include "core/DirectStream.hpp"

#include "servers/WhipHeaderProxy.hpp"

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
    std::uint16_t start(std::uint16_t listenPort, std::uint16_t backendPort) override
    {
        try {
            return proxy_.start(listenPort, backendPort);
        } catch (const WhipHeaderProxyError& error) {
            throw std::runtime_error(error.localizedDescription());
        }
    }
    void stop() override { proxy_.stop(); }

private:
    WhipHeaderProxy proxy_;
};

class UnavailableReceiver : public DirectWhipReceiver {
public:
    void start(const std::string&, std::uint16_t) override
    {
        throw std::runtime_error("The WebRTC receiver is not part of this build.");
    }
    void stop() override {}
};

} // namespace

std::shared_ptr<DirectWhipProxy> makeWhipHeaderProxy()
{
    return std::make_shared<HeaderProxy>();
}

std::shared_ptr<DirectWhipReceiver> makeUnavailableWhipReceiver()
{
    return std::make_shared<UnavailableReceiver>();
}

} // namespace vorlen::example
