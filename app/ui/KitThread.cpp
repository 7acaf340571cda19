#include "ui/KitThread.hpp"

#include "vorlen/platform/Runtime.hpp"

#include <future>

namespace vorlen::example {

KitThread::KitThread(Runtime& runtime) : runtime_(runtime)
{
    std::promise<void> running;
    auto started = running.get_future();
    // Posted, never run inline: it runs only once the new thread has taken the loop over.
    runtime_.post([&running] { running.set_value(); });
    thread_ = std::thread([this] { runtime_.run(); });
    started.wait();
}

KitThread::~KitThread()
{
    runtime_.stop();
    thread_.join();
}

} // namespace vorlen::example
