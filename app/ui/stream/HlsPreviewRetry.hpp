#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace vorlen::example {

// The retry rule of the HLS preview: each load asks for the playlist with a fresh "preview=" value; the message
// reads "Waiting for stream..." until playing starts and "Preview reconnecting..." after an error or a stall; at
// most one retry is pending, 2000 ms after the failure that scheduled it; showing the same address again does not
// reload. The player and the timer are the caller's.
class HlsPreviewRetry {
public:
    struct Hooks {
        std::function<void(const std::string& source)> load;
        // Runs the work once after the delay, on the caller's thread.
        std::function<void(std::chrono::milliseconds delay, std::function<void()> work)> schedule;
        std::function<std::int64_t()> nowMillis;
    };
    static constexpr std::chrono::milliseconds retryDelay{2000};
    static constexpr const char* waitingText = "Waiting for stream...";
    static constexpr const char* reconnectingText = "Preview reconnecting...";

    explicit HlsPreviewRetry(Hooks hooks);

    // A new address loads at once; the same one again changes nothing.
    void show(const std::string& playlist);
    // The player started: the message goes.
    void playing();
    // The playlist did not load (network, status outside 2xx, refused play).
    void loadFailed();
    // The player reported an error or a stall.
    void errorOrStall();

    const std::string& message() const { return message_; }
    bool retryPending() const { return retryPending_; }

    // "preview=<millis>" after "?", or after "&" when the address has a query.
    static std::string withCacheBust(const std::string& url, std::int64_t millis);

private:
    void start();
    void scheduleRetry(const std::string& reason);

    Hooks hooks_;
    std::string playlist_;
    std::string message_ = waitingText;
    bool retryPending_ = false;
    std::uint64_t generation_ = 0; // a retry of an address no longer shown does nothing
};

} // namespace vorlen::example
