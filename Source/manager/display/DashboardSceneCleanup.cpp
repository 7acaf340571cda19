#include "vorlen/manager/display/DashboardSceneCleanup.hpp"

#include "vorlen/manager/seam/SGCManager.hpp"
#include "vorlen/platform/AsyncCompletion.hpp"
#include "vorlen/platform/Log.hpp"

#include <utility>
#include <vector>

namespace vorlen {

namespace {

// A one-shot completion that any number of coroutines on the main loop can wait
// for; a waiter that is cancelled stops waiting and the others go on.
class Completion {
public:
    bool done() const { return done_; }

    awaitable<void> wait()
    {
        if (done_) {
            co_return;
        }
        auto waiting = asyncCompletion([this](Resume<> resume) { wakers_.push_back(std::move(resume)); });
        co_await std::move(waiting);
    }

    void complete()
    {
        done_ = true;
        for (auto& wake : std::exchange(wakers_, {})) {
            wake(nullptr);
        }
    }

private:
    bool done_ = false;
    std::vector<Resume<>> wakers_;
};

} // namespace

struct DashboardSceneCleanup::State {
    DriverAccess driver;
    bool pending = false;
    std::set<std::string> ids;
    std::shared_ptr<Completion> task;
};

DashboardSceneCleanup::DashboardSceneCleanup(DriverAccess driver) : state_(std::make_shared<State>())
{
    state_->driver = std::move(driver);
}

DashboardSceneCleanup::~DashboardSceneCleanup()
{
    detach();
}

void DashboardSceneCleanup::detach()
{
    state_->driver = nullptr;
}

bool DashboardSceneCleanup::pending() const
{
    return state_->pending;
}

void DashboardSceneCleanup::setPending(bool pending)
{
    state_->pending = pending;
}

bool DashboardSceneCleanup::running() const
{
    return state_->task != nullptr;
}

const std::set<std::string>& DashboardSceneCleanup::pendingElementIds() const
{
    return state_->ids;
}

void DashboardSceneCleanup::defer(const std::vector<SceneElement>& elements)
{
    state_->pending = true;
    for (const auto& element : elements) {
        state_->ids.insert(element.id);
    }
}

awaitable<void> DashboardSceneCleanup::waitFor(std::shared_ptr<State> state)
{
    // Holding the completion keeps it alive while the task drops its handle.
    auto task = state->task;
    co_await task->wait();
}

awaitable<void> DashboardSceneCleanup::clearPendingFor(int viewIndex)
{
    auto state = state_;
    if (state->task) {
        co_await waitFor(state);
        co_return;
    }
    if (viewIndex != 1 || !state->pending) {
        co_return;
    }
    state->task = std::make_shared<Completion>();
    // Started as a task of its own, so it runs to its end even when this waiter is dropped.
    Runtime::shared().post([state] { Runtime::shared().spawn(run(state), "dashboardSceneCleanup"); });
    co_await waitFor(state);
}

awaitable<void> DashboardSceneCleanup::run(std::shared_ptr<State> state)
{
    while (state->pending) {
        state->pending = false;
        std::vector<std::string> ids(state->ids.begin(), state->ids.end());
        state->ids.clear();
        auto driver = state->driver ? state->driver() : nullptr;
        if (!driver || !driver->sceneHandoffRequiresClear()) {
            continue;
        }
        try {
            co_await driver->clearSceneElements(std::move(ids));
        } catch (const std::exception& error) {
            // The renderings waiting for this task must go on whatever the driver did.
            Logger("Display").error(std::string("dashboard scene cleanup failed: ") + error.what());
        }
    }
    auto task = std::exchange(state->task, nullptr);
    task->complete();
}

} // namespace vorlen
