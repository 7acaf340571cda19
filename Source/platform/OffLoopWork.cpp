/*
 * Keeps process-wide counts of work in flight on other threads and lets a caller wait for them to
 * drain. Beginning work raises a count and returns a token; releasing the token, at its
 * destruction at the latest, lowers the count and wakes waiters. Network waits are counted apart
 * from jobs because a silent peer offsets one of them. One mutex guards all the counts.
 */
#include "vorlen/platform/OffLoopWork.hpp"

#include <condition_variable>
#include <map>
#include <mutex>

namespace vorlen {
namespace {

struct Count {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::size_t> jobs;
    std::size_t jobTotal = 0;
    std::size_t networkWaits = 0;
    std::size_t silentPeers = 0;

    // Call with the mutex held. With 2 network waits and 1 silent peer, one wait still counts as
    // busy; with 1 and 1 none does.
    bool busyLocked() const { return jobTotal > 0 || networkWaits > silentPeers; }
};

Count& count()
{
    // Never destroyed: tokens held by threads that end after static destruction still find it.
    static auto* c = new Count;
    return *c;
}

} // namespace

OffLoopWork::Token& OffLoopWork::Token::operator=(Token&& other) noexcept
{
    if (this != &other) {
        // The token's own work ends first, or its count would stay raised. Clearing the source
        // afterwards keeps the moved count from being lowered twice.
        release();
        kind_ = other.kind_;
        what_ = other.what_;
        other.what_ = nullptr;
    }
    return *this;
}

void OffLoopWork::Token::release()
{
    // A moved-from or released token has no name, so releasing it again does nothing.
    if (!what_)
        return;
    auto& c = count();
    {
        std::lock_guard lock(c.mutex);
        if (kind_ == Kind::networkWait) {
            --c.networkWaits;
        } else {
            --c.jobTotal;
            // The name is read again here as the map key, so it must still be alive at release.
            auto it = c.jobs.find(what_);
            if (it != c.jobs.end() && --it->second == 0)
                c.jobs.erase(it);
        }
    }
    what_ = nullptr;
    c.changed.notify_all();
}

OffLoopWork::Token OffLoopWork::begin(const char* what, Kind kind)
{
    auto& c = count();
    std::lock_guard lock(c.mutex);
    if (kind == Kind::networkWait) {
        ++c.networkWaits;
    } else {
        ++c.jobTotal;
        ++c.jobs[what];
    }
    return Token(kind, what);
}

OffLoopWork::PeerSilence::PeerSilence()
{
    auto& c = count();
    {
        std::lock_guard lock(c.mutex);
        ++c.silentPeers;
    }
    // A new silence can end the busy state, so waiters must look again; the destructor can only
    // add to it and wakes nobody.
    c.changed.notify_all();
}

OffLoopWork::PeerSilence::~PeerSilence()
{
    auto& c = count();
    std::lock_guard lock(c.mutex);
    --c.silentPeers;
}

bool OffLoopWork::busy()
{
    auto& c = count();
    std::lock_guard lock(c.mutex);
    return c.busyLocked();
}

bool OffLoopWork::waitWhileBusy(std::chrono::milliseconds limit)
{
    auto& c = count();
    std::unique_lock lock(c.mutex);
    // wait_for returns the predicate's final result, true when idle, so the negation is the busy
    // state even after a time-out.
    return !c.changed.wait_for(lock, limit, [&] { return !c.busyLocked(); });
}

std::string OffLoopWork::describe()
{
    auto& c = count();
    std::lock_guard lock(c.mutex);
    std::string text;
    auto add = [&](std::size_t n, const std::string& what) {
        if (!text.empty())
            text += ", ";
        text += std::to_string(n) + " x " + what;
    };
    for (const auto& [what, n] : c.jobs)
        add(n, what);
    // The comparison also keeps the unsigned subtraction from wrapping when silences outnumber
    // waits.
    if (c.networkWaits > c.silentPeers)
        add(c.networkWaits - c.silentPeers, "network wait");
    return text.empty() ? "nothing" : text;
}

} // namespace vorlen
