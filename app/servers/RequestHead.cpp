#include "servers/RequestHead.hpp"

#include "servers/TextRules.hpp"

#include <algorithm>

namespace vorlen::example::requesthead {

namespace http = boost::beast::http;

namespace {

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHex(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isUnreservedOrSubDelim(char c)
{
    return isAlpha(c) || isDigit(c) || std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;
}

// reg-name or IPv4address: unreserved, sub-delims and percent-encoded octets (RFC 3986 section 3.2.2).
bool validRegName(std::string_view name)
{
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%') {
            if (i + 2 >= name.size() || !isHex(name[i + 1]) || !isHex(name[i + 2]))
                return false;
            i += 2;
        } else if (!isUnreservedOrSubDelim(name[i])) {
            return false;
        }
    }
    return true;
}

// The inside of an IP-literal: an IPv6 address, or "v" HEXDIG+ "." followed by unreserved, sub-delims or ":".
bool validIpLiteral(std::string_view inside)
{
    if (!inside.empty() && (inside[0] == 'v' || inside[0] == 'V')) {
        auto dot = inside.find('.');
        if (dot == std::string_view::npos || dot < 2 || dot + 1 == inside.size())
            return false;
        return std::all_of(inside.begin() + 1, inside.begin() + static_cast<std::ptrdiff_t>(dot), isHex) &&
               std::all_of(inside.begin() + static_cast<std::ptrdiff_t>(dot) + 1, inside.end(),
                           [](char c) { return isUnreservedOrSubDelim(c) || c == ':'; });
    }
    boost::system::error_code ec;
    boost::asio::ip::make_address_v6(std::string(inside), ec);
    return !ec && inside.find('%') == std::string_view::npos;
}

struct Authority {
    std::string_view host; // without the brackets of an IP-literal
    bool literal = false;
    std::optional<std::string_view> port;
};

// "uri-host [ ":" port ]", port being *DIGIT.
std::optional<Authority> parseHostAndPort(std::string_view value)
{
    Authority authority;
    std::string_view rest;
    if (value.starts_with('[')) {
        auto close = value.find(']');
        if (close == std::string_view::npos || !validIpLiteral(value.substr(1, close - 1)))
            return std::nullopt;
        authority.host = value.substr(1, close - 1);
        authority.literal = true;
        rest = value.substr(close + 1);
    } else {
        auto colon = value.find(':');
        authority.host = value.substr(0, colon);
        if (!validRegName(authority.host))
            return std::nullopt;
        rest = colon == std::string_view::npos ? std::string_view() : value.substr(colon);
    }
    if (!rest.empty()) {
        if (rest[0] != ':' || !std::all_of(rest.begin() + 1, rest.end(), isDigit))
            return std::nullopt;
        authority.port = rest.substr(1);
    }
    return authority;
}

std::vector<std::string> codingsOf(const http::request_header<>& head)
{
    std::vector<std::string> codings;
    for (auto [at, end] = head.equal_range(http::field::transfer_encoding); at != end; ++at) {
        std::string_view value = at->value();
        std::size_t start = 0;
        while (start <= value.size()) {
            auto stop = std::min(value.find(',', start), value.size());
            auto coding = asciiLower(trimHeaderText(value.substr(start, stop - start)));
            if (!coding.empty())
                codings.push_back(coding);
            start = stop + 1;
        }
    }
    return codings;
}

// Whether a Host names the server that the connection reached at `address`: that address itself (an IPv4 one as
// dotted text, an IPv6 one as a literal), or "localhost" on a loopback address. Names that rebind to the address
// (a page's own DNS name among them) do not.
bool namesServer(const Authority& authority, const boost::asio::ip::address& address)
{
    auto local = address;
    if (local.is_v6() && local.to_v6().is_v4_mapped())
        local = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, local.to_v6());
    if (authority.literal) {
        boost::system::error_code ec;
        auto named = boost::asio::ip::make_address_v6(std::string(authority.host), ec);
        if (ec)
            return false;
        if (named.is_v4_mapped())
            return local.is_v4() &&
                   boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, named) == local.to_v4();
        return local.is_v6() && named == local.to_v6();
    }
    const std::string host = asciiLower(authority.host);
    if (host == "localhost")
        return local.is_loopback();
    return local.is_v4() && host == local.to_string();
}

} // namespace

bool validHost(std::string_view value)
{
    return parseHostAndPort(value).has_value();
}

