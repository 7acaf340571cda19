#pragma once

#include "servers/WhipProxyConnection.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vorlen::example::whipproxy {

// Sends one request to the WHIP server at 127.0.0.1:`port` and turns its answer, or the failure, into the
// reply for the glasses: the server's status, headers and body, or 502 with the reason.
boost::asio::awaitable<ProxyReply> forwardToBackend(BackendRequest request, std::uint16_t port,
                                                    std::chrono::milliseconds timeout, std::size_t maxBodyBytes);

} // namespace vorlen::example::whipproxy
