/*
 * Wraps the attempt in the logging helper and hands it to the retry loop.
 */
#include "vorlen/nimo/NimoReconnectionManager.hpp"

#include "vorlen/utils/ReconnectionLog.hpp"

namespace vorlen::nimo {

void NimoReconnectionManager::start(Attempt attempt)
{
    loop_.start(loggedReconnectionAttempt("NIMO", std::move(attempt)));
}

} // namespace vorlen::nimo
