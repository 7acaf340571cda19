#pragma once

#include "vorlen/platform/MainThreadCheck.hpp"
#include "vorlen/platform/PendingResponse.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace vorlen {

// Awaited replies by key, one per key, each with a tag the reply is matched against (an opcode, say). The table
// only keeps them: a waiter removes its own entry when its wait ends, so a later request under the same key is
// never taken for it, and whoever takes an entry out completes it. Main loop only.
template <typename Key, typename T, typename Tag = std::monostate> class WaitTable {
public:
    using Response = PendingResponse<T>;
    struct Entry {
        std::shared_ptr<Response> response;
        Tag tag;
    };

    // Registers `response` under `key`; hands back the one it replaces (out of the table, not yet completed).
    std::shared_ptr<Response> add(const Key& key, std::shared_ptr<Response> response, Tag tag = {})
    {
        VORLEN_ASSERT_MAIN_THREAD("wait table");
        auto& entry = entries_[key];
        auto replaced = std::exchange(entry.response, std::move(response));
        entry.tag = std::move(tag);
        return replaced;
    }

    const Entry* find(const Key& key) const
    {
        const auto it = entries_.find(key);
        return it == entries_.end() ? nullptr : &it->second;
    }

    // Takes the entry out; null when there is none.
    std::shared_ptr<Response> take(const Key& key)
    {
        VORLEN_ASSERT_MAIN_THREAD("wait table");
        const auto it = entries_.find(key);
        if (it == entries_.end())
            return nullptr;
        auto response = std::move(it->second.response);
        entries_.erase(it);
        return response;
    }

    // Removes the entry only while it is still `response`.
    bool removeOwn(const Key& key, const std::shared_ptr<Response>& response)
    {
        VORLEN_ASSERT_MAIN_THREAD("wait table");
        const auto it = entries_.find(key);
        if (it == entries_.end() || it->second.response != response)
            return false;
        entries_.erase(it);
        return true;
    }

    // Empties the table first, so completing what it hands back may register new waits.
    std::vector<std::shared_ptr<Response>> takeAll()
    {
        VORLEN_ASSERT_MAIN_THREAD("wait table");
        std::vector<std::shared_ptr<Response>> taken;
        for (auto& [key, entry] : entries_)
            taken.push_back(std::move(entry.response));
        entries_.clear();
        return taken;
    }

    bool contains(const Key& key) const { return entries_.contains(key); }
    std::size_t size() const { return entries_.size(); }

private:
    std::map<Key, Entry> entries_;
};

} // namespace vorlen
