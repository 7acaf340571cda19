/*
 * Decides which audio reaches the speech tracker and turns its transitions into timestamped
 * events. mutex_ guards just enabled_ and generation_, which may be read from any thread; the
 * tracker, its generation and the timer flag are touched only on queue_ and need no lock. Each
 * setEnabled takes a new generation, and work queued under an older one finds itself outdated and
 * does nothing. After each accepted block a timer is armed, so that speech can also end when audio
 * simply stops arriving.
 */
#include "vorlen/audio/SpeechActivityMonitor.hpp"

#include "vorlen/platform/AsyncCompletion.hpp"
#include "vorlen/platform/audio/AudioAsync.hpp"

#include <algorithm>
#include <chrono>

namespace vorlen {

std::shared_ptr<SpeechActivityMonitor> SpeechActivityMonitor::create(MakeClassifier makeClassifier, Emit emit,
                                                                     std::optional<Runtime::Strand> queue,
                                                                     Millis monotonicMs, Millis epochMs)
{
    // Gaps are measured on uptime, so setting the wall clock cannot fake or hide a silence; the
    // wall clock only stamps events.
    if (!monotonicMs)
        monotonicMs = [] { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::uptime()).count(); };
    if (!epochMs)
        epochMs = [] { return Clock::wallMillis(); };
    return std::shared_ptr<SpeechActivityMonitor>(
        new SpeechActivityMonitor(queue ? *queue : Runtime::shared().makeStrand(), std::move(makeClassifier),
                                  std::move(emit), std::move(monotonicMs), std::move(epochMs)));
}

// gapTimer_ is built from the member queue_, which is declared before it and so is already set.
// Keep that order.
SpeechActivityMonitor::SpeechActivityMonitor(Runtime::Strand queue, MakeClassifier makeClassifier, Emit emit,
                                             Millis monotonicMs, Millis epochMs)
    : queue_(std::move(queue)), makeClassifier_(std::move(makeClassifier)), emit_(std::move(emit)),
      monotonicMs_(std::move(monotonicMs)), epochMs_(std::move(epochMs)), gapTimer_(queue_)
{
}

bool SpeechActivityMonitor::isEnabled() const
{
    std::lock_guard lock(mutex_);
    return enabled_;
}

// Raises the generation even when the value stays the same. Enabling gives 1, a quick disable
// gives 2, and the work queued for 1 then fails isCurrent(1).
std::uint64_t SpeechActivityMonitor::beginDemandChange(bool enabled)
{
    std::lock_guard lock(mutex_);
    ++generation_;
    enabled_ = enabled;
    return generation_;
}

bool SpeechActivityMonitor::isCurrent(std::uint64_t generation) const
{
    std::lock_guard lock(mutex_);
    return enabled_ && generation_ == generation;
}

// A late load failure of generation 1 must not switch off a request that has since become
// generation 2.
void SpeechActivityMonitor::disableIfCurrent(std::uint64_t generation)
{
    std::lock_guard lock(mutex_);
    if (generation_ == generation)
        enabled_ = false;
}

bool SpeechActivityMonitor::hasClassifier()
{
    auto self = shared_from_this();
    return audio::runOnStrandSync(queue_, [self] { return self->tracker_.has_value(); });
}

awaitable<void> SpeechActivityMonitor::setEnabled(bool enabled, std::optional<std::int64_t> minSilenceMs)
{
    auto g = beginDemandChange(enabled);
    auto minSilence = std::max<std::int64_t>(0, minSilenceMs.value_or(SpeechActivityTracker::defaultMinSilenceMs));
    auto self = shared_from_this();
    auto work = asyncCompletion<bool>([self, enabled, g, minSilence](Resume<bool> resume) {
        asio::post(self->queue_, [self, enabled, g, minSilence, resume] {
            // Any call drops the old tracker, so enabling twice starts afresh with a new
            // classifier and loses a partly filled frame.
            self->tracker_.reset();
            if (!enabled || !self->isCurrent(g))
                return resume(nullptr, true);
            auto classifier = self->makeClassifier_(minSilence);
            if (!classifier)
                return resume(nullptr, false);
            // Checked again because the demand may have changed while the factory ran. The
            // classifier is then discarded, and the outdated call still completes without an
            // error.
            if (self->isCurrent(g)) {
                self->tracker_.emplace(std::move(classifier), minSilence);
                self->trackerGeneration_ = g;
            }
            resume(nullptr, true);
        });
    });
    bool ok = co_await std::move(work);
    if (!ok) {
        disableIfCurrent(g);
        throw MonitorError(MonitorError::Code::modelUnavailable);
    }
}

void SpeechActivityMonitor::accept(std::span<const std::uint8_t> block)
{
    if (block.empty() || !isEnabled())
        return;
    // Taken on the caller's thread, so time spent waiting in the queue does not shift the arrival.
    // The bytes are copied because the span need not outlive this call.
    auto arrivedAt = monotonicMs_();
    asio::post(queue_,
               [self = shared_from_this(), bytes = std::vector<std::uint8_t>(block.begin(), block.end()), arrivedAt] {
                   // Blocks queued before a disable or a new enable are dropped here.
                   if (!self->tracker_ || !self->isCurrent(self->trackerGeneration_))
                       return;
                   self->report(self->tracker_->accept(bytes, arrivedAt));
                   self->scheduleGapCheck();
               });
}

std::vector<SpeechActivityMonitor::Event>
SpeechActivityMonitor::report(const std::vector<SpeechActivityTransition>& transitions)
{
    std::vector<Event> events;
    for (auto& t : transitions) {
        Event e{t.speaking, t.silentForMs, epochMs_()};
        events.push_back(e);
        // Runs on the queue with mutex_ free, so the callback may call isEnabled but must not
        // block on this queue.
        emit_(e);
    }
    return events;
}

// Keeps at most one wait pending. New audio does not move it: a timer that fires too early fills
// nothing and is armed again for the new due time.
void SpeechActivityMonitor::scheduleGapCheck()
{
    if (gapCheckScheduled_ || !tracker_)
        return;
    auto due = tracker_->nextGapFillDueMs(monotonicMs_());
    if (!due)
        return;
    gapCheckScheduled_ = true;
    auto delay = std::max<std::int64_t>(1, *due - monotonicMs_());
    gapTimer_.expires_after(std::chrono::milliseconds(delay));
    gapTimer_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
        auto self = weak.lock();
        if (!self || ec)
            return;
        // Cleared before rescheduling, since scheduleGapCheck returns at once while the flag is
        // set and the chain would end.
        self->gapCheckScheduled_ = false;
        if (self->tracker_ && self->isCurrent(self->trackerGeneration_)) {
            self->report(self->tracker_->fillGap(self->monotonicMs_()));
            self->scheduleGapCheck();
        }
    });
}

std::vector<SpeechActivityMonitor::Event> SpeechActivityMonitor::checkGapNow()
{
    auto self = shared_from_this();
    return audio::runOnStrandSync(queue_, [self]() -> std::vector<Event> {
        if (!self->tracker_)
            return {};
        return self->report(self->tracker_->fillGap(self->monotonicMs_()));
    });
}

} // namespace vorlen
