#pragma once

#include "vorlen/platform/RuntimeThread.hpp"

namespace vorlen {
class Runtime;
}

namespace vorlen::example {

// Runs the kit's main loop on a thread of its own for the life of the object, as the app needs: the UI thread keeps
// Qt's loop. The destructor lets the device manager and its driver go on the loop, then stops the loop and joins the
// thread: left to the loop's own end at exit, a driver would reach stores the process has already destroyed.
class KitThread {
public:
    explicit KitThread(Runtime& runtime);
    ~KitThread();
    KitThread(const KitThread&) = delete;
    KitThread& operator=(const KitThread&) = delete;

private:
    Runtime& runtime_;
    RuntimeThread loop_;
};

} // namespace vorlen::example
