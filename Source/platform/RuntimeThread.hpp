#pragma once

#include <thread>

namespace vorlen {

class Runtime;

// Runs the kit's main loop on a thread of its own for the life of the object. The constructor returns once that
// thread is the loop's main thread and runs it, so that work posted from then on (runSync, the facade's calls) runs
// there and never on the caller's thread. The destructor lets work already queued run, stops the loop and joins
// the thread; runSync calls made after that throw RuntimeStopped.
class RuntimeThread {
public:
    explicit RuntimeThread(Runtime& runtime);
    // The process-wide loop the facade uses.
    RuntimeThread();
    ~RuntimeThread();
    RuntimeThread(const RuntimeThread&) = delete;
    RuntimeThread& operator=(const RuntimeThread&) = delete;

    Runtime& runtime() { return runtime_; }

private:
    Runtime& runtime_;
    std::thread thread_;
};

} // namespace vorlen
