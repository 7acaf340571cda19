#pragma once

#include "vorlen/platform/AwaitableFwd.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <utility>

namespace vorlen {

// Awaits `op` and hands its value back on the heap. GCC keeps every awaited value in the awaiting coroutine's frame,
// so a coroutine that awaits a large value (a stream status, an HTTP response) and then returns or keeps it would
// hold it twice. Past Asio's recycled frame size (1020 bytes) a frame is freed by a path GCC cannot pair with its
// allocation, and it is never recycled; awaiting through this keeps the caller's frame small.
template <typename T> awaitable<std::unique_ptr<T>> awaitOnHeap(awaitable<T> op)
{
    co_return std::make_unique<T>(co_await std::move(op));
}

} // namespace vorlen
