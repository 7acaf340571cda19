#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlen::test {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// One request as the loopback server read it.
struct RecordedRequest {
    std::string method;
    std::string target; // as sent, query included
    std::string path;   // target without the query
    HttpHeaders headers;
    std::string body;
    // First header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

// What the server does with a request. Delays and pauses are real time on the server's own thread;
// keep them to a few milliseconds.
struct ScriptedResponse {
    enum class Mode {
        answer,             // the whole response
        dropMidBody,        // head with the full Content-Length, half the body (or all chunks but the last), close
        closeWithoutAnswer, // read the request, close the connection
        neverAnswer,        // read the request, keep the connection open and silent until the client leaves
        trickleHeaders,     // the status line, then each header line on its own with `pause` before it
        endlessBody,        // chunked body: `body` (or 64 KiB when empty) again and again until the client leaves
    };

    int status = 200;
    HttpHeaders headers{};              // Content-Length is added unless chunkedEncoding
    std::string body{};                 // used when `chunks` is empty
    std::vector<std::string> chunks{};  // body pieces, written one by one with `pause` before each but the first
    std::chrono::milliseconds delay{0}; // before the status line
    std::chrono::milliseconds pause{0}; // between chunks
    bool chunkedEncoding = false;       // Transfer-Encoding: chunked instead of Content-Length
    // Content-Length sent in place of the body's own; the body as given follows, then the connection closes.
    std::optional<std::size_t> declaredLength{};
    Mode mode = Mode::answer;

    static ScriptedResponse text(int status, std::string body, std::string contentType = "text/plain");
    static ScriptedResponse json(int status, std::string body);
    static ScriptedResponse redirect(int status, std::string location);
};

// Loopback HTTP/1.1 server for tests: binds 127.0.0.1 on an ephemeral port, runs on its own thread and
// io_context, answers requests by method and path as scripted and records every request. Unscripted
// requests get 404. Keep-alive connections are served.
class HttpFixture {
public:
    // Runs on the server's thread, without the fixture's lock held.
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

    HttpFixture();  // does not start
    ~HttpFixture(); // stops
    HttpFixture(const HttpFixture&) = delete;
    HttpFixture& operator=(const HttpFixture&) = delete;

    void start();
    void stop(); // closes every connection and joins the thread
    bool running() const;

    unsigned short port() const;
    std::string baseUrl() const; // "http://127.0.0.1:<port>", no trailing slash
    std::string url(std::string_view path) const { return baseUrl() + std::string(path); }

    // Standing answer for method + path (the target without its query); replaces an earlier one.
    void on(std::string method, std::string path, ScriptedResponse response);
    void on(std::string method, std::string path, Handler handler);
    // One-time answers, used in order before the standing one.
    void once(std::string method, std::string path, ScriptedResponse response);
    void clearScripts();

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    // Blocks the calling thread (real time, at most `limit`) until `n` requests have been read.
    bool waitForRequests(std::size_t n, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const;
    // Connections the client closed or the server dropped so far.
    std::size_t closedConnections() const;
    // Responses written to the end (the client's kernel may still hold some of the bytes).
    std::size_t completedResponses() const;
    // Bytes of responses (heads and bodies) handed to the sockets so far.
    std::size_t bytesWritten() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vorlen::test
