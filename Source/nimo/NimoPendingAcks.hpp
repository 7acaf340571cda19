#pragma once

#include "vorlen/nimo/NimoScheduler.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace vorlen::nimo {

// Commands waiting for the glasses' answer, one per (cmd, key). Each ends exactly once: answered, superseded by a
// newer request for the same pair, failed all at once, or timed out after 5 s; all but an answer end with false.
class NimoPendingAcks : public std::enable_shared_from_this<NimoPendingAcks> {
public:
    using OnResult = std::function<void(bool success)>;

    static constexpr double ACK_TIMEOUT_SECONDS = 5.0;

    // The time-outs hold the table weakly, so it lives behind a shared pointer.
    static std::shared_ptr<NimoPendingAcks> create(NimoSchedule schedule);

    static int requestKey(int cmd, int key) { return ((cmd & 0xFF) << 8) | (key & 0xFF); }

    // Registers a request, first failing the one it supersedes.
    void add(int cmd, int key, OnResult onResult);
    // Delivers an answer; false when nobody waited for it.
    bool resolve(int cmd, int key, bool success);
    void failAll();

    bool isWaiting(int cmd, int key) const { return pending_.contains(requestKey(cmd, key)); }
    std::size_t size() const { return pending_.size(); }

private:
    struct PendingAck {
        OnResult onResult;
        std::function<void()> cancelTimeout;
        std::uint64_t id = 0;
    };

    explicit NimoPendingAcks(NimoSchedule schedule) : schedule_(std::move(schedule)) {}

    // Takes the entry out of the table before its callback runs, so the callback may register a new request.
    static void finish(PendingAck entry, bool success);

    NimoSchedule schedule_;
    std::map<int, PendingAck> pending_;
    std::uint64_t nextId_ = 0;
};

} // namespace vorlen::nimo
