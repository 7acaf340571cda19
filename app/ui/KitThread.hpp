#pragma once

#include "vorlen/platform/RuntimeThread.hpp"

#include <functional>
#include <memory>
#include <optional>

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

    // The destructor's work, done now; later calls do nothing.
    void stop();

    // From now on an exit() on main's thread that ends the process before main has ended (Qt's xcb platform calls
    // exit(1) when the X server goes) first runs `mainEnd`, main's own first steps of its end, and then stop(): exit()
    // destroys the static objects but none of main's, so the loop thread would otherwise go on under the statics'
    // destruction. Call it on main's thread once the kit's stores exist. Once the kit has stopped, the process ends
    // with exit's status, the rest of exit left out; every wait of the hook is bounded, and past the bound the process
    // ends at once too. An exit() on the loop's thread, or on any other, ends the process at once with its status:
    // the loop cannot end itself from inside its own work, and on another thread the static objects first built after
    // this call are gone before the hook can run.
    void stopAtExit(std::function<void()> mainEnd);
    // Registers the armed hook once more, after the static objects built since (the driver's tables of its first
    // link among them), for an exit() known to come next; the hook runs once however often it is registered.
    void rearmAtExit();
    // main begins its own end: an exit() from now on leaves main's end to main and waits for stop().
    void endingNormally();

    struct ExitState;

private:
    static void onExit(int status, void* state);

    Runtime& runtime_;
    std::optional<RuntimeThread> loop_;
    std::shared_ptr<ExitState> exit_;
};

} // namespace vorlen::example
