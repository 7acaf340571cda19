#include "vorlen/utils/HostEvents.hpp"

#include "vorlen/platform/Clock.hpp"
#include "vorlen/utils/Bridge.hpp"

namespace vorlen {

HostEvents& HostEvents::kit()
{
    // Never destroyed: a sender may still run while the process's statics go.
    static const auto* const events = new std::shared_ptr<HostEvents>(std::make_shared<HostEvents>());
    return **events;
}

void HostEvents::sendTypedMessage(std::string_view name, nlohmann::json body)
{
    if (!body.is_object())
        body = nlohmann::json::object();
    deliver(name, std::move(body));
}

void HostEvents::deliver(std::string_view name, nlohmann::json body)
{
    Bridge::sendTypedMessage(name, std::move(body));
}

std::int64_t HostEvents::nowMillis()
{
    return Clock::wallMillis();
}

} // namespace vorlen
