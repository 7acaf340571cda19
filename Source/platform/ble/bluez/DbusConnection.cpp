/*
 * Runs a D-Bus connection from the main loop without blocking on it. pump() drains what the bus
 * has ready, then arm() asks the bus what to wait for next: a readable or writable descriptor, or
 * a deadline, whose completion leads back to pump(). call() records an entry in pending_ before
 * sending, and the reply, the time-out or a failed send finds that entry by its id. Whichever
 * comes first takes the handler out of the entry, so it cannot run twice.
 */
#include "vorlen/platform/ble/bluez/DbusConnection.hpp"

#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/bluez/BluezNames.hpp"

#include <algorithm>

#include <poll.h>
#include <unistd.h>

namespace vorlen::bluez {

std::shared_ptr<DbusConnection> DbusConnection::adopt(std::unique_ptr<sdbus::IConnection> connection, Runtime& runtime,
                                                      std::vector<sdbus::Slot> matches)
{
    // pump() uses shared_from_this(), which needs a shared_ptr that already owns the object, so
    // the first pump cannot be in the constructor.
    auto self = std::make_shared<DbusConnection>(std::move(connection), runtime, std::move(matches));
    self->pump();
    return self;
}

DbusConnection::DbusConnection(std::unique_ptr<sdbus::IConnection> connection, Runtime& runtime,
                               std::vector<sdbus::Slot> matches)
    : runtime_(&runtime), connection_(std::move(connection)), matches_(std::move(matches)),
      descriptor_(runtime.executor()), busTimer_(runtime.executor())
{
    // A copy of the descriptor, so that closing ours leaves the bus's own open.
    int fd = ::dup(connection_->getEventLoopPollData().fd);
    if (fd < 0)
        throw sdbus::Error("org.freedesktop.DBus.Error.Failed", "cannot watch the bus connection");
    descriptor_.assign(fd);
}

DbusConnection::~DbusConnection()
{
    // Calls go first, then the proxies that made them, then the match slots, because connection_
    // must outlive them all. Handlers still pending are dropped without an answer.
    for (auto& [id, p] : pending_)
        p.call.cancel();
    pending_.clear();
    proxies_.clear();
    matches_.clear();
    boost::system::error_code ignored;
    busTimer_.cancel();
    descriptor_.close(ignored);
}

void DbusConnection::pump()
{
    // A handler run by the loop below may get back here; returning is enough, because the outer
    // loop goes on until the bus has nothing left.
    if (processing_)
        return;
    // Keeps the object alive if a handler drops the last other reference during processing.
    auto self = shared_from_this();
    processing_ = true;
    try {
        while (connection_->processPendingRequest()) {
        }
    } catch (const std::exception& e) {
        log().error(std::string("bus processing failed: ") + e.what());
    }
    processing_ = false;
    arm();
}

void DbusConnection::arm()
{
    sdbus::IConnection::PollData data{};
    try {
        data = connection_->getEventLoopPollData();
    } catch (const std::exception& e) {
        log().error(std::string("bus connection lost: ") + e.what());
        return;
    }
    std::weak_ptr<DbusConnection> weak = weak_from_this();
    // One wait per direction at a time: without the flag, each pump would add another wait on the
    // same descriptor. The handlers hold a weak pointer, so an outstanding wait does not keep the
    // connection alive.
    if ((data.events & POLLIN) && !readArmed_) {
        readArmed_ = true;
        descriptor_.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                               [weak](const boost::system::error_code& ec) {
                                   auto self = weak.lock();
                                   if (!self)
                                       return;
                                   self->readArmed_ = false;
                                   if (!ec)
                                       self->pump();
                               });
    }
    if ((data.events & POLLOUT) && !writeArmed_) {
        writeArmed_ = true;
        descriptor_.async_wait(boost::asio::posix::stream_descriptor::wait_write,
                               [weak](const boost::system::error_code& ec) {
                                   auto self = weak.lock();
                                   if (!self)
                                       return;
                                   self->writeArmed_ = false;
                                   if (!ec)
                                       self->pump();
                               });
    }
    auto relative = data.getRelativeTimeout();
    if (!relative) {
        busTimer_.cancel();
        return;
    }
    // A new expiry cancels the wait set by the previous arm(), whose handler then gets an error
    // and returns, so only the latest deadline pumps.
    busTimer_.expires_after(*relative);
    busTimer_.async_wait([weak](const boost::system::error_code& ec) {
        if (ec)
            return;
        if (auto self = weak.lock())
            self->pump();
    });
}

sdbus::IProxy& DbusConnection::proxy(const std::string& destination, const std::string& path)
{
    auto& slot = proxies_[{destination, path}];
    if (!slot)
        slot = sdbus::createProxy(*connection_, destination, path);
    return *slot;
}

std::uint64_t DbusConnection::call(const std::string& destination, const std::string& path,
                                   const std::string& interface, const std::string& member, const Arguments& arguments,
                                   Clock::duration timeout, ReplyHandler done)
{
    return call(destination, path, interface, member, arguments, timeout, std::move(done), Clock::duration::zero(),
                nullptr);
}

