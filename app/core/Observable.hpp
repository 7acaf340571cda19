#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace vorlen::example {

// The one change signal of an object's published state: fires before any published value changes.
class ChangeSignal {
public:
    using Slot = std::function<void()>;
    std::uint64_t connect(Slot slot)
    {
        auto id = ++nextId_;
        slots_.emplace(id, std::move(slot));
        return id;
    }
    void disconnect(std::uint64_t id) { slots_.erase(id); }
    void emit()
    {
        auto copy = slots_;
        for (auto& [id, slot] : copy)
            slot();
    }

private:
    std::map<std::uint64_t, Slot> slots_;
    std::uint64_t nextId_ = 0;
};

// A published value: reading gives the value, every write signals first, then stores (equal values included).
template <typename T> class Published {
public:
    Published(ChangeSignal& signal, T initial) : signal_(&signal), value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    const T& operator()() const { return value_; }
    operator const T&() const { return value_; }
    void set(T value)
    {
        signal_->emit();
        value_ = std::move(value);
    }
    Published& operator=(T value)
    {
        set(std::move(value));
        return *this;
    }

private:
    ChangeSignal* signal_;
    T value_;
};

} // namespace vorlen::example
