#pragma once

#include "vorlen/platform/Runtime.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace vorlen::testing {

// The outcome of an awaited operation that a test started and later inspects.
template <typename T> struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::string error;
};

struct VoidOutcome {
    bool done = false;
    std::string error;
};

template <typename T> awaitable<void> capture(std::shared_ptr<Outcome<T>> out, awaitable<T> op)
{
    try {
        out->value = co_await std::move(op);
    } catch (const std::exception& e) {
        out->error = e.what();
    }
    out->done = true;
}

inline awaitable<void> captureVoid(std::shared_ptr<VoidOutcome> out, awaitable<void> op)
{
    try {
        co_await std::move(op);
    } catch (const std::exception& e) {
        out->error = e.what();
    }
    out->done = true;
}

// Starts `op` on the main loop; the result shows once the loop has run it.
template <typename T> std::shared_ptr<Outcome<T>> start(awaitable<T> op)
{
    auto out = std::make_shared<Outcome<T>>();
    Runtime::shared().spawn(capture<T>(out, std::move(op)));
    return out;
}

inline std::shared_ptr<VoidOutcome> start(awaitable<void> op)
{
    auto out = std::make_shared<VoidOutcome>();
    Runtime::shared().spawn(captureVoid(out, std::move(op)));
    return out;
}

} // namespace vorlen::testing
