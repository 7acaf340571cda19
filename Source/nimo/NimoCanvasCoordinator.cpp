/*
 * Encodes canvas pages on a worker queue and carries the session's commands to the transport, one
 * at a time. The encoder runs each job on the worker, posts the result back through main_ and
 * drops it if a newer job has been submitted meanwhile. The coordinator passes events to session_
 * and carries out the actions that come back; a Send opens a flight, which ends with an answer, a
 * deadline or a disconnect. Timers and transport callbacks hold weak references and compare the
 * flight, so late ones change nothing.
 */
#include "vorlen/nimo/NimoCanvasCoordinator.hpp"

#include "vorlen/nimo/NimoCanvasCodec.hpp"

#include <algorithm>
#include <deque>
#include <utility>
#include <variant>

namespace vorlen::nimo {

// ---- encoder

std::shared_ptr<NimoCanvasEncoder> NimoCanvasEncoder::create(Post main, std::shared_ptr<WorkQueue> worker,
                                                             Failure failure)
{
    // The object must belong to a shared_ptr from the start, because submit relies on
    // weak_from_this.
    return std::shared_ptr<NimoCanvasEncoder>(
        new NimoCanvasEncoder(std::move(main), std::move(worker), std::move(failure)));
}

NimoCanvasEncoder::NimoCanvasEncoder(Post main, std::shared_ptr<WorkQueue> worker, Failure failure)
    : worker_(std::move(worker)), main_(std::move(main)), failure_(std::move(failure))
{
}

// Makes all earlier jobs stale. Those still queued will skip encoding; one that is already running
// finishes, but its result is dropped by its generation. generation_ is not covered by lock_, so
// this and submit belong on the thread that runs the main_ callbacks.
void NimoCanvasEncoder::invalidate()
{
    ++generation_;
    std::lock_guard guard(lock_);
    for (auto& job : jobs_)
        if (job->stage == Stage::queued)
            job->cancelled = true;
}

// Only the newest job may report back. If A is submitted as generation 1 and B as 2, the callback
// of A finds 2 and neither delivers nor reports a failure.
void NimoCanvasEncoder::submit(Encode encode, Delivery delivery)
{
    invalidate();
    const auto generation = generation_;
    auto job = std::make_shared<Work>();
    {
        std::lock_guard guard(lock_);
        jobs_.push_back(job);
    }
    std::weak_ptr<NimoCanvasEncoder> weak = weak_from_this();
    worker_->post([weak, job, generation, encode = std::move(encode), delivery = std::move(delivery)]() mutable {
        const auto self = weak.lock();
        if (!self)
            return;
        bool cancelled = false;
        {
            std::lock_guard guard(self->lock_);
            if (job->stage != Stage::queued)
                return;
            cancelled = job->cancelled;
            job->stage = Stage::worker;
        }
        std::optional<Bytes> bytes;
        std::exception_ptr error;
        // A cancelled job skips only the encoding. It still goes through the delivery step, which
        // removes it from jobs_.
        if (!cancelled) {
            try {
                bytes = encode();
            } catch (...) {
                // The exception is carried to the main_ callback, so that failure_ is called there
                // and not on the worker.
                error = std::current_exception();
            }
        }
        // Frees whatever the encode function captured before the result is handed over.
        encode = nullptr;
        {
            std::lock_guard guard(self->lock_);
            job->stage = Stage::delivery;
        }
        self->main_([weak, job, generation, bytes = std::move(bytes), error, delivery = std::move(delivery)] {
            const auto self = weak.lock();
            if (!self)
                return;
            {
                // Stale jobs have to leave jobs_ too, so this comes before the generation check.
                // The lock is released again before delivery runs, which lets a delivery submit
                // the next job.
                std::lock_guard guard(self->lock_);
                job->stage = Stage::settled;
                std::erase(self->jobs_, job);
            }
            if (self->generation_ != generation)
                return;
            if (bytes) {
                delivery(*bytes);
            } else if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    self->failure_(e);
                } catch (...) {
                    self->failure_(std::runtime_error("unknown error"));
                }
            }
        });
    });
}

// Counts jobs that have not finished on the worker, including cancelled ones that it has yet to
// pick up.
std::size_t NimoCanvasEncoder::workerCount() const
{
    std::lock_guard guard(lock_);
    return static_cast<std::size_t>(std::count_if(jobs_.begin(), jobs_.end(), [](const auto& job) {
        return job->stage == Stage::queued || job->stage == Stage::worker;
    }));
}

std::size_t NimoCanvasEncoder::deliveryCount() const
{
    std::lock_guard guard(lock_);
    return static_cast<std::size_t>(
        std::count_if(jobs_.begin(), jobs_.end(), [](const auto& job) { return job->stage == Stage::delivery; }));
}

// ---- coordinator

std::shared_ptr<NimoCanvasCoordinator> NimoCanvasCoordinator::create(Runtime& runtime, Bindings bindings)
{
    return std::shared_ptr<NimoCanvasCoordinator>(new NimoCanvasCoordinator(runtime, std::move(bindings)));
}

NimoCanvasCoordinator::NimoCanvasCoordinator(Runtime& runtime, Bindings bindings)
    : runtime_(&runtime), b_(std::move(bindings))
{
}

