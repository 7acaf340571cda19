#include "vorlen/platform/SerialWorker.hpp"

#include <pthread.h>

#include <algorithm>

namespace vorlen {

SerialWorker::SerialWorker(std::string name, AtStop atStop)
    : atStop_(atStop), state_([&] {
          auto state = std::make_shared<State>();
          state->name = name;
          return state;
      }()),
      thread_([state = state_] { run(*state); })
{
    // Linux allows 15 characters.
    name.resize(std::min<std::size_t>(name.size(), 15));
    pthread_setname_np(thread_.native_handle(), name.c_str());
}

SerialWorker::~SerialWorker()
{
    stop();
    // The last owner let go inside a work item: the thread ends on its own once that item returns.
    if (thread_.joinable())
        thread_.detach();
}

void SerialWorker::post(std::function<void()> work)
{
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping)
            return;
        state_->work.push_back({std::move(work), OffLoopWork::begin(state_->name.c_str())});
    }
    state_->wake.notify_one();
}

void SerialWorker::stop()
{
    std::deque<State::Item> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        if (atStop_ == AtStop::dropQueued)
            dropped.swap(state_->work);
    }
    state_->wake.notify_one();
    // Dropped work is released here, outside the lock: what it holds may post again.
    dropped.clear();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void SerialWorker::run(State& state)
{
    std::unique_lock lock(state.mutex);
    while (true) {
        state.wake.wait(lock, [&] { return state.stopping || !state.work.empty(); });
        if (state.work.empty())
            return;
        auto next = std::move(state.work.front());
        state.work.pop_front();
        lock.unlock();
        next.work();
        // What the item held goes before it stops counting, so that what it posted is on the loop by then.
        next.work = nullptr;
        next.token.release();
        lock.lock();
    }
}

} // namespace vorlen
