/*
 * Stands in for a real PCM sink so that a test can see what was written and control when and how
 * operations finish. A write is recorded first, then fails, completes at once with 0, or waits in
 * heldWrites until releaseOne resumes it.
 */
#pragma once

#include "vorlen/audio/PcmStreamTypes.hpp"
#include "vorlen/platform/AsyncCompletion.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vorlen::testing {

// A sink that records what it is given; writes can be held until released,
// and writes or the close can be made to fail.
class FakePcmSink : public PcmStreamSink {
public:
    std::vector<Bytes> writes;
    int closes = 0;
    int aborts = 0;
    bool holdWrites = false;
    std::vector<Resume<std::int64_t>> heldWrites;
    std::optional<PcmStreamError> writeError;
    std::optional<PcmStreamError> closeError;
    std::int64_t closeValue = 1234;

    awaitable<std::int64_t> write(Bytes data) override
    {
        // Recorded before the error check, so a failing write still shows up in writes and in the
        // byte totals.
        writes.push_back(std::move(data));
        if (writeError)
            throw *writeError;
        if (!holdWrites)
            co_return 0;
        // Stores the resume handle; the writing coroutine stays suspended until releaseOne calls
        // it.
        auto op = asyncCompletion<std::int64_t>([this](Resume<std::int64_t> r) { heldWrites.push_back(r); });
        co_return co_await std::move(op);
    }
    awaitable<std::int64_t> close() override
    {
        ++closes;
        if (closeError)
            throw *closeError;
        co_return closeValue;
    }
    awaitable<void> abort() override
    {
        ++aborts;
        co_return;
    }
    // Completes the oldest held write.
    bool releaseOne()
    {
        if (heldWrites.empty())
            return false;
        auto r = heldWrites.front();
        // Removed before it is called, because the resumed coroutine may write again and append to
        // this same vector.
        heldWrites.erase(heldWrites.begin());
        r(nullptr, 0);
        return true;
    }
    std::size_t bytesWritten() const
    {
        std::size_t n = 0;
        for (auto& w : writes)
            n += w.size();
        return n;
    }
    Bytes allBytes() const
    {
        Bytes all;
        for (auto& w : writes)
            all.insert(all.end(), w.begin(), w.end());
        return all;
    }
};

} // namespace vorlen::testing