std::optional<std::string> ownOriginForm(std::string_view target, const boost::asio::ip::tcp::endpoint& local)
{
    constexpr std::string_view scheme = "http://";
    if (target.size() < scheme.size() || asciiLower(target.substr(0, scheme.size())) != scheme)
        return std::nullopt;
    std::string_view rest = target.substr(scheme.size());
    auto authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    auto authority = parseHostAndPort(rest.substr(0, authorityEnd)); // userinfo ("@") is no host: never this one
    if (!authority)
        return std::nullopt;
    // Named as a Host line names the server, an IPv4 client of a socket of both families among them.
    const bool sameHost = namesServer(*authority, local.address());
    const std::string port = std::to_string(local.port());
    const bool samePort = authority->port && !authority->port->empty() ? *authority->port == port : port == "80";
    if (!sameHost || !samePort)
        return std::nullopt;
    std::string_view pathAndQuery = rest.substr(authorityEnd);
    pathAndQuery = pathAndQuery.substr(0, pathAndQuery.find('#'));
    std::string origin;
    if (!pathAndQuery.starts_with('/'))
        origin = "/";
    origin += pathAndQuery;
    return origin;
}

std::variant<Head, Refusal> check(const http::request_header<>& head, const std::vector<std::string_view>& methods,
                                  const std::optional<boost::asio::ip::tcp::endpoint>& local)
{
    // RFC 9112 section 3.2: one Host in an HTTP/1.1 request, never two, never an invalid one.
    auto [hostAt, hostEnd] = head.equal_range(http::field::host);
    const auto hosts = std::distance(hostAt, hostEnd);
    if ((hosts == 0 && head.version() >= 11) || hosts > 1 || (hosts == 1 && !validHost(hostAt->value())))
        return Refusal{400, "host_required", "Missing, repeated or invalid Host header"};

    // RFC 9110 section 15.5.20: a Host naming another server (a name a page has rebound to this address) is not
    // served here. An absolute-form target names the server itself (RFC 9112 section 3.2.2); an empty Host names none.
    const std::string_view target = head.target();
    if (local && hosts == 1 && !hostAt->value().empty() && (target.starts_with('/') || target == "*") &&
        !namesServer(*parseHostAndPort(hostAt->value()), local->address()))
        return Refusal{421, "misdirected_request", "Misdirected Request"};

    // RFC 9110 section 15.6.2: a method the server implements for no resource.
    const std::string method = asciiUpper(head.method_string());
    if (std::find(methods.begin(), methods.end(), method) == methods.end())
        return Refusal{501, "method_not_implemented", "Method not implemented"};

    // RFC 9112 section 6.1: without chunked last the body's end cannot be known; both framings at once is how
    // requests are smuggled past a hop that reads the other one; any other coding is one the server cannot undo.
    const auto codings = codingsOf(head);
    const bool hasContentLength = head.count(http::field::content_length) > 0;
    if (head.count(http::field::transfer_encoding) > 0) {
        // An HTTP/1.0 request has no transfer codings: a hop that reads it as 1.0 sees another body.
        if (head.version() < 11)
            return Refusal{400, "bad_transfer_encoding", "Transfer-Encoding in an HTTP/1.0 request"};
        if (hasContentLength)
            return Refusal{400, "ambiguous_framing", "Request has both Content-Length and Transfer-Encoding"};
        if (codings.empty() || codings.back() != "chunked")
            return Refusal{400, "bad_transfer_encoding", "Transfer-Encoding must end with chunked"};
        if (codings.size() > 1)
            return Refusal{501, "unsupported_transfer_encoding", "Unsupported Transfer-Encoding"};
    }

    Head checked;
    checked.target = std::string(head.target());
    // RFC 9112 section 3.2.2: absolute-form is accepted, and its authority, not the Host line, names the server.
    if (local)
        if (auto origin = ownOriginForm(checked.target, *local))
            checked.target = std::move(*origin);
    checked.head = method == "HEAD";
    // RFC 9110 section 10.1.1; an HTTP/1.0 client would take the interim answer for the final one.
    for (auto [at, end] = head.equal_range(http::field::expect); at != end && head.version() >= 11; ++at)
        checked.expectsContinue = checked.expectsContinue || containsIgnoringAsciiCase(at->value(), "100-continue");
    return checked;
}

} // namespace vorlen::example::requesthead
