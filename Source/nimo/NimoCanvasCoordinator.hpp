#pragma once

#include "vorlen/nimo/NimoCanvasSession.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/ScopedTask.hpp"
#include "vorlen/platform/SerialWorker.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::nimo {

// Encodes canvas content off the main thread, one job at a time, and delivers only the newest submission.
// `worker` runs work off the main thread (a `SerialWorker` that drops what is queued when it stops: a page nobody
// waits for is not worth encoding), `main` posts to the main thread from any; both are injected so tests can step
// them by hand.
// `submit`, `invalidate` and deliveries run on the main thread.
class NimoCanvasEncoder : public std::enable_shared_from_this<NimoCanvasEncoder> {
public:
    using Encode = std::function<Bytes()>;
    using Delivery = std::function<void(const Bytes&)>;
    using Failure = std::function<void(const std::exception&)>;
    using Post = std::function<void(std::function<void()>)>;

    static std::shared_ptr<NimoCanvasEncoder> create(Post main, std::shared_ptr<WorkQueue> worker, Failure failure);

    void submit(Encode encode, Delivery delivery);
    void invalidate();

    std::size_t workerCount() const;
    std::size_t deliveryCount() const;

private:
    enum class Stage { queued, worker, delivery, settled };
    struct Work {
        Stage stage = Stage::queued;
        bool cancelled = false;
    };

    NimoCanvasEncoder(Post main, std::shared_ptr<WorkQueue> worker, Failure failure);

    std::shared_ptr<WorkQueue> worker_;
    Post main_;
    Failure failure_;
    mutable std::mutex lock_;
    std::uint64_t generation_ = 0;
    std::vector<std::shared_ptr<Work>> jobs_;
};

// Carries out what the canvas session decides: frames each command, queues it for writing, matches the one
// command in flight with the glasses' answer, keeps its 45 s deadline and retries a not-ready refusal after 1 s.
// Main thread only.
class NimoCanvasCoordinator : public std::enable_shared_from_this<NimoCanvasCoordinator> {
public:
    static constexpr Clock::duration FLIGHT_DEADLINE = std::chrono::seconds(45);
    static constexpr Clock::duration NOT_READY_RETRY = std::chrono::seconds(1);
    static constexpr int RETRIED_STATUS = 7;

    struct Bindings {
        std::function<int()> writeCapacity;
        std::function<bool(const std::vector<Bytes>& frames, std::function<void()> finalStarted,
                           std::function<void()> completed)>
            enqueue;
        std::function<void(const std::string& reason)> reconnect;
        std::function<void(int status)> rejected;
    };

    // Its retry and deadline run on `runtime`.
    static std::shared_ptr<NimoCanvasCoordinator> create(Runtime& runtime, Bindings bindings);

    void offer(const Bytes& content, const std::optional<std::string>& scope, bool force = false);
    void activate();
    void readiness(bool ready, bool confirmed = false);
    void exit();
    void nativeApp(int appId, bool entered);
    void disconnected();
    void response(int key, const Bytes& payload);

    const NimoCanvasSession& session() const { return session_; }
    bool hasFlight() const { return flight_ != nullptr; }
    bool retryPending() const { return retry_.running(); }

private:
    struct Flight {
        int key = 0;
        bool finalStarted = false;
        bool complete = false;
        std::optional<Bytes> earlyAck;
    };

    NimoCanvasCoordinator(Runtime& runtime, Bindings bindings);
    void run(const NimoCanvasSession::Actions& actions);
    void send(const NimoCanvasSession::Send& send);

    Runtime* runtime_;
    Bindings b_;
    NimoCanvasSession session_;
    std::shared_ptr<Flight> flight_;
    ScopedTask retry_;
    ScopedTask deadline_;
};

} // namespace vorlen::nimo
