#pragma once

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::bluez {

// The outcome of a method call: the reply, or the error's D-Bus name and text.
struct DbusError {
    std::string name;
    std::string message;
};

// A D-Bus connection served by the kit's main loop: its descriptor and time-out
// are watched through Asio, so every reply and signal is handled on the main
// thread and nothing ever waits on the bus. Calls carry a time-out on the
// platform clock and are answered exactly once. Create and use on the main loop.
class DbusConnection : public std::enable_shared_from_this<DbusConnection> {
public:
    using ReplyHandler = std::function<void(sdbus::MethodReply* reply, const DbusError* error)>;
    using Arguments = std::function<void(sdbus::MethodCall&)>;

    // Takes a connection with the match slots made on it (they go before the connection does).
    static std::shared_ptr<DbusConnection> adopt(std::unique_ptr<sdbus::IConnection> connection,
                                                 Runtime& runtime = Runtime::shared(),
                                                 std::vector<sdbus::Slot> matches = {});

    DbusConnection(std::unique_ptr<sdbus::IConnection> connection, Runtime& runtime,
                   std::vector<sdbus::Slot> matches = {});
    ~DbusConnection();
    DbusConnection(const DbusConnection&) = delete;
    DbusConnection& operator=(const DbusConnection&) = delete;

    sdbus::IConnection& raw() { return *connection_; }

    // Calls a method; `done` runs once on the main loop, with an error named
    // "org.freedesktop.DBus.Error.Timeout" when no reply came within `timeout`.
    // The returned id cancels the call (then `done` never runs).
    std::uint64_t call(const std::string& destination, const std::string& path, const std::string& interface,
                       const std::string& member, const Arguments& arguments, Clock::duration timeout,
                       ReplyHandler done);
    // As call(); when `timeout` passes first, `done` has the time-out and the answer that still comes within `lateFor`
    // goes to `late` (after that, the bus's own time-out does), so the caller can take up or undo what the call did
    // after all. cancel() drops both.
    std::uint64_t call(const std::string& destination, const std::string& path, const std::string& interface,
                       const std::string& member, const Arguments& arguments, Clock::duration timeout,
                       ReplyHandler done, Clock::duration lateFor, ReplyHandler late);
    void cancel(std::uint64_t id);
    // The objects at `root` and below left the bus: what the connection keeps to call them goes, but for calls still
    // under way.
    void forget(const std::string& destination, const std::string& root);
    // Runs for each reply that comes off the bus, with its call's id and whether it is an error, before the call's
    // own handler.
    void setReplyObserver(std::function<void(std::uint64_t, bool)> observer) { replyObserver_ = std::move(observer); }

    // Processes what the bus has for us and watches the connection again; also
    // called after each send, so queued output is flushed.
    void pump();

private:
    struct Pending {
        sdbus::PendingAsyncCall call;
        ReplyHandler done;
        ReplyHandler late;
        DelayedWork timeout;
        std::pair<std::string, std::string> object; // whose proxy made the call
    };
    void arm();
    void finish(std::uint64_t id, sdbus::MethodReply* reply, const DbusError* error);
    sdbus::IProxy& proxy(const std::string& destination, const std::string& path);

    Runtime* runtime_;
    std::unique_ptr<sdbus::IConnection> connection_;
    std::vector<sdbus::Slot> matches_;
    boost::asio::posix::stream_descriptor descriptor_;
    boost::asio::steady_timer busTimer_;
    bool readArmed_ = false;
    bool writeArmed_ = false;
    bool pumpPosted_ = false;
    bool processing_ = false;
    std::map<std::pair<std::string, std::string>, std::unique_ptr<sdbus::IProxy>> proxies_;
    std::map<std::uint64_t, Pending> pending_;
    std::uint64_t nextId_ = 1;
    std::function<void(std::uint64_t, bool)> replyObserver_;
};

} // namespace vorlen::bluez
