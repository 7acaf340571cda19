#pragma once

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vorlen::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method = "GET";
    std::string url{};  // http or https only
    Headers headers{};  // sent as given, in order
    std::string body{}; // sent when not empty, whatever the method
    // Longest wait for more data (headers, body bytes or upload progress); it restarts whenever some
    // arrives and stands still while the transfer is suspended. Runs on the platform clock. Zero, negative
    // or more than a century: no such limit.
    Clock::duration timeout = std::chrono::seconds(60);
    // Cap on the whole transfer, suspended time included; none by default.
    std::optional<Clock::duration> totalTimeout{};
    // Largest body accepted. A response that declares more (Content-Length) or delivers more ends at once
    // with ErrorKind::responseTooLarge, and what was read of it is freed. None by default.
    std::optional<std::size_t> maxBodyBytes{};
};

struct Response {
    int status = 0;
    Headers headers{}; // of the final response (after redirects), names as the server sent them
    std::string body{};
    // First header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

enum class ErrorKind { timedOut, cannotFindHost, cannotConnect, connectionLost, cancelled, responseTooLarge, other };

std::string_view toString(ErrorKind kind);

// A failed transfer. A response with any status (404, 500) is not an error.
struct HttpError : std::exception {
    HttpError() = default;
    // An empty description becomes the standard text of the kind.
    explicit HttpError(ErrorKind kind, std::string description = {});

    ErrorKind kind = ErrorKind::other;
    std::string description;

    const char* what() const noexcept override { return description.c_str(); }
};

class HttpClient;
namespace detail {
struct Job;
}

// Handle of a streaming transfer. Use on the main loop only. Holding it does not keep the transfer
// alive past its completion or past the client.
class Transfer {
public:
    // Stops delivery of body bytes (and of the completion) until resume(); bytes already received are
    // held, not lost, and the network transfer is paused.
    void suspend();
    void resume();
    // Ends the transfer; onComplete follows (posted, never inline) with ErrorKind::cancelled unless the
    // transfer had already completed. A second cancel changes nothing.
    void cancel();

    bool suspended() const;
    bool finished() const; // onComplete has been called or is queued

private:
    friend class HttpClient;
    std::weak_ptr<detail::Job> job_;
};

// All called on the main loop, in order: onResponse once (before any data), onData per block, then
// onComplete exactly once (nullopt on success). onResponse is skipped when the transfer fails before a
// response arrived. Any of them may be empty.
struct StreamHandlers {
    std::function<void(const Response& head)> onResponse{}; // head.body is empty
    std::function<void(std::string_view chunk)> onData{};
    std::function<void(std::optional<HttpError> error)> onComplete{};
};

// HTTP client of the kit on libcurl. Transfers run on one worker thread of the client and complete on
// the main loop of the runtime it was made for; the methods are called on that main loop. Redirects are
// followed to http and https only; TLS peers are verified.
class HttpClient {
public:
    explicit HttpClient(Runtime& runtime = Runtime::shared());
    // Stops the worker. Transfers still in flight are dropped without completing; the same happens when
    // the runtime's io_context goes away first.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The client of Runtime::shared(); a new runtime gets a new client.
    static HttpClient& shared();
    static void resetShared();

    // Throws HttpError. Cancelling the awaiting coroutine (its cancellation slot) cancels the transfer
    // and throws HttpError{cancelled}.
    awaitable<Response> send(Request request);
    // `done` runs on the main loop, never inside this call.
    void send(Request request, std::function<void(std::variant<Response, HttpError>)> done);

    std::shared_ptr<Transfer> stream(Request request, StreamHandlers handlers);

    // Transfers started and not yet completed.
    std::size_t activeTransfers() const;

    // Body bytes a transfer may hold received but not yet handed to onData (in flight to the main loop or held
    // while suspended); beyond it the network transfer pauses until the main loop catches up.
    static constexpr std::size_t undeliveredLimit = 1024 * 1024;
    // Body bytes of all transfers received and not yet handed to onData.
    std::size_t undeliveredBytes() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace vorlen::http
