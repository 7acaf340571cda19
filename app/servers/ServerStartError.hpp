#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace vorlen::example::detail {

// Why a local server did not start: the kind of failure, the port it concerns and the listener's message, with the
// server's own description of it. `Server` names the kinds (`Kind`, with at least invalidPort, listenerFailed and
// startupTimedOut) and words them (`describe`); each server has its own, so that its failures are a type of their own.
template <class Server> class ServerStartError : public std::exception {
public:
    using Kind = typename Server::Kind;

    static ServerStartError invalidPort(std::uint16_t port) { return {Kind::invalidPort, port, {}}; }
    static ServerStartError listenerFailed(std::uint16_t port, std::string message)
    {
        return {Kind::listenerFailed, port, std::move(message)};
    }
    static ServerStartError startupTimedOut(std::uint16_t port) { return {Kind::startupTimedOut, port, {}}; }
    // Only for a server that keeps a folder.
    static ServerStartError uploadDirectoryUnavailable() requires requires { Kind::uploadDirectoryUnavailable; }
    {
        return {Kind::uploadDirectoryUnavailable, 0, {}};
    }

    Kind kind() const { return kind_; }
    std::uint16_t port() const { return port_; }
    const std::string& message() const { return message_; }
    const std::string& localizedDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    ServerStartError(Kind kind, std::uint16_t port, std::string message)
        : kind_(kind), port_(port), message_(std::move(message)), description_(Server::describe(kind_, port_, message_))
    {
    }

    Kind kind_;
    std::uint16_t port_;
    std::string message_;
    std::string description_;
};

} // namespace vorlen::example::detail