// Carries out the actions in order. A nested call can come from a timer or an answer, so flight
// and timer state is always settled before run is entered again.
void NimoCanvasCoordinator::run(const NimoCanvasSession::Actions& actions)
{
    for (const auto& action : actions) {
        if (const auto* s = std::get_if<NimoCanvasSession::Send>(&action)) {
            send(*s);
        } else if (const auto* r = std::get_if<NimoCanvasSession::Reconnect>(&action)) {
            // The flight, the timers and the session are cleared first, so that nothing from the
            // old connection is left when the reconnect begins.
            disconnected();
            b_.reconnect(r->reason);
        } else if (const auto* rej = std::get_if<NimoCanvasSession::Rejected>(&action)) {
            b_.rejected(rej->status);
            if (rej->status == RETRIED_STATUS) {
                retry_ = ScopedTask::spawn(
                    *runtime_,
                    [](std::weak_ptr<NimoCanvasCoordinator> weak) -> awaitable<void> {
                        // The weak pointer is a parameter and not a capture: a coroutine keeps
                        // copies of its parameters, while captures would be gone with the
                        // temporary lambda at the first suspension.
                        co_await pauseFor(NOT_READY_RETRY);
                        if (const auto self = weak.lock()) {
                            // Let go first, so that the retry reads as no longer pending while it runs.
                            self->retry_.reset();
                            self->run(self->session_.retryNotReady());
                        }
                    }(weak_from_this()),
                    "NIMO canvas retry");
            }
        }
    }
}

// Starts a new flight, replacing any earlier one. Its shared pointer serves as identity: each
// callback compares it with flight_ and does nothing once another flight has taken over.
void NimoCanvasCoordinator::send(const NimoCanvasSession::Send& s)
{
    retry_.reset();
    auto flight = std::make_shared<Flight>(Flight{s.key, false, false, std::nullopt});
    flight_ = flight;
    std::weak_ptr<NimoCanvasCoordinator> weak = weak_from_this();
    // The deadline starts before the frames are queued, so it covers the writing as well as the
    // wait for the answer.
    deadline_ = ScopedTask::spawn(
        *runtime_,
        [](std::weak_ptr<NimoCanvasCoordinator> weak, std::shared_ptr<Flight> flight,
           std::uint64_t ticket) -> awaitable<void> {
            co_await pauseFor(FLIGHT_DEADLINE);
            if (const auto self = weak.lock(); self && self->flight_ == flight)
                self->run(self->session_.timeout(ticket));
        }(weak, flight, s.ticket),
        "NIMO canvas deadline");
    std::vector<Bytes> frames;
    try {
        frames = NimoCanvasCodec::frames(s.key, s.frame, b_.writeCapacity());
    } catch (const NimoCanvasCodec::Invalid& e) {
        disconnected();
        b_.reconnect("Canvas framing failed: " + e.description());
        return;
    }
    const bool queued = b_.enqueue(
        frames,
        [weak, flight] {
            if (const auto self = weak.lock(); self && self->flight_ == flight)
                flight->finalStarted = true;
        },
        [weak, flight] {
            const auto self = weak.lock();
            if (!self || self->flight_ != flight)
                return;
            flight->complete = true;
            // The answer came before the write was reported complete and is replayed now. The
            // payload lives inside the flight, and the captured pointer keeps it alive while
            // response resets flight_.
            if (flight->earlyAck)
                self->response(flight->key, *flight->earlyAck);
        });
    // The flight is compared again because a callback run during enqueue may already have ended or
    // replaced it.
    if (!queued && flight_ == flight) {
        disconnected();
        b_.reconnect("Canvas transport unavailable");
    }
}

void NimoCanvasCoordinator::response(int key, const Bytes& payload)
{
    if (!flight_ || !session_.acceptsResponse(key, payload))
        return;
    if (flight_->complete) {
        // Both are cleared before run, since the resulting actions may send the next command,
        // whose flight and deadline would otherwise be wiped out.
        deadline_.reset();
        flight_.reset();
        // An answer that arrives after the last write has begun but before it is complete is held
        // back; only the first is kept. One that comes even earlier cannot belong to this command
        // and is ignored.
        run(session_.response(key, payload));
    } else if (flight_->finalStarted && !flight_->earlyAck) {
        flight_->earlyAck = payload;
    }
}

void NimoCanvasCoordinator::offer(const Bytes& content, const std::optional<std::string>& scope, bool force)
{
    run(session_.offer(content, scope, force));
}

void NimoCanvasCoordinator::activate()
{
    run(session_.activate());
}

void NimoCanvasCoordinator::readiness(bool ready, bool confirmed)
{
    // A pending retry is dropped before the session hears of the change, so it cannot fire while
    // the canvas is not ready.
    if (!ready)
        retry_.reset();
    run(session_.readiness(ready, confirmed));
}

void NimoCanvasCoordinator::exit()
{
    retry_.reset();
    run(session_.exit());
}

void NimoCanvasCoordinator::nativeApp(int appId, bool entered)
{
    run(session_.nativeApp(appId, entered));
}

// Forgets everything in progress without running any actions. Callbacks of the dropped flight that
// arrive later no longer match flight_ and do nothing.
void NimoCanvasCoordinator::disconnected()
{
    retry_.reset();
    deadline_.reset();
    flight_.reset();
    session_.disconnected();
}

} // namespace vorlen::nimo
