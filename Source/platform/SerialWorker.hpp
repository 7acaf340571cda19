#pragma once

#include "vorlen/platform/OffLoopWork.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vorlen {

// Somewhere to run work later, in the order it was posted, one item at a time. Tests put a queue they step by
// hand in place of a worker thread.
class WorkQueue {
public:
    virtual ~WorkQueue() = default;
    // May be called from any thread; returns at once.
    virtual void post(std::function<void()> work) = 0;
};

// One thread of its own that runs posted work in order, off the main loop. The owner states what stop() does with
// work still queued: `runQueued` runs all of it first, `dropQueued` discards it (the item already running always
// finishes). Work posted after stop() is discarded. The destructor stops the worker. Each item counts as work in
// flight off the loop (OffLoopWork) from its post until it has run or been dropped.
class SerialWorker final : public WorkQueue {
public:
    enum class AtStop { runQueued, dropQueued };

    // `name` names the thread for debuggers (cut to what the system allows).
    SerialWorker(std::string name, AtStop atStop);
    ~SerialWorker() override;
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void post(std::function<void()> work) override;

    // Ends the worker by the rule above and waits for its thread. Called from one of its own work items, it only
    // asks: the thread ends once that item returns (and, with `runQueued`, the queue is empty).
    void stop();

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        struct Item {
            std::function<void()> work;
            OffLoopWork::Token token;
        };
        std::deque<Item> work;
        bool stopping = false;
        std::string name; // names its items in a report of work that never ended
    };

    static void run(State& state);

    AtStop atStop_;
    // Shared with the thread, which may outlive this object when its last owner lets go inside a work item.
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace vorlen
