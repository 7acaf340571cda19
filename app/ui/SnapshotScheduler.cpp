/*
 * Gathers changed areas in two sets and hands their rebuilt snapshots to one callback. Immediate
 * changes go through a posted turn, paced ones through a delayed frame, and both end in deliver().
 * The sets and flags have no lock, so calls belong on the loop that runs the posted work.
 */
#include "ui/SnapshotScheduler.hpp"

#include <utility>

namespace vorlen::example {

std::shared_ptr<SnapshotScheduler> SnapshotScheduler::create(Runtime& runtime, Clock::duration frameInterval,
                                                             Build build, Deliver deliver)
{
    return std::make_shared<SnapshotScheduler>(Private{}, runtime, frameInterval, std::move(build), std::move(deliver));
}

SnapshotScheduler::SnapshotScheduler(Private, Runtime& runtime, Clock::duration frameInterval, Build build,
                                     Deliver deliver)
    : runtime_(runtime), frameInterval_(frameInterval), build_(std::move(build)), deliver_(std::move(deliver))
{
}

void SnapshotScheduler::changed(const StateChange& change)
{
    if (stopped_ || change.areas.empty())
        return;
    if (change.pace == ChangePace::immediate) {
        dueNow_ |= change.areas;
        postTurn();
        return;
    }
    duePaced_ |= change.areas;
    // The pending frame reads duePaced_ only when it runs, so it takes these areas too.
    if (frame_.pending())
        return;
    // With a 16.667 ms interval and the last frame 10 ms ago, the wait is 6.667 ms; a first or
    // overdue frame waits zero.
    auto delay = Clock::duration::zero();
    if (lastPacedDelivery_) {
        const auto due = *lastPacedDelivery_ + frameInterval_;
        const auto now = Clock::now();
        if (due > now)
            delay = due - now;
    }
    std::weak_ptr<SnapshotScheduler> weak = weak_from_this();
    frame_ = DelayedWork::after(runtime_, delay, [weak] {
        if (auto self = weak.lock())
            self->runFrame();
    });
}

void SnapshotScheduler::stop()
{
    // A turn already posted is not withdrawn: it still runs, and deliver() then returns without
    // building.
    stopped_ = true;
    frame_.cancel();
    dueNow_ = {};
    duePaced_ = {};
}

void SnapshotScheduler::postTurn()
{
    if (turnPosted_)
        return;
    turnPosted_ = true;
    std::weak_ptr<SnapshotScheduler> weak = weak_from_this();
    runtime_.post([weak] {
        if (auto self = weak.lock())
            self->runTurn();
    });
}

void SnapshotScheduler::runTurn()
{
    // Cleared before building, so a change signalled during build_ posts a new turn.
    turnPosted_ = false;
    const auto areas = std::exchange(dueNow_, {});
    // An area rebuilt now carries its paced values too.
    duePaced_ = duePaced_.without(areas);
    deliver(areas);
}

void SnapshotScheduler::runFrame()
{
    lastPacedDelivery_ = Clock::now();
    deliver(std::exchange(duePaced_, {}));
}

void SnapshotScheduler::deliver(StateAreas areas)
{
    if (stopped_ || areas.empty())
        return;
    AreaSnapshots snapshots;
    for (auto area : allStateAreas)
        if (areas.contains(area))
            snapshots.emplace(area, build_(area));
    deliver_(std::move(snapshots));
}

} // namespace vorlen::example
