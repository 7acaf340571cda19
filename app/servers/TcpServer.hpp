#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vorlen::example::detail {

class TcpServer;

// One accepted connection as the server tracks it, on the server's thread only. Only a connection still waiting for
// its head may be made to give way to another (`evicted`): its pending read is cancelled and it answers 503. Once its
// head is read (`serving`) it is served or answered to the end, and a connection that has shown it belongs to the
// glasses (`trust`) never gives way.
class ConnectionSlot {
public:
    explicit ConnectionSlot(boost::asio::ip::tcp::socket socket) : socket(std::move(socket)) {}
    boost::asio::ip::tcp::socket socket;
    boost::asio::ip::address peer;
    std::uint64_t order = 0;
    void trust();
    // Its head has been read, or its reading has ended: no other connection takes its place from now on.
    void serving() { serving_ = true; }
    // It gave way to another connection before its head was read; it is to be answered 503, not served.
    bool evicted() const { return evicted_; }
    // The connection's answer is complete: what it still does (draining what the peer sends before the close)
    // no longer counts against the caps, and it can no longer be evicted.
    void release();
    // Whether a released connection may still linger for its close: as many may as connections may be served.
    bool mayLinger() const;

private:
    friend class TcpServer;
    bool trusted_ = false;
    bool serving_ = false;
    bool evicted_ = false;
    bool released_ = false;
    TcpServer* server_ = nullptr;
};

// The listening side shared by the local servers: one io_context run by a thread of its own (started with
// the first listen and kept until the object goes), one acceptor at a time, and caps on the connections served
// at once, in all and per peer address. A connection past a cap takes the place of the oldest connection still
// waiting for its head and not trusted (of its own address, else of the address holding most untrusted ones; with no
// cap per address, the oldest of all), so idle or slow strangers cannot lock the glasses out; that one is answered 503
// by its own server. When none may give way the new one goes to `refuse`, which reads its request, answers and closes
// it; past as many refusals at once as connections, `busyAnswer` is written at once and the connection closed.
// No connection is closed unanswered to make room (RFC 9110 section 15.6.4). A connection stops counting once its
// answer is complete (`ConnectionSlot::release`).
class TcpServer {
public:
    using Connection = std::function<boost::asio::awaitable<void>(boost::asio::ip::tcp::socket)>;
    using SlotConnection = std::function<boost::asio::awaitable<void>(ConnectionSlot&)>;

    // `maxPerAddress` 0: no cap per address.
    TcpServer(std::string threadName, std::size_t maxConnections, std::size_t maxPerAddress, SlotConnection serve,
              Connection refuse, std::string busyAnswer);
    ~TcpServer(); // closes every connection and joins the thread
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // Binds and listens before it returns (throws boost::system::system_error); `onListening` then runs on
    // the server's thread before the first connection is accepted. Returns the bound port.
    std::uint16_t listen(const std::string& address, std::uint16_t port,
                         const std::function<void(std::uint16_t)>& onListening = {});
    // Stops listening; connections already accepted run to their end.
    void close();

    bool listening() const { return listening_; }
    std::size_t connectionCount() const { return active_; }
    // Of those, the ones that have shown they belong to the glasses.
    std::size_t trustedConnectionCount() const { return trusted_; }
    // The most connections counted at once since the server was made, kept as the count rises: a peak that two looks
    // at the count would miss is in it.
    std::size_t mostConnections() const { return mostConnections_; }
    boost::asio::io_context& context() { return *context_; }

private:
    friend class ConnectionSlot;
    void release(ConnectionSlot& slot);
    void runOnThread(const std::function<void()>& work);
    boost::asio::awaitable<void> acceptLoop(std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor);
    boost::asio::awaitable<void> counted(std::shared_ptr<ConnectionSlot> slot);
    // Makes room for a connection from `peer`; false when it must be refused.
    bool admit(const boost::asio::ip::address& peer);
    void answerAtOnce(boost::asio::ip::tcp::socket& socket);

    std::string threadName_;
    std::size_t maxConnections_;
    std::size_t maxPerAddress_;
    SlotConnection serve_;
    Connection refuse_;
    std::string busyAnswer_;
    std::unique_ptr<boost::asio::io_context> context_ = std::make_unique<boost::asio::io_context>(1);
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    std::optional<std::thread> thread_;
    std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor_; // server thread only
    std::atomic<bool> listening_{false};
    std::atomic<std::size_t> active_{0};
    std::atomic<std::size_t> mostConnections_{0}; // written on the server thread only
    std::atomic<std::size_t> trusted_{0};
    std::size_t lingering_ = 0; // released and not yet ended; server thread only
    std::vector<ConnectionSlot*> slots_; // server thread only
    std::uint64_t accepted_ = 0;
    std::size_t refusing_ = 0; // server thread only
};

} // namespace vorlen::example::detail
