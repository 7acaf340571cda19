#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The rules of HTTP/1.1 (RFC 9110, RFC 9112) that every one of the local servers applies to a request's head before
// it looks at what the request asks for.
namespace vorlen::example::requesthead {

// A head that cannot be served as it stands. Each server words its own body: the JSON answers take `code`, the
// plain-text ones `message`.
struct Refusal {
    int status = 400;
    std::string code;
    std::string message;
};

// A head that can be served.
struct Head {
    // The target to route: an absolute-form target that names this server becomes its path and query; any other
    // target stays as sent.
    std::string target;
    bool head = false;            // a HEAD request, whose answer carries no body
    bool expectsContinue = false; // the client waits for "100 Continue" before it sends the body (HTTP/1.1 only)
};

// Checks the head's Host lines (exactly one in HTTP/1.1, at most one otherwise, each well formed, and naming the
// server itself, else 421), its method (one of `methods`, compared in upper case, else 501) and its framing
// (Transfer-Encoding "chunked" alone, never beside a Content-Length, never in HTTP/1.0). `local` is where the
// connection reached the server, read from the accepted socket (the phone's address may change while the app runs):
// a Host must name that address, and an absolute-form target naming it is served as its path. None in the fuzz
// targets, where no Host is checked.
std::variant<Head, Refusal> check(const boost::beast::http::request_header<>& head,
                                  const std::vector<std::string_view>& methods,
                                  const std::optional<boost::asio::ip::tcp::endpoint>& local);

// Whether a Host value is "uri-host [ ":" port ]" (RFC 9110 section 7.2, RFC 3986 section 3.2.2).
bool validHost(std::string_view value);

// The origin-form (path and query) of an absolute-form target that names the server at `local`; none for any
// other target.
std::optional<std::string> ownOriginForm(std::string_view target, const boost::asio::ip::tcp::endpoint& local);

// The status line of "100 Continue", written before the body of a request that waits for it.
inline constexpr std::string_view continueLine = "HTTP/1.1 100 Continue\r\n\r\n";

} // namespace vorlen::example::requesthead
