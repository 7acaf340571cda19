#include "vorlen/ar99/Ar99GlassesUpdate.hpp"

#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/types/DeviceTypes.hpp"

namespace vorlen::ar99 {

std::shared_ptr<Ar99GlassesUpdate> Ar99GlassesUpdate::of(DriverHost& host)
{
    return std::static_pointer_cast<Ar99GlassesUpdate>(
        host.modelState(DeviceTypes::AR99, [] { return std::make_shared<Ar99GlassesUpdate>(); }));
}

std::shared_ptr<Ar99OtaManager> Ar99GlassesUpdate::manager(Runtime& runtime)
{
    if (auto shared = manager_.lock())
        return shared;
    auto made = Ar99OtaManager::create(runtime);
    manager_ = made;
    return made;
}

void Ar99GlassesUpdate::began(const std::shared_ptr<Ar99OtaManager>& manager, std::string glasses)
{
    running_ = manager;
    glasses_ = std::move(glasses);
}

void Ar99GlassesUpdate::ended()
{
    // Every caller holds the manager while it reports, so letting go here never ends it mid-call.
    running_.reset();
    glasses_.clear();
}

void Ar99GlassesUpdate::cancel()
{
    // Held here: its report ends the update, which lets go of the manager.
    if (const auto running = running_)
        running->cancelOTA();
}

bool Ar99GlassesUpdate::runsForOther(const std::string& glasses) const
{
    return running_ && !glasses_.empty() && glasses_ != glasses;
}

} // namespace vorlen::ar99
