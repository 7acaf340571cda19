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

// Awaited replies by key, one per key, each with a tag: what the reply is matched against (an opcode, say) and what
// the wait gathers until it ends. The table only keeps them: a waiter removes its own entry when its wait ends, so a
// later request under the same key is never taken for it, and whoever takes an entry out completes it. Main loop
// only.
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
        const auto it = entries_.find(key);
        if (it == entries_.end()) {
            entries_.emplace(key, Entry{std::move(response), std::move(tag)});
            return nullptr;
        }
        auto replaced = std::exchange(it->second.response, std::move(response));
        it->second.tag = std::move(tag);
        return replaced;
    }

    const Entry* find(const Key& key) const
    {
        const auto it = entries_.find(key);
        return it == entries_.end() ? nullptr : &it->second;
    }
    Entry* find(const Key& key)
    {
        VORLEN_ASSERT_MAIN_THREAD("wait table");
        const auto it = entries_.find(key);
        return it == entries_.end() ? nullptr : &it->second;
    }

    // The entry under `key` while it is still `response`'s; null once it was taken out or replaced.
    Entry* findOwn(const Key& key, const std::shared_ptr<Response>& response)
    {
        auto* entry = find(key);
        return entry && entry->response == response ? entry : nullptr;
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

    // Takes out every entry for which `which(key, entry)` holds, in key order, before any is completed.
    template <typename Which> std::vector<std::pair<Key, std::shared_ptr<Response>>> takeIf(Which which)
    {
        VORLEN_ASSERT_MAIN_THREAD("wait table");
        std::vector<std::pair<Key, std::shared_ptr<Response>>> taken;
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (which(std::as_const(it->first), std::as_const(it->second))) {
                taken.emplace_back(it->first, std::move(it->second.response));
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
        return taken;
    }

    bool contains(const Key& key) const { return entries_.contains(key); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // The entries in key order, as (key, entry) pairs.
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::map<Key, Entry> entries_;
};

} // namespace vorlen
