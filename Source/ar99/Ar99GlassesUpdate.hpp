#pragma once

#include "vorlen/ar99/Ar99OtaManager.hpp"

#include <memory>
#include <string>

namespace vorlen {
class DriverHost;
class Runtime;
} // namespace vorlen

namespace vorlen::ar99 {

// The glasses' firmware update as the host keeps it beyond one driver: the AR99 drivers a host is given serve one
// update manager, and while an update runs the host holds that manager, so that the driver made after a
// reconnection carries the update on, and the manager's own time-outs end it when no driver does. Which glasses the
// update installs on is kept beside it. Main loop only.
class Ar99GlassesUpdate {
public:
    // The host's record, made on first use; a detached host keeps none, so each of its drivers has its own.
    static std::shared_ptr<Ar99GlassesUpdate> of(DriverHost& host);

    // The manager the host's drivers share, made on first use; it lives while a driver or a running update holds it.
    std::shared_ptr<Ar99OtaManager> manager(Runtime& runtime);
    // An update started on the glasses with this identifier: the host holds its manager until ended().
    void began(const std::shared_ptr<Ar99OtaManager>& manager, std::string glasses);
    void ended();
    // Cancels the update that runs, with its report; for a host whose AR99 driver is gone.
    void cancel();
    // Whether an update runs for glasses other than these, which must not take it up.
    bool runsForOther(const std::string& glasses) const;

private:
    std::weak_ptr<Ar99OtaManager> manager_;
    std::shared_ptr<Ar99OtaManager> running_;
    std::string glasses_;
};

} // namespace vorlen::ar99
