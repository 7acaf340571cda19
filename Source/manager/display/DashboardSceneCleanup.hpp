#pragma once

#include "vorlen/manager/display/DisplayTypes.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vorlen {

class SGCManager;

// Removes the elements of a replaced dashboard scene from the glasses, not at once but the next time the
// dashboard is rendered, in one cleanup task that every rendering waits for. Main loop only.
class DashboardSceneCleanup {
public:
    // The active driver at the moment of the call, or null.
    using DriverAccess = std::function<std::shared_ptr<SGCManager>()>;

    explicit DashboardSceneCleanup(DriverAccess driver);
    ~DashboardSceneCleanup();
    DashboardSceneCleanup(const DashboardSceneCleanup&) = delete;
    DashboardSceneCleanup& operator=(const DashboardSceneCleanup&) = delete;

    // Identifiers wait in the pending set.
    bool pending() const;
    void setPending(bool pending);
    // The cleanup task exists.
    bool running() const;
    // Pending or running: a replacement of the dashboard's scene leaves its clearing to this cleanup.
    bool deferred() const { return pending() || running(); }

    const std::set<std::string>& pendingElementIds() const;

    // Marks the cleanup pending and adds the identifiers of `elements`.
    void defer(const std::vector<SceneElement>& elements);

    // Before drawing view `viewIndex`: waits for a running cleanup whatever the view, starts and waits for a
    // pending one when the dashboard (1) is about to be drawn, and returns at once otherwise.
    awaitable<void> clearPendingFor(int viewIndex);

    // Drops the driver access; a task still running then removes nothing more. For the owner's destruction.
    void detach();

private:
    struct State;
    static awaitable<void> run(std::shared_ptr<State> state);
    static awaitable<void> waitFor(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

} // namespace vorlen
