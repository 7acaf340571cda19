#pragma once

#include "vorlen/live/link/VorlenLiveNotificationIngress.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace vorlen::live {

// Notified values on their way from the Bluetooth queue to the main thread, in runs. The queue adds each value
// to the open run; only the value that opens a run needs a task on the main loop, and that task takes the whole
// run. A burst of microphone packets so costs one task and, once the buffers have grown, no allocation.
// close() ends the open run: work the queue posts after it runs after the values before it and before the values
// after it, as if every value had been a task of its own.
class VorlenLiveNotifiedValues {
public:
    using Token = VorlenLiveNotificationIngress::Token;

    struct Value {
        Token token;
        bool lc3 = false;
        std::span<const std::uint8_t> bytes;
    };

    class Run {
    public:
        // Valid until the run is given back.
        template <typename F> void forEach(F&& f) const
        {
            for (const auto& e : entries_)
                f(Value{e.token, e.lc3, std::span(bytes_).subspan(e.offset, e.size)});
        }
        std::size_t size() const { return entries_.size(); }

    private:
        friend class VorlenLiveNotifiedValues;
        struct Entry {
            Token token;
            bool lc3 = false;
            std::size_t offset = 0;
            std::size_t size = 0;
        };
        std::vector<Entry> entries_;
        std::vector<std::uint8_t> bytes_;
    };
    using RunPtr = std::shared_ptr<Run>;

    // On the Bluetooth queue. The run to hand to the main thread when this value opened it, else nothing.
    RunPtr add(const Token& token, bool lc3, std::span<const std::uint8_t> bytes);
    // On the Bluetooth queue, before it posts other work.
    void close();

    // On the main thread, before reading the run's values: the queue adds nothing more to it.
    void take(const RunPtr& run);
    // On the main thread, when done with the values: the buffers serve a later run.
    void giveBack(RunPtr run);

private:
    std::mutex mutex_;
    RunPtr open_;
    RunPtr spare_;
};

} // namespace vorlen::live
