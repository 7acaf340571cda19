/*
 * Assembles the photo receiver from a handler that screens and stores uploads, a context of limits
 * and callbacks for the connections, and a TcpServer that accepts them. The constructor wires
 * these together without listening; start prepares the folder and then opens the port. The
 * handler, the context and the log callback sit in one shared state, which the server's callbacks
 * hold as well as the receiver.
 */
#include "servers/LocalPhotoUploadServer.hpp"

#include "servers/PhotoUploadConnection.hpp"
#include "servers/TcpServer.hpp"

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Paths.hpp"

#include <boost/system/system_error.hpp>

#include <system_error>

namespace vorlen::example {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Only listenerFailed uses `message`; the other kinds ignore it.
std::string PhotoReceiverStartFailures::describe(Kind kind, std::uint16_t port, const std::string& message)
{
    switch (kind) {
    case Kind::invalidPort:
        return "Invalid photo receiver port " + std::to_string(port);
    case Kind::listenerFailed:
        return "Photo receiver failed to listen on port " + std::to_string(port) + ": " + message;
    case Kind::startupTimedOut:
        return "Photo receiver did not become ready on port " + std::to_string(port);
    case Kind::uploadDirectoryUnavailable:
        return "Photo receiver could not create its upload directory.";
    }
    return {};
}

namespace {

std::filesystem::path defaultUploadDirectory()
{
    std::filesystem::path base = Paths::caches();
    std::error_code ec;
    // With the error code, a folder that cannot be examined counts as absent and does not throw,
    // so the temporary folder is used.
    if (base.empty() || !std::filesystem::is_directory(base, ec))
        base = Paths::temporary();
    return base / "vorlen-photo-uploads";
}

} // namespace

// What the connections share with the receiver; they hold it, so it outlives every one of them.
struct LocalPhotoUploadServer::Shared {
    // The context's callbacks hold a plain pointer to this handler, and its log a plain pointer to
    // this struct, so the context must not be used once the struct is gone.
    std::shared_ptr<photoupload::PhotoUploadHandler> handler;
    std::shared_ptr<const photoupload::ConnectionContext> context;
    LogCallback onLog;
};

// Members are initialised in the order of their declaration, so `uploadDirectory_` reads `options`
// before `options_` moves from it. Swapping the two declarations in the header would break this.
LocalPhotoUploadServer::LocalPhotoUploadServer(LogCallback onLog, UploadCallback onUpload,
                                               LocalPhotoUploadServerOptions options)
    : uploadDirectory_(options.uploadDirectory.value_or(defaultUploadDirectory())), options_(std::move(options))
{
    photoupload::PhotoUploadHandler::Config config;
    config.uploadDirectory = uploadDirectory_;
    config.maxUploadBytes = options_.maxUploadBytes;
    config.credentialLifetime = options_.credentialLifetime;
    config.maxCredentials = options_.maxCredentials;
    config.refusalLogInterval = options_.refusalLogInterval;

    auto shared = std::make_shared<Shared>();
    shared->onLog = std::move(onLog);
    // Captures a plain pointer on purpose of ownership: the context, which Shared owns, stores
    // this function, and a shared_ptr in it would form a cycle that is never freed.
    auto log = [shared = shared.get()](const std::string& line) {
        if (shared->onLog)
            shared->onLog(line);
    };
    photoupload::PhotoUploadHandler::StrangerLogSink strangerLog = options_.strangerLog;
    if (!strangerLog)
        strangerLog = log;
    shared->handler =
        std::make_shared<photoupload::PhotoUploadHandler>(config, log, std::move(onUpload), std::move(strangerLog));

    auto context = std::make_shared<photoupload::ConnectionContext>();
    context->limits = {options_.maxHeaderBytes,   options_.maxUploadBytes, options_.headerTimeout,
                       options_.bodyStallTimeout, options_.lingerTimeout,  options_.minBodyBytesPerSecond};
    context->screen = [handler = shared->handler.get()](const photoupload::HTTPRequest& request) {
        return handler->screen(request);
    };
    context->receive = [handler = shared->handler.get()](const photoupload::HTTPRequest& request) {
        return handler->receive(request);
    };
    context->log = log;
    context->strangerLog = [handler = shared->handler.get()](const std::string& peer, const std::string& line) {
        handler->logStranger(peer, line);
    };
    shared->context = context;
    shared_ = shared;

    auto serve = [shared](detail::ConnectionSlot& slot) -> asio::awaitable<void> {
        // The slot lives as long as this frame; the shared state keeps the handler alive for as long.
        std::shared_ptr<const photoupload::ConnectionContext> context = shared->context;
        co_await photoupload::serveConnection(slot.socket, context, nullptr, &slot);
    };
    // Built once, since the same bytes serve both the refusing coroutine and the server itself.
    const std::string busy = photoupload::responseBytes(photoupload::busyResponse());
    auto refuse = [shared, busy](tcp::socket socket) -> asio::awaitable<void> {
        // Captures live in the closure, not in the coroutine frame. These local copies keep the
        // limits and the text valid while the coroutine is suspended, even if the closure goes
        // first.
        auto keep = shared;
        const std::string refusal = busy;
        const auto& limits = keep->context->limits;
        co_await detail::refuseAfterReading(socket, refusal, limits.maxHeaderBytes, limits.maxBodyBytes,
                                            limits.headerTimeout, limits.lingerTimeout);
    };
    server_ = std::make_unique<detail::TcpServer>("photo-upload", options_.maxConnections,
                                                  options_.maxConnectionsPerAddress, serve, refuse, busy);
}

LocalPhotoUploadServer::~LocalPhotoUploadServer() = default;

// The order matters: the old listener closes, the folder is made, leftovers are removed, and only
// then does the port open, so a connection to the new listener finds the folder ready. A failure
// before listen leaves the receiver stopped.
std::uint16_t LocalPhotoUploadServer::start(std::uint16_t port)
{
    // A restart keeps the captures awaited: only the owner's stop ends them.
    server_->close();
    std::error_code ec;
    std::filesystem::create_directories(uploadDirectory_, ec);
    if (ec || !std::filesystem::is_directory(uploadDirectory_, ec))
        throw LocalPhotoUploadServerError::uploadDirectoryUnavailable();
    photoupload::removeAbandonedPartFiles(uploadDirectory_);
    try {
        auto shared = shared_;
        const std::string address = options_.bindAddress;
        // Reports the bound port, which differs from `port` when that is 0. It captures the shared
        // state and not `this`, so it does not depend on the receiver object.
        return server_->listen(address, port, [shared, address](std::uint16_t bound) {
            if (shared->onLog)
                shared->onLog("Listening on " + address + ":" + std::to_string(bound));
        });
    } catch (const boost::system::system_error& e) {
        // Gives callers the receiver's own error type, with the port asked for and the system's
        // message; exceptions of other types pass through unchanged.
        throw LocalPhotoUploadServerError::listenerFailed(port, e.code().message());
    }
}

void LocalPhotoUploadServer::stop()
{
    // Closes first, then revokes. Unlike the close in start, this ends the awaited captures, so a
    // later start needs newly issued credentials.
    server_->close();
    shared_->handler->revokeCredentials();
}

bool LocalPhotoUploadServer::running() const
{
    return server_->listening();
}

std::string LocalPhotoUploadServer::issueUploadCredential(const std::string& requestId)
{
    // Goes straight to the handler, which exists from construction, so this does not check whether
    // the receiver is listening.
    return shared_->handler->issueCredential(requestId);
}

std::size_t LocalPhotoUploadServer::connectionCount() const
{
    return server_->connectionCount();
}

std::size_t LocalPhotoUploadServer::mostConnections() const
{
    return server_->mostConnections();
}

} // namespace vorlen::example
