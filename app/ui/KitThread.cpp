#include "ui/KitThread.hpp"

#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

namespace vorlen::example {

namespace {

// The quit path's own bound on ending what runs on the glasses is 3 s; the rest of the end takes far less.
constexpr auto exitEndBound = std::chrono::seconds(15);

[[noreturn]] void endAtOnce(int status)
{
    std::fflush(nullptr);
    _exit(status);
}

} // namespace

struct KitThread::ExitState {
    enum class Phase { armed, mainEnding, exitEnding, done };
    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::armed;
    std::function<void()> mainEnd;
    KitThread* kit = nullptr;
    // The thread that armed the hook, main's: only there can main's end run.
    std::thread::id mainThread;

    // True once the kit has stopped; false when the bound passed first.
    bool waitUntilDone(std::unique_lock<std::mutex>& lock)
    {
        return changed.wait_for(lock, exitEndBound, [this] { return phase == Phase::done; });
    }

    // exit() runs the newest registration first, before the static objects built since the last one.
    static void registerHook(const std::shared_ptr<ExitState>& state)
    {
        on_exit(&KitThread::onExit, new std::shared_ptr<ExitState>(state));
    }
};

namespace {

// exit() destroys the calling thread's thread_local objects before any static object: this one registers the armed
// hook once more then, so that an exit() on a thread that holds one (main's and the loop's) ends the kit while every
// static object is still there, those first built after the hook too. A thread's own end leaves the hook as it is:
// main's comes after its end has begun, the loop's within stop(), both past the armed phase.
struct ExitSentinel {
    std::shared_ptr<KitThread::ExitState> state;
    ~ExitSentinel()
    {
        if (!state)
            return;
        std::lock_guard lock(state->mutex);
        if (state->phase == KitThread::ExitState::Phase::armed)
            KitThread::ExitState::registerHook(state);
    }
};
thread_local ExitSentinel exitSentinel;

} // namespace

KitThread::KitThread(Runtime& runtime) : runtime_(runtime), loop_(std::in_place, runtime) {}

KitThread::~KitThread()
{
    endingNormally();
    stop();
}

void KitThread::stop()
{
    if (loop_) {
        try {
            runtime_.runSync([] { DeviceManager::resetShared(); });
        } catch (const std::exception&) {
            // The loop has already ended: nothing of the kit runs any more.
        }
        loop_.reset();
    }
    if (exit_) {
        std::lock_guard lock(exit_->mutex);
        exit_->phase = ExitState::Phase::done;
        exit_->changed.notify_all();
    }
}

void KitThread::stopAtExit(std::function<void()> mainEnd)
{
    if (exit_)
        return;
    exit_ = std::make_shared<ExitState>();
    exit_->mainEnd = std::move(mainEnd);
    exit_->kit = this;
    exit_->mainThread = std::this_thread::get_id();
    // The hook may run after main's objects are gone (main returned normally): it keeps the state alive itself, until
    // it has run.
    ExitState::registerHook(exit_);
    exitSentinel.state = exit_;
    runtime_.runSync([state = exit_] { exitSentinel.state = state; });
}

void KitThread::rearmAtExit()
{
    if (!exit_)
        return;
    std::lock_guard lock(exit_->mutex);
    if (exit_->phase == ExitState::Phase::armed)
        ExitState::registerHook(exit_);
}

void KitThread::endingNormally()
{
    if (!exit_)
        return;
    // An exit() ending the kit runs on main's thread too, so main's end never meets it half done.
    std::lock_guard lock(exit_->mutex);
    if (exit_->phase == ExitState::Phase::armed) {
        exit_->phase = ExitState::Phase::mainEnding;
        exit_->mainEnd = nullptr;
    }
}

void KitThread::onExit(int status, void* arg)
{
    // exit() calls each registration once.
    const std::unique_ptr<std::shared_ptr<ExitState>> held(static_cast<std::shared_ptr<ExitState>*>(arg));
    auto& state = **held;
    std::unique_lock lock(state.mutex);
    if (state.phase == ExitState::Phase::done)
        return;
    if (state.phase != ExitState::Phase::armed) {
        // main (or another exit()) is ending the kit on its own thread.
        if (!state.waitUntilDone(lock))
            endAtOnce(status);
        return;
    }
    // On the loop's own thread the loop can run nothing more. On a thread of neither, the static objects first built
    // after the hook have already gone while the kit ran, and main's end may not run beside main: nothing sound is
    // left to do there, so the process ends at once, with exit's status.
    if (std::this_thread::get_id() != state.mainThread)
        endAtOnce(status);
    state.phase = ExitState::Phase::exitEnding;
    auto mainEnd = std::move(state.mainEnd);
    KitThread& kit = *state.kit;
    lock.unlock();
    std::thread watchdog([&state, status] {
        std::unique_lock lock(state.mutex);
        if (!state.waitUntilDone(lock)) {
            std::cerr << "the kit did not end within " << exitEndBound.count() << " s of exit; ending at once\n";
            endAtOnce(status);
        }
    });
    try {
        if (mainEnd)
            mainEnd();
    } catch (const std::exception& e) {
        std::cerr << "ending the app at exit: " << e.what() << "\n";
    }
    kit.stop();
    watchdog.join();
    // main's objects (the engine, the window, the bridge) are abandoned by exit(): the rest of exit would only destroy
    // the statics under them and report those objects as leaks. The kit has ended, so the process ends here.
    endAtOnce(status);
}

} // namespace vorlen::example
