#pragma once

#include "servers/LocalPhotoUpload.hpp"
#include "servers/ServerStartError.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorlen::example {

namespace detail {
class TcpServer;
}

// The ways the photo receiver's start fails, in its own words.
struct PhotoReceiverStartFailures {
    enum class Kind { invalidPort, listenerFailed, startupTimedOut, uploadDirectoryUnavailable };
    static std::string describe(Kind kind, std::uint16_t port, const std::string& message);
};

// Why the photo receiver did not start.
using LocalPhotoUploadServerError = detail::ServerStartError<PhotoReceiverStartFailures>;

struct LocalPhotoUploadServerOptions {
    // The app listens on every interface, since the glasses reach the phone over the network.
    std::string bindAddress = "0.0.0.0";
    // Default: "vorlen-photo-uploads" in the caches folder (the temporary folder when there is none).
    std::optional<std::filesystem::path> uploadDirectory{};
    std::size_t maxHeaderBytes = 65'536;
    std::size_t maxUploadBytes = 26'214'400;
    // Connections served at once, in all and from one address: a device past its share only replaces its own
    // connections whose request has not been read yet, and those are answered 503 with Retry-After.
    std::size_t maxConnections = 16;
    std::size_t maxConnectionsPerAddress = 4;
    std::chrono::milliseconds headerTimeout{10'000};
    std::chrono::milliseconds bodyStallTimeout{30'000};
    std::chrono::milliseconds lingerTimeout{2'000};
    // The body must arrive within the stall time-out plus its length at this rate.
    std::size_t minBodyBytesPerSecond = 32'768;
    // A capture's credential lasts until its photo is stored, this time has passed, or `stop()`; photos taken while
    // the glasses are offline come later, oldest first. Past `maxCredentials` awaited, a new capture is refused.
    std::chrono::milliseconds credentialLifetime{std::chrono::hours(1)};
    std::size_t maxCredentials = 1024;
    // Lines that requests without a valid credential cause (refused uploads, health checks, any other route, their
    // connections' failures) are logged once per client address and interval, then counted.
    std::chrono::milliseconds refusalLogInterval{10'000};
    // Receives those lines, so that the owner can keep strangers' noise apart from the lines about the user's own
    // photos; without it they go to the log callback with the others.
    std::function<void(const std::string&)> strangerLog{};
};

// The phone's photo upload receiver: one multipart POST to "/upload" per connection, carrying an issued
// credential, stored as a ".jpg" in the upload folder (one photo per request identifier: 409 for a second)
// and handed to `onUpload`; GET (or HEAD) "/" and "/health" say it is up. Connections, the photo
// write and both callbacks run on the receiver's own thread.
class LocalPhotoUploadServer {
public:
    static constexpr std::size_t maxHeaderBytes = 65'536;
    static constexpr std::size_t maxUploadBytes = 26'214'400;

    using LogCallback = std::function<void(const std::string&)>;
    using UploadCallback = std::function<void(const LocalPhotoUpload&)>;

    LocalPhotoUploadServer(LogCallback onLog, UploadCallback onUpload, LocalPhotoUploadServerOptions options = {});
    ~LocalPhotoUploadServer();
    LocalPhotoUploadServer(const LocalPhotoUploadServer&) = delete;
    LocalPhotoUploadServer& operator=(const LocalPhotoUploadServer&) = delete;

    // Stops an earlier listener, creates the upload folder and listens on `port` (0: any free port); returns
    // the bound port. Throws LocalPhotoUploadServerError.
    std::uint16_t start(std::uint16_t port);
    // Stops listening and ends the captures still awaited (their credentials open nothing more); uploads already
    // accepted run to their end. Harmless when nothing runs.
    void stop();

    bool running() const;
    // A one-time credential for the photo of the capture `requestId`: the upload address the glasses are given
    // carries it as "?token=<credential>" (or "Authorization: Bearer"); an upload without it, with it twice, or
    // naming another requestId is answered 403 and writes nothing. Throws std::runtime_error when
    // `maxCredentials` captures are awaited already.
    std::string issueUploadCredential(const std::string& requestId);
    const std::filesystem::path& uploadDirectory() const { return uploadDirectory_; }
    // Connections being served now (for diagnostics and tests).
    std::size_t connectionCount() const;
    // The most connections served at once since the receiver was made.
    std::size_t mostConnections() const;

private:
    struct Shared;

    std::filesystem::path uploadDirectory_;
    LocalPhotoUploadServerOptions options_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<detail::TcpServer> server_;
};

} // namespace vorlen::example
