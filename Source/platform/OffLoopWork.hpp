#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace vorlen {

// The one count of work the main loop waits for that runs on another thread: a worker's job, a decode, a file
// write, an HTTP transfer. Virtual time stands still while any is in flight, so that a time-out on the loop never
// fires because real work of the kit was slow; normal runs only count.
//
// A fake peer that keeps an answer back on purpose (a silent server) stands for the outside world taking its time:
// while it holds a `PeerSilence`, one network wait counts as waiting on a timer, not as work in flight.
class OffLoopWork {
public:
    enum class Kind { job, networkWait };

    // Held by the work from the moment it is handed off until its result has been posted to the loop (or the work
    // was dropped). Movable; an empty token counts nothing.
    class Token {
    public:
        Token() = default;
        ~Token() { release(); }
        Token(Token&& other) noexcept : kind_(other.kind_), what_(other.what_) { other.what_ = nullptr; }
        Token& operator=(Token&& other) noexcept;
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;

        void release();
        bool held() const { return what_ != nullptr; }

    private:
        friend class OffLoopWork;
        Token(Kind kind, const char* what) : kind_(kind), what_(what) {}
        Kind kind_ = Kind::job;
        const char* what_ = nullptr;
    };

    class PeerSilence {
    public:
        PeerSilence();
        ~PeerSilence();
        PeerSilence(const PeerSilence&) = delete;
        PeerSilence& operator=(const PeerSilence&) = delete;
    };

    // `what` names the work in a report of work that never ended; it must outlive the token (a literal, or a name
    // its owner keeps).
    [[nodiscard]] static Token begin(const char* what, Kind kind = Kind::job);

    // True while work is in flight that virtual time must wait for.
    static bool busy();
    // Waits in real time, at most `limit`, for `busy()` to turn false; returns busy() as it then is.
    static bool waitWhileBusy(std::chrono::milliseconds limit);
    // What is in flight, for a failure message ("1 x ble-photo, 2 x network wait").
    static std::string describe();
};

} // namespace vorlen
