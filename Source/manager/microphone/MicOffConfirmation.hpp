#pragma once

#include "vorlen/platform/BluetoothSdkError.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vorlen {

// The verdict on the latest switch-off of the glasses' microphone a driver sent: the glasses' answer where their
// protocol has one, else the link's completion of the write. A driver with a microphone owns one and hands it out as
// a capability; the host waits on it before it lets the glasses go. Every switch-off gets its verdict within `bound`;
// a newer switch-off takes the place of one still open, and its waiters wait for the newer. Main loop only.
class MicOffConfirmation {
public:
    static constexpr Clock::duration bound = std::chrono::seconds(5);

    explicit MicOffConfirmation(Runtime& runtime);
    ~MicOffConfirmation();
    MicOffConfirmation(const MicOffConfirmation&) = delete;
    MicOffConfirmation& operator=(const MicOffConfirmation&) = delete;

    // A switch-off went to the link; the number names it to confirmed() and failed().
    std::uint64_t sent();
    void confirmed(std::uint64_t number);
    // Codes: "mic_off_refused" (the glasses said no), "mic_off_not_written" (the link did not take the write).
    void failed(std::uint64_t number, std::string code, std::string message);
    // The link went while a switch-off was open: its waiters hear it at once.
    void linkLost();
    // The same for that switch-off alone, from a report about its own write.
    void linkLost(std::uint64_t number);
    bool open() const;

    // Ends at the verdict of the latest switch-off, at once when none is open or none was sent. Throws its
    // BluetoothSdkError when it failed, "mic_off_timeout" when the glasses gave no verdict within `bound`.
    awaitable<void> wait() const;

private:
    struct State;
    static awaitable<void> waitOn(std::shared_ptr<State> state);
    void end(std::uint64_t number, std::optional<BluetoothSdkError> failure);

    Runtime& runtime_;
    std::shared_ptr<State> state_;
};

} // namespace vorlen
