#pragma once

#include "vorlen/audio/SpeechActivityTracker.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace vorlen {

// Thread-safe front of speech-activity detection: switched on and off by its
// owner, fed PCM from any thread, reports each start and end of speech. Every
// tracker step, classifier call, factory call and event runs on its queue.
class SpeechActivityMonitor : public std::enable_shared_from_this<SpeechActivityMonitor> {
public:
    struct Event {
        bool speaking = false;
        std::int64_t silentForMs = 0;
        std::int64_t timestamp = 0; // wall-clock ms since 1970
        bool operator==(const Event&) const = default;
    };

    class MonitorError : public std::exception {
    public:
        enum class Code { modelUnavailable };
        explicit MonitorError(Code code = Code::modelUnavailable) : code_(code) {}
        Code code() const { return code_; }
        const char* what() const noexcept override { return "Could not load the speech activity model"; }
        bool operator==(const MonitorError& o) const { return code_ == o.code_; }

    private:
        Code code_;
    };

    using MakeClassifier = std::function<std::shared_ptr<SpeechActivityClassifier>(std::int64_t minSilenceMs)>;
    using Emit = std::function<void(const Event&)>;
    using Millis = std::function<std::int64_t()>;

    // Without a queue the monitor uses a strand of its own on the main loop; the
    // clocks default to the platform's uptime and wall clock.
    static std::shared_ptr<SpeechActivityMonitor> create(MakeClassifier makeClassifier, Emit emit,
                                                         std::optional<Runtime::Strand> queue = std::nullopt,
                                                         Millis monotonicMs = {}, Millis epochMs = {});

    bool isEnabled() const;
    // Blocks until the queue has run it; never call it from the queue.
    bool hasClassifier();
    // Throws MonitorError when enabling and the factory gives no classifier.
    awaitable<void> setEnabled(bool enabled, std::optional<std::int64_t> minSilenceMs = std::nullopt);
    void accept(std::span<const std::uint8_t> block);
    // One gap fill, run synchronously on the queue; returns what it reported.
    std::vector<Event> checkGapNow();

private:
    SpeechActivityMonitor(Runtime::Strand queue, MakeClassifier makeClassifier, Emit emit, Millis monotonicMs,
                          Millis epochMs);

    std::uint64_t beginDemandChange(bool enabled);
    bool isCurrent(std::uint64_t generation) const;
    void disableIfCurrent(std::uint64_t generation);
    std::vector<Event> report(const std::vector<SpeechActivityTransition>& transitions);
    void scheduleGapCheck();

    Runtime::Strand queue_;
    MakeClassifier makeClassifier_;
    Emit emit_;
    Millis monotonicMs_;
    Millis epochMs_;

    mutable std::mutex mutex_;
    bool enabled_ = false;
    std::uint64_t generation_ = 0;

    std::optional<SpeechActivityTracker> tracker_;
    std::uint64_t trackerGeneration_ = 0;
    bool gapCheckScheduled_ = false;
    Timer gapTimer_;
};

} // namespace vorlen
