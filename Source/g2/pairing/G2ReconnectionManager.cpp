#include "vorlen/g2/pairing/G2ReconnectionManager.hpp"

#include "vorlen/utils/ReconnectionLog.hpp"

namespace vorlen::g2 {

G2ReconnectionManager::G2ReconnectionManager(Runtime& runtime, Clock::duration interval, int maxAttempts)
    : loop_({.interval = interval, .maxAttempts = maxAttempts, .firstAttemptAtOnce = true}, runtime)
{
}

void G2ReconnectionManager::start(Attempt onAttempt)
{
    loop_.start(loggedReconnectionAttempt("G2", std::move(onAttempt)),
                loggedReconnectionLimit("G2", loop_.schedule().maxAttempts));
}

} // namespace vorlen::g2
