#pragma once

#include "vorlen/audio/PcmUrlPlayback.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

// The HTTP side of URL playback: one GET per playback, its events routed to
// that playback on the loader's queue; responses that are not a success, or
// that declare a compressed audio type, are refused. Nothing is cached.
class PcmUrlLoader : public std::enable_shared_from_this<PcmUrlLoader> {
public:
    static constexpr std::int64_t defaultHighWaterBytes = 65536;
    static const std::vector<std::string>& compressedContentTypes();

    struct Configuration {
        // Longest wait for more data.
        Clock::duration requestTimeout = std::chrono::seconds(20);
    };
    static Configuration defaultConfiguration() { return {}; }

    static std::shared_ptr<PcmUrlLoader> create(Configuration configuration = defaultConfiguration(),
                                                std::int64_t highWaterBytes = defaultHighWaterBytes);
    // The process-wide loader of the current main loop.
    static std::shared_ptr<PcmUrlLoader> shared();
    static void resetShared();

    // Returns at once; the transfer begins later on the queue.
    std::shared_ptr<PcmUrlPlayback> start(const std::string& url, std::shared_ptr<PcmStreamSink> sink);

    std::int64_t highWaterBytes() const { return highWaterBytes_; }
    std::size_t runningTransfers() const { return playbacks_.size(); }

private:
    PcmUrlLoader(Configuration configuration, std::int64_t highWaterBytes);
    void begin(const std::string& url, std::shared_ptr<PcmUrlPlayback> playback);

    Runtime::Strand queue_;
    std::int64_t highWaterBytes_;
    Configuration configuration_;
    std::int64_t nextTaskId_ = 1;
    std::map<std::int64_t, std::shared_ptr<PcmUrlPlayback>> playbacks_;
};

} // namespace vorlen
