#pragma once

#include <thread>

namespace vorlen {
class Runtime;
}

namespace vorlen::example {

// Runs the kit's main loop on a thread of its own for the life of the object, as the app needs: the UI thread keeps
// Qt's loop. The constructor returns once the loop runs on that thread, so that from then on work for the kit is
// posted to it rather than run on the caller's thread (a new loop counts its creating thread as its own until run).
// The destructor stops the loop and joins the thread.
class KitThread {
public:
    explicit KitThread(Runtime& runtime);
    ~KitThread();
    KitThread(const KitThread&) = delete;
    KitThread& operator=(const KitThread&) = delete;

private:
    Runtime& runtime_;
    std::thread thread_;
};

} // namespace vorlen::example
