#pragma once

#include "support/RawSocketClient.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vorlen::example::test {

// Lines a server logs on its own thread, for the test's thread to wait on.
class LineLog {
public:
    void add(const std::string& line)
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
        changed_.notify_all();
    }
    auto sink()
    {
        return [this](const std::string& line) { add(line); };
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::size_t count(const std::string& line) const
    {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line));
    }
    bool waitForPrefix(const std::string& prefix, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            return std::any_of(lines_.begin(), lines_.end(), [&](const auto& l) { return l.starts_with(prefix); });
        });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// One HTTP response as it came off the wire.
struct WireResponse {
    int status = 0;
    std::string statusLine;
    std::vector<std::pair<std::string, std::string>> headers; // in order
    std::string body;
    std::string rest; // bytes after the body

    std::string header(const std::string& name) const
    {
        for (const auto& [key, value] : headers)
            if (key == name)
                return value;
        return {};
    }
    nlohmann::ordered_json json() const { return nlohmann::ordered_json::parse(body); }
};

// Reads one response from `bytes` (body by Content-Length); status 0 when it is not one.
inline WireResponse parseResponse(const std::string& bytes)
{
    WireResponse r;
    auto headEnd = bytes.find("\r\n\r\n");
    if (!bytes.starts_with("HTTP/1.1 ") || headEnd == std::string::npos)
        return r;
    std::string head = bytes.substr(0, headEnd);
    std::size_t lineEnd = head.find("\r\n");
    r.statusLine = head.substr(0, lineEnd);
    r.status = std::stoi(r.statusLine.substr(9, 3));
    std::size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (at < head.size()) {
        std::size_t next = head.find("\r\n", at);
        if (next == std::string::npos)
            next = head.size();
        std::string line = head.substr(at, next - at);
        auto colon = line.find(": ");
        r.headers.emplace_back(line.substr(0, colon), colon == std::string::npos ? "" : line.substr(colon + 2));
        at = next + 2;
    }
    std::size_t length = r.header("Content-Length").empty() ? 0 : std::stoul(r.header("Content-Length"));
    r.body = bytes.substr(headEnd + 4, length);
    r.rest = bytes.substr(std::min(bytes.size(), headEnd + 4 + length));
    return r;
}

// A multipart body of text fields and file parts, in the order given.
class MultipartBuilder {
public:
    explicit MultipartBuilder(std::string boundary = "vorlenTestBoundary42") : boundary_(std::move(boundary)) {}

    MultipartBuilder& field(const std::string& name, const std::string& value)
    {
        body_ +=
            "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
        return *this;
    }
    MultipartBuilder& file(const std::string& name, const std::string& bytes, const std::string& filename = "p.jpg")
    {
        body_ += "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" +
                 filename + "\"\r\nContent-Type: image/jpeg\r\n\r\n" + bytes + "\r\n";
        return *this;
    }
    MultipartBuilder& raw(const std::string& bytes)
    {
        body_ += bytes;
        return *this;
    }
    std::string body() const { return body_ + "--" + boundary_ + "--\r\n"; }
    std::string bodyWithoutClosing() const { return body_; }
    std::string contentType() const { return "multipart/form-data; boundary=" + boundary_; }
    const std::string& boundary() const { return boundary_; }

private:
    std::string boundary_;
    std::string body_;
};

inline std::string postRequest(const std::string& path, const std::string& contentType, const std::string& body,
                               const std::string& extraHeaders = "")
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

// The request as an HTTP/1.1 client writes it (RFC 9112 section 3.2): with a Host line, added after the request
// line when the head has none.
inline std::string withHost(std::string request, const std::string& host = "127.0.0.1")
{
    const auto lineEnd = request.find("\r\n");
    if (lineEnd == std::string::npos)
        return request;
    const auto headEnd = request.find("\r\n\r\n");
    std::string head = request.substr(0, headEnd == std::string::npos ? request.size() : headEnd + 2);
    for (char& c : head)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (head.find("\r\nhost:") != std::string::npos)
        return request;
    return request.insert(lineEnd + 2, "Host: " + host + "\r\n");
}

// The request-head rules every server keeps (RFC 9112 section 3.2, RFC 9110 sections 7.2 and 9.1), as requests
// built on one request the server serves with `servedStatus`: `method`, `target` (origin-form) and `headers`
// (whole lines). `port` is the server's, for absolute-form targets naming it.
struct HeadRuleCase {
    std::string what;
    std::string request;
    std::vector<int> statuses; // any of these
};

