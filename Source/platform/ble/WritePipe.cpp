/*
 * Sends writes at once while the link has room and otherwise queues them, each with its own
 * deadline. Both write() forms go through enqueue() with a finish function. An entry leaves the
 * queue when it is sent, when its deadline passes, when its coroutine is cancelled or when the
 * pipe is destroyed. The queue sits in a State that the pipe owns and that deadlines and callbacks
 * reach by weak pointers, which is how they notice that the pipe is gone.
 */
#include "vorlen/platform/ble/WritePipe.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <string>

namespace vorlen {

struct WritePipe::State {
    struct Entry {
        std::uint64_t id;
        Bytes value;
        Finish finish;
        DelayedWork deadline;
    };

    PeripheralPtr peripheral;
    std::shared_ptr<GattCharacteristic> characteristic;
    Clock::duration roomTimeout;
    std::deque<Entry> entries;
    std::uint64_t nextId = 1;

    // Front first, while the link takes them: a later write never passes an earlier one.
    void drain()
    {
        while (!entries.empty() && peripheral->canSendWriteWithoutResponse()) {
            // Taken off the queue before the write and its finish, so nothing they call can find
            // this entry again.
            auto entry = std::move(entries.front());
            entries.pop_front();
            entry.deadline.cancel();
            peripheral->writeValue(entry.value, characteristic, WriteType::withoutResponse);
            entry.finish(std::nullopt);
        }
    }

    std::optional<Entry> take(std::uint64_t id)
    {
        // Searched by id, since positions shift as the front drains. A miss means another path
        // already removed the entry, so a deadline that fires late does nothing.
        auto it = std::find_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; });
        if (it == entries.end())
            return std::nullopt;
        auto entry = std::move(*it);
        entries.erase(it);
        entry.deadline.cancel();
        return entry;
    }
};

WritePipe::WritePipe(PeripheralPtr peripheral, std::shared_ptr<GattCharacteristic> characteristic,
                     Clock::duration roomTimeout, Runtime& runtime)
    : peripheral_(std::move(peripheral)), characteristic_(std::move(characteristic)), runtime_(&runtime),
      state_(std::make_shared<State>(State{peripheral_, characteristic_, roomTimeout, {}}))
{
}

WritePipe::~WritePipe()
{
    // The state goes with this call, so the finishes of the callback form find it gone and drop their callbacks;
    // a waiting coroutine is woken with the error instead of being left suspended.
    auto entries = std::move(state_->entries);
    state_.reset();
    for (auto& entry : entries) {
        entry.deadline.cancel();
        entry.finish(BleError::platform(BleErrorCode::operationCancelled));
    }
}

WritePipe& WritePipe::serving(std::unique_ptr<WritePipe>& slot, const PeripheralPtr& peripheral,
                              const std::shared_ptr<GattCharacteristic>& characteristic, Clock::duration roomTimeout)
{
    // Compared by object, not by UUID: a characteristic that arrives as a new object gets a new
    // pipe. A pipe that is kept also keeps its old roomTimeout.
    if (!slot || slot->peripheral_ != peripheral || slot->characteristic_ != characteristic)
        slot = std::make_unique<WritePipe>(peripheral, characteristic, roomTimeout);
    return *slot;
}

BleError WritePipe::noRoomError(Clock::duration roomTimeout)
{
    auto error = BleError::platform(BleErrorCode::outOfSpace);
    // Whole milliseconds, cut toward zero: 2 s reads as "2000 ms".
    error.description = "No room on the link for a write without response within " +
                        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(roomTimeout).count()) +
                        " ms";
    return error;
}

std::size_t WritePipe::waiting() const
{
    return state_->entries.size();
}

// May call `finish` before it returns, when the peripheral is not connected or the bytes go out at
// once; both callers allow for that.
std::uint64_t WritePipe::enqueue(Bytes value, Finish finish)
{
    const auto id = state_->nextId++;
    if (peripheral_->state() != PeripheralState::connected) {
        finish(BleError::platform(BleErrorCode::notConnected));
        return id;
    }
    state_->entries.push_back(State::Entry{id, std::move(value), std::move(finish), {}});
    state_->drain();
    // Still queued means no room yet. With 4 and 5 waiting, 6 added and room for one, 4 goes out
    // and 6 stays at the back, so its deadline starts now and not when it reaches the front.
    if (!state_->entries.empty() && state_->entries.back().id == id) {
        state_->entries.back().deadline =
            DelayedWork::after(*runtime_, state_->roomTimeout, [weak = std::weak_ptr<State>(state_), id] {
                const auto state = weak.lock();
                if (!state)
                    return;
                if (auto entry = state->take(id))
                    entry->finish(noRoomError(state->roomTimeout));
            });
    }
    return id;
}

void WritePipe::write(Bytes value, Completion done)
{
    enqueue(std::move(value), [weak = std::weak_ptr<State>(state_), runtime = runtime_,
                               done = std::move(done)](const MaybeBleError& error) {
        // The pipe is checked when the posted call runs: if it is destroyed after the bytes went
        // out but before the loop gets here, `done` is not called.
        runtime->post([weak, done, error] {
            if (weak.lock() && done)
                done(error);
        });
    });
}

awaitable<MaybeBleError> WritePipe::write(Bytes value)
{
    struct Wait {
        explicit Wait(const asio::any_io_executor& executor) : signal(executor) {}
        Timer signal;
        // The outer optional says whether the write has finished, the inner one holds its error: a
        // sent write is a set outcome with no error inside.
        std::optional<MaybeBleError> outcome;
    };
    auto wait = std::make_shared<Wait>(co_await asio::this_coro::executor);
    // Far enough never to fire: the pipe's own deadline ends the wait.
    wait->signal.expires_after(std::chrono::hours(24 * 365));
    const std::weak_ptr<State> weak = state_;
    const auto id = enqueue(std::move(value), [wait](const MaybeBleError& error) {
        wait->outcome = error;
        wait->signal.cancel();
    });
    // If enqueue() already finished the write, its cancel() found no waiter to wake, and waiting
    // now would last the full year.
    if (!wait->outcome) {
        boost::system::error_code ignored;
        co_await wait->signal.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    // Checked before cancellation, so a write that went out is reported as sent even if the caller
    // was cancelled too. From the wait on, only the frame's own variables are used, because the
    // pipe may be gone.
    if (wait->outcome)
        co_return *wait->outcome;
    // Woken without an outcome: the caller was cancelled, and its bytes must not go out later.
    if (const auto state = weak.lock())
        state->take(id);
    throw boost::system::system_error(asio::error::operation_aborted);
}

void WritePipe::readyToSend()
{
    state_->drain();
}

} // namespace vorlen
