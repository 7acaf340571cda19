#pragma once

#include "core/StateArea.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <type_traits>
#include <utility>

namespace vorlen::example {

// The one change signal of an object's published state: fires before any published value changes, and says which
// areas of the state the change touches.
class ChangeSignal {
public:
    using Slot = std::function<void(const StateChange&)>;

    // Takes a slot of the change, or one without arguments for any change.
    template <typename F> std::uint64_t connect(F slot)
    {
        auto id = ++nextId_;
        if constexpr (std::is_invocable_v<F&, const StateChange&>)
            slots_.emplace(id, Slot(std::move(slot)));
        else
            slots_.emplace(id, Slot([slot = std::move(slot)](const StateChange&) mutable { slot(); }));
        return id;
    }
    void disconnect(std::uint64_t id) { slots_.erase(id); }
    void emit(const StateChange& change)
    {
        auto copy = slots_;
        for (auto& [id, slot] : copy)
            slot(change);
    }

private:
    std::map<std::uint64_t, Slot> slots_;
    std::uint64_t nextId_ = 0;
};

// A published value: reading gives the value, every write signals first, then stores (equal values included). It
// names the areas of the state that show it, and whether it is paced.
template <typename T> class Published {
public:
    Published(ChangeSignal& signal, T initial, StateAreas areas, ChangePace pace = ChangePace::immediate)
        : signal_(&signal), change_{areas, pace}, value_(std::move(initial))
    {
    }
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    const T& operator()() const { return value_; }
    operator const T&() const { return value_; }
    const StateChange& change() const { return change_; }
    void set(T value)
    {
        signal_->emit(change_);
        value_ = std::move(value);
    }
    Published& operator=(T value)
    {
        set(std::move(value));
        return *this;
    }

private:
    ChangeSignal* signal_;
    StateChange change_;
    T value_;
};

} // namespace vorlen::example
