/*
 * Lets a test start an asynchronous call without awaiting it and look at the outcome later. The
 * call is spawned on the shared runtime, and its result or error is written back into the object,
 * with `done` telling that it has ended. The running task points back to the object, so the object
 * must stay in place and outlive the task.
 */
#pragma once

#include "vorlen/platform/Runtime.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <exception>
#include <optional>
#include <string>

namespace vorlen::testing {

// One asynchronous call run as its own task, keeping what it ended with; cancel() cancels that task.
template <typename T> struct AwaitedCall {
    std::optional<T> value;
    std::optional<std::string> code;
    std::optional<std::string> message;
    bool done = false;
    // A cancellation signal cannot be copied or moved, so neither can the whole object; keep it in
    // a container that builds elements in place and never relocates them, such as std::list.
    asio::cancellation_signal signal;

    // The call runs inside a wrapper task, so results without a default value work too.
    void start(awaitable<T> op)
    {
        asio::co_spawn(Runtime::shared().executor(), run(this, std::move(op)),
                       asio::bind_cancellation_slot(signal.slot(), asio::detached));
    }
    // Taking `op` by value moves it into the coroutine frame, where it lives as long as the task.
    // Exceptions end here as fields, since the detached completion has nobody to hand them to.
    static awaitable<void> run(AwaitedCall* self, awaitable<T> op)
    {
        try {
            self->value.emplace(co_await std::move(op));
        } catch (const BluetoothSdkError& err) {
            // SDK errors keep their own code; other standard exceptions share the code "other".
            self->code = err.code();
            self->message = err.message();
        } catch (const std::exception& err) {
            self->code = "other";
            self->message = err.what();
        }
        self->done = true;
    }
    // Asio coroutines let only terminal cancellation through by default, so this type reaches the
    // operation being awaited.
    void cancel() { signal.emit(asio::cancellation_type::terminal); }
    bool succeeded() const { return done && !code; }
};

// A call of an operation without a result.
struct AwaitedVoidCall {
    std::optional<std::string> code;
    std::optional<std::string> message;
    bool done = false;
    asio::cancellation_signal signal;

    void start(awaitable<void> op)
    {
        asio::co_spawn(Runtime::shared().executor(), std::move(op),
                       asio::bind_cancellation_slot(signal.slot(), [this](std::exception_ptr e) {
                           // Set before the early return, so that a call ending without an error
                           // counts as done too.
                           done = true;
                           if (!e)
                               return;
                           try {
                               std::rethrow_exception(e);
                           } catch (const BluetoothSdkError& err) {
                               code = err.code();
                               message = err.message();
                           } catch (const std::exception& err) {
                               code = "other";
                               message = err.what();
                           }
                       }));
    }
    void cancel() { signal.emit(asio::cancellation_type::terminal); }
    bool succeeded() const { return done && !code; }
};

} // namespace vorlen::testing