std::uint64_t DbusConnection::call(const std::string& destination, const std::string& path,
                                   const std::string& interface, const std::string& member, const Arguments& arguments,
                                   Clock::duration timeout, ReplyHandler done, Clock::duration lateFor,
                                   ReplyHandler late)
{
    // Ids start at 1, which leaves 0 free to mean that there is no call.
    auto id = nextId_++;
    auto& entry = pending_[id];
    entry.done = std::move(done);
    entry.late = std::move(late);
    entry.object = {destination, path};
    std::weak_ptr<DbusConnection> weak = weak_from_this();
    entry.timeout = DelayedWork::after(*runtime_, timeout, [weak, id] {
        auto self = weak.lock();
        if (!self)
            return;
        auto it = self->pending_.find(id);
        if (it == self->pending_.end())
            return;
        DbusError error{timeoutError, "no reply in time"};
        if (!it->second.late) {
            it->second.call.cancel();
            self->finish(id, nullptr, &error);
            return;
        }
        // The call stays with the bus: its answer, when it comes, is the late handler's.
        auto done = std::move(it->second.done);
        // The late handler takes the place of done, so a later reply goes through finish() like
        // any other. done was moved to a local first, since it may cancel this id and so erase the
        // entry.
        it->second.done = std::move(it->second.late);
        it->second.late = nullptr;
        try {
            if (done)
                done(nullptr, &error);
        } catch (const std::exception& e) {
            log().error(std::string("reply handler failed: ") + e.what());
        }
    });
    try {
        auto& p = proxy(destination, path);
        auto message = p.createMethodCall(interface, member);
        if (arguments)
            arguments(message);
        // The bus's own limit stays above ours, which runs on the platform clock.
        auto busTimeout = std::chrono::duration_cast<std::chrono::microseconds>(timeout) * 2;
        // For example, a timeout of 10 s gives the bus 20 s; with a late handler and a lateFor of
        // 30 s it gets max(20, 40) = 40 s, so the bus does not give up before the late period
        // ends.
        if (entry.late)
            busTimeout = std::max(busTimeout, std::chrono::duration_cast<std::chrono::microseconds>(timeout + lateFor));
        entry.call = p.callMethod(
            message,
            [weak, id](sdbus::MethodReply& reply, const sdbus::Error* error) {
                auto self = weak.lock();
                if (!self)
                    return;
                // A call that timed out but has a late handler is still in pending_, so the
                // observer sees its reply too. This must come before finish(), which erases the
                // entry.
                if (self->replyObserver_ && self->pending_.count(id))
                    self->replyObserver_(id, error != nullptr);
                if (error) {
                    DbusError e{error->getName(), error->getMessage()};
                    self->finish(id, nullptr, &e);
                } else {
                    self->finish(id, &reply, nullptr);
                }
            },
            static_cast<std::uint64_t>(busTimeout.count()));
    } catch (const sdbus::Error& e) {
        // Answered on a later turn, never inside the call that caused it.
        runtime_->post([weak, id, error = DbusError{e.getName(), e.getMessage()}] {
            if (auto self = weak.lock())
                self->finish(id, nullptr, &error);
        });
    }
    // Calls made in one turn share a single posted pump, which sends what they queued. The flag is
    // cleared before pumping, so a handler that makes a new call can post the next one.
    if (!pumpPosted_) {
        pumpPosted_ = true;
        runtime_->post([weak] {
            if (auto self = weak.lock()) {
                self->pumpPosted_ = false;
                self->pump();
            }
        });
    }
    return id;
}

void DbusConnection::forget(const std::string& destination, const std::string& root)
{
    // One proxy per object ever called would grow with every device the kit has talked to.
    for (auto it = proxies_.lower_bound({destination, root});
         it != proxies_.end() && it->first.first == destination && it->first.second.starts_with(root);) {
        auto& path = it->first.second;
        // The prefix test alone would also take siblings: with root /a/dev_1, the path /a/dev_10
        // has '0' after the prefix and stays, while /a/dev_1/service has '/' and may go.
        bool below = path.size() == root.size() || path[root.size()] == '/';
        // A call waiting only for its late answer still has its entry, and so keeps its proxy.
        bool busy =
            std::any_of(pending_.begin(), pending_.end(), [&](const auto& p) { return p.second.object == it->first; });
        it = below && !busy ? proxies_.erase(it) : std::next(it);
    }
}

void DbusConnection::cancel(std::uint64_t id)
{
    auto it = pending_.find(id);
    if (it == pending_.end())
        return;
    it->second.call.cancel();
    pending_.erase(it);
}

void DbusConnection::finish(std::uint64_t id, sdbus::MethodReply* reply, const DbusError* error)
{
    auto it = pending_.find(id);
    if (it == pending_.end())
        return;
    auto done = std::move(it->second.done);
    // Erased before the handler runs, so the handler may make or cancel calls freely and a second
    // answer for this id finds nothing.
    pending_.erase(it);
    if (!done)
        return;
    try {
        done(reply, error);
    } catch (const std::exception& e) {
        log().error(std::string("reply handler failed: ") + e.what());
    }
}

} // namespace vorlen::bluez
