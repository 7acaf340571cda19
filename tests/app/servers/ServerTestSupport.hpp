#pragma once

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
    return "POST " + path + " HTTP/1.1\r\nHost: phone\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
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
