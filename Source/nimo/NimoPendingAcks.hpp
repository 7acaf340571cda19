#pragma once

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/RuntimeCore.hpp"
#include "vorlen/platform/WaitTable.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace vorlen::nimo {

// Commands waiting for the glasses' answer, one per (cmd, key). Each ends exactly once: answered, superseded by a
// newer request for the same pair, failed all at once, or timed out after 5 s; all but an answer end with false.
// Results reach their callback through the main loop, never inside the call that ended the request.
class NimoPendingAcks : public std::enable_shared_from_this<NimoPendingAcks> {
public:
    using OnResult = std::function<void(bool success)>;

    static constexpr Clock::duration ACK_TIMEOUT = std::chrono::seconds(5);

    // The waits hold the table weakly, so it lives behind a shared pointer.
    // Each wait runs on `runtime`.
    static std::shared_ptr<NimoPendingAcks> create(Runtime& runtime);
    // Waits still registered end without calling back.
    ~NimoPendingAcks();
    NimoPendingAcks(const NimoPendingAcks&) = delete;
    NimoPendingAcks& operator=(const NimoPendingAcks&) = delete;

    static int requestKey(int cmd, int key) { return ((cmd & 0xFF) << 8) | (key & 0xFF); }

    // Registers a request, first failing the one it supersedes.
    void add(int cmd, int key, OnResult onResult);
    // Delivers an answer; false when nobody waited for it.
    bool resolve(int cmd, int key, bool success);
    // Empties the table first, so a callback may register a new request.
    void failAll();

    bool isWaiting(int cmd, int key) const { return pending_.contains(requestKey(cmd, key)); }
    std::size_t size() const { return pending_.size(); }

private:
    using Table = WaitTable<int, bool>;

    explicit NimoPendingAcks(Runtime& runtime) : runtime_(&runtime) {}
    static awaitable<void> await(std::weak_ptr<NimoPendingAcks> weak, int request,
                                 std::shared_ptr<Table::Response> response, OnResult onResult);

    Runtime* runtime_;
    Table pending_;
};

} // namespace vorlen::nimo
