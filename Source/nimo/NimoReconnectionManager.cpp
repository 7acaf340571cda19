#include "vorlen/nimo/NimoReconnectionManager.hpp"

#include "vorlen/utils/Bridge.hpp"

#include <string>

namespace vorlen::nimo {

void NimoReconnectionManager::start(Attempt attempt)
{
    loop_.start([attempt = std::move(attempt)](int number) -> awaitable<bool> {
        Bridge::log("NIMO: Reconnection attempt " + std::to_string(number));
        const bool done = co_await attempt();
        if (done)
            Bridge::log("NIMO: Reconnection successful, stopping");
        co_return done;
    });
}

} // namespace vorlen::nimo
