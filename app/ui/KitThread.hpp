#pragma once

#include "vorlen/platform/RuntimeThread.hpp"

namespace vorlen {
class Runtime;
}

namespace vorlen::example {

// Runs the kit's main loop on a thread of its own for the life of the object, as the app needs: the UI thread keeps
// Qt's loop. The destructor stops the loop and joins the thread.
class KitThread {
public:
    explicit KitThread(Runtime& runtime) : loop_(runtime) {}

private:
    RuntimeThread loop_;
};

} // namespace vorlen::example
