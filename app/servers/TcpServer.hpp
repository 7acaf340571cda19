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

namespace vorlen::example::detail {

// The listening side shared by the local servers: one io_context run by a thread of its own (started with
// the first listen and kept until the object goes), one acceptor at a time, and a cap on the connections
// served at once. Connections past the cap go to `refuse`, which answers and closes them.
class TcpServer {
public:
    using Connection = std::function<boost::asio::awaitable<void>(boost::asio::ip::tcp::socket)>;

    TcpServer(std::string threadName, std::size_t maxConnections, Connection serve, Connection refuse);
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
    boost::asio::io_context& context() { return *context_; }

private:
    void runOnThread(const std::function<void()>& work);
    boost::asio::awaitable<void> acceptLoop(std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor);
    boost::asio::awaitable<void> counted(boost::asio::ip::tcp::socket socket);

    std::string threadName_;
    std::size_t maxConnections_;
    Connection serve_;
    Connection refuse_;
    std::unique_ptr<boost::asio::io_context> context_ = std::make_unique<boost::asio::io_context>(1);
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    std::optional<std::thread> thread_;
    std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor_; // server thread only
    std::atomic<bool> listening_{false};
    std::atomic<std::size_t> active_{0};
};

} // namespace vorlen::example::detail
