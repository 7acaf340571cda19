#include "vorlen/platform/RuntimeThread.hpp"

#include "vorlen/platform/Runtime.hpp"

#include <future>

namespace vorlen {

RuntimeThread::RuntimeThread() : RuntimeThread(Runtime::shared()) {}

RuntimeThread::RuntimeThread(Runtime& runtime) : runtime_(runtime)
{
    std::promise<void> started;
    auto running = started.get_future();
    thread_ = std::thread([this, &started] {
        // Main before the caller can post anything, so nothing of the kit runs on the caller's thread.
        runtime_.adoptCurrentThread();
        runtime_.post([&started] { started.set_value(); });
        runtime_.run();
    });
    running.wait();
}

RuntimeThread::~RuntimeThread()
{
    // Queued behind the work already posted (a facade's last release among it), so that work still runs.
    runtime_.post([this] { runtime_.stop(); });
    thread_.join();
}

} // namespace vorlen
