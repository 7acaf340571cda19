#pragma once

#include "core/StateArea.hpp"
#include "ui/StateSnapshot.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vorlen::example {

// Decides when each area of the view model's state is rebuilt, on the kit's main loop. The areas that changes name
// are rebuilt once on a later turn of the loop, however many changes come in between (a change signals before the
// value is stored); paced changes are rebuilt at most once a frame, and their latest values always arrive.
class SnapshotScheduler : public std::enable_shared_from_this<SnapshotScheduler> {
public:
    using Build = std::function<QVariantMap(StateArea)>;
    using Deliver = std::function<void(AreaSnapshots)>;

    // Sixty frames a second, when the screen's rate is not known.
    static constexpr Clock::duration defaultFrameInterval = std::chrono::microseconds(16667);

    static std::shared_ptr<SnapshotScheduler> create(Runtime& runtime, Clock::duration frameInterval, Build build,
                                                     Deliver deliver);

    void changed(const StateChange& change);
    // Drops what is pending; later changes do nothing.
    void stop();

    struct Private {};
    SnapshotScheduler(Private, Runtime& runtime, Clock::duration frameInterval, Build build, Deliver deliver);

private:
    void postTurn();
    void runTurn();
    void runFrame();
    void deliver(StateAreas areas);

    Runtime& runtime_;
    Clock::duration frameInterval_;
    Build build_;
    Deliver deliver_;
    bool stopped_ = false;
    bool turnPosted_ = false;
    StateAreas dueNow_;
    StateAreas duePaced_;
    DelayedWork frame_;
    std::optional<Clock::time_point> lastPacedDelivery_;
};

} // namespace vorlen::example