inline std::vector<HeadRuleCase> headRuleCases(const std::string& method, const std::string& target,
                                               const std::string& headers, std::uint16_t port, int servedStatus)
{
    auto make = [&](const std::string& requestLine, const std::string& hostLines) {
        return requestLine + "\r\n" + hostLines + headers + "\r\n";
    };
    const std::string line = method + " " + target + " HTTP/1.1";
    const std::string self = "http://127.0.0.1:" + std::to_string(port);
    return {
        {"no Host", make(line, ""), {400}},
        {"two Hosts", make(line, "Host: phone\r\nHost: phone\r\n"), {400}},
        {"two Hosts in one line", make(line, "Host: phone, phone\r\n"), {400}},
        {"Host with a space", make(line, "Host: pho ne\r\n"), {400}},
        {"Host with a path", make(line, "Host: phone/x\r\n"), {400}},
        {"Host with user information", make(line, "Host: user@phone\r\n"), {400}},
        {"Host with an unclosed IP literal", make(line, "Host: [::1\r\n"), {400}},
        {"Host with a port that is no number", make(line, "Host: phone:http\r\n"), {400}},
        {"HTTP/1.0 needs no Host", make(method + " " + target + " HTTP/1.0", ""), {servedStatus}},
        // RFC 9110 section 15.5.20: a Host that names another server, or a name that merely resolves to this one
        // (a page that rebinds its own name to the phone), is misdirected; the server's own address is not.
        {"Host of a name and port", make(line, "Host: phone.local:8787\r\n"), {421}},
        {"Host of a name rebound to the server",
         make(line, "Host: rebind.example:" + std::to_string(port) + "\r\n"),
         {421}},
        {"Host of an IPv6 literal and port", make(line, "Host: [fe80::1]:8080\r\n"), {421}},
        {"Host of another IPv4 address", make(line, "Host: 192.168.1.20\r\n"), {421}},
        {"Host of another loopback address", make(line, "Host: 127.0.0.2:" + std::to_string(port) + "\r\n"), {421}},
        {"Host of the server's address and port",
         make(line, "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"),
         {servedStatus}},
        {"Host of the server's address", make(line, "Host: 127.0.0.1\r\n"), {servedStatus}},
        {"localhost on loopback", make(line, "Host: LocalHost:" + std::to_string(port) + "\r\n"), {servedStatus}},
        {"HTTP/1.0 with another Host", make(method + " " + target + " HTTP/1.0", "Host: rebind.example\r\n"), {421}},
        {"unknown method with another Host", make("BREW " + target + " HTTP/1.1", "Host: rebind.example\r\n"), {421}},
        {"empty Host", make(line, "Host:\r\n"), {servedStatus}},
        {"absolute-form naming the server",
         make(method + " " + self + target + " HTTP/1.1", "Host: elsewhere\r\n"),
         {servedStatus}},
        {"absolute-form naming the server as localhost",
         make(method + " HTTP://LocalHost:" + std::to_string(port) + target + " HTTP/1.1", "Host: phone\r\n"),
         {servedStatus}},
        {"unknown method", make("BREW " + target + " HTTP/1.1", "Host: 127.0.0.1\r\n"), {501, 405}},
        // RFC 9112 section 6.1: an HTTP/1.0 request has no transfer codings; its framing is faulty.
        {"HTTP/1.0 with Transfer-Encoding",
         make(method + " " + target + " HTTP/1.0", "Transfer-Encoding: chunked\r\n") + "0\r\n\r\n",
         {400}},
        // RFC 9110 section 10.1.1: an HTTP/1.0 client knows no interim answers; its expectation is ignored.
        {"HTTP/1.0 expecting 100-continue",
         make(method + " " + target + " HTTP/1.0", "Expect: 100-continue\r\nContent-Length: 3\r\n") + "abc",
         {servedStatus}},
    };
}

// Sends each case as it stands on a connection of its own; whether each answer is one its case allows (a 405
// carries Allow), with what came back, for the test's message.
inline std::vector<std::pair<bool, std::string>> askHeadRules(std::uint16_t port, const std::vector<HeadRuleCase>& cases)
{
    std::vector<std::pair<bool, std::string>> answers;
    for (const auto& c : cases) {
        vorlen::test::RawSocketClient client(port);
        client.send(c.request);
        WireResponse response = parseResponse(client.readUntilClosed());
        const bool allowed = std::find(c.statuses.begin(), c.statuses.end(), response.status) != c.statuses.end() &&
                             (response.status != 405 || !response.header("Allow").empty());
        answers.emplace_back(allowed, c.what + ": " + response.statusLine + " " + response.body);
    }
    return answers;
}

// The status of a head of `bytes` or more, made of `requestLine`, a Host line, `headers` (whole lines) and then
// many short fields, placed so that reads of 512 bytes end two bytes into a field: a parser that counts its limit
// per read, and keeps those two bytes for the next one, then never sees a piece of the head over its limit.
inline int statusOfHeadOfManyFields(std::uint16_t port, const std::string& requestLine, const std::string& headers,
                                    std::size_t bytes)
{
    std::string head = requestLine + "\r\nHost: 127.0.0.1\r\n" + headers + "X-Pad: ";
    head += std::string((6 + 8 - (head.size() + 2) % 8) % 8, 'a') + "\r\n";
    while (head.size() < bytes)
        head += "X-A: a\r\n";
    head += "\r\n";
    vorlen::test::RawSocketClient client(port);
    client.send(head);
    return parseResponse(client.readUntilClosed()).status;
}

// Polls a condition that another thread changes, up to `limit` (real time).
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace vorlen::example::test
