#pragma once

#include "vorlen/platform/AwaitableFwd.hpp"
#include "vorlen/platform/BluetoothSdkError.hpp"
#include "vorlen/platform/Clock.hpp"

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vorlen {

// Whether a wait ended because the kit stopped waiting (its time-out or the caller's cancel) rather than because the
// glasses answered: the glasses may still carry the request out.
inline bool isGivenUp(const BluetoothSdkError& error)
{
    return error.code() == "request_timeout" || error.code() == "request_cancelled";
}

// Requests the kit gave up on whose answer may still come, by request id, with what such an answer does instead of
// settling a request: it already had its verdict. Each is kept for a while and only so many are. Main loop only.
template <typename Tag = std::monostate> class GivenUpRequests {
public:
    static constexpr std::size_t capacity = 32;
    static constexpr Clock::duration keptFor = std::chrono::minutes(2);

    void add(std::string id, Tag tag = {})
    {
        prune();
        std::erase_if(entries_, [&](const Entry& e) { return e.id == id; });
        if (entries_.size() == capacity)
            entries_.pop_front();
        entries_.push_back({std::move(id), std::move(tag), Clock::now()});
    }

    // The tag of a given-up request, which stays recorded.
    const Tag* find(const std::string& id)
    {
        prune();
        for (auto& e : entries_)
            if (e.id == id)
                return &e.tag;
        return nullptr;
    }

    std::optional<Tag> take(const std::string& id)
    {
        prune();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->id == id) {
                auto tag = std::move(it->tag);
                entries_.erase(it);
                return tag;
            }
        return std::nullopt;
    }

    bool empty()
    {
        prune();
        return entries_.empty();
    }

    // The one given up first leaves: an answer that names none is taken as its, as the glasses answer in order.
    void dropOldest()
    {
        prune();
        if (!entries_.empty())
            entries_.pop_front();
    }

    template <typename Match> void eraseIf(Match match)
    {
        std::erase_if(entries_, [&](const Entry& e) { return match(e.tag); });
    }

    template <typename Visit> void forEach(Visit visit) const
    {
        for (const auto& e : entries_)
            visit(e.id, e.tag);
    }

    void clear() { entries_.clear(); }

private:
    struct Entry {
        std::string id;
        Tag tag;
        Clock::time_point at;
    };

    void prune()
    {
        const auto now = Clock::now();
        while (!entries_.empty() && now - entries_.front().at > keptFor)
            entries_.pop_front();
    }

    std::deque<Entry> entries_;
};

// Awaits a request's answer; a request given up is recorded under `key`, as the glasses may still answer it and that
// answer is then this request's, which already has its verdict. The records outlive the wait.
template <typename T, typename Tag>
awaitable<T> awaitRecordingGivenUp(awaitable<T> wait, GivenUpRequests<Tag>& givenUp, std::string key)
{
    try {
        co_return co_await std::move(wait);
    } catch (const BluetoothSdkError& error) {
        if (isGivenUp(error))
            givenUp.add(std::move(key));
        throw;
    }
}

} // namespace vorlen
