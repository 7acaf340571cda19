#include "vorlen/platform/MainThreadCheck.hpp"

#include "vorlen/platform/Runtime.hpp"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace vorlen::detail {

bool onMainThread()
{
    return Runtime::onSharedMainThread();
}

void offMainThread(const char* what, const char* file, int line)
{
    std::ostringstream thread;
    thread << std::this_thread::get_id();
    // Straight to stderr: the log and the bridge are main-loop state themselves.
    std::fprintf(stderr,
                 "vorlen: %s used off the main loop's thread (thread %s, at %s:%d); post the call to the main loop\n",
                 what, thread.str().c_str(), file, line);
    std::fflush(stderr);
    std::abort();
}

} // namespace vorlen::detail
