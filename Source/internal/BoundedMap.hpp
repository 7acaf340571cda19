#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <optional>
#include <unordered_map>

namespace vorlen {

// A map that keeps at most `capacity` keys, dropping the oldest first insertion when it overflows.
// Rewriting a key keeps its place; removing it and writing it again puts it last.
template <typename Key, typename Value> class BoundedMap {
public:
    explicit BoundedMap(std::size_t capacity) : capacity_(capacity) {}

    std::optional<Value> get(const Key& key) const
    {
        auto it = storage_.find(key);
        if (it == storage_.end())
            return std::nullopt;
        return it->second;
    }

    void set(const Key& key, std::optional<Value> value)
    {
        if (!value) {
            removeValue(key);
            return;
        }
        auto [it, inserted] = storage_.insert_or_assign(key, std::move(*value));
        if (!inserted)
            return;
        order_.push_back(key);
        while (order_.size() > capacity_) {
            storage_.erase(order_.front());
            order_.pop_front();
        }
    }

    std::optional<Value> removeValue(const Key& key)
    {
        auto it = storage_.find(key);
        if (it == storage_.end())
            return std::nullopt;
        std::optional<Value> removed = std::move(it->second);
        storage_.erase(it);
        order_.erase(std::remove(order_.begin(), order_.end(), key), order_.end());
        return removed;
    }

    bool contains(const Key& key) const { return storage_.count(key) != 0; }
    std::size_t size() const { return storage_.size(); }
    std::size_t capacity() const { return capacity_; }

private:
    std::size_t capacity_;
    std::deque<Key> order_;
    std::unordered_map<Key, Value> storage_;
};

} // namespace vorlen
